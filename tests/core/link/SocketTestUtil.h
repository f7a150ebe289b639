/*
 * Records what an RBStreamSocket reports and offers a plain TCP peer for it to talk to. Recorder
 * turns each callback into an Event in arrival order, and its wait turns the event loop until
 * enough events of a kind are there. PlainPeer listens on a free local port; a test connects to
 * port(), calls waitForClient() and only then sends, since the socket is null until a client is
 * in.
 */
#pragma once
// A recording delegate and a plain peer for RBStreamSocket tests.

#include "core/link/RBStreamSocket.h"

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace sockettest {

struct Event
{
    QString kind;
    QByteArray data;
    // Stays -1 for events that carry no tag.
    qint64 tag = -1;
    RBSocketErrorCode code = RBSocketErrorCode::None;
    QThread *thread = nullptr;
};

class Recorder : public RBStreamSocketDelegate
{
public:
    QList<Event> events;
    std::vector<std::unique_ptr<RBStreamSocket>> kept;
    bool keepAccepted = true;
    // Runs after the read is recorded, so it finds its own event in the list.
    std::function<void(RBStreamSocket *, const QByteArray &, qint64)> onRead;

    void add(const QString &kind, const QByteArray &data = {}, qint64 tag = -1,
             RBSocketErrorCode code = RBSocketErrorCode::None)
    {
        // The calling thread is kept, so a test can check where callbacks run.
        events.append({kind, data, tag, code, QThread::currentThread()});
    }
    void onSocketDidConnect(RBStreamSocket *, const QString &, quint16) override { add("connect"); }
    void onSocketDidAcceptNewSocket(RBStreamSocket *, std::unique_ptr<RBStreamSocket> s) override
    {
        add("accept");
        // When false, s is destroyed on return and the accepted socket with it.
        if (keepAccepted) {
            s->setDelegate(this);
            kept.push_back(std::move(s));
        }
    }
    void onSocketDidRead(RBStreamSocket *s, QByteArray data, qint64 tag) override
    {
        add("read", data, tag);
        if (onRead)
            onRead(s, data, tag);
    }
    void onSocketDidWrite(RBStreamSocket *, qint64 tag) override { add("write", {}, tag); }
    void onSocketDidSecure(RBStreamSocket *) override { add("secure"); }
    void onSocketWillDisconnect(RBStreamSocket *, const RBSocketError &e) override { add("will", {}, -1, e.code); }
    void onSocketDidDisconnect(RBStreamSocket *) override { add("did"); }

    int count(const QString &kind) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == kind;
        return n;
    }
    // Points into events, so the next recorded event may leave it dangling.
    const Event *first(const QString &kind) const
    {
        for (const Event &e : events) {
            if (e.kind == kind)
                return &e;
        }
        return nullptr;
    }
    QList<Event> reads() const
    {
        QList<Event> out;
        for (const Event &e : events) {
            if (e.kind == "read")
                out.append(e);
        }
        return out;
    }
    bool waitFor(const QString &kind, int n = 1, int ms = 5000)
    {
        // Counts from the start of the recording: after one read, waiting for the next takes n =
        // 2.
        return QTest::qWaitFor([&] { return count(kind) >= n; }, ms);
    }
};

// A plain TCP peer on 127.0.0.1 that accepts one connection.
class PlainPeer
{
public:
    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray received;

    PlainPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] {
                // When false, bytes stay in the socket; setting it back reads nothing until the
                // next readyRead.
                if (reading)
                    received += socket->readAll();
            });
        });
    }
    bool reading = true;
    quint16 port() const { return server.serverPort(); }
    bool waitForClient() { return QTest::qWaitFor([&] { return socket != nullptr; }, 5000); }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
};

} // namespace sockettest
