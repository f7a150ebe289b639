// ctest-labels: untrusted
// The socket set-up decisions without a network: the proxy handshakes fed
// good and hostile answers, which proxy a connection uses (its own settings,
// the environment's SOCKS proxy, NO_PROXY, stored credentials), the TLS
// policy's verdicts, and the server's pinned fingerprint in its archive and
// wire forms.
#include "agent/engine/protocol/ZVProxyHandshake.h"
#include "agent/engine/protocol/ZVSocket.h"
#include "agent/engine/protocol/ZVSystemProxy.h"
#include "agent/engine/protocol/ZVTlsPolicy.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractNetwork.h" // before the server: its QPointer needs the class
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include "LogCapture.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const bool kAgentRole = (ZVCoreLibrary::setRole(ZVProcessRole::Agent), true);

// Archives create servers by class name.
class ArchivedServer : public ZVAbstractServer
{
    Q_OBJECT
public:
    Q_INVOKABLE ArchivedServer() = default;
};
ZV_CODING_CLASS(ArchivedServer);

using Status = ZVProxyHandshake::Status;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

ZVProxyEndpoint endpoint(ZVProxyKind kind, const QString &user = QString(), const QString &password = QString())
{
    ZVProxyEndpoint e;
    e.kind = kind;
    e.host = QStringLiteral("127.0.0.1");
    e.port = 1080;
    e.username = user;
    e.password = password;
    return e;
}

// Runs a handshake against scripted answers; answers the final step.
struct Exchange
{
    QList<QByteArray> sent;
    ZVProxyHandshake::Step last;
};

Exchange run(ZVProxyHandshake &handshake, const QList<QByteArray> &answers)
{
    Exchange exchange;
    ZVProxyHandshake::Step step = handshake.start();
    exchange.sent.append(step.send);
    for (const QByteArray &answer : answers) {
        if (step.status != Status::Continue)
            break;
        step = handshake.feed(answer);
        exchange.sent.append(step.send);
    }
    exchange.last = step;
    return exchange;
}

TEST(ProxyHandshake, Socks5WithLoginSendsRfc1929AndTheDomainName)
{
    ZVProxyHandshake handshake(endpoint(ZVProxyKind::SOCKS5, QStringLiteral("alice"), QStringLiteral("pw")),
                               QStringLiteral("irc.example"), 6697);
    const Exchange e = run(handshake, {bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 3, 4}),
                                       QByteArray("host") + bytes({0x1A, 0x0B})});
    ASSERT_EQ(e.last.status, Status::Done) << e.last.error.toStdString();
    ASSERT_EQ(e.sent.size(), 5);
    EXPECT_EQ(e.sent[0], bytes({5, 2, 0, 2}));
    EXPECT_EQ(e.sent[1], bytes({1, 5}) + "alice" + bytes({2}) + "pw");
    EXPECT_EQ(e.sent[2], bytes({5, 1, 0, 3, 11}) + "irc.example" + bytes({0x1A, 0x29}));
    EXPECT_TRUE(handshake.isDone());
}

