/*
 * Takes a connection from TCP connect through an optional proxy handshake and optional TLS to the
 * open state, and reports a connect to the delegate only at the end. m_phase drives this:
 * connectToHost sets Connecting, tcpConnected enters Proxy or goes straight to proxyDone, and
 * proxyDone starts TLS or calls open. Relay is the base stream's delegate and either feeds its
 * callbacks into these steps or passes them on. Errors go through explainedError, which words them
 * by the phase they struck in. Writes are echoed on the calling thread, moved to the socket's
 * thread, and held in m_heldWrites until open sends them.
 */
#include "agent/engine/protocol/ZVSocket.h"

#include "agent/engine/protocol/ZVSystemProxy.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/directory/ZVAbstractNetwork.h" // before the server: its QPointer needs the class
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSemaphore>
#include <QSslSocket>
#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(lcIrcSocket, "zv.engine.socket")

namespace {

constexpr int kTerminatingWriteWaitMs = 2000;

// Only the blank separates words, so a tab or a line break counts as part of a word.
bool isWordChar(QChar c)
{
    return c != QLatin1Char(' ');
}

// Next blank-separated word of `line` from `from`; `from` moves past it.
QStringView nextWord(const QString &line, qsizetype &from)
{
    // With "PASS  abc" and `from` 0 the first call returns "PASS" and leaves `from` at 4; the
    // second skips both blanks, returns "abc" and leaves it at 9. At the end of the line the view
    // is empty, which callers read as "no argument". The view points into `line`, so the line must
    // outlive it.
    while (from < line.size() && line.at(from) == QLatin1Char(' '))
        ++from;
    const qsizetype start = from;
    while (from < line.size() && isWordChar(line.at(from)))
        ++from;
    return QStringView(line).mid(start, from - start);
}

bool equalsAny(QStringView word, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (word.compare(QLatin1StringView(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Everything after `keepUpTo` is dropped and the stars are a fixed four, so neither the number nor
// the length of the arguments shows: "OPER name pw" with 4 gives "OPER ****".
QString masked(const QString &line, qsizetype keepUpTo)
{
    return line.left(keepUpTo) + QStringLiteral(" ****");
}

} // namespace

// Stands between the stream and the connection: runs the set-up steps and
// passes every other callback on with the ZVSocket as the socket.
class ZVSocket::Relay : public RBStreamSocketDelegate
{
public:
    explicit Relay(ZVSocket *owner) : m_owner(owner) {}

    bool onSocketWillConnect(RBStreamSocket *) override { return true; } // asked in connectToHost
    // The peer reported here may be the proxy, so the host and port are ignored and open() later
    // reports the server that was asked for.
    void onSocketDidConnect(RBStreamSocket *, const QString &, quint16) override { m_owner->tcpConnected(); }
    void onSocketDidAcceptNewSocket(RBStreamSocket *, std::unique_ptr<RBStreamSocket>) override {}
    void onSocketDidRead(RBStreamSocket *, QByteArray data, qint64 tag) override
    {
        // Only reads the handshake itself requested go to it, recognised by phase, tag and a live
        // handshake object; other data belongs to the delegate.
        if (m_owner->m_phase == Phase::Proxy && tag == kHandshakeTag && m_owner->m_handshake) {
            m_owner->handleStep(m_owner->m_handshake->feed(data));
            return;
        }
        if (ZVSocketDelegate *delegate = m_owner->m_socketDelegate)
            delegate->onSocketDidRead(m_owner, std::move(data), tag);
    }
    void onSocketDidWrite(RBStreamSocket *, qint64 tag) override
    {
        // The delegate never asked for the handshake's writes, so it is not told that they
        // finished.
        if (tag == kHandshakeTag)
            return;
        if (ZVSocketDelegate *delegate = m_owner->m_socketDelegate)
            delegate->onSocketDidWrite(m_owner, tag);
    }
    void onSocketDidSecure(RBStreamSocket *) override { m_owner->secured(); }
    void onSocketWillDisconnect(RBStreamSocket *, const RBSocketError &error) override
    {
        // explainedError must run first: it may call socketDidFailToSecure, which has to precede
        // onSocketWillDisconnect. The delegate is read afterwards, in case that call replaced it.
        const RBSocketError explained = m_owner->explainedError(error);
        if (ZVSocketDelegate *delegate = m_owner->m_socketDelegate)
            delegate->onSocketWillDisconnect(m_owner, explained);
    }
    void onSocketDidDisconnect(RBStreamSocket *) override
    {
        // State is cleared before the delegate is told, and held lines are dropped so that they
        // cannot go out on a later connection. m_tlsFailure stays, so tlsFailure() still answers
        // after the close.
        m_owner->m_phase = Phase::Idle;
        m_owner->m_handshake.reset();
        m_owner->m_heldWrites.clear();
        if (ZVSocketDelegate *delegate = m_owner->m_socketDelegate)
            delegate->onSocketDidDisconnect(m_owner);
    }

private:
    // Not owned; the socket owns the relay, so the pointer is valid for the relay's whole life.
    ZVSocket *m_owner;
};

ZVSocketSetup ZVSocketSetup::forConnection(const ZVAbstractProxy *proxy, const ZVAbstractServer *server,
                                           bool trustInvalidCertificates)
{
    ZVSocketSetup setup;
    // Without a server the address is empty, and an empty address matches no exemption entry, not
    // even "*".
    const QString address = server ? server->address() : QString();
    setup.proxy = ZVSystemProxy::endpointFor(ZVProxySettings::fromModel(proxy), address);
    setup.tls = ZVTlsPolicy::forServer(server, trustInvalidCertificates);
    return setup;
}

ZVSocketSetup ZVSocketSetup::forConnection(const ZVAbstractConnection *connection)
{
    if (!connection)
        return ZVSocketSetup();
    const ZVAgentProtocol *agent = ZVCoreBridge::agent();
    return forConnection(connection->proxy(), connection->server(), agent && agent->trustInvalidCertificates());
}

// The base starts without a delegate because m_relay is built after it, and the body then installs
// the relay. m_echoDelegate is const, so writeData can read the pointer from any thread while
// setDelegate changes only m_socketDelegate.
ZVSocket::ZVSocket(ZVSocketDelegate *delegate, QObject *parent)
    : RBStreamSocket(nullptr, parent), m_echoDelegate(delegate), m_socketDelegate(delegate),
      m_relay(std::make_unique<Relay>(this))
{
    RBStreamSocket::setDelegate(m_relay.get());
}

ZVSocket::~ZVSocket()
{
    // The stream closes in the base's destructor: no callback may reach the
    // relay or the connection from there.
    m_socketDelegate = nullptr;
    // m_relay is a member and is destroyed before the base destructor runs, so the base would
    // otherwise keep a dangling pointer.
    RBStreamSocket::setDelegate(nullptr);
}

bool ZVSocket::connectToHost(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    // Checked before anything is reset, so a refused call leaves the running connection's setup
    // and phase untouched.
    if (!isDisconnected()) {
        if (error)
            *error = QStringLiteral("The socket is already in use");
        return false;
    }
    m_serverHost = host;
    m_serverPort = port;
    // Nothing of an earlier connect may carry over. This also discards a setup given before the
    // call, so setSetup has to be called from within onSocketWillConnect.
    m_setup = ZVSocketSetup();
    m_tlsFailure.reset();
    m_tlsErrorsSeen = false;
    m_failing = false;
    m_handshake.reset();
    m_heldWrites.clear();
    if (m_socketDelegate) {
        // The delegate may delete the socket inside the callback; after that no member may be
        // touched, so the call returns without filling `error`.
        QPointer<ZVSocket> self(this);
        const bool proceed = m_socketDelegate->onSocketWillConnect(this);
        if (!self)
            return false;
        if (!proceed) {
            if (error)
                *error = QStringLiteral("The connection was cancelled");
            return false;
        }
    }
    // A policy without a name of its own verifies the certificate against the host asked for,
    // which stays the server's even when the TCP peer is a proxy.
    if (m_setup.tls.secure && m_setup.tls.peerName.isEmpty())
        m_setup.tls.peerName = host;
    const bool proxied = !m_setup.proxy.isDirect();
    if (proxied)
        qCInfo(lcIrcSocket).noquote() << QStringLiteral("Connecting to %1:%2 through the %3")
                                             .arg(host)
                                             .arg(port)
                                             .arg(m_setup.proxy.describe());
    // Set before the base connects, because tcpConnected ignores a connect that arrives in any
    // other phase and explainedError needs the phase to word a failure.
    m_phase = Phase::Connecting;
    const bool started = proxied ? RBStreamSocket::connectToHost(m_setup.proxy.host, m_setup.proxy.port, timeoutMs, error)
                                 : RBStreamSocket::connectToHost(host, port, timeoutMs, error);
    if (!started) {
        m_phase = Phase::Idle;
        return false;
    }
    // Certificate decisions are ours: hear the stream's verification errors
    // right after the base does (same thread, so at once).
    m_stream.clear();
    const QList<QSslSocket *> streams = findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly);
    if (!streams.isEmpty()) {
        // Qt keeps children in the order they were added, so the last one is the stream of this
        // connect even if an older one still exists.
        m_stream = streams.last();
        QObject::connect(m_stream.data(), &QSslSocket::sslErrors, this, &ZVSocket::onTlsErrors, Qt::DirectConnection);
        // A server that sends faster than the lines are handled waits in the
        // kernel's buffers (TCP holds it back), not in ours: unbounded, a
        // flood piled up here by the megabyte.
        m_stream->setReadBufferSize(kReadBufferLimit);
    }
    return true;
}

void ZVSocket::tcpConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    if (m_setup.proxy.isDirect()) {
        proxyDone();
        return;
    }
    m_phase = Phase::Proxy;
    // The handshake gets the real server as its target; the proxy is already the TCP peer.
    m_handshake = std::make_unique<ZVProxyHandshake>(m_setup.proxy, m_serverHost, m_serverPort);
    handleStep(m_handshake->start());
}

// Acts on one step of the handshake: fail, send, then finish or ask for the next read. That read's
// data comes back through Relay::onSocketDidRead, which feeds it to the handshake and calls this
// again.
void ZVSocket::handleStep(const ZVProxyHandshake::Step &step)
{
    if (step.status == ZVProxyHandshake::Status::Failed) {
        failSetup(RBSocketErrorCode::ProtocolError, step.error);
        return;
    }
    // Sent before Done is looked at, so bytes that come with the last step still leave ahead of
    // TLS or the connection's own lines.
    if (!step.send.isEmpty())
        RBStreamSocket::writeData(step.send, kHandshakeTimeoutMs, kHandshakeTag);
    if (step.status == ZVProxyHandshake::Status::Done) {
        m_handshake.reset();
        proxyDone();
        return;
    }
    const ZVProxyHandshake::Read read = m_handshake->need();
    // A positive length asks for exactly that many bytes; otherwise the answer ends at a
    // delimiter, with maxLength as its limit. explainedError words a ReadMaxedOut in this phase as
    // an answer that is too long.
    if (read.length > 0)
        readDataToLength(read.length, kHandshakeTimeoutMs, kHandshakeTag);
    else
        readDataToData(read.delimiter, kHandshakeTimeoutMs, kHandshakeTag, read.maxLength);
}

void ZVSocket::proxyDone()
{
    if (!m_setup.tls.secure) {
        open();
        return;
    }
    // The phase must change before startTLS, since onTlsErrors and secured do nothing in any other
    // phase.
    m_phase = Phase::TLS;
    RBTLSSettings settings;
    settings.peerName = m_setup.tls.peerName;
    settings.extraCaCertificates = m_setup.tls.extraCaCertificates;
    startTLS(settings);
}

// Runs when the certificate fails verification. If the policy accepts it anyway, the errors are
// ignored and the handshake goes on to secured(), which does any pinning. If not, the refusal is
// only recorded here, and explainedError reports it when the stream closes.
void ZVSocket::onTlsErrors(const QList<QSslError> &errors)
{
    if (m_phase != Phase::TLS || !m_stream)
        return;
    m_tlsErrorsSeen = true;
    const QSslCertificate leaf = m_stream->peerCertificate();
    const QByteArray sha256 = ZVTlsPolicy::sha256(leaf);
    if (m_setup.tls.decide(sha256, false) != ZVTlsPolicy::Verdict::Refuse) {
        m_stream->ignoreSslErrors(errors);
        return;
    }
    ZVTlsFailure failure;
    failure.serverAddress = m_serverHost;
    failure.certificate = leaf;
    failure.sha256 = sha256;
    // With a pin set, a refusal is reported as a certificate other than the expected one, not as
    // one that is merely unverified.
    failure.pinMismatch = !m_setup.tls.pinnedSha256.isEmpty();
    for (const QSslError &error : errors)
        failure.errors.append(error.errorString());
    m_tlsFailure = failure;
}

// Judges the certificate again once the handshake is complete. A certificate that verifies never
// reaches onTlsErrors, so this is where it is compared with the pin.
void ZVSocket::secured()
{
    if (m_phase != Phase::TLS)
        return;
    const QList<QSslCertificate> chain = peerCertificateChain();
    // value(0) yields a null certificate when the chain is empty, where an index would be out of
    // range.
    const QSslCertificate leaf = chain.value(0);
    const QByteArray sha256 = ZVTlsPolicy::sha256(leaf);
    const ZVTlsPolicy::Verdict verdict = m_setup.tls.decide(sha256, !m_tlsErrorsSeen);
    if (verdict == ZVTlsPolicy::Verdict::Refuse) {
        // A certificate that verifies but is not the pinned one.
        ZVTlsFailure failure;
        failure.serverAddress = m_serverHost;
        failure.certificate = leaf;
        failure.sha256 = sha256;
        failure.pinMismatch = !m_setup.tls.pinnedSha256.isEmpty();
        m_tlsFailure = failure;
        failSetup(RBSocketErrorCode::TLSFailed, failure.summary());
        return;
    }
    if (verdict == ZVTlsPolicy::Verdict::AcceptAndPin) {
        qCInfo(lcIrcSocket).noquote() << QStringLiteral("Pinned the certificate of %1: %2")
                                             .arg(m_serverHost, ZVTlsPolicy::formatted(sha256));
        if (m_socketDelegate) {
            QPointer<ZVSocket> self(this);
            m_socketDelegate->socketDidPinCertificate(this, sha256);
            // The delegate may have deleted or closed the socket while storing the pin; in either
            // case the connection must not be opened.
            if (!self || m_phase != Phase::TLS)
                return;
        }
    }
    open();
}

// Lines the delegate writes on this thread from onSocketDidConnect go out at once, because the
// phase is already Open, and so ahead of the held ones. The held lines follow in the order they
// were written, unless the callback deleted or closed the socket.
void ZVSocket::open()
{
    m_phase = Phase::Open;
    QPointer<ZVSocket> self(this);
    if (m_socketDelegate)
        m_socketDelegate->onSocketDidConnect(this, m_serverHost, m_serverPort);
    if (!self || m_phase != Phase::Open)
        return;
    const QList<QByteArray> held = std::exchange(m_heldWrites, {});
    for (const QByteArray &data : held)
        RBStreamSocket::writeData(data, -1, 0);
}

void ZVSocket::failSetup(RBSocketErrorCode code, const QString &message)
{
    // Tells explainedError that the message is already final. It must be set before the
    // disconnect, which may report back at once.
    m_failing = true;
    disconnectWithError({code, message});
}

// More than a translation: it uses up m_failing and may call the delegate's socketDidFailToSecure,
// so it should run once for each disconnect.
RBSocketError ZVSocket::explainedError(const RBSocketError &error)
{
    if (m_failing) {
        m_failing = false;
        RBSocketError own = error;
        // Only the refusal from secured() gets here with TLSFailed; a proxy failure carries
        // ProtocolError and passes unchanged.
        if (own.code == RBSocketErrorCode::TLSFailed && m_tlsFailure && m_socketDelegate)
            m_socketDelegate->socketDidFailToSecure(this, *m_tlsFailure);
        return own;
    }
    RBSocketError explained = error;
    const QString proxyName = ZVProxyEndpoint::kindName(m_setup.proxy.kind);
    switch (m_phase) {
    case Phase::Connecting:
        if (!m_setup.proxy.isDirect())
            explained.message = QStringLiteral("Could not connect to the %1: %2").arg(m_setup.proxy.describe(), error.message);
        break;
    case Phase::Proxy:
        // No error code means the other side closed in an orderly way, which in the middle of a
        // handshake is still a failure.
        if (error.code == RBSocketErrorCode::None) {
            explained = {RBSocketErrorCode::ProtocolError,
                         QStringLiteral("The %1 proxy closed the connection during its handshake").arg(proxyName)};
        } else if (error.code == RBSocketErrorCode::ReadTimeout || error.code == RBSocketErrorCode::WriteTimeout) {
            explained.message = QStringLiteral("The %1 proxy did not answer in time").arg(proxyName);
        } else if (error.code == RBSocketErrorCode::ReadMaxedOut) {
            explained = {RBSocketErrorCode::ProtocolError,
                         QStringLiteral("The %1 proxy sent an answer that is too long").arg(proxyName)};
        }
        break;
    case Phase::TLS:
        // A recorded refusal takes precedence over the stream's own error, which would not name
        // the certificate as the cause.
        if (m_tlsFailure) {
            explained = {RBSocketErrorCode::TLSFailed, m_tlsFailure->summary()};
            if (m_socketDelegate)
                m_socketDelegate->socketDidFailToSecure(this, *m_tlsFailure);
        } else if (error.code == RBSocketErrorCode::None) {
            explained = {RBSocketErrorCode::TLSFailed,
                         QStringLiteral("%1 closed the connection during the TLS handshake").arg(m_serverHost)};
        } else if (error.code == RBSocketErrorCode::TLSFailed || error.code == RBSocketErrorCode::SocketError) {
            explained = {RBSocketErrorCode::TLSFailed,
                         QStringLiteral("The TLS handshake with %1 failed: %2").arg(m_serverHost, error.message)};
        }
        break;
    case Phase::Idle:
    case Phase::Open:
        break;
    }
    return explained;
}

// Affects only the echoed text, not the bytes sent. For "PRIVMSG NickServ :IDENTIFY pw" the
// command ends at 7, the target at 16, the blank and colon are skipped to 18, and the verb ends at
// 26, giving "PRIVMSG NickServ :IDENTIFY ****".
QString ZVSocket::maskedForEcho(const QString &line)
{
    qsizetype at = 0;
    const QStringView command = nextWord(line, at);
    if (equalsAny(command, {"PASS", "OPER", "AUTHENTICATE"})) {
        // Saved because the next nextWord call moves `at` past the argument. A command with no
        // argument has nothing to hide and is returned as it is.
        const qsizetype commandEnd = at;
        return nextWord(line, at).isEmpty() ? line : masked(line, commandEnd);
    }
    // "NickServ IDENTIFY pw", "NickOP IDENTIFY pw", "AuthServ IDENTIFY pw", "G IDENTIFY pw".
    if (equalsAny(command, {"NICKSERV", "NS", "NICKOP", "AUTHSERV", "G"})) {
        const QStringView verb = nextWord(line, at);
        if (equalsAny(verb, {"IDENTIFY", "REGISTER"})) {
            const qsizetype verbEnd = at;
            return nextWord(line, at).isEmpty() ? line : masked(line, verbEnd);
        }
        return line;
    }
    // "PRIVMSG NickServ :IDENTIFY pw", "PRIVMSG SrvAuth :AUTH nick pw",
    // "PRIVMSG X@service :LOGIN user pw", "PRIVMSG Q@service :AUTH user pw".
    if (equalsAny(command, {"PRIVMSG"})) {
        // The target is not examined, so an ordinary message that begins with one of the verbs is
        // masked too: "PRIVMSG #c :login now" shows as "PRIVMSG #c :login ****".
        nextWord(line, at); // target
        while (at < line.size() && line.at(at) == QLatin1Char(' '))
            ++at;
        if (at < line.size() && line.at(at) == QLatin1Char(':'))
            ++at;
        const QStringView verb = nextWord(line, at);
        if (equalsAny(verb, {"IDENTIFY", "REGISTER", "LOGIN", "AUTH"})) {
            const qsizetype verbEnd = at;
            return nextWord(line, at).isEmpty() ? line : masked(line, verbEnd);
        }
    }
    return line;
}

void ZVSocket::writeData(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    if (m_echoDelegate && m_echoDelegate->debug()) {
        QString text = RBEncodingExtensions::bestGuessString(data, quint32(m_echoDelegate->encoding()));
        // Without this a bare "PASS" would carry its CR LF into the command word and not be
        // recognised, as only blanks end a word.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        m_echoDelegate->echo(maskedForEcho(text));
    }
    // On the socket's own thread the write is made directly; waiting below would block the very
    // thread that has to run the posted call.
    if (QThread::currentThread() == thread()) {
        writeOnSocketThread(data);
        return;
    }
    if (!isTerminating()) {
        ZVThreadHop::post(this, [this, data] { writeOnSocketThread(data); });
        return;
    }
    struct Written
    {
        QSemaphore done;
        char edge = 0;
    };
    // Shared ownership keeps the semaphore alive for the posted call even when the waiting thread
    // has timed out and returned.
    auto written = std::make_shared<Written>();
    ZVThreadHop::post(this, [this, data, written] {
        writeOnSocketThread(data);
        ZV_TSAN_RELEASE(&written->edge);
        written->done.release();
    });
    QThread *socketThread = thread();
    // A stopped thread would never release the semaphore, so there is no wait for it. `edge` only
    // gives the two ZV_TSAN macros a common address.
    if (socketThread && socketThread->isRunning() && written->done.tryAcquire(1, kTerminatingWriteWaitMs))
        ZV_TSAN_ACQUIRE(&written->edge);
}

void ZVSocket::writeOnSocketThread(const QByteArray &data)
{
    // Nothing of the connection's may reach the proxy or pass before TLS.
    if (m_phase == Phase::Connecting || m_phase == Phase::Proxy || m_phase == Phase::TLS) {
        m_heldWrites.append(data);
        return;
    }
    RBStreamSocket::writeData(data, -1, 0);
}
