/*
 * Builds the requests and reads the answers that open a tunnel through an HTTP, SOCKS4 or SOCKS5
 * proxy. start() picks the protocol, and feed() passes each answer to the handler for the current
 * state. The caller writes a step's bytes, reads what need() describes and feeds it back while the
 * status is Continue. HTTP and SOCKS4 finish after one answer; SOCKS5 goes through method choice,
 * an optional login and a reply read in two pieces. State and pending read change together, mostly
 * in expect(), done() and fail(), so that need() matches what feed() will accept.
 */
#include "agent/engine/protocol/ZVProxyHandshake.h"

#include <QHostAddress>
#include <QUrl>

namespace {

constexpr quint8 kSocks5Version = 0x05;
constexpr quint8 kSocks5NoAuth = 0x00;
constexpr quint8 kSocks5UserPassword = 0x02;
// Answer bytes are cast to quint8 before they are compared, since a plain char may be signed and
// would then hold this value as -1.
constexpr quint8 kSocks5NoAcceptable = 0xFF;
constexpr quint8 kSocks5Connect = 0x01;
constexpr quint8 kSocks5IPv4 = 0x01;
constexpr quint8 kSocks5Domain = 0x03;
constexpr quint8 kSocks5IPv6 = 0x04;
constexpr quint8 kSocks4Version = 0x04;
constexpr quint8 kSocks4Connect = 0x01;
constexpr quint8 kSocks4Granted = 0x5A;

void appendPort(QByteArray &out, quint16 port)
{
    // High byte first, as both SOCKS versions expect: port 6667 becomes 1A 0B.
    out.append(char(port >> 8));
    out.append(char(port & 0xFF));
}

// The target as a name the proxy can resolve: IDNs in their ASCII form.
QByteArray asciiHost(const QString &host)
{
    // toAce() gives an empty result for a name it cannot convert; the UTF-8 bytes are used then,
    // so the caller still gets the name.
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host.toUtf8() : ace;
}

// Control characters of an answer line are not shown as they are.
QString printable(const QByteArray &bytes)
{
    // Latin-1 gives a character for any byte, so even a binary answer can be quoted. The cut to
    // 200 characters keeps an error text short when the proxy sends a very long line.
    QString text = QString::fromLatin1(bytes).trimmed();
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text.left(200);
}

} // namespace

ZVProxyKind ZVProxyEndpoint::kindForType(quint16 proxyType)
{
    switch (proxyType) {
    case 0:
    case 1:
        return ZVProxyKind::HTTP;
    case 2:
        return ZVProxyKind::SOCKS4;
    case 3:
        return ZVProxyKind::SOCKS5;
    default:
        return ZVProxyKind::None;
    }
}

QString ZVProxyEndpoint::kindName(ZVProxyKind kind)
{
    switch (kind) {
    case ZVProxyKind::HTTP:
        return QStringLiteral("HTTP");
    case ZVProxyKind::SOCKS4:
        return QStringLiteral("SOCKS4");
    case ZVProxyKind::SOCKS5:
        return QStringLiteral("SOCKS5");
    case ZVProxyKind::None:
        break;
    }
    // Reads as "no proxy" in the texts built around it. Leaving None outside a default case lets a
    // compiler warn when a new kind has no name.
    return QStringLiteral("no");
}

QString ZVProxyEndpoint::describe() const
{
    // A colon in the host marks an IPv6 address, which needs brackets to keep it apart from the
    // port: "::1" with 1080 becomes "[::1]:1080".
    const bool v6 = host.contains(QLatin1Char(':'));
    return QStringLiteral("%1 proxy %2%3%4:%5")
        .arg(kindName(kind), v6 ? QStringLiteral("[") : QString(), host, v6 ? QStringLiteral("]") : QString())
        .arg(port);
}

ZVProxyHandshake::ZVProxyHandshake(const ZVProxyEndpoint &proxy, const QString &targetHost, quint16 targetPort)
    : m_proxy(proxy), m_targetHost(targetHost), m_targetPort(targetPort)
{}

QString ZVProxyHandshake::proxyName() const
{
    return QStringLiteral("The %1 proxy").arg(ZVProxyEndpoint::kindName(m_proxy.kind));
}

ZVProxyHandshake::Step ZVProxyHandshake::fail(const QString &error)
{
    m_state = State::Failed;
    // An empty read asks for nothing and also switches off the length check in feed(), so data fed
    // after the end is reported as unexpected, not as truncated.
    m_read = Read();
    Step step;
    step.status = Status::Failed;
    step.error = error;
    return step;
}

ZVProxyHandshake::Step ZVProxyHandshake::done()
{
    m_state = State::Done;
    m_read = Read();
    Step step;
    step.status = Status::Done;
    return step;
}

