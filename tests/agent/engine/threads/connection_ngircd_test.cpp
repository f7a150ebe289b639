// ctest-labels: threads
// The connection's life cycle against a real ngircd (one server for the whole
// program, stopped and started by the cases): registration, a user quit that
// is not retried, a server restart that is, and the give-up after five failed
// attempts. The reconnect's delays run on the manual clock.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/TestCertificates.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/protocol/ZVTlsPolicy.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace connection_ngircd_test {

namespace {

class EchoChannel : public ZVAbstractChannel
{
public:
    QStringList echoes;
    void echo(const QString &text) override { echoes.append(text); }
};

class ConnectionOnNgircd : public SharedNgircdTest<ConnectionOnNgircd>
{
protected:
    void SetUp() override
    {
        ZVThreadPoolServer::sharedInstance()->start();
        ZVDelayedCalls::setManualClock(true);
        if (!s_ngircd->isRunning()) {
            ASSERT_TRUE(s_ngircd->start()) << s_ngircd->errorString().toStdString();
        }
        ircServer->setAddress(NgircdFixture::host());
        ircServer->setPort(s_ngircd->port());
        connection->setServer(ircServer);
        connection->setConsole(console);
        connection->setNickname(QStringLiteral("lifecycle"));
        connection->setUsername(QStringLiteral("life"));
        connection->setRealname(QStringLiteral("Life Cycle"));
    }

    void TearDown() override
    {
        delete connection;
        ircServer->invalidate();
        ZVDelayedCalls::setManualClock(false);
    }

    // Registered, and `cycle` back to 0 as five seconds after a welcome.
    void waitForRegistration()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << console->echoes.join(QLatin1Char('\n')).toStdString();
        ZVDelayedCalls::advanceManualClock(5);
        EXPECT_EQ(connection->cycle(), 0u);
    }
    int echoCount(const QString &text) const { return int(console->echoes.count(text)); }
    bool waitForEcho(const QString &text, int count)
    {
        return QTest::qWaitFor([&] { return echoCount(text) >= count; }, 10000);
    }

    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    QPointer<EchoChannel> console = new EchoChannel();
    TQConnection *connection = new TQConnection();
};

TEST_F(ConnectionOnNgircd, QuitStaysDownAndAServerRestartIsRetried)
{
    const QString reconnecting = QStringLiteral("Reconnecting...");
    connection->connect();
    waitForRegistration();
    EXPECT_EQ(connection->nickname(), QStringLiteral("lifecycle"));

    // The user's quit: no reconnect.
    connection->quitWithMessage(QStringLiteral("see you"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusDisconnected; }, 5000));
    QTest::qWait(100);
    ZVDelayedCalls::advanceManualClock(10);
    EXPECT_EQ(echoCount(reconnecting), 0);
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);

    // Connected again, the server's restart is retried until it is back.
    connection->connect();
    waitForRegistration();
    ASSERT_TRUE(s_ngircd->stop());
    ASSERT_TRUE(waitForEcho(reconnecting, 1));
    EXPECT_EQ(connection->status(), ZVStatusBusy);
    ASSERT_TRUE(s_ngircd->start()) << s_ngircd->errorString().toStdString();
    // The first retry goes at once (and may find the server still down),
    // the next 2 s later.
    ZVDelayedCalls::advanceManualClock(0);
    for (int round = 0; round < 3 && connection->status() != ZVStatusConnected; ++round) {
        (void)QTest::qWaitFor(
            [&] { return connection->status() == ZVStatusConnected || echoCount(reconnecting) > round + 1; }, 5000);
        ZVDelayedCalls::advanceManualClock(2 << round);
    }
    waitForRegistration();
    EXPECT_EQ(echoCount(QStringLiteral("Connection failed after 5 consecutive attempts")), 0);
}

TEST_F(ConnectionOnNgircd, FiveFailedAttemptsGiveUp)
{
    const QString reconnecting = QStringLiteral("Reconnecting...");
    const QString failed = QStringLiteral("Connection failed after 5 consecutive attempts");
    connection->connect();
    waitForRegistration();
    ASSERT_TRUE(s_ngircd->stop());
    // Each refused attempt shows the next "Reconnecting..." until the fifth.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(waitForEcho(reconnecting, attempt)) << console->echoes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(connection->status(), ZVStatusBusy);
        ZVDelayedCalls::advanceManualClock(attempt == 1 ? 0 : 1 << (attempt - 1));
    }
    ASSERT_TRUE(waitForEcho(failed, 1)) << console->echoes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(echoCount(reconnecting), 4);
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);
    EXPECT_EQ(connection->cycle(), 0u);
}

TEST_F(ConnectionOnNgircd, RefusedCertificateIsPinnedOnYes)
{
    // ngircd's TLS port with a self-signed certificate: refused, shown, asked
    // about; the answer 1 pins it and the connection registers.
    const TestCertificates &certificates = TestCertificates::shared();
    ASSERT_TRUE(certificates.isValid());
    NgircdOptions options;
    options.tls = true;
    options.certificatePath = certificates.certificatePath(TestCertificates::SelfSigned);
    options.keyPath = certificates.keyPath(TestCertificates::SelfSigned);
    NgircdFixture tlsServer(options);
    ASSERT_TRUE(tlsServer.start()) << tlsServer.errorString().toStdString();
    ircServer->setPort(tlsServer.tlsPort());
    ircServer->setSecure(true);
    agent.frontEndAttached = true;

    connection->connect();
    ASSERT_TRUE(waitForEcho(QStringLiteral("The SSL certificate used by this server is not trusted."), 1))
        << console->echoes.join(QLatin1Char('\n')).toStdString();
    QTest::qWait(50);
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);
    EXPECT_EQ(connection->disconnectReason(), ZVDisconnectUntrustedOrOffline);
    ZVDelayedCalls::advanceManualClock(0.2);
    ASSERT_EQ(agent.sslPrompts.size(), 1);
    const QByteArray leaf =
        ZVTlsPolicy::sha256(QSslCertificate::fromPath(options.certificatePath).value(0));
    EXPECT_EQ(agent.sslPrompts[0].sha256, leaf);
    EXPECT_EQ(echoCount(QStringLiteral("Reconnecting...")), 0);

    agent.sslPrompts[0].answer(QVariant(1));
    EXPECT_EQ(ircServer->trustedCertificateSha256(), ZVTlsPolicy::hex(leaf));
    ZVDelayedCalls::advanceManualClock(0);
    waitForRegistration();
}

} // namespace

} // namespace connection_ngircd_test
