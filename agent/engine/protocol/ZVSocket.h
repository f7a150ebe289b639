#pragma once
// The socket of an IRC connection: an RBStreamSocket placed on one of the IRC
// socket threads (ZVThreadPoolServer::nextRunLoop), whose delegate is the
// connection. Its one operation of its own, writeData(), may be called from
// any thread: it shows the line in the connection's console while raw mode is
// on (secrets masked), then hands the bytes to the socket's thread, where they
// are written without a time-out and with tag 0.
//
// Set-up between the TCP connect and the connected callback (socket thread):
//
//   connectToHost(server, port)
//     -> delegate onSocketWillConnect(this): the connection calls
//        setSetup(ZVSocketSetup::forConnection(connection)) here
//        (override IRCObjectCore::socketWillConnect, answer true). The
//        thread that called openSocket() waits meanwhile, so reading the
//        model there is safe; a system-wide proxy may look up the
//        credential store;
//     -> TCP connect to the proxy, or to the server when there is none;
//     -> the proxy handshake (HTTP CONNECT, SOCKS4/4a, SOCKS5 with login),
//        ZVProxyHandshake;
//     -> for a secure server, TLS with the server's address as the name to
//        verify, judged by the setup's ZVTlsPolicy;
//     -> delegate onSocketDidConnect(this, server, port): registration may
//        start. isConnected() of the connection turns true only now, so the
//        connection's time-out also covers a proxy or TLS that hangs.
//
// Failures close the socket like any other error: the delegate hears
// onSocketWillDisconnect with an RBSocketError whose message is a text for
// the user ("The SOCKS5 proxy refused the user name or password", "Could not
// connect to the HTTP proxy 127.0.0.1:8080: Connection refused", ...), then
// onSocketDidDisconnect. Codes: ConnectFailed (proxy or server unreachable),
// ProtocolError (the proxy refused or broke the handshake), ReadTimeout (the
// proxy did not answer), TLSFailed (TLS). A TLS refusal of the policy first
// calls socketDidFailToSecure() with the leaf's fingerprint; TLSFailed
// without that call is a handshake that broke with no certificate to trust.
//
// For the connection (life cycle): on socketDidFailToSecure, show
// failure.summary() in the console, disconnect with reason 7 and prompt the
// user; an answer of 1 sets the server's `trust` and its
// `trustedCertificateSha256` to failure.sha256Hex(), then connects again. On
// socketDidPinCertificate (first-use pinning), store the same two values.
// Both arrive on the socket thread: hand them to the main thread.

#include "agent/engine/protocol/ZVProxyHandshake.h"
#include "agent/engine/protocol/ZVTlsPolicy.h"
#include "core/link/RBStreamSocket.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QSslSocket;
class ZVAbstractConnection;
class ZVAbstractProxy;
class ZVAbstractServer;
class ZVSocket;

class ZVSocketDelegate : public RBStreamSocketDelegate
{
public:
    // Raw mode: lines sent and received are shown in the console.
    virtual bool debug() const = 0;
    // The connection's text encoding (a platform string-encoding number).
    virtual quint64 encoding() const = 0;
    // Shows a raw line in the connection's console (called on the writing
    // thread, the main thread in practice).
    virtual void echo(const QString &text) = 0;

    // TLS, socket thread. The policy pinned the server's leaf on first use
    // (`trust` without a pin, or trustInvalidCertificates): store `sha256`
    // (raw; ZVTlsPolicy::hex for the model) as the server's
    // trustedCertificateSha256 and set its `trust`.
    virtual void socketDidPinCertificate(ZVSocket *socket, const QByteArray &sha256) {}
    // TLS, socket thread. The policy refused the server's certificate;
    // onSocketWillDisconnect (TLSFailed) follows.
    virtual void socketDidFailToSecure(ZVSocket *socket, const ZVTlsFailure &failure) {}
};

// What the socket does between its TCP connect and the connected callback.
struct ZVSocketSetup
{
    ZVProxyEndpoint proxy; // kind None: direct
    ZVTlsPolicy tls;       // tls.secure off: plain

