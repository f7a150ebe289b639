// ctest-labels: network
// The log viewer over the rich log the real agent program writes while a
// raw client talks with us on ngircd, in #a and in a query, across two
// sessions of each: opening asks the agent to save (so lines it has not
// committed yet show), lists the network with both chats, shows the newest
// session in order; opening at a line of the older session; the agent
// writing on while the viewer reads.

#include "gui/AgentInChannel.h"
#include "gui/chatview/PageHarness.h"
#include "support/RawIrcClient.h"
#include "support/TestPaths.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/windows/logs/ZVLogSourceList.h"
#include "gui/windows/logs/ZVRichLogWindow.h"
#include "gui/windows/logs/ZVRichLogModels.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace rich_log_window_agent_test {

using namespace PageHarness;

namespace {

ZVChannelUI *chatNamed(ZVConnectionUI *connection, const QString &name)
{
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name().compare(name, Qt::CaseInsensitive) == 0)
            return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// The chat holds a live line with that text.
bool hasLine(ZVChannelUI *chat, const QString &text)
{
    if (!chat)
        return false;
    for (const QVariant &line : chat->content())
        if (line.toMap().value(QStringLiteral("msgDescription")).toString() == text)
            return true;
    return false;
}

QStringList pageTexts(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message .text'),"
                                         "function(e){return e.textContent;})"))
        .toStringList();
}

