// ctest-labels: untrusted
// The front-end link of the running agent program: authentication,
// registration, the handshake and its answers, and peers that fail.

#include "LinkTestClient.h"

#include "agent/services/control/ZVClientController.h"
#include "core/link/SDFrame.h"
#include "core/link/SDLinkAuthenticator.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace link_handshake_test {

namespace {

const QStringList kSnapshotKeys = {"version", "networks", "identities", "connections", "buddies",
                                   "filters", "defaults", "values",     "transfers",   "mnemonics"};

QByteArray randomBytes(int n)
{
    QByteArray out(n, 0);
    for (char &c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

QByteArray lengthHeader(quint64 length)
{
    QByteArray out(8, 0);
    qToBigEndian(length, out.data());
    return out;
}

class LinkHandshake : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_agent = new AgentProgram;
        ASSERT_TRUE(s_agent->start()) << qPrintable(s_agent->output());
    }
    static void TearDownTestSuite()
    {
        if (s_agent) {
            EXPECT_EQ(s_agent->terminate(), 0) << qPrintable(s_agent->output());
            delete s_agent;
            s_agent = nullptr;
        }
    }
    static AgentProgram *s_agent;
};
AgentProgram *LinkHandshake::s_agent = nullptr;

TEST_F(LinkHandshake, AcceptedHandshakeCarriesTheSnapshotAndFinishes)
{
    LinkTestClient client;
    ASSERT_TRUE(client.connectToAgent(s_agent->port()));
    ASSERT_TRUE(client.registerAndWaitForHandshake(ZVClientController::Accepted));

    const QVariantMap snapshot = client.link.snapshot;
    QStringList keys = snapshot.keys();
    QStringList expected = kSnapshotKeys;
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(snapshot.value("version").toString(), ZVClientController::version());
    EXPECT_FALSE(snapshot.value("networks").toList().isEmpty()) << "the built-in network list";
    EXPECT_EQ(snapshot.value("identities").toList().size(), 1) << "the default identity";
    const QVariantMap values = snapshot.value("values").toMap();
    EXPECT_EQ(values.value("whoLimit").toLongLong(), 50);
    EXPECT_EQ(values.value("floodEnabled").toBool(), true);
    EXPECT_EQ(snapshot.value("defaults").toMap().keys(), values.keys());

    ASSERT_TRUE(client.waitForFinish());
    EXPECT_EQ(client.link.finished, 1);

    // Operations with a result answer once the link is complete.
    const std::optional<QVariant> networks = client.call("networkDictionaries");
    ASSERT_TRUE(networks.has_value());
    EXPECT_EQ(networks->toList().size(), snapshot.value("networks").toList().size());

    // A front-end edit of a setting reaches the agent's defaults.
    client.send("setDefault:forKey:", {qint64(7), QStringLiteral("floodDelay")});
    const std::optional<QVariant> identities = client.call("identityDictionaries"); // after the edit, in order
    ASSERT_TRUE(identities.has_value());
    LinkTestClient second;
    ASSERT_TRUE(second.connectToAgent(s_agent->port()));
    ASSERT_TRUE(second.registerAndWaitForHandshake(ZVClientController::Accepted));
    EXPECT_EQ(second.link.snapshot.value("values").toMap().value("floodDelay").toLongLong(), 7);
    client.send("setDefault:forKey:", {qint64(10), QStringLiteral("floodDelay")});
}

TEST_F(LinkHandshake, CountsThatDifferCloseOnlyThatLink)
{
    LinkTestClient good;
    ASSERT_TRUE(good.connectToAgent(s_agent->port()));
    ASSERT_TRUE(good.registerAndWaitForHandshake(ZVClientController::Accepted));
    ASSERT_TRUE(good.waitForFinish());

    LinkTestClient refused;
    ASSERT_TRUE(refused.connectToAgent(s_agent->port()));
    ASSERT_TRUE(refused.registerAndWaitForHandshake(ZVClientController::CountsDiffer));
    EXPECT_TRUE(refused.waitForDisconnect());
    EXPECT_EQ(refused.link.finished, 0);
    EXPECT_TRUE(s_agent->waitForOutput("Failed to establish link with client."));

    // The first front end is still served.
    const std::optional<QVariant> answer = good.call("networkDictionaries");
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(good.isConnected());
}

// Peers that never authenticate: each is dropped with a log line while an
// authenticated front end keeps being served.
TEST_F(LinkHandshake, PeersThatFailAuthenticationAreDropped)
{
    LinkTestClient good;
    ASSERT_TRUE(good.connectToAgent(s_agent->port()));
    ASSERT_TRUE(good.registerAndWaitForHandshake(ZVClientController::Accepted));
    ASSERT_TRUE(good.waitForFinish());

    const auto hello = [] {
        return SDFrame::write(SDLinkAuthenticator::HelloSelector, {}, "@", {randomBytes(32)});
    };
    const struct
    {
        const char *name;
        std::function<QByteArray()> first; // written at once
        bool wrongProof;                   // after the challenge, a wrong proof
    } cases[] = {
        {"garbage frame", [] { return lengthHeader(16) + randomBytes(16); }, false},
        {"oversize length", [] { return lengthHeader(quint64(1) << 40); }, false},
        {"body over the pre-auth cap", [] { return lengthHeader(4096) + QByteArray(4096, 'x'); }, false},
        {"registerClient first", [] { return SDFrame::write("registerClient", {}, "", {}); }, false},
        {"wrong secret", hello, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, s_agent->port());
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(c.first());
        if (c.wrongProof) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.bytesAvailable() >= 8; }, 5000)) << "no challenge";
            peer.readAll();
            peer.write(SDFrame::write(SDLinkAuthenticator::ProofSelector, {}, "@", {randomBytes(32)}));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 10000))
            << "the agent kept the link";

        const std::optional<QVariant> answer = good.call("identityDictionaries");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->toList().size(), 1);
    }
}

} // namespace

// A version mismatch ends the agent (a fresh one is started by the front end).
TEST(LinkHandshakeVersion, VersionMismatchQuitsTheAgent)
{
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient client;
    ASSERT_TRUE(client.connectToAgent(agent.port()));
    ASSERT_TRUE(client.registerAndWaitForHandshake(ZVClientController::VersionDiffers));
    ASSERT_TRUE(agent.waitForExit()) << qPrintable(agent.output());
    EXPECT_EQ(agent.process().exitCode(), 0);
    EXPECT_TRUE(agent.output().contains("terminateServer: 2")) << qPrintable(agent.output());
    EXPECT_TRUE(client.waitForDisconnect());
}

} // namespace link_handshake_test
