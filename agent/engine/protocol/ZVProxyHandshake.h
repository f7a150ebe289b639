#pragma once
// The client side of the proxy handshakes an IRC socket speaks after its TCP
// connect and before TLS and registration: HTTP CONNECT (kinds 0 and 1; kind
// 1, the "HTTPS proxy", is CONNECT over plain TCP as well), SOCKS4 with 4a for
// host names (kind 2) and SOCKS5 with the user name and password login of RFC
// 1929 (kind 3).
//
// A pure state machine, so it can be driven by any stream and tested without
// one: start() gives the first bytes to send, need() what to read next (an
// exact length, or up to a delimiter), and feed() takes what was read and
// answers with the bytes to send next, completion or a failure text meant for
// the user. Credentials go on the wire only; no text it produces holds them.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

enum class ZVProxyKind {
    None,
    HTTP,   // CONNECT
    SOCKS4, // 4a when the target is a host name
    SOCKS5,
};

// Where and how to reach a proxy. User name and password reach only SOCKS
// proxies (SOCKS4 sends the user name as its user id and has no password).
struct ZVProxyEndpoint
{
    ZVProxyKind kind = ZVProxyKind::None;
    QString host;
    quint16 port = 0;
    QString username;
    QString password;

    bool isDirect() const { return kind == ZVProxyKind::None || host.isEmpty() || port == 0; }
    // Maps the model's proxy type codes (0 and 1 HTTP CONNECT, 2 SOCKS4,
    // 3 SOCKS5); any other code is no proxy.
    static ZVProxyKind kindForType(quint16 proxyType);
    // "HTTP", "SOCKS4", "SOCKS5" (for texts shown to the user).
    static QString kindName(ZVProxyKind kind);
    // "SOCKS5 proxy 127.0.0.1:1080", without the credentials.
    QString describe() const;
};

class ZVProxyHandshake
{
public:
    enum class Status { Continue, Done, Failed };
    struct Step
    {
        Status status = Status::Continue;
        QByteArray send;  // to write before the next read (may be empty)
        QString error;    // Failed: what went wrong, for the user
    };
    struct Read
    {
        qint64 length = 0;    // > 0: exactly this many bytes
        QByteArray delimiter; // else: up to and including this
        qint64 maxLength = 0; // for a delimiter read
    };

    // Largest HTTP answer head accepted before the blank line.
    static constexpr qint64 kMaxHttpHead = 16 * 1024;

    ZVProxyHandshake(const ZVProxyEndpoint &proxy, const QString &targetHost, quint16 targetPort);

    // The first bytes to send, or a failure when the request cannot be made
    // (a name or credential too long for the protocol, an IPv6 target for
    // SOCKS4). Call once.
    Step start();
    Read need() const { return m_read; }
    // The bytes of the last read (as need() asked for).
    Step feed(const QByteArray &data);

    bool isDone() const { return m_state == State::Done; }

    // The user-facing text of a SOCKS5 reply code (RFC 1928 section 6).
    static QString socks5ReplyText(quint8 code);
    // The user-facing text of a SOCKS4 reply code (0x5B..0x5D).
    static QString socks4ReplyText(quint8 code);

private:
    enum class State {
        Idle,
        HttpHead,
        Socks4Reply,
        Socks5Method,
        Socks5Auth,
        Socks5ReplyHead,
        Socks5ReplyRest,
        Done,
        Failed,
    };

    Step fail(const QString &error);
    Step done();
    Step expect(State state, qint64 length, QByteArray send = QByteArray());
    Step socks5Request();
    Step feedHttp(const QByteArray &data);
    Step feedSocks4(const QByteArray &data);
    Step feedSocks5Method(const QByteArray &data);
    Step feedSocks5Auth(const QByteArray &data);
    Step feedSocks5ReplyHead(const QByteArray &data);
    QString proxyName() const;

    ZVProxyEndpoint m_proxy;
    QString m_targetHost;
    quint16 m_targetPort;
    State m_state = State::Idle;
    Read m_read;
};