TEST(ProxyHandshake, RequestsForEachKind)
{
    struct Case
    {
        const char *name;
        ZVProxyKind kind;
        const char *target;
        QByteArray expected;
    };
    const Case cases[] = {
        {"socks5 ipv4 no login", ZVProxyKind::SOCKS5, "10.1.2.3", bytes({5, 1, 0})},
        {"socks4 ipv4", ZVProxyKind::SOCKS4, "10.1.2.3", bytes({4, 1, 0x1A, 0x0B, 10, 1, 2, 3}) + "bob" + bytes({0})},
        {"socks4a name", ZVProxyKind::SOCKS4, "irc.example",
         bytes({4, 1, 0x1A, 0x0B, 0, 0, 0, 1}) + "bob" + bytes({0}) + "irc.example" + bytes({0})},
        {"http name", ZVProxyKind::HTTP, "irc.example",
         "CONNECT irc.example:6667 HTTP/1.1\r\nHost: irc.example:6667\r\n\r\n"},
        {"http ipv6", ZVProxyKind::HTTP, "::1", "CONNECT [::1]:6667 HTTP/1.1\r\nHost: [::1]:6667\r\n\r\n"},
    };
    for (const Case &c : cases) {
        ZVProxyHandshake handshake(endpoint(c.kind, QStringLiteral("bob"), QStringLiteral("never-sent")),
                                   QString::fromLatin1(c.target), 6667); // 0x1A0B
        const ZVProxyHandshake::Step step = handshake.start();
        EXPECT_EQ(step.status, Status::Continue) << c.name;
        if (c.kind == ZVProxyKind::SOCKS5)
            EXPECT_TRUE(step.send.startsWith(bytes({5, 2, 0, 2}))) << c.name; // login offered
        else
            EXPECT_EQ(step.send, c.expected) << c.name;
        EXPECT_FALSE(step.send.contains("never-sent")) << c.name;
    }
    // The SOCKS5 connect request for an IPv4 target, after "no login".
    ZVProxyHandshake plain(endpoint(ZVProxyKind::SOCKS5), QStringLiteral("10.1.2.3"), 6667);
    EXPECT_EQ(plain.start().send, bytes({5, 1, 0}));
    EXPECT_EQ(plain.feed(bytes({5, 0})).send, bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x1A, 0x0B}));
}

TEST(ProxyHandshake, RefusalsAndMalformedAnswersGiveClearTexts)
{
    struct Case
    {
        const char *name;
        ZVProxyKind kind;
        QString user;
        QList<QByteArray> answers;
        const char *error; // part of the text
    };
    const QString login = QStringLiteral("alice");
    const Case cases[] = {
        {"wrong password", ZVProxyKind::SOCKS5, login, {bytes({5, 2}), bytes({1, 1})},
         "The SOCKS5 proxy refused the user name or password"},
        {"login needed", ZVProxyKind::SOCKS5, QString(), {bytes({5, 0xFF})},
         "The SOCKS5 proxy requires a user name and password"},
        {"no method", ZVProxyKind::SOCKS5, login, {bytes({5, 0xFF})}, "accepted none of the offered login methods"},
        {"unoffered login", ZVProxyKind::SOCKS5, QString(), {bytes({5, 2})}, "asked for a login that was not offered"},
        {"not socks5", ZVProxyKind::SOCKS5, QString(), {"HT"}, "did not answer with SOCKS5"},
        {"connect refused", ZVProxyKind::SOCKS5, QString(), {bytes({5, 0}), bytes({5, 5, 0, 1, 0})},
         "refused the connection to irc.example:6667: connection refused"},
        {"ruleset", ZVProxyKind::SOCKS5, QString(), {bytes({5, 0}), bytes({5, 2, 0, 1, 0})},
         "not allowed by its rules"},
        {"bad address type", ZVProxyKind::SOCKS5, QString(), {bytes({5, 0}), bytes({5, 0, 0, 9, 0})},
         "unknown address type"},
        {"truncated", ZVProxyKind::SOCKS5, QString(), {bytes({5})}, "truncated answer"},
        {"socks4 rejected", ZVProxyKind::SOCKS4, QString(), {bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})},
         "request rejected or failed"},
        {"socks4 ident", ZVProxyKind::SOCKS4, QString(), {bytes({0, 0x5D, 0, 0, 0, 0, 0, 0})},
         "did not confirm the user id"},
        {"socks4 garbage", ZVProxyKind::SOCKS4, QString(), {bytes({'H', 'T', 'T', 'P', '/', '1', ' ', '4'})},
         "did not answer with SOCKS4"},
        {"http forbidden", ZVProxyKind::HTTP, QString(), {"HTTP/1.0 403 Filtered\r\nX: y\r\n\r\n"},
         "The HTTP proxy refused the connection to irc.example:6667 (HTTP/1.0 403 Filtered)"},
        {"http login", ZVProxyKind::HTTP, QString(), {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"},
         "asks for a login"},
        {"not http", ZVProxyKind::HTTP, QString(), {QByteArray("\x05\x00\x1b[31mX\r\n\r\n", 12)},
         "did not answer with HTTP: ???[31mX"},
    };
    for (const Case &c : cases) {
        ZVProxyHandshake handshake(endpoint(c.kind, c.user, c.user.isEmpty() ? QString() : QStringLiteral("pw")),
                                   QStringLiteral("irc.example"), 6667);
        const Exchange e = run(handshake, c.answers);
        EXPECT_EQ(e.last.status, Status::Failed) << c.name;
        EXPECT_TRUE(e.last.error.contains(QLatin1String(c.error))) << c.name << ": " << e.last.error.toStdString();
        EXPECT_FALSE(e.last.error.contains(QStringLiteral("pw"))) << c.name;
    }
}