ZVProxyHandshake::Step ZVProxyHandshake::expect(State state, qint64 length, QByteArray send)
{
    m_state = state;
    // Starting from a fresh Read drops any earlier delimiter and limit. The step keeps its default
    // status, Continue, and may carry no bytes when the next part of an answer is merely to be
    // read.
    m_read = Read();
    m_read.length = length;
    Step step;
    step.send = std::move(send);
    return step;
}

ZVProxyHandshake::Step ZVProxyHandshake::start()
{
    // A second call does not resume or restart: it moves the handshake to Failed, even if it was
    // under way or done.
    if (m_state != State::Idle)
        return fail(QStringLiteral("The proxy handshake was already started"));
    if (m_targetHost.isEmpty())
        return fail(QStringLiteral("No server to reach through the proxy"));
    // This parses address literals and does no lookup. A host name leaves the protocol unknown, so
    // it falls to the name branches and the proxy resolves it.
    const QHostAddress address(m_targetHost);
    switch (m_proxy.kind) {
    case ZVProxyKind::HTTP: {
        // A host name goes as it is; an IPv6 address in brackets.
        const QString authority = address.protocol() == QAbstractSocket::IPv6Protocol
                                      ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(m_targetPort)
                                      : QStringLiteral("%1:%2").arg(QString::fromLatin1(asciiHost(m_targetHost))).arg(m_targetPort);
        // Latin-1 maps each byte to one character and back, so the name from asciiHost() reaches
        // the wire byte for byte.
        const QByteArray request = "CONNECT " + authority.toLatin1() + " HTTP/1.1\r\nHost: " + authority.toLatin1()
                                   + "\r\n\r\n";
        // Set by hand and not through expect(), because the answer ends at a blank line and its
        // length is not known beforehand.
        m_state = State::HttpHead;
        m_read = Read();
        m_read.delimiter = QByteArrayLiteral("\r\n\r\n");
        m_read.maxLength = kMaxHttpHead;
        Step step;
        step.send = request;
        return step;
    }
    case ZVProxyKind::SOCKS4: {
        QByteArray request;
        request.append(char(kSocks4Version));
        request.append(char(kSocks4Connect));
        appendPort(request, m_targetPort);
        const QByteArray user = m_proxy.username.toUtf8();
        // A NUL ends the user id on the wire, so one inside it would make the proxy take the
        // remainder for something else.
        if (user.contains('\0'))
            return fail(QStringLiteral("The SOCKS4 user name cannot hold a NUL character"));
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 ip = address.toIPv4Address();
            request.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
            request.append(user).append('\0');
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            return fail(QStringLiteral("A SOCKS4 proxy cannot reach the IPv6 address %1").arg(m_targetHost));
        } else {
            // SOCKS4a: the address 0.0.0.x and the name after the user id.
            const QByteArray name = asciiHost(m_targetHost);
            if (name.contains('\0') || name.size() > 255)
                return fail(QStringLiteral("The server name is too long for a SOCKS4 proxy"));
            // The explicit size is needed because the literal starts with a NUL and would
            // otherwise count as empty. For "irc.example", port 6667 and no user name, the request
            // is 04 01 1A 0B 00 00 00 01 00, then the name and a final 00.
            request.append(QByteArray("\0\0\0\1", 4));
            request.append(user).append('\0');
            request.append(name).append('\0');
        }
        // The whole 8-byte reply is read although its first two bytes decide the outcome; bytes
        // left behind would be mistaken for the server's first data.
        return expect(State::Socks4Reply, 8, request);
    }
    case ZVProxyKind::SOCKS5: {
        QByteArray greeting;
        greeting.append(char(kSocks5Version));
        // Either field alone counts as a login. feedSocks5Method() repeats this test to know what
        // was offered, so the two must stay in step.
        if (m_proxy.username.isEmpty() && m_proxy.password.isEmpty()) {
            greeting.append(char(1)).append(char(kSocks5NoAuth));
        } else {
            // No login stays on offer beside the password method, so the proxy may choose to skip
            // the login. The greeting is then 05 02 00 02, against 05 01 00 without credentials.
            greeting.append(char(2)).append(char(kSocks5NoAuth)).append(char(kSocks5UserPassword));
        }
        return expect(State::Socks5Method, 2, greeting);
    }
    case ZVProxyKind::None:
        break;
    }
    return fail(QStringLiteral("No proxy to talk to"));
}

