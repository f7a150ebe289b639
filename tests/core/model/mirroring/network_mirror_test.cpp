// ctest-labels: untrusted
// test-program: own (its model classes register the link signatures of this test alone)
// Networks and servers between two processes: a helper program plays the
// agent (over ZerovanCoreAgent), this test plays the front end, over a real
// authenticated link on 127.0.0.1.
#include "NetworkTestModel.h"

#include "AgentProcessHarness.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

class FrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
};

} // namespace

class TwoProcessNetworks : public AgentProcessTest
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        NetworkTestProtocol::registerSignatures();
        ASSERT_NO_FATAL_FAILURE(startAgent(QStringLiteral(ZV_NETWORK_AGENT), &m_link, "NetworkServerProto"));

        const std::optional<QVariant> snapshot = callAgent("snapshot");
        ASSERT_TRUE(snapshot.has_value()) << m_agentLog.toStdString();

        // The twins are built with writing off, as the front end applies a snapshot.
        m_connection->setAllowWriting(false);
        const QVariantMap dictionary = snapshot->toMap().value(QStringLiteral("network")).toMap();
        network = twin<TestNetwork>(dictionary);
        ASSERT_TRUE(network);
        m_connection->setAllowWriting(true);
    }

    void TearDown() override
    {
        if (network) {
            for (ZVAbstractServer *server : network->servers())
                server->invalidate();
            network->invalidate();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stopAgent();
    }

    // The agent's wire dictionary of its network.
    QVariantMap agentNetwork()
    {
        std::optional<QVariant> result;
        network->counterpart()->call("describe", {}, [&](const QVariant &v) { result = v; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
        return result.value_or(QVariant()).toMap();
    }

    FrontLink m_link;
    QPointer<TestNetwork> network;
};

TEST_F(TwoProcessNetworks, SnapshotBuildsServerTwinsBoundToTheNetwork)
{
    ASSERT_EQ(network->name(), QStringLiteral("Example"));
    ASSERT_EQ(network->countOfServers(), 1);
    ZVAbstractServer *server = network->servers().first();
    EXPECT_EQ(server->address(), QStringLiteral("irc.example"));
    EXPECT_EQ(server->storedPort(), 6667u); // the effective port crossed
    EXPECT_EQ(server->network(), network.data());
    EXPECT_FALSE(server->enableInterProcessKVO());
    // The empty password crosses as set (an unset one would equal nothing).
    EXPECT_TRUE(server->password().isEmpty());
    EXPECT_FALSE(server->password().isNull());
}

TEST_F(TwoProcessNetworks, FrontEndEditsANewServerUnderDirecting)
{
    std::optional<QVariant> made;
    network->counterpart()->call("newServer", {}, [&](const QVariant &v) { made = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000)) << m_agentLog.toStdString();
    const QVariantMap dictionary = made->toMap();
    const QString id = dictionary.value(QStringLiteral("description")).toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(dictionary.value(QStringLiteral("networkUUID")).toString(), network->description());

    // The agent's insertion arrived before the reply: the twin is in the list.
    auto *server = qobject_cast<ZVAbstractServer *>(ZVDirectory::sharedInstance()->objectWithID(id));
    ASSERT_TRUE(server) << m_agentLog.toStdString();
    ASSERT_EQ(network->countOfServers(), 2);
    EXPECT_EQ(network->servers().last(), server);
    EXPECT_EQ(server->network(), network.data());

    server->startDirectingKVOCommunication();
    server->setAddress(QStringLiteral("edited.example"));
    server->setPort(7000);
    server->setSecure(true);
    server->setTrust(true);
    server->setPassword(QStringLiteral("s3cret"));
    server->stopDirectingKVOCommunication();

    const QVariantList servers = agentNetwork().value(QStringLiteral("serverDictionaries")).toList();
    ASSERT_EQ(servers.size(), 2) << m_agentLog.toStdString();
    const QVariantMap edited = servers.last().toMap();
    EXPECT_EQ(edited.value(QStringLiteral("description")).toString(), id);
    EXPECT_EQ(edited.value(QStringLiteral("address")).toString(), QStringLiteral("edited.example"));
    EXPECT_EQ(edited.value(QStringLiteral("port")).toULongLong(), 7000u);
    EXPECT_EQ(edited.value(QStringLiteral("secure")), QVariant(true));
    EXPECT_EQ(edited.value(QStringLiteral("trust")), QVariant(true));
    EXPECT_EQ(edited.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret"));
    EXPECT_EQ(edited.value(QStringLiteral("networkUUID")).toString(), network->description());
    // The first server is untouched.
    EXPECT_EQ(servers.first().toMap().value(QStringLiteral("address")).toString(), QStringLiteral("irc.example"));

    // Outside directing the front end's own edits stay here.
    server->setAddress(QStringLiteral("local.example"));
    const QVariantMap after = agentNetwork().value(QStringLiteral("serverDictionaries")).toList().last().toMap();
    EXPECT_EQ(after.value(QStringLiteral("address")).toString(), QStringLiteral("edited.example"));
}


#include "network_mirror_test.moc"