TEST(ProxyHandshake, RequestsThatCannotBeMade)
{
    const QString longName = QString(300, QLatin1Char('a'));
    struct Case
    {
        const char *name;
        ZVProxyKind kind;
        QString user;
        QString target;
        const char *error;
    };
    const Case cases[] = {
        {"socks4 ipv6", ZVProxyKind::SOCKS4, QString(), QStringLiteral("::1"), "cannot reach the IPv6 address"},
        {"socks4a long", ZVProxyKind::SOCKS4, QString(), longName, "too long for a SOCKS4 proxy"},
        {"no target", ZVProxyKind::SOCKS5, QString(), QString(), "No server"},
    };
    for (const Case &c : cases) {
        ZVProxyHandshake handshake(endpoint(c.kind, c.user), c.target, 6667);
        const ZVProxyHandshake::Step step = handshake.start();
        EXPECT_EQ(step.status, Status::Failed) << c.name;
        EXPECT_TRUE(step.error.contains(QLatin1String(c.error))) << c.name << ": " << step.error.toStdString();
    }
    // A login longer than RFC 1929 allows is refused before it is sent.
    ZVProxyHandshake handshake(endpoint(ZVProxyKind::SOCKS5, longName, QStringLiteral("pw")),
                               QStringLiteral("irc.example"), 6667);
    const Exchange e = run(handshake, {bytes({5, 2})});
    EXPECT_EQ(e.last.status, Status::Failed);
    EXPECT_TRUE(e.last.send.isEmpty());
    // A SOCKS5 name longer than 255 bytes fails at the connect request.
    ZVProxyHandshake longTarget(endpoint(ZVProxyKind::SOCKS5), longName, 6667);
    EXPECT_EQ(run(longTarget, {bytes({5, 0})}).last.status, Status::Failed);
}

TEST(SystemProxy, NoProxyMatchesAtLabelBoundaries)
{
    struct Case
    {
        const char *entry;
        const char *host;
        bool exempt;
    };
    const Case cases[] = {
        {"example", "chat.example", true},
        {"example", "example", true},
        {"ample", "example.org", false},
        {"ample", "example", false},
        {"example.org", "irc.example.org", true},
        {"example.org", "badexample.org", false},
        {".example.org", "irc.example.org", true},
        {".example.org", "example.org", true},
        {"*.example.org", "irc.example.org", true},
        {"*.example.org", "irc.notexample.org", false},
        {"EXAMPLE.org", "Irc.Example.ORG.", true},
        {"*", "anything.example", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"0.0.1", "127.0.0.1", false},
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"", "example.org", false},
        {".", "example.org", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVSystemProxy::exceptionMatches(QString::fromLatin1(c.entry), QString::fromLatin1(c.host)), c.exempt)
            << c.entry << " / " << c.host;
}

class ProxyChoice : public ::testing::Test
{
protected:
    static ZVProxySettings systemwide(quint16 type)
    {
        ZVProxySettings s;
        s.enabled = true;
        s.systemwide = true;
        s.type = type;
        s.username = QStringLiteral("own-user");
        s.password = QStringLiteral("own-password");
        return s;
    }
    static QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values)
    {
        QProcessEnvironment env;
        for (const auto &[name, value] : values)
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return env;
    }
    RBMemoryCredentialStore store;
};