ZVProxyHandshake::Step ZVProxyHandshake::feed(const QByteArray &data)
{
    // The handlers for fixed-length answers index into the data without checking its size; this
    // test is what makes that valid. A delimited HTTP read has length 0 and passes through.
    if (m_read.length > 0 && data.size() != m_read.length)
        return fail(QStringLiteral("%1 sent a truncated answer").arg(proxyName()));
    switch (m_state) {
    case State::HttpHead:
        return feedHttp(data);
    case State::Socks4Reply:
        return feedSocks4(data);
    case State::Socks5Method:
        return feedSocks5Method(data);
    case State::Socks5Auth:
        return feedSocks5Auth(data);
    case State::Socks5ReplyHead:
        return feedSocks5ReplyHead(data);
    // These bytes carry nothing of use here, but they had to be taken off the stream so that the
    // next byte read belongs to the target server.
    case State::Socks5ReplyRest:
        return done(); // the bound address and port: not needed
    case State::Idle:
    case State::Done:
    case State::Failed:
        break;
    }
    return fail(QStringLiteral("Unexpected data during the proxy handshake"));
}

ZVProxyHandshake::Step ZVProxyHandshake::feedHttp(const QByteArray &data)
{
    const qsizetype lineEnd = data.indexOf("\r\n");
    const QByteArray statusLine = lineEnd < 0 ? data : data.left(lineEnd);
    // "HTTP/1.x NNN reason"
    const QList<QByteArray> parts = statusLine.split(' ');
    bool numeric = false;
    // The code is the second field: "HTTP/1.1 200 OK" gives 200. With fewer than two fields
    // `numeric` stays false, and the answer is rejected below.
    const int code = parts.size() >= 2 ? parts.at(1).toInt(&numeric) : 0;
    if (!statusLine.startsWith("HTTP/") || !numeric)
        return fail(QStringLiteral("%1 did not answer with HTTP: %2").arg(proxyName(), printable(statusLine)));
    if (code >= 200 && code < 300)
        return done();
    if (code == 407)
        return fail(QStringLiteral("%1 asks for a login, which is not sent to HTTP proxies (%2)")
                        .arg(proxyName(), printable(statusLine)));
    // The proxy's own text is inserted last, so a "%" sequence in it is not taken for a
    // placeholder by a later arg().
    return fail(QStringLiteral("%1 refused the connection to %2:%3 (%4)")
                    .arg(proxyName(), m_targetHost)
                    .arg(m_targetPort)
                    .arg(printable(statusLine)));
}

ZVProxyHandshake::Step ZVProxyHandshake::feedSocks4(const QByteArray &data)
{
    // The reply's first byte is 0 (some proxies send 4).
    const quint8 version = quint8(data.at(0));
    const quint8 code = quint8(data.at(1));
    if (version != 0 && version != kSocks4Version)
        return fail(QStringLiteral("%1 did not answer with SOCKS4").arg(proxyName()));
    if (code == kSocks4Granted)
        return done();
    return fail(QStringLiteral("%1 refused the connection to %2:%3: %4")
                    .arg(proxyName(), m_targetHost)
                    .arg(m_targetPort)
                    .arg(socks4ReplyText(code)));
}

ZVProxyHandshake::Step ZVProxyHandshake::feedSocks5Method(const QByteArray &data)
{
    if (quint8(data.at(0)) != kSocks5Version)
        return fail(QStringLiteral("%1 did not answer with SOCKS5").arg(proxyName()));
    const quint8 method = quint8(data.at(1));
    // The connect request follows at once, even when credentials are set, because the proxy chose
    // to do without them.
    if (method == kSocks5NoAuth)
        return socks5Request();
    if (method == kSocks5UserPassword) {
        if (m_proxy.username.isEmpty() && m_proxy.password.isEmpty())
            return fail(QStringLiteral("%1 asked for a login that was not offered").arg(proxyName()));
        const QByteArray user = m_proxy.username.toUtf8();
        const QByteArray password = m_proxy.password.toUtf8();
        // Each length goes into a single byte, and the limit counts UTF-8 bytes, not characters:
        // 128 times "é" is 256 bytes and too long.
        if (user.size() > 255 || password.size() > 255)
            return fail(QStringLiteral("The SOCKS5 user name and password must each be at most 255 bytes"));
        QByteArray login;
        login.reserve(3 + user.size() + password.size());
        // This is the version of the login exchange, not of SOCKS. For "bob" and "pw" the message
        // is 01 03 "bob" 02 "pw", 8 bytes, which is the 3 reserved above plus both texts.
        login.append(char(0x01));
        login.append(char(user.size())).append(user);
        login.append(char(password.size())).append(password);
        return expect(State::Socks5Auth, 2, login);
    }
    if (method == kSocks5NoAcceptable) {
        // The same refusal has two causes for the user: no credentials were configured, or those
        // methods offered did not suit the proxy.
        if (m_proxy.username.isEmpty() && m_proxy.password.isEmpty())
            return fail(QStringLiteral("%1 requires a user name and password").arg(proxyName()));
        return fail(QStringLiteral("%1 accepted none of the offered login methods").arg(proxyName()));
    }
    return fail(QStringLiteral("%1 chose a login method that was not offered").arg(proxyName()));
}