TEST(LogViewerWithTheAgent, ShowsWhatTheAgentLoggedAcrossSessionsAndOpensAtALine)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    installShipped();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVLogViewer::install(ZVWindowServices::installed());
    ZVConnectionUI *connection = scene.connection;
    const QString me = connection->nickname();

    RawIrcClient peer(QStringLiteral("peer"));
    ASSERT_TRUE(peer.connectAndRegister(scene.server.port()));
    ZVChannelUI *a = nullptr;
    ZVChannelUI *query = nullptr;
    // One session of #a and of the query: a line each way in #a, one in the query.
    auto talk = [&](const QString &round) {
        connection->processOutgoingLine(QStringLiteral("JOIN #a"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                a = chatNamed(connection, QStringLiteral("#a"));
                return a && a->status() == ZVStatusJoined;
            },
            20000));
        if (round == QLatin1String("one")) {
            ASSERT_TRUE(peer.join(QStringLiteral("#a")));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->personWithName(QStringLiteral("peer")) != nullptr; }, 20000));
        peer.sendLine(QStringLiteral("PRIVMSG #a :%1 from peer").arg(round));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasLine(a, round + QStringLiteral(" from peer")); }, 20000));
        connection->processOutgoingLine(QStringLiteral("MSG #a %1 from me").arg(round));
        ASSERT_TRUE(peer.waitForLine(QRegularExpression(QStringLiteral(" PRIVMSG #a :%1 from me$").arg(round)), 20000))
            << peer.recentLines().toStdString();
        peer.sendLine(QStringLiteral("PRIVMSG %1 :%2 in private").arg(me, round));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                query = chatNamed(connection, QStringLiteral("peer"));
                return hasLine(query, round + QStringLiteral(" in private")) &&
                       hasLine(a, round + QStringLiteral(" from me"));
            },
            20000));
    };
    talk(QStringLiteral("one"));
    ASSERT_FALSE(HasFatalFailure());
    // Closing both chats ends their sessions; talking again starts new ones.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("DismissDeleteWarning"), true);
    ASSERT_TRUE(ZCChannelController::shared()->deleteChannels({a, query}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !chatNamed(connection, QStringLiteral("#a")) && !chatNamed(connection, QStringLiteral("peer")); },
        20000));
    ASSERT_TRUE(peer.waitForLine(QRegularExpression(QStringLiteral(" PART #a")), 20000));
    talk(QStringLiteral("two"));
    ASSERT_FALSE(HasFatalFailure());

    // The agent commits its log every 300 s: these lines show only because
    // opening asks it to save first.
    ZVLogViewer *viewer = ZVLogViewer::shared();
    QSignalSpy populated(viewer, &ZVLogViewer::logPopulated);
    ZCController::shared()->showLogViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible() && populated.count() > 0; }, 60000))
        << scene.agent.output().toStdString();
    EXPECT_EQ(ZCWindowServices::shared()->editedObject(QStringLiteral("ZVLogViewer")), viewer);
    ZVLogTreeModel *tree = viewer->treeModel();
    ASSERT_EQ(tree->rowCount(), 1);
    const QModelIndex network = tree->index(0, 0);
    QStringList chats;
    for (int row = 0; row < tree->rowCount(network); ++row)
        chats << tree->index(row, 0, network).data().toString();
    EXPECT_EQ(chats, (QStringList{"#a", "peer"}));
    const QModelIndexList selected = viewer->logOutlineView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), tree->index(0, 0, network));
    // A click on the network row keeps #a.
    const QRect networkRow = viewer->logOutlineView()->visualRect(network);
    QTest::mouseClick(viewer->logOutlineView()->viewport(), Qt::LeftButton, {},
                      QPoint(networkRow.right() - 4, networkRow.center().y()));
    EXPECT_EQ(viewer->logOutlineView()->selectionModel()->selectedRows(), selected);

    ASSERT_EQ(viewer->sessionModel()->rowCount(), 2);
    const ZVLogSession newer = viewer->sessionModel()->sessionAt(0);
    const ZVLogSession older = viewer->sessionModel()->sessionAt(1);
    EXPECT_GT(newer.startDate(), older.startDate());
    EXPECT_EQ(viewer->displayedSession(), newer.uniqueIdentifier());
    ZVBaseWebView *page = viewer->logWebView();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pageTexts(page) == QStringList{"two from peer", "two from me"}; }, 20000))
        << pageTexts(page).join('|').toStdString();
    // Kept for review.
    QTest::qWait(500);
    viewer->window()->grab().save(zvBinaryDir() + QStringLiteral("/log_viewer.png"));

    // Opening at the older session's first line while hidden.
    const QString olderSession = older.uniqueIdentifier();
    const auto olderLines = viewer->store()->readLines(older);
    ASSERT_TRUE(olderLines);
    ASSERT_EQ(olderLines->size(), 2);
    const QString line = olderLines->first().uniqueIdentifier;
    viewer->showLogViewer();
    ASSERT_FALSE(viewer->isVisible());
    populated.clear();
    ZCWindowServices::shared()->openLogLine(line);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return viewer->isVisible() && viewer->displayedSession() == olderSession && populated.count() > 0; },
        60000));
    // The store was read afresh: the tree's rows are new.
    EXPECT_EQ(viewer->logOutlineView()->selectionModel()->selectedRows().value(0).data().toString(),
              QStringLiteral("#a"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pageTexts(page) == QStringList{"one from peer", "one from me"}; }, 20000));
    const QString inView =
        QStringLiteral("(function(){var e=document.querySelector('[data-id=\"%1\"]');if(!e)return false;"
                       "var r=e.getBoundingClientRect();return r.height>0&&r.top>=0&&r.bottom<=window.innerHeight;})()")
            .arg(line);
    EXPECT_TRUE(QTest::qWaitFor([&] { return eval(page, inView).toBool(); }, 20000));

    // The agent writes on while the viewer holds its connection; the
    // viewer's connection refuses to write.
    for (int i = 0; i < 20; ++i)
        peer.sendLine(QStringLiteral("PRIVMSG #a :more %1").arg(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasLine(a, QStringLiteral("more 19")); }, 20000));
    bool saved = false;
    bool answered = false;
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("saveLogs", {}, [&](const QVariant &result) {
        saved = result.toBool();
        answered = true;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_TRUE(saved) << scene.agent.output().toStdString();
    EXPECT_TRUE(viewer->store()->isReadOnly());
    EXPECT_TRUE(viewer->store()->insertNetwork(QStringLiteral("mine")).isNull());
    const QString output = scene.agent.output();
    EXPECT_FALSE(output.contains(QStringLiteral("Logging error"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("busy"), Qt::CaseInsensitive)) << output.toStdString();
    // The next showing reads the new lines.
    viewer->showLogViewer();
    populated.clear();
    viewer->showLogViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isVisible() && populated.count() > 0; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageTexts(page).size() == 22; }, 20000))
        << pageTexts(page).join('|').toStdString();

    // An agent that does not answer: the viewer opens on the file as last
    // saved once the wait is over.
    viewer->showLogViewer();
    ASSERT_FALSE(viewer->isVisible());
    const pid_t agentPid = pid_t(scene.agent.process().processId());
    ASSERT_EQ(::kill(agentPid, SIGSTOP), 0);
    {
        ZVManualScheduler scheduler;
        viewer->showLogViewer();
        EXPECT_FALSE(viewer->isVisible());
        EXPECT_TRUE(scheduler.pendingLabels().contains(QStringLiteral("logViewerSaveWait")));
        scheduler.advance(ZVLogViewer::SaveWaitSeconds - 0.5);
        EXPECT_FALSE(viewer->isVisible());
        scheduler.advance(1);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->treeModel()->rowCount(), 1);
    }
    ::kill(agentPid, SIGCONT);
}

} // namespace

} // namespace rich_log_window_agent_test
