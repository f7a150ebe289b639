#pragma once
// The one TCP connection a DCC transfer or chat runs over: it connects out
// to the peer, or listens on the first free port of a range on one address
// and keeps the first peer that connects (the listener closes then, so a
// second peer is refused). It lives on one of the DCC socket threads from
// its creation; every event reaches its delegate there, and the delegate
// (a worker on the same thread) reads and writes directly. Requests from
// other threads (connect, listen, close, a chat line) are handed over.
//
// Time-outs: listening without a peer, connecting, and (when asked) no
// byte read or written for a while each close the connection with an error.

#include "core/link/RBStreamSocket.h"

#include "agent/engine/threads/ZVThreadHop.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class QTimer;
class ZVDirectClientConnection;

class ZVDirectClientConnectionDelegate
{
public:
    virtual ~ZVDirectClientConnectionDelegate();
    virtual void directClientConnectionDidConnect(ZVDirectClientConnection *c, const QString &host, quint16 port) {}
    virtual void directClientConnectionAcceptingConnections(ZVDirectClientConnection *c, const QHostAddress &host,
                                                            quint16 port)
    {
    }
    // No port of the range could be bound.
    virtual void directClientConnectionCannotListen(ZVDirectClientConnection *c) {}
    virtual void directClientConnectionWillDisconnectWithError(ZVDirectClientConnection *c, const RBSocketError &error)
    {
    }
    virtual void directClientConnectionDidDisconnect(ZVDirectClientConnection *c) {}
    virtual void directClientConnectionDidWrite(ZVDirectClientConnection *c, qint64 tag) {}
    virtual void directClientConnectionDidRead(ZVDirectClientConnection *c, QByteArray data, qint64 tag) {}
};

class ZVDirectClientConnection : public QObject, public RBStreamSocketDelegate
{
    Q_OBJECT
public:
    struct Timeouts
    {
        int listenMs = 300000;
        int connectMs = 30000;
        int idleMs = 120000;
    };
    // Process-wide; tests shorten them.
    static Timeouts timeouts();
    static void setTimeouts(const Timeouts &timeouts);

    // Made on the calling thread, then moved to the DCC thread whose turn it
    // is. `delegate` lives on that thread too (or outlives the connection).
    explicit ZVDirectClientConnection(ZVDirectClientConnectionDelegate *delegate, bool idleTimeout);
    ~ZVDirectClientConnection() override;

    // --- from any thread -----------------------------------------------------------------
    void connectToHost(const QString &host, quint16 port);
    void acceptConnectionOnFirstPortInRange(const QHostAddress &address, quint16 first, quint16 last);
    // Closes both sockets; the delegate hears nothing more.
    void disconnect();
    void disconnectAfterWriting();
    // A write handed to the connection's thread (a chat line from the main thread).
    void postWrite(const QByteArray &data, qint64 tag);
    // Closes, and frees the object on its own thread.
    void destroy();
    bool isSetup() const { return m_setup; }

    // --- on the connection's thread ------------------------------------------------------
    void readDataToLength(qint64 length, qint64 tag);
    void readDataToData(const QByteArray &delimiter, qint64 tag, qint64 maxLength);
    void readData(qint64 tag);
    void writeData(const QByteArray &data, qint64 tag);
    bool isConnected() const;
    // Lets the stream take what it holds now.
    void flush();
    // Hands the connected stream over: a descriptor of the caller's own
    // (non-blocking, close-on-exec) and in `unread` what arrived before.
    // The connection then has no socket and reports nothing more, and its
    // idle time-out is the caller's. -1 when not connected.
    int takeSocket(QByteArray *unread);

private:
    void doConnect(const QString &host, quint16 port);
    void doListen(const QHostAddress &address, quint16 first, quint16 last);
    void finish();
    void touch();
    void expire(const QString &message);

    bool onSocketWillConnect(RBStreamSocket *) override { return true; }
    void onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port) override;
    void onSocketDidAcceptNewSocket(RBStreamSocket *listener, std::unique_ptr<RBStreamSocket> newSocket) override;
    void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) override;
    void onSocketDidWrite(RBStreamSocket *socket, qint64 tag) override;
    void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) override;
    void onSocketDidDisconnect(RBStreamSocket *socket) override;

    ZVDirectClientConnectionDelegate *m_delegate;
    const bool m_idleTimeout;
    std::atomic<bool> m_setup{false};
    std::unique_ptr<RBStreamSocket> m_socket;
    std::unique_ptr<RBStreamSocket> m_listener;
    void closeListener();

    QTimer *m_timer = nullptr; // listening, then idle
    quint16 m_mappedPort = 0;
    bool m_done = false;
};

// Shuts a connection's owner (a transfer's or chat's worker, with
// `shutdown()`) down and frees it on its own thread; directly when that
// thread no longer runs.
template <class Worker> void ZVDisposeWorker(Worker *worker)
{
    if (!worker)
        return;
    QThread *thread = worker->thread();
    if (!thread || thread == QThread::currentThread() || !thread->isRunning()) {
        worker->shutdown();
        delete worker;
        return;
    }
    ZVThreadHop::post(worker, [worker] {
        worker->shutdown();
        worker->deleteLater();
    });
}