ZVProxyHandshake::Step ZVProxyHandshake::feedSocks5Auth(const QByteArray &data)
{
    // RFC 1929: version 1, status 0 for success.
    if (quint8(data.at(1)) != 0)
        return fail(QStringLiteral("%1 refused the user name or password").arg(proxyName()));
    return socks5Request();
}

// Reached from the method answer when no login is wanted, and from the login answer once it is
// accepted. The address form follows the target: literals go as 4 or 16 raw bytes, anything else
// as a name for the proxy to resolve.
ZVProxyHandshake::Step ZVProxyHandshake::socks5Request()
{
    QByteArray request;
    request.append(char(kSocks5Version)).append(char(kSocks5Connect)).append(char(0));
    const QHostAddress address(m_targetHost);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        request.append(char(kSocks5IPv4));
        request.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        request.append(char(kSocks5IPv6));
        // The explicit length matters because an IPv6 address usually contains zero bytes.
        request.append(reinterpret_cast<const char *>(ip.c), 16);
    } else {
        const QByteArray name = asciiHost(m_targetHost);
        // The name's length must fit the one byte in front of it: "irc.example" is sent as 03 0B
        // and then its 11 bytes.
        if (name.size() > 255)
            return fail(QStringLiteral("The server name is too long for a SOCKS5 proxy"));
        request.append(char(kSocks5Domain)).append(char(name.size())).append(name);
    }
    appendPort(request, m_targetPort);
    // Version, reply, reserved, address type and the address's first byte.
    return expect(State::Socks5ReplyHead, 5, request);
}

// The reply's length depends on its address type and, for a name, on the length byte after it.
// Five bytes are just enough to hold both, so the remainder can then be requested exactly.
ZVProxyHandshake::Step ZVProxyHandshake::feedSocks5ReplyHead(const QByteArray &data)
{
    if (quint8(data.at(0)) != kSocks5Version)
        return fail(QStringLiteral("%1 did not answer with SOCKS5").arg(proxyName()));
    const quint8 code = quint8(data.at(1));
    // A refusal ends the handshake here, with the rest of the reply left unread.
    if (code != 0)
        return fail(QStringLiteral("%1 refused the connection to %2:%3: %4")
                        .arg(proxyName(), m_targetHost)
                        .arg(m_targetPort)
                        .arg(socks5ReplyText(code)));
    // The rest of the bound address (its first byte is read) and the port.
    qint64 rest = 0;
    // One address byte is already read and two port bytes follow, so IPv4 leaves 5 bytes and IPv6
    // leaves 17.
    switch (quint8(data.at(3))) {
    case kSocks5IPv4:
        rest = 4 - 1 + 2;
        break;
    case kSocks5IPv6:
        rest = 16 - 1 + 2;
        break;
    case kSocks5Domain:
        // For a name, the byte already read is its length, so all of the name is still to come:
        // length 11 leaves 13. The quint8 cast keeps lengths above 127 from turning negative. Even
        // an empty name leaves 2, so the read length stays above zero.
        rest = qint64(quint8(data.at(4))) + 2;
        break;
    default:
        return fail(QStringLiteral("%1 answered with an unknown address type").arg(proxyName()));
    }
    return expect(State::Socks5ReplyRest, rest);
}

QString ZVProxyHandshake::socks5ReplyText(quint8 code)
{
    switch (code) {
    case 0x01:
        return QStringLiteral("general failure");
    case 0x02:
        return QStringLiteral("connection not allowed by its rules");
    case 0x03:
        return QStringLiteral("network unreachable");
    case 0x04:
        return QStringLiteral("host unreachable");
    case 0x05:
        return QStringLiteral("connection refused");
    case 0x06:
        return QStringLiteral("time to live expired");
    case 0x07:
        return QStringLiteral("command not supported");
    case 0x08:
        return QStringLiteral("address type not supported");
    default:
        // An unlisted code is shown in decimal: 0x09 gives "error 9".
        return QStringLiteral("error %1").arg(code);
    }
}

QString ZVProxyHandshake::socks4ReplyText(quint8 code)
{
    switch (code) {
    case 0x5B:
        return QStringLiteral("request rejected or failed");
    case 0x5C:
        return QStringLiteral("the proxy could not reach the identification service");
    case 0x5D:
        return QStringLiteral("the identification service did not confirm the user id");
    default:
        // The granted code does not get here from feedSocks4(), which finishes before asking for a
        // text.
        return QStringLiteral("error %1").arg(code);
    }
}