TEST_F(ProxyChoice, OwnSettings)
{
    ZVProxySettings s;
    s.enabled = true;
    s.address = QStringLiteral("proxy.example");
    s.port = 3128;
    s.username = QStringLiteral("u");
    s.password = QStringLiteral("p");
    struct Case
    {
        quint16 type;
        bool enabled;
        ZVProxyKind kind;
        bool credentials;
    };
    const Case cases[] = {
        {0, true, ZVProxyKind::HTTP, false},   {1, true, ZVProxyKind::HTTP, false},
        {2, true, ZVProxyKind::SOCKS4, true},  {3, true, ZVProxyKind::SOCKS5, true},
        {4, true, ZVProxyKind::None, false},   {3, false, ZVProxyKind::None, false},
    };
    for (const Case &c : cases) {
        s.type = c.type;
        s.enabled = c.enabled;
        const ZVProxyEndpoint e = ZVSystemProxy::endpointFor(s, QStringLiteral("irc.example"), QProcessEnvironment(), &store);
        EXPECT_EQ(e.kind, c.kind) << c.type;
        if (c.kind == ZVProxyKind::None)
            continue;
        EXPECT_EQ(e.host, QStringLiteral("proxy.example"));
        EXPECT_EQ(e.port, 3128);
        EXPECT_EQ(e.username, c.credentials ? QStringLiteral("u") : QString()) << c.type;
        EXPECT_EQ(e.password, c.credentials ? QStringLiteral("p") : QString()) << c.type;
    }
    // The model's object is read as it is.
    ZVAbstractProxy model;
    model.setEnabled(true);
    model.setProxyType(ZVProxyTypeSOCKS5);
    model.setProxyAddress(QStringLiteral("socks.example"));
    model.setProxyPort(1080);
    model.setProxyPassword(QStringLiteral("pw"));
    const ZVProxyEndpoint fromModel = ZVSystemProxy::endpointFor(ZVProxySettings::fromModel(&model),
                                                                 QStringLiteral("irc.example"), QProcessEnvironment(), &store);
    EXPECT_EQ(fromModel.kind, ZVProxyKind::SOCKS5);
    EXPECT_EQ(fromModel.host, QStringLiteral("socks.example"));
    EXPECT_EQ(fromModel.password, QStringLiteral("pw"));
    model.invalidate();
}

TEST_F(ProxyChoice, FromAConnectionsProxyAndServer)
{
    ZVAbstractConnection connection;
    auto *proxy = new ZVAbstractProxy();
    proxy->setEnabled(true);
    proxy->setProxyType(ZVProxyTypeSOCKS4);
    proxy->setProxyAddress(QStringLiteral("socks.example"));
    proxy->setProxyPort(1080);
    auto *server = new ZVAbstractServer();
    server->setAddress(QStringLiteral("irc.example"));
    server->setSecure(true);
    connection.setProxy(proxy);
    connection.setServer(server);
    const ZVSocketSetup setup = ZVSocketSetup::forConnection(&connection);
    EXPECT_EQ(setup.proxy.kind, ZVProxyKind::SOCKS4);
    EXPECT_EQ(setup.proxy.host, QStringLiteral("socks.example"));
    EXPECT_TRUE(setup.tls.secure);
    EXPECT_EQ(setup.tls.peerName, QStringLiteral("irc.example"));
    EXPECT_FALSE(setup.tls.pinInvalidCertificate); // no agent: the setting is off
    EXPECT_TRUE(ZVSocketSetup::forConnection(nullptr).proxy.isDirect());
    connection.invalidate();
    server->invalidate();
    proxy->invalidate();
}

