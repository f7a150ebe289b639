// Sleep, wake and the loss and return of the network, as the agent's main
// controller handles them: injected through the sleep monitor and the
// reachability watcher, against a real IRC server.

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/control/ZSController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace sleep_network_test {

namespace {

// The network as the agent is told of it; connections may be kept from
// reaching a remote server (they then wait, as without a network).
class InjectedReachability : public ZVReachability
{
public:
    bool remoteReachable = true;
    bool isNetworkUsable() const override { return remoteReachable; }
};

struct Delayed
{
    int delayMs;
    std::function<void()> call;
};

class SleepAndNetwork : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
        probe.close();

        s_monitor = new ZVSleepMonitor;
        s_reachability = new InjectedReachability;
        ZVSleepMonitor::setShared(s_monitor);
        ZVReachability::setShared(s_reachability);
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("sleepString"), QStringLiteral("Sleeping"));
        ZSController::shared()->start();
        ZSController::shared()->setScheduler(
            [](int delayMs, std::function<void()> call) { s_delayed.append({delayMs, std::move(call)}); });

        s_server = new NgircdFixture;
        ASSERT_TRUE(s_server->start()) << s_server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    static TQConnection *newConnection(const QString &host)
    {
        const ZVConnectionMaker::Result made =
            ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(host, s_server->port());
        return qobject_cast<TQConnection *>(made.connection);
    }
    static bool waitForStatus(TQConnection *c, qint16 status)
    {
        return QTest::qWaitFor([&] { return c->status() == status; }, 10000);
    }

    static ZVSleepMonitor *s_monitor;
    static InjectedReachability *s_reachability;
    static NgircdFixture *s_server;
    static QList<Delayed> s_delayed;
};
ZVSleepMonitor *SleepAndNetwork::s_monitor = nullptr;
InjectedReachability *SleepAndNetwork::s_reachability = nullptr;
NgircdFixture *SleepAndNetwork::s_server = nullptr;
QList<Delayed> SleepAndNetwork::s_delayed;

TEST_F(SleepAndNetwork, SleepQuitsThenTheNetworkReturnReconnectsInOrder)
{
    // Up: on the local server. Down: offline before the sleep. Remote: a
    // server that is not local, still waiting for the network.
    TQConnection *up = newConnection(QStringLiteral("127.0.0.1"));
    TQConnection *down = newConnection(QStringLiteral("localhost"));
    TQConnection *remote = newConnection(QStringLiteral("irc.zerovan.invalid"));
    ASSERT_TRUE(up && down && remote);

    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(s_server->port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#sleep")));
    up->connect();
    ASSERT_TRUE(waitForStatus(up, ZVStatusConnected)) << s_server->log().right(3000).toStdString();
    up->writeString(QStringLiteral("JOIN #sleep"));
    ASSERT_TRUE(watcher.waitForLine(QRegularExpression(QStringLiteral(" JOIN :?#sleep"))));

    // Sleep: QUIT with the sleep text; the reasons say who was up.
    s_monitor->reportSleep();
    const auto quit = watcher.waitForLine(QRegularExpression(QStringLiteral(" QUIT ")));
    ASSERT_TRUE(quit.has_value()) << watcher.recentLines().toStdString();
    EXPECT_TRUE(quit->trailing().contains(QStringLiteral("Sleeping"))) << quit->line.toStdString();
    ASSERT_TRUE(waitForStatus(up, ZVStatusDisconnected));
    EXPECT_EQ(up->disconnectReason(), ZVDisconnectSleep);
    EXPECT_EQ(down->disconnectReason(), ZVDisconnectQuit);

    // Waking by itself reconnects nothing.
    s_monitor->reportWake();
    QTest::qWait(50);
    EXPECT_EQ(up->status(), ZVStatusDisconnected);
    EXPECT_TRUE(s_delayed.isEmpty());

    // The remote connection waits for a network; the loss takes it down.
    s_reachability->remoteReachable = false;
    remote->connect();
    EXPECT_EQ(remote->status(), ZVStatusBusy);
    s_reachability->reportUsable(false);
    EXPECT_EQ(remote->status(), ZVStatusDisconnected);
    EXPECT_EQ(remote->disconnectReason(), ZVDisconnectNetworkUnreachable);
    EXPECT_EQ(down->status(), ZVStatusDisconnected);

    // The return: 2 s later, the sleep's connections first, then the loss's.
    QStringList order;
    for (const auto &watched : {std::pair{up, "up"}, std::pair{down, "down"}, std::pair{remote, "remote"}}) {
        const auto c = watched.first;
        const char *name = watched.second;
        QObject::connect(c, &ZVAbstractConnection::statusChanged, c, [c, name, &order] {
            if (c->status() == ZVStatusBusy && !order.contains(QLatin1String(name)))
                order.append(QLatin1String(name));
        });
    }
    s_reachability->reportUsable(true);
    ASSERT_EQ(s_delayed.size(), 1);
    EXPECT_EQ(s_delayed[0].delayMs, 2000);
    EXPECT_TRUE(order.isEmpty());
    s_delayed.takeFirst().call();
    EXPECT_EQ(order, (QStringList{QStringLiteral("up"), QStringLiteral("remote")}));
    EXPECT_TRUE(waitForStatus(up, ZVStatusConnected));
    EXPECT_EQ(down->status(), ZVStatusDisconnected);

    // A loss with only local (or offline) connections disconnects nothing.
    remote->disconnectWithReason(ZVDisconnectByUser);
    s_reachability->reportUsable(false);
    EXPECT_EQ(up->status(), ZVStatusConnected);
    s_reachability->reportUsable(true);
    s_delayed.clear();

    // Termination: QUIT with the quit text.
    up->writeString(QStringLiteral("JOIN #sleep"));
    ASSERT_TRUE(watcher.waitForLine(QRegularExpression(QStringLiteral(" JOIN :?#sleep"))));
    watcher.clearReceived();
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("quitString"), QStringLiteral("Bye"));
    ZSController::shared()->applicationWillTerminate();
    const auto last = watcher.waitForLine(QRegularExpression(QStringLiteral(" QUIT ")));
    ASSERT_TRUE(last.has_value()) << watcher.recentLines().toStdString();
    EXPECT_TRUE(last->trailing().contains(QStringLiteral("Bye"))) << last->line.toStdString();
}

// With no front end attached: the chat to show is left in "Misc.zvrData"
// for the front end, nothing is asked, and no chat counts as displayed.
TEST_F(SleepAndNetwork, WithoutAFrontEndTheAgentAnswersForIt)
{
    ZSController *agent = ZSController::shared();
    const QString identifier = QStringLiteral("5d7a2c1e-0000-4000-8000-00000000c4a7");
    agent->makeViewVisibleAndOrderFront(identifier);
    QFile misc(ZVStyleExtensions::resourcePath(QStringLiteral("Misc.zvrData")));
    ASSERT_TRUE(misc.open(QIODevice::ReadOnly));
    EXPECT_EQ(misc.readAll(), identifier.toUtf8());
    EXPECT_TRUE(ZSController::frontEndProgram().startsWith(QLatin1Char('/')));

    bool answered = false;
    EXPECT_FALSE(agent->promptSSLFailure(QStringLiteral("irc.example.org"), QByteArray(),
                                         [&](const QVariant &) { answered = true; }));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(agent->isActive());
    EXPECT_TRUE(agent->displayedChannels().isEmpty());
}

} // namespace

} // namespace sleep_network_test
