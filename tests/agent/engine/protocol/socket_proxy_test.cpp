// ctest-labels: threads
// Registration with a real ngircd through real proxies: microsocks (SOCKS5
// with a login), Dante (SOCKS4; Debian's Dante has no SOCKS4a, whose request
// the set-up test checks byte by byte) and tinyproxy (HTTP CONNECT), each
// proxy's log naming the IRC port; the system-wide proxy
// from the environment; clear texts for a wrong SOCKS5 password and an absent
// proxy; TLS through a proxy verifies the IRC server's name, not the proxy's.
// Nothing logged or shown holds a password.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "tests/agent/engine/SocketTestConnection.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/ProxyServerFixture.h"
#include "tests/support/TestCertificates.h"

#include "agent/engine/protocol/ZVSystemProxy.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractNetwork.h" // before the server: its QPointer needs the class
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace socket_proxy_test {

namespace {

[[maybe_unused]] const bool kAgentRole = (ZVCoreLibrary::setRole(ZVProcessRole::Agent), true);

const QString kProxyUser = QStringLiteral("zvuser");
const QString kProxyPassword = QStringLiteral("Pr0xy-s3cret-pw");

class SocketProxy : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVThreadPoolServer::sharedInstance()->start();
        s_extra = std::make_unique<ExtraCertificates>();
        // Issued for "localhost" alone: a name check against 127.0.0.1
        // fails, one against localhost passes.
        s_localhostOnly = s_extra->issue(QStringLiteral("localhost"), QStringLiteral("DNS:localhost"));
        NgircdOptions options;
        options.tls = s_localhostOnly.isValid();
        options.certificatePath = s_localhostOnly.certificatePath;
        options.keyPath = s_localhostOnly.keyPath;
        s_ircd = std::make_unique<NgircdFixture>(options);
        s_ircdStarted = s_ircd->start();
    }
    static void TearDownTestSuite()
    {
        s_proxies.clear();
        s_ircd.reset();
        s_extra.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ircdStarted) << s_ircd->errorString().toStdString();
        QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=true"));
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        // Neither the log nor the console ever shows the proxy password.
        for (const QString &line : log.messages())
            EXPECT_FALSE(line.contains(kProxyPassword)) << line.toStdString();
        for (const QString &line : connection.console)
            EXPECT_FALSE(line.contains(kProxyPassword)) << line.toStdString();
    }

    // One running proxy per kind (and login) for the whole program; null and
    // a skip reason when the program is missing.
    static ProxyServerFixture *proxy(ProxyServerFixture::Kind kind, bool login, QString *skip)
    {
        const int key = int(kind) * 2 + (login ? 1 : 0);
        auto found = s_proxies.find(key);
        if (found != s_proxies.end())
            return found->second.get();
        if (ProxyServerFixture::findProgram(kind).isEmpty()) {
            *skip = ProxyServerFixture::program(kind) + QStringLiteral(" is not installed");
            return nullptr;
        }
        auto fixture = std::make_unique<ProxyServerFixture>(kind, login ? kProxyUser : QString(),
                                                            login ? kProxyPassword : QString());
        if (!fixture->start()) {
            ADD_FAILURE() << fixture->errorString().toStdString();
            return nullptr;
        }
        return s_proxies.emplace(key, std::move(fixture)).first->second.get();
    }

    static ZVProxyEndpoint endpointOf(const ProxyServerFixture &fixture, ZVProxyKind kind, const QString &user = QString(),
                                      const QString &password = QString())
    {
        ZVProxyEndpoint e;
        e.kind = kind;
        e.host = ProxyServerFixture::host();
        e.port = fixture.port();
        e.username = user;
        e.password = password;
        return e;
    }

    // How often the proxy's log names the IRC port ("127.0.0.1:6667",
    // "127.0.0.1.6667").
    static qsizetype portMentions(const ProxyServerFixture &fixture, quint16 port)
    {
        return QString::fromLocal8Bit(fixture.log()).count(QRegularExpression(QStringLiteral("[.:]%1\\b").arg(port)));
    }

    static inline std::unique_ptr<NgircdFixture> s_ircd;
    static inline bool s_ircdStarted = false;
    static inline std::unique_ptr<ExtraCertificates> s_extra;
    static inline ExtraCertificates::Pair s_localhostOnly;
    static inline std::map<int, std::unique_ptr<ProxyServerFixture>> s_proxies;

    LogCapture log;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    SocketTestConnection connection;
};