TEST_F(ProxyChoice, SystemwideFromTheEnvironment)
{
    struct Case
    {
        const char *name;
        QProcessEnvironment env;
        quint16 type;
        const char *server;
        ZVProxyKind kind;
        const char *host;
        quint16 port;
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"socks5 url with login", environment({{"ALL_PROXY", "socks5://url-user:url-pw@socks.example:9050"}}), 3,
         "irc.example", ZVProxyKind::SOCKS5, "socks.example", 9050, "url-user", "url-pw"},
        {"bare host:port, own user name", environment({{"socks_proxy", "socks.example:1081"}}), 2, "irc.example",
         ZVProxyKind::SOCKS4, "socks.example", 1081, "own-user", ""},
        {"default port", environment({{"all_proxy", "socks5h://socks.example"}}), 3, "irc.example",
         ZVProxyKind::SOCKS5, "socks.example", 1080, "own-user", ""},
        {"http only: direct", environment({{"ALL_PROXY", "http://web.example:3128"}}), 3, "irc.example",
         ZVProxyKind::None, "", 0, "", ""},
        {"http first, socks later", environment({{"ALL_PROXY", "http://web.example:3128"}, {"socks_proxy", "socks://s.example:1"}}),
         3, "irc.example", ZVProxyKind::SOCKS5, "s.example", 1, "own-user", ""},
        {"nothing set", QProcessEnvironment(), 3, "irc.example", ZVProxyKind::None, "", 0, "", ""},
        {"exempt", environment({{"ALL_PROXY", "socks5://s.example:1"}, {"NO_PROXY", "localhost, .example"}}), 3,
         "chat.example", ZVProxyKind::None, "", 0, "", ""},
        {"not exempt", environment({{"ALL_PROXY", "socks5://s.example:1"}, {"no_proxy", "ample"}}), 3, "example",
         ZVProxyKind::SOCKS5, "s.example", 1, "own-user", ""},
        {"own kind http", environment({{"ALL_PROXY", "socks5://u:p@s.example:1"}}), 0, "irc.example",
         ZVProxyKind::HTTP, "s.example", 1, "", ""},
    };
    for (const Case &c : cases) {
        const ZVProxyEndpoint e = ZVSystemProxy::endpointFor(systemwide(c.type), QString::fromLatin1(c.server), c.env, &store);
        EXPECT_EQ(e.kind, c.kind) << c.name;
        if (c.kind == ZVProxyKind::None)
            continue;
        EXPECT_EQ(e.host, QString::fromLatin1(c.host)) << c.name;
        EXPECT_EQ(e.port, c.port) << c.name;
        EXPECT_EQ(e.username, QString::fromLatin1(c.user)) << c.name;
        EXPECT_EQ(e.password, QString::fromLatin1(c.password)) << c.name;
    }
}

