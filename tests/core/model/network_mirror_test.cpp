// ctest-labels: untrusted
// Networks and servers between two processes: a helper program plays the
// agent (over ZerovanCoreAgent), this test plays the front end, over a real
// authenticated link on 127.0.0.1.
#include "NetworkTestModel.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/ZVDirectory.h"
#include "core/model/ZVIPCProxy.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QPointer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Plays the front end against a helper process: the fixture starts the helper, reads its port from
// standard output, connects and authenticates, then turns the agent's snapshot into a local twin
// network. The tests compare that twin with the agent's data, then edit a server and ask the agent
// what it received. Replies arrive through callbacks, so each remote call is followed by a wait
// that runs the event loop. Teardown goes the other way: twins first, then the connection, then
// the process.
class FrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
};

// One object fills two roles: the application delegate that hands out the remote proxy, and the
// socket delegate that hears of authentication. It borrows the connection, which the fixture owns,
// and counterpart() is null while no connection is set.
class FrontEnd : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    SDConnection *connection = nullptr;
    // Set by the authentication callback and polled by SetUp(), which makes no remote call before
    // it turns true.
    bool authenticated = false;
    SDConnectionRemoteProxy *counterpart() override { return connection ? connection->proxyForRemoteObject() : nullptr; }
    QString clientID() override { return QStringLiteral("test-client"); }
    void onConnectionDidAuthenticate(SDConnection *) override { authenticated = true; }
};

} // namespace

class TwoProcessNetworks : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body but googletest still runs TearDown(), so the
    // teardown has to cope with a fixture that is only partly set up.
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        NetworkTestProtocol::registerSignatures();
        // Standard error is collected as it arrives, so that a failed wait further down can print
        // what the helper said.
        QObject::connect(&m_agent, &QProcess::readyReadStandardError, [this] {
            m_agentLog += QString::fromUtf8(m_agent.readAllStandardError());
        });
        m_agent.start(QStringLiteral(ZV_NETWORK_AGENT), {});
        ASSERT_TRUE(m_agent.waitForStarted(10000));
        QByteArray line;
        // Each poll reads at most one line and drops those before the port line. A helper that has
        // already exited ends the wait at once instead of using up the ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (m_agent.canReadLine())
                line = m_agent.readLine();
            return line.startsWith("PORT ") || m_agent.state() == QProcess::NotRunning;
        }, 10000));
        // "PORT 50123" with its newline loses five characters and the whitespace, leaving 50123.
        // Text that is no number, or one above 65535, converts to 0, so the next check catches a
        // missing line and a bad port alike.
        const quint16 port = line.mid(5).trimmed().toUShort();
        ASSERT_NE(port, 0) << line.constData();

        m_connection = std::make_unique<SDConnection>(&m_front);
        m_front.connection = m_connection.get();
        m_connection->setLocalObject(&m_link);
        m_connection->setProtocolForRemoteObject("NetworkServerProto");
        QString error;
        ASSERT_TRUE(m_connection->connectToAgent(port, &error)) << error.toStdString();
        // A successful connect does not yet mean an authenticated link; that is reported later
        // through the delegate, which needs the event loop to run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_front.authenticated; }, 10000)) << m_agentLog.toStdString();
        m_connection->setAllowWriting(true);
        RBApplicationDelegate::setCurrent(&m_front);

        std::optional<QVariant> snapshot;
        m_connection->proxyForRemoteObject()->call("snapshot", {}, [&](const QVariant &v) { snapshot = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot.has_value(); }, 10000)) << m_agentLog.toStdString();

        // The twins are built with writing off, as the front end applies a snapshot.
        m_connection->setAllowWriting(false);
        const QVariantMap dictionary = snapshot->toMap().value(QStringLiteral("network")).toMap();
        // The twin is created under the agent's own identifier and filled from the dictionary
        // afterwards. A null result from the cast has to stop the setup before
        // initWithDictionary() is called on it.
        network = qobject_cast<TestNetwork *>(ZVAbstractIPC::createCounterpartWithUUID<TestNetwork>(
            dictionary.value(QStringLiteral("description")).toString()));
        ASSERT_TRUE(network);
        network->initWithDictionary(dictionary);
        m_connection->setAllowWriting(true);
    }

    void TearDown() override
    {
        // Null when SetUp() stopped before the twin was made. The servers are reached through the
        // network's list, so they are invalidated before the network itself.
        if (network) {
            for (ZVAbstractServer *server : network->servers())
                server->invalidate();
            network->invalidate();
        }
        // Objects released with deleteLater() would otherwise wait for an event loop; this deletes
        // them now, while the connection and the delegate still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RBApplicationDelegate::setCurrent(nullptr);
        // Cleared before the connection is destroyed, so that counterpart() cannot return a proxy
        // of a deleted object.
        m_front.connection = nullptr;
        m_connection.reset();
        // The helper ends by itself when the link closes (so that a sanitizer
        // build reports what it found); it is killed if it does not.
        if (!m_agent.waitForFinished(5000)) {
            m_agent.kill();
            // Waits for the killed process to end before its QProcess is destroyed.
            m_agent.waitForFinished(5000);
        }
        // Sanitizers can report as late as process exit, so the rest of the output is read only
        // after the helper has ended. A finding there fails the test even if its own checks
        // passed.
        m_agentLog += QString::fromUtf8(m_agent.readAllStandardError());
        for (const char *problem : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
            EXPECT_FALSE(m_agentLog.contains(QLatin1String(problem))) << m_agentLog.toStdString();
    }

    // The agent's wire dictionary of its network.
    QVariantMap agentNetwork()
    {
        // Asks the agent anew on each call, so the answer shows the agent's state and not the
        // twin's. Without a reply the result is an empty map, which callers notice as missing
        // values.
        std::optional<QVariant> result;
        network->counterpart()->call("describe", {}, [&](const QVariant &v) { result = v; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
        return result.value_or(QVariant()).toMap();
    }

    QProcess m_agent;
    QString m_agentLog;
    FrontEnd m_front;
    FrontLink m_link;
    // Declared after the delegate and the link object it points to, so it is destroyed before them
    // if teardown has not already reset it.
    std::unique_ptr<SDConnection> m_connection;
    QPointer<TestNetwork> network;
};

TEST_F(TwoProcessNetworks, SnapshotBuildsServerTwinsBoundToTheNetwork)
{
    ASSERT_EQ(network->name(), QStringLiteral("Example"));
    // Checked with ASSERT because first() must not be called on an empty list.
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
    // This test has not created the twin itself; finding it under the agent's identifier shows
    // that the insertion was mirrored here.
    ASSERT_TRUE(server) << m_agentLog.toStdString();
    ASSERT_EQ(network->countOfServers(), 2);
    EXPECT_EQ(network->servers().last(), server);
    EXPECT_EQ(server->network(), network.data());

    // The setters up to the stop call are the ones expected to reach the agent; the edit at the
    // end of the test, made after it, must not.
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
    // The twin now says local.example, so reading edited.example from the agent shows that the
    // late edit was not sent.
    const QVariantMap after = agentNetwork().value(QStringLiteral("serverDictionaries")).toList().last().toMap();
    EXPECT_EQ(after.value(QStringLiteral("address")).toString(), QStringLiteral("edited.example"));
}

#include "network_mirror_test.moc"