TEST_F(SocketProxy, RegistersThroughEachProxy)
{
    // The connection's own proxy settings by type code, as the model has them.
    struct Case
    {
        const char *name;
        ProxyServerFixture::Kind program;
        bool login;
        quint16 type;
        const char *server;
    };
    const Case cases[] = {
        {"SOCKS5 with login (microsocks)", ProxyServerFixture::Microsocks, true, ZVProxyTypeSOCKS5, "127.0.0.1"},
        {"SOCKS5 with a host name (microsocks)", ProxyServerFixture::Microsocks, true, ZVProxyTypeSOCKS5, "localhost"},
        {"SOCKS4 (dante)", ProxyServerFixture::Dante, false, ZVProxyTypeSOCKS4, "127.0.0.1"},
        {"HTTP CONNECT (tinyproxy)", ProxyServerFixture::Tinyproxy, false, ZVProxyTypeHTTP, "127.0.0.1"},
        {"HTTPS proxy: CONNECT over TCP (tinyproxy)", ProxyServerFixture::Tinyproxy, false, ZVProxyTypeHTTPS, "127.0.0.1"},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString skip;
        ProxyServerFixture *fixture = proxy(c.program, c.login, &skip);
        if (!fixture) {
            skipped << skip;
            continue;
        }
        ZVProxySettings settings;
        settings.enabled = true;
        settings.type = c.type;
        settings.address = ProxyServerFixture::host();
        settings.port = fixture->port();
        settings.username = c.login ? kProxyUser : QStringLiteral("zv");
        settings.password = c.login ? kProxyPassword : QString();
        connection.clearRecords();
        connection.setup.proxy = ZVSystemProxy::endpointFor(settings, QString::fromLatin1(c.server));
        ASSERT_FALSE(connection.setup.proxy.isDirect());
        const qsizetype before = portMentions(*fixture, s_ircd->port());
        ASSERT_TRUE(connection.connectAndRegister(QString::fromLatin1(c.server), s_ircd->port()))
            << connection.lastErrorText().toStdString() << "\n"
            << fixture->log().toStdString();
        EXPECT_GT(portMentions(*fixture, s_ircd->port()), before) << fixture->log().toStdString();
        EXPECT_TRUE(connection.errors().isEmpty());
        // The socket reports the server, not the proxy.
        EXPECT_EQ(connection.socket()->serverHost(), QString::fromLatin1(c.server));
        EXPECT_EQ(connection.socket()->connectedPort(), fixture->port());
        connection.close();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(QStringLiteral("; ")).toStdString();
}

TEST_F(SocketProxy, SystemwideProxyFromTheEnvironmentAndTheCredentialStore)
{
    QString skip;
    ProxyServerFixture *fixture = proxy(ProxyServerFixture::Microsocks, true, &skip);
    if (!fixture)
        GTEST_SKIP() << skip.toStdString();
    auto previous = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    const QByteArray oldAll = qgetenv("ALL_PROXY");
    const QByteArray oldNo = qgetenv("NO_PROXY");
    // The URL carries the user name; the password is in the store.
    qputenv("ALL_PROXY", QStringLiteral("socks5://%1@127.0.0.1:%2").arg(kProxyUser).arg(fixture->port()).toUtf8());
    qunsetenv("NO_PROXY");
    RBCredentialStore::shared()->setSecret(ZVSystemProxy::credentialOwner(QStringLiteral("127.0.0.1"), fixture->port()),
                                           ZVSystemProxy::passwordKey(), kProxyPassword);
    ZVAbstractProxy model;
    model.setEnabled(true);
    model.setSystemwide(true);
    model.setProxyType(ZVProxyTypeSOCKS5);
    ZVAbstractServer *server = new ZVAbstractServer();
    server->setAddress(QStringLiteral("127.0.0.1"));
    connection.setup = ZVSocketSetup::forConnection(&model, server, false);
    EXPECT_EQ(connection.setup.proxy.kind, ZVProxyKind::SOCKS5);
    const int before = fixture->log().count("connected to");
    EXPECT_TRUE(connection.connectAndRegister(QStringLiteral("127.0.0.1"), s_ircd->port()))
        << connection.lastErrorText().toStdString();
    EXPECT_EQ(fixture->log().count("connected to"), before + 1);
    connection.close();

    // NO_PROXY exempts the server: direct, and the proxy sees nothing.
    qputenv("NO_PROXY", "localhost,127.0.0.1");
    connection.clearRecords();
    connection.setup = ZVSocketSetup::forConnection(&model, server, false);
    EXPECT_TRUE(connection.setup.proxy.isDirect());
    EXPECT_TRUE(connection.connectAndRegister(QStringLiteral("127.0.0.1"), s_ircd->port()));
    EXPECT_EQ(fixture->log().count("connected to"), before + 1);
    EXPECT_EQ(log.count(QStringLiteral("Address 127.0.0.1 is excluded from systemwide proxies")), 1);
    connection.close();

    server->invalidate();
    model.invalidate();
    oldAll.isNull() ? qunsetenv("ALL_PROXY") : qputenv("ALL_PROXY", oldAll);
    oldNo.isNull() ? qunsetenv("NO_PROXY") : qputenv("NO_PROXY", oldNo);
    RBCredentialStore::setShared(std::move(previous));
}

TEST_F(SocketProxy, RefusalsGiveClearTexts)
{
    QString skip;
    ProxyServerFixture *fixture = proxy(ProxyServerFixture::Microsocks, true, &skip);
    if (!fixture)
        GTEST_SKIP() << skip.toStdString();
    // A wrong SOCKS5 password.
    connection.setup.proxy = endpointOf(*fixture, ZVProxyKind::SOCKS5, kProxyUser, kProxyPassword + QStringLiteral("x"));
    EXPECT_FALSE(connection.connectAndRegister(ProxyServerFixture::host(), s_ircd->port()));
    ASSERT_TRUE(connection.waitForError());
    EXPECT_EQ(connection.errors().last().code, RBSocketErrorCode::ProtocolError);
    EXPECT_EQ(connection.lastErrorText(), QStringLiteral("The SOCKS5 proxy refused the user name or password"));
    EXPECT_TRUE(connection.socketError());

    // No login at all where one is required.
    connection.clearRecords();
    connection.setup.proxy = endpointOf(*fixture, ZVProxyKind::SOCKS5);
    EXPECT_FALSE(connection.connectAndRegister(ProxyServerFixture::host(), s_ircd->port()));
    EXPECT_EQ(connection.lastErrorText(), QStringLiteral("The SOCKS5 proxy requires a user name and password"));

    // Nothing listening where the proxy should be.
    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = reserved.serverPort();
    reserved.close();
    connection.clearRecords();
    connection.setup.proxy.port = closedPort;
    EXPECT_FALSE(connection.connectAndRegister(ProxyServerFixture::host(), s_ircd->port()));
    EXPECT_EQ(connection.errors().value(0).code, RBSocketErrorCode::ConnectFailed);
    EXPECT_TRUE(connection.lastErrorText().startsWith(
        QStringLiteral("Could not connect to the SOCKS5 proxy 127.0.0.1:%1: ").arg(closedPort)))
        << connection.lastErrorText().toStdString();

    // SOCKS4 to an IPv6 server cannot even be asked.
    QString danteSkip;
    if (ProxyServerFixture *dante = proxy(ProxyServerFixture::Dante, false, &danteSkip)) {
        connection.clearRecords();
        connection.setup.proxy = endpointOf(*dante, ZVProxyKind::SOCKS4);
        EXPECT_FALSE(connection.connectAndRegister(QStringLiteral("::1"), s_ircd->port()));
        EXPECT_TRUE(connection.lastErrorText().contains(QStringLiteral("cannot reach the IPv6 address ::1")))
            << connection.lastErrorText().toStdString();
    }
}

TEST_F(SocketProxy, TlsThroughAProxyVerifiesTheServersName)
{
    ASSERT_TRUE(s_localhostOnly.isValid()) << s_extra->errorString().toStdString();
    QString skip;
    ProxyServerFixture *fixture = proxy(ProxyServerFixture::Microsocks, true, &skip);
    if (!fixture)
        GTEST_SKIP() << skip.toStdString();
    const QSslCertificate issued = QSslCertificate::fromPath(s_localhostOnly.certificatePath).value(0);
    auto tlsFor = [](const QString &server) {
        ZVTlsPolicy policy;
        policy.secure = true;
        policy.peerName = server;
        policy.extraCaCertificates = {TestCertificates::shared().caCertificate()};
        return policy;
    };

    // The certificate names localhost only; the proxy is at 127.0.0.1.
    connection.setup.proxy = endpointOf(*fixture, ZVProxyKind::SOCKS5, kProxyUser, kProxyPassword);
    connection.setup.tls = tlsFor(QStringLiteral("localhost"));
    ASSERT_TRUE(connection.connectAndRegister(QStringLiteral("localhost"), s_ircd->tlsPort()))
        << connection.lastErrorText().toStdString();
    EXPECT_TRUE(connection.socket()->isSecure());
    EXPECT_GT(portMentions(*fixture, s_ircd->tlsPort()), 0);
    connection.close();

    // The proxy is reached as localhost, the server as 127.0.0.1: the name
    // checked is the server's, and it is not in the certificate.
    connection.clearRecords();
    connection.setup.proxy.host = QStringLiteral("localhost");
    connection.setup.tls = tlsFor(QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(connection.connectAndRegister(QStringLiteral("127.0.0.1"), s_ircd->tlsPort()));
    ASSERT_EQ(connection.failures().size(), 1) << connection.lastErrorText().toStdString();
    EXPECT_EQ(connection.failures().first().sha256, ZVTlsPolicy::sha256(issued));
    EXPECT_EQ(connection.errors().last().code, RBSocketErrorCode::TLSFailed);
    EXPECT_FALSE(connection.registered());
}

} // namespace

} // namespace socket_proxy_test