TEST_F(ProxyChoice, StoredCredentialsWinAndTheLogHoldsNoSecret)
{
    store.setSecret(ZVSystemProxy::credentialOwner(QStringLiteral("Socks.Example"), 9050), ZVSystemProxy::passwordKey(),
                    QStringLiteral("stored-pw"));
    store.setSecret(ZVSystemProxy::credentialOwner(QStringLiteral("socks.example"), 9050), ZVSystemProxy::usernameKey(),
                    QStringLiteral("stored-user"));
    LogCapture log;
    const QProcessEnvironment env = environment({{"ALL_PROXY", "socks5://url-user:url-secret@socks.example:9050"}});
    const ZVProxyEndpoint e = ZVSystemProxy::endpointFor(systemwide(3), QStringLiteral("irc.example"), env, &store);
    EXPECT_EQ(e.username, QStringLiteral("stored-user"));
    EXPECT_EQ(e.password, QStringLiteral("stored-pw"));
    EXPECT_EQ(log.count(QStringLiteral("Systemwide proxies: ALL_PROXY = socks5://socks.example:9050")), 1)
        << log.messages().join(QLatin1Char('\n')).toStdString();
    // Another port is another entry: the URL's login stays.
    const ZVProxyEndpoint other = ZVSystemProxy::endpointFor(
        systemwide(3), QStringLiteral("irc.example"), environment({{"ALL_PROXY", "socks5://url-user:url-secret@socks.example:9051"}}),
        &store);
    EXPECT_EQ(other.password, QStringLiteral("url-secret"));

    ZVSystemProxy::endpointFor(systemwide(3), QStringLiteral("irc.example"), QProcessEnvironment(), &store);
    ZVSystemProxy::endpointFor(systemwide(3), QStringLiteral("chat.example"),
                               environment({{"ALL_PROXY", "socks5://a:b@s.example:1"}, {"NO_PROXY", "example"}}), &store);
    EXPECT_EQ(log.count(QStringLiteral("No systemwide proxies found")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Address chat.example is excluded from systemwide proxies")), 1);
    for (const QString &line : log.messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("url-secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("stored-pw"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("url-user"))) << line.toStdString();
    }
}

TEST(TlsPolicy, Verdicts)
{
    using V = ZVTlsPolicy::Verdict;
    const QByteArray a(32, 'a');
    const QByteArray b(32, 'b');
    struct Case
    {
        const char *name;
        QByteArray pin;
        bool pinFirst;
        bool pinInvalid;
        QByteArray leaf;
        bool verified;
        V verdict;
    };
    const Case cases[] = {
        {"plain, verifies", {}, false, false, a, true, V::Accept},
        {"plain, fails", {}, false, false, a, false, V::Refuse},
        {"pinned leaf", a, false, false, a, false, V::Accept},
        {"pinned, another leaf that verifies", a, false, false, b, true, V::Refuse},
        {"pinned, another leaf", a, false, false, b, false, V::Refuse},
        {"trusted without pin", {}, true, false, a, false, V::AcceptAndPin},
        {"trusted without pin, verifies", {}, true, false, a, true, V::AcceptAndPin},
        {"trust invalid, fails", {}, false, true, a, false, V::AcceptAndPin},
        {"trust invalid, verifies", {}, false, true, a, true, V::Accept},
        {"no certificate", {}, true, true, {}, false, V::Refuse},
    };
    for (const Case &c : cases) {
        ZVTlsPolicy policy;
        policy.secure = true;
        policy.pinnedSha256 = c.pin;
        policy.pinFirstCertificate = c.pinFirst;
        policy.pinInvalidCertificate = c.pinInvalid;
        EXPECT_EQ(policy.decide(c.leaf, c.verified), c.verdict) << c.name;
    }
}

TEST(TlsPolicy, FromTheServerAndItsPinnedFingerprint)
{
    const QByteArray digest = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    QPointer<ZVAbstractServer> server = new ArchivedServer();
    server->setAddress(QStringLiteral("irc.example"));
    server->setSecure(true);
    EXPECT_EQ(ZVTlsPolicy::forServer(server, false).peerName, QStringLiteral("irc.example"));
    EXPECT_FALSE(ZVTlsPolicy::forServer(server, false).pinFirstCertificate);
    EXPECT_TRUE(ZVTlsPolicy::forServer(server, true).pinInvalidCertificate);
    server->setTrust(true);
    EXPECT_TRUE(ZVTlsPolicy::forServer(server, false).pinFirstCertificate);
    server->setTrustedCertificateSha256(ZVTlsPolicy::hex(digest));
    ZVTlsPolicy pinned = ZVTlsPolicy::forServer(server, true);
    EXPECT_EQ(pinned.pinnedSha256, digest);
    EXPECT_FALSE(pinned.pinFirstCertificate);
    EXPECT_FALSE(pinned.pinInvalidCertificate);
    // Without `trust` a stale pin counts for nothing.
    server->setTrust(false);
    EXPECT_TRUE(ZVTlsPolicy::forServer(server, false).pinnedSha256.isEmpty());
    server->setTrust(true);

    EXPECT_EQ(ZVTlsPolicy::fromHex(ZVTlsPolicy::formatted(digest)), digest);
    EXPECT_TRUE(ZVTlsPolicy::fromHex(QStringLiteral("abc")).isEmpty());
    EXPECT_TRUE(ZVTlsPolicy::fromHex(QString(64, QLatin1Char('g'))).isEmpty());

    // Wire form, and the archive (beside "trust").
    const QVariantMap wire = server->dictionary();
    EXPECT_EQ(wire.value(QStringLiteral("trustedCertificateSha256")).toString(), ZVTlsPolicy::hex(digest));
    EXPECT_EQ(wire.value(QStringLiteral("trust")), QVariant(true));
    QString error;
    const QByteArray archived = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(server.data()), nullptr, &error);
    ASSERT_FALSE(archived.isEmpty()) << error.toStdString();
    EXPECT_TRUE(archived.contains(ZVTlsPolicy::hex(digest).toLatin1()));
    server->invalidate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RBKeyedUnarchiver unarchiver(nullptr);
    ASSERT_TRUE(unarchiver.decodeData(archived)) << unarchiver.error().toStdString();
    const QList<ArchivedServer *> read = unarchiver.rootObjectsOfClass<ArchivedServer>();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->trustedCertificateSha256(), ZVTlsPolicy::hex(digest));
    EXPECT_TRUE(read.first()->trust());
    read.first()->invalidate();
}

} // namespace

#include "socket_setup_test.moc"
