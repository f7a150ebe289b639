#pragma once
// One end of the TCP link between the agent and the front end. It owns one
// RBStreamSocket, authenticates the peer (SDLinkAuthenticator) before anything
// else, then reads frames one after the other (8-byte length with no
// time-out, then the body within 60 s, read into one buffer) and turns each
// into a call on its local object through SDMethodRegistry. Calls made on its
// remote proxy go out as frames; a call whose result is an object keeps a
// return handler until the reply arrives. A write gate holds calls back until
// the owner lets it write:
//
//   state                          allowWriting  queueing  other calls
//   created                        no            no        dropped
//   queueing (startQueueing)       no            yes       queued
//   writing (stopQueueing / yes)   yes           no        written
//   closed (setAllowWriting(no))   no            no        dropped
//
// "registerClient" and "handshakeFromAgent:" pass in every state; replies go
// through the gate like any other call. A call dropped at the gate drops its
// handler. Frames that pass the gate before authentication succeeds wait and
// are written after it, in order.
//
// With a backlog limit set, the delegate hears when the bytes held for the
// peer (written and not yet taken, or queued) pass the limit (the connection
// is behind), and again when they are down to half of it: the side that
// produces what the connection carries can wait for the peer instead of
// piling it up here.
//
// Queueing waits on the peer just as a write does, so it lasts at most the
// write time-out after the peer last took a written frame: a peer that keeps
// the connection queueing longer is closed (WriteTimeout), as one that stops
// taking what is written.
//
// The connection lives on the thread that made it; every call and callback
// happens there. Its delegate may delete it from inside a callback.

#include "core/link/RBStreamSocket.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDLinkAuthenticator.h"
#include "core/link/SDLocalObject.h"
#include "core/link/SDReturnHandler.h"
#include "core/link/SDSocketDelegate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class SDConnection : public QObject, private RBStreamSocketDelegate
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 6139;
    static constexpr int DefaultBodyTimeoutMs = 60000;
    static constexpr int DefaultWriteTimeoutMs = 60000;

    // ZEROVAN_LINK_PORT when it holds a valid port, else 6139.
    static quint16 linkPort();

    // A connection with an unconnected socket of its own.
    explicit SDConnection(SDSocketDelegate *delegate = nullptr, QObject *parent = nullptr);
    // Wraps a connected socket (an accepted link: this side plays the agent).
    SDConnection(std::unique_ptr<RBStreamSocket> innerSocket, SDSocketDelegate *delegate, QObject *parent = nullptr);
    ~SDConnection() override;

    // Agent side: listens on 127.0.0.1 (making the link key first when it is
    // missing); each accepted link reaches the delegate as a new connection.
    bool listen(quint16 port = linkPort(), QString *error = nullptr);
    // Front-end side: connects to the agent on 127.0.0.1.
    bool connectToAgent(quint16 port = linkPort(), QString *error = nullptr);

    RBStreamSocket *socket() const { return m_socket.get(); }
    SDSocketDelegate *delegate() const { return m_delegate; }
    void setDelegate(SDSocketDelegate *delegate) { m_delegate = delegate; }

    // Answers the calls that arrive (not owned).
    void setLocalObject(QObject *object);
    QObject *localObject() const { return m_localObject.data(); }

    void setProtocolForRemoteObject(const QByteArray &protocol);
    SDConnectionRemoteProxy *proxyForRemoteObject() { return &m_remoteProxy; }

    bool allowWriting() const { return m_allowWriting; }
    void setAllowWriting(bool allow) { m_allowWriting = allow; }
    bool isQueueing() const { return m_isQueueing; }
    void startQueueing();
    void stopQueueing();
    const QList<QByteArray> &queue() const { return m_queue; }
    void setQueue(QList<QByteArray> queue);

    // Writes a whole frame past the gate (held until authentication succeeds).
    void sendDataToRemoteObject(const QByteArray &frame);

    bool isAuthenticated() const { return m_authenticated; }

    // 0 (the default): no limit, the delegate hears nothing.
    void setBacklogLimit(qint64 bytes) { m_backlogLimit = bytes; }
    qint64 backlogLimit() const { return m_backlogLimit; }
    // Written, not yet taken by the peer.
    qint64 bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }
    // What the backlog counts: bytesToWrite() and the queued frames.
    qint64 bytesHeld() const { return bytesToWrite() + m_queuedBytes; }
    bool isBehind() const { return m_behind; }
    // The most bytesHeld() at once since the connection was made.
    qint64 peakBytesToWrite() const { return m_peakBytesToWrite; }
    qsizetype pendingReturnHandlers() const { return m_returnHandlers.size(); }

    // Time-outs (tests shorten them); an accepted connection takes its
    // listener's.
    void setBodyTimeout(int ms) { m_bodyTimeoutMs = ms; }
    int bodyTimeout() const { return m_bodyTimeoutMs; }
    void setAuthenticationTimeout(int ms) { m_authTimeoutMs = ms; }
    int authenticationTimeout() const { return m_authTimeoutMs; }
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }

private:
    friend class SDConnectionRemoteProxy;

    std::shared_ptr<SDReturnHandler> sendCall(const SDMethod &signature, const QVariantList &arguments,
                                              SDReturnHandler::Block onResult);
    void sendReply(const QVariant &value, const QByteArray &handlerID);
    void scheduleFlush();
    void noteBacklog();

    void waitForNextMessage();
    void handleBody(QByteArray body);
    void handleAuthenticationFrame(const QByteArray &body);
    void handleFrame(QByteArray body);
    void startAuthentication(SDLinkAuthenticator::Role role);
    void applyAuthenticationStep(const SDLinkAuthenticator::Step &step);
    void failAuthentication(const QString &reason);
    void closeForProtocolError(const QString &reason);
    SDDispatch dispatchFor(QByteArrayView selector) const;
    QString localDescription() const;

    // RBStreamSocketDelegate
    void onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port) override;
    void onSocketDidAcceptNewSocket(RBStreamSocket *listener, std::unique_ptr<RBStreamSocket> newSocket) override;
    void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) override;
    void onSocketDidWrite(RBStreamSocket *socket, qint64 tag) override;
    void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) override;
    void onSocketDidDisconnect(RBStreamSocket *socket) override;

    std::unique_ptr<RBStreamSocket> m_socket;
    SDSocketDelegate *m_delegate = nullptr;
    QHash<QByteArray, std::shared_ptr<SDReturnHandler>> m_returnHandlers;
    QPointer<QObject> m_localObject;
    SDLocalObject *m_router = nullptr;
    SDConnectionRemoteProxy m_remoteProxy;
    bool m_allowWriting = false;
    bool m_isQueueing = false;
    bool m_flushScheduled = false;
    QList<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    QTimer *m_queueTimer = nullptr;

    std::unique_ptr<SDLinkAuthenticator> m_authenticator;
    bool m_authenticated = false;
    QList<QByteArray> m_heldFrames; // passed the gate before authentication
    QTimer *m_authTimer = nullptr;
    bool m_readArmed = false;
    bool m_accepted = false; // this side plays the agent

    int m_bodyTimeoutMs = DefaultBodyTimeoutMs;
    int m_authTimeoutMs = SDLinkAuthenticator::DefaultTimeoutMs;
    int m_writeTimeoutMs = DefaultWriteTimeoutMs;
    qint64 m_backlogLimit = 0;
    qint64 m_peakBytesToWrite = 0;
    bool m_behind = false;
};
