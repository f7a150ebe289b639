// ctest-labels: network
// The source list's expansion across launches of the front end, on the
// real agent program with two connections on ngircd. Each launch is a
// process of its own (this program run again for the one test Launch): it
// links to the running agent with the user's folders of the first, checks
// which connections the list shows open, opens and closes them as the
// user would, and quits as the program does on a signal.

#include "gui/AgentInChannel.h"
#include "gui/Relaunch.h"

#include "core/interface/lists/RBTreeSelection.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace source_list_relaunch_test {

namespace {

constexpr const char *kPort = "ZV_LAUNCH_AGENT_PORT";
constexpr const char *kURLs = "ZV_LAUNCH_URLS";     // given to the agent first, blank-separated
constexpr const char *kExpect = "ZV_LAUNCH_EXPECT"; // "1" open, "0" closed, per connection in list order
constexpr const char *kSet = "ZV_LAUNCH_SET";       // the same, what the user leaves at quit
constexpr const char *kFolderPrefix = "ZV_LAUNCH_";

QString expansionOf(RBSourceListView *list, const QList<ZVAbstractConnection *> &connections)
{
    QString shown;
    for (ZVAbstractConnection *connection : connections) {
        const QModelIndex index = RBTreeSelection::indexForObject(list->model(), connection);
        shown += !index.isValid() ? QLatin1Char('?') : list->isExpanded(index) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return shown;
}

// The connections' own flags, as the agent keeps them.
QString flagsOf(const QList<ZVAbstractConnection *> &connections)
{
    QString flags;
    for (ZVAbstractConnection *connection : connections)
        flags += connection->expanded() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

// One launch of the front end, run by ExpansionComesBackAfterARelaunch.
TEST(SourceListRelaunch, Launch)
{
    if (qEnvironmentVariableIsEmpty(kPort))
        GTEST_SKIP() << "one launch of ExpansionComesBackAfterARelaunch";
    // The user's folders (and link key) are those of the first launch.
    relaunch::takeFolders(kFolderPrefix);
    ZVWindowsLayer::install();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    ZVClientController *client = ZVClientController::shared();
    aimClientAt(*client, quint16(qEnvironmentVariableIntValue(kPort)));
    ZCController::shared()->processAfterSplash();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isLinked() && ZCController::shared()->hasRestored(); }, 30000));
    for (const QString &url : qEnvironmentVariable(kURLs).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {url}));

    RBSourceListView *list = ZCChannelController::shared()->outlineView();
    const QString expected = qEnvironmentVariable(kExpect);
    QList<ZVAbstractConnection *> connections;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            connections = ZVUIGlobals::connectionController()->connections();
            if (connections.size() != expected.size())
                return false;
            for (ZVAbstractConnection *connection : connections) {
                bool channel = false;
                for (ZVAbstractChannel *chat : connection->channels())
                    channel = channel || chat->isChannel();
                if (!channel)
                    return false;
            }
            return true;
        },
        30000));
    // The launch's restore runs once the first link filled the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return expansionOf(list, connections) == expected; }, 10000))
        << "shown " << qPrintable(expansionOf(list, connections)) << ", expected " << qPrintable(expected)
        << ", flags " << qPrintable(flagsOf(connections)) << ", selected "
        << qPrintable(ZCController::shared()->selectedChannel() ? ZCController::shared()->selectedChannel()->name() : QString());
    QTest::qWait(0);
    EXPECT_EQ(expansionOf(list, connections), expected) << "after the restore";

    // What the user leaves open and closed.
    const QString set = qEnvironmentVariable(kSet);
    for (qsizetype i = 0; i < set.size() && i < connections.size(); ++i)
        list->setExpanded(RBTreeSelection::indexForObject(list->model(), connections.at(i)), set.at(i) == QLatin1Char('1'));
    EXPECT_EQ(expansionOf(list, connections), set);
    // The quit of a signal or the session's end: no question asked.
    QTimer::singleShot(0, qApp, [] { ZCController::shared()->requestQuit(ZCController::QuitSource::Signal); });
    QCoreApplication::exec();
}

TEST(SourceListRelaunch, ExpansionComesBackAfterARelaunch)
{
    if (!qEnvironmentVariableIsEmpty(kPort))
        GTEST_SKIP() << "a launch";
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();

    const auto launch = [&](const QString &urls, const char *expect, const char *set) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kPort), QString::number(agent.port()));
        environment.insert(QLatin1String(kURLs), urls);
        environment.insert(QLatin1String(kExpect), QLatin1String(expect));
        environment.insert(QLatin1String(kSet), QLatin1String(set));
        const relaunch::Launch run =
            relaunch::run(QStringLiteral("SourceListRelaunch.Launch"), environment, kFolderPrefix);
        EXPECT_TRUE(run.endedCleanly) << "launch expecting " << expect << ":\n"
                                      << run.output.right(6000).toStdString();
        return run.passed();
    };
    const QString urls = QStringLiteral("irc://127.0.0.1:%1/%23one irc://localhost:%1/%23two").arg(server.port());
    // New connections open; the user closes the first.
    ASSERT_TRUE(launch(urls, "11", "01"));
    ASSERT_TRUE(launch(QString(), "01", "10"));
    ASSERT_TRUE(launch(QString(), "10", "00"));
    // Both closed: nothing opens them again.
    ASSERT_TRUE(launch(QString(), "00", "00"));
}

} // namespace

} // namespace source_list_relaunch_test
