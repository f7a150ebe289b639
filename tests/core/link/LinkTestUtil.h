/*
 * Gives the link tests a log recorder, a fresh key, a raw peer and a recording delegate. RawPeer
 * cuts the incoming stream into frames as its socket signals data, and its waits for bodies turn
 * the event loop so that the other end can answer. The usual order is to make the key, connect a
 * RawPeer, authenticate with that key and then send frames. On the other end Recorder sets up each
 * accepted link and keeps it alive.
 */
#pragma once
// Small helpers shared by the link tests (header only).

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray &bytes, std::ostream *out) { *out << '"' << bytes.toStdString() << '"'; }

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler goes in, and cleared only after the old one is back, so the
        // handler finds a capture for each line.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }
    bool contains(const QString &part) const
    {
        // lines() takes the lock itself and returns a copy; the mutex is not recursive, so do not
        // hold it here.
        for (const QString &line : lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_lines.clear();
    }

private:
    // Lines are kept here and not passed on to the previous handler, so they do not show in the
    // test's output.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = s_current) {
            QMutexLocker locker(&capture->m_lock);
            capture->m_lines.append(message);
        }
    }
    // One pointer for the whole program, so captures must not overlap.
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};

#include "core/link/SDConnection.h"
#include "core/link/SDFrame.h"
#include "core/link/SDLinkAuthenticator.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <sys/stat.h>

namespace linktest {

// A valid link key in the data folder (made afresh).
inline QByteArray freshKey()
{
    // Without the removal ensureKey could keep the present key; an empty result means that no key
    // could be made.
    QFile::remove(SDLinkAuthenticator::keyPath());
    return SDLinkAuthenticator::ensureKey().value_or(QByteArray());
}

// A frame peer on a plain QTcpSocket: speaks the authentication by hand and
// records every frame it receives.
class RawPeer
{
public:
    std::unique_ptr<QTcpSocket> owned;
    // Bound to *owned, so owned has to be declared first.
    QTcpSocket &socket;
    QByteArray buffer;
    QList<QByteArray> bodies;

    RawPeer() : owned(std::make_unique<QTcpSocket>()), socket(*owned) { hook(); }
    // Takes over an accepted socket.
    explicit RawPeer(QTcpSocket *accepted) : owned(accepted), socket(*owned)
    {
        // nextPendingConnection() gives a child of the server; without a parent, owned alone
        // deletes it.
        socket.setParent(nullptr);
        hook();
    }
    // The slot holds this, so a RawPeer must not move once hooked.
    void hook()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            buffer += socket.readAll();
            while (buffer.size() >= 8) {
                const quint64 length = qFromBigEndian<quint64>(buffer.constData());
                // Compared after taking off the 8 header bytes, so a huge length cannot overflow.
                // With length 4 and 10 bytes here, 2 < 4 waits for more; at 12 bytes the body is
                // cut out.
                if (quint64(buffer.size() - 8) < length)
                    break;
                bodies.append(buffer.mid(8, qsizetype(length)));
                buffer.remove(0, qsizetype(8 + length));
            }
        });
    }
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // n counts the bodies since the start, not new ones.
    bool waitForBodies(qsizetype n, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return bodies.size() >= n; }, ms);
    }
    bool waitForClose(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // Selector of a received body.
    static QByteArray selectorOf(const QByteArray &body)
    {
        // A body opens with the selector's length as 8 big-endian bytes: 5, then note:. The body
        // must hold at least those 8.
        const quint64 n = qFromBigEndian<quint64>(body.constData());
        return body.mid(8, qsizetype(n));
    }
    std::optional<SDFrame::Call> decode(qsizetype i) const
    {
        // Argument codes come from the authenticator, so this is for authentication frames.
        return SDFrame::read(bodies.value(i), [](QByteArrayView selector) {
            return SDLinkAuthenticator::signature(selector);
        });
    }
    // The front end's side of the authentication with `key`. True when the
    // agent's proof matched.
    bool authenticateAsFrontEnd(const QByteArray &key, bool sendProof = true)
    {
        const QByteArray nonce(32, 'c');
        send(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::HelloSelector), {}, {nonce}));
        if (!waitForBodies(bodies.size() + 1))
            return false;
        auto challenge = decode(bodies.size() - 1);
        if (!challenge || challenge->selector != SDLinkAuthenticator::ChallengeSelector)
            return false;
        const QByteArray agentNonce = challenge->arguments.value(0).toByteArray();
        const bool matched = challenge->arguments.value(1).toByteArray()
                             == SDLinkAuthenticator::agentProof(key, nonce, agentNonce);
        // Sent even when the agent's proof did not match, so a test can offer a proof made with a
        // wrong key.
        if (sendProof)
            send(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::ProofSelector), {},
                                {SDLinkAuthenticator::clientProof(key, agentNonce, nonce)}));
        return matched;
    }
};

// Records what an SDConnection tells its delegate; keeps accepted links.
class Recorder : public SDSocketDelegate
{
public:
    std::vector<std::unique_ptr<SDConnection>> accepted;
    QList<SDConnection *> connected, authenticated, didDisconnect;
    QList<QPair<SDConnection *, RBSocketError>> willDisconnect;
    struct Backlog
    {
        SDConnection *connection;
        bool behind;
        qint64 bytesToWrite; // when heard
    };
    QList<Backlog> backlog;
    QObject *localObjectForAccepted = nullptr;
    QByteArray protocolForAccepted;

    void onSocketDidConnect(SDConnection *c, const QString &, quint16) override { connected << c; }
    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> c) override
    {
        // All set inside the accept callback, so the link has its delegate and object before it
        // goes on.
        c->setDelegate(this);
        if (localObjectForAccepted)
            c->setLocalObject(localObjectForAccepted);
        if (!protocolForAccepted.isEmpty())
            c->setProtocolForRemoteObject(protocolForAccepted);
        accepted.push_back(std::move(c));
    }
    void onSocketWillDisconnect(SDConnection *c, const RBSocketError &e) override { willDisconnect.append({c, e}); }
    void onSocketDidDisconnect(SDConnection *c) override { didDisconnect << c; }
    void onConnectionDidAuthenticate(SDConnection *c) override { authenticated << c; }
    void onConnectionBacklogDidChange(SDConnection *c, bool behind) override
    {
        backlog.append({c, behind, c->bytesToWrite()});
    }

    SDConnection *last() const { return accepted.empty() ? nullptr : accepted.back().get(); }
};

} // namespace linktest