    // From the connection's proxy settings (system-wide ones resolved from
    // the environment and the credential store) and its server.
    static ZVSocketSetup forConnection(const ZVAbstractProxy *proxy, const ZVAbstractServer *server,
                                       bool trustInvalidCertificates);
    // The same for a connection's `proxy` and `server`, with the agent's
    // trustInvalidCertificates setting (off without an agent).
    static ZVSocketSetup forConnection(const ZVAbstractConnection *connection);
};

class ZVSocket : public RBStreamSocket
{
    Q_OBJECT
public:
    // Reads and writes of the proxy handshake carry this tag and time-out.
    static constexpr qint64 kHandshakeTag = -0x5E7;
    static constexpr int kHandshakeTimeoutMs = 30000;
    // What the stream holds of received data before it stops reading.
    static constexpr qint64 kReadBufferLimit = 1024 * 1024;

    explicit ZVSocket(ZVSocketDelegate *delegate, QObject *parent = nullptr);
    ~ZVSocket() override;

    ZVSocketDelegate *socketDelegate() const { return m_socketDelegate; }
    ZVSocketDelegate *delegate() const { return m_socketDelegate; }
    // The delegate of the callbacks (socket thread); the raw echo keeps the
    // one given at construction.
    void setDelegate(ZVSocketDelegate *delegate) { m_socketDelegate = delegate; }

    // Connects to the server at `host` and `port` as the setup says (see
    // above). The delegate's onSocketWillConnect runs first and may set the
    // setup; false from it cancels. `timeoutMs` bounds the TCP connect.
    bool connectToHost(const QString &host, quint16 port, int timeoutMs = -1, QString *error = nullptr);
    void setSetup(const ZVSocketSetup &setup) { m_setup = setup; }
    const ZVSocketSetup &setup() const { return m_setup; }
    // The server asked for (connectedHost() is the proxy when there is one).
    QString serverHost() const { return m_serverHost; }
    quint16 serverPort() const { return m_serverPort; }
    // The TLS refusal of the last connect, if any.
    std::optional<ZVTlsFailure> tlsFailure() const { return m_tlsFailure; }

    // Echoes (raw mode) and writes `data`, a line with its CR LF. From any
    // thread. In the terminating mode a write from another thread waits up to
    // 2 s until the socket's thread has handed the bytes to the system, so a
    // last QUIT leaves before the program ends.
    void writeData(const QByteArray &data);
    using RBStreamSocket::writeData;

    // The text the raw echo shows for a line: the arguments of PASS, OPER and
    // AUTHENTICATE and of the services-login lines (IDENTIFY, REGISTER, LOGIN
    // and AUTH, sent to a service as a message or as its own command) become
    // "****".
    static QString maskedForEcho(const QString &line);

private:
    enum class Phase { Idle, Connecting, Proxy, TLS, Open };
    class Relay;
    friend class Relay;

    void tcpConnected();
    void handleStep(const ZVProxyHandshake::Step &step);
    void proxyDone();
    void secured();
    void open();
    void failSetup(RBSocketErrorCode code, const QString &message);
    void onTlsErrors(const QList<QSslError> &errors);
    RBSocketError explainedError(const RBSocketError &error);
    void writeOnSocketThread(const QByteArray &data);

    ZVSocketDelegate *const m_echoDelegate;
    ZVSocketDelegate *m_socketDelegate;
    std::unique_ptr<Relay> m_relay;
    // Socket thread only.
    ZVSocketSetup m_setup;
    QString m_serverHost;
    quint16 m_serverPort = 0;
    Phase m_phase = Phase::Idle;
    std::unique_ptr<ZVProxyHandshake> m_handshake;
    QPointer<QSslSocket> m_stream;
    bool m_tlsErrorsSeen = false;
    bool m_failing = false;
    std::optional<ZVTlsFailure> m_tlsFailure;
    QList<QByteArray> m_heldWrites; // written before the set-up finished
};
