// ctest-labels: network
// The menu items with the real agent program and ngircd: we hold the
// operator of #t, bob and amy sit there and are selected in the user list;
// the items' command lines reach the server as the agent's lines.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ScriptedIrcServer.h"

#include "core/link/SDLinkTrace.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/windows/tables/ZNSSourceListView.h"
#include "gui/windows/menus/ZVMenuController.h"
#include "gui/windows/layer/ZVViewsInstall.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace menu_agent_test {

namespace {

// Lives outside countDisconnects because that hook is a plain function with no argument for
// context. It is atomic so that the count holds whichever thread the hook is called on.
std::atomic<int> s_disconnectCalls{0};

// Counts a trace event only when its stage is exactly "encoded" and its detail ends in
// "disconnectWithReason:". A detail with anything after that colon does not count, and other
// stages of the same message are ignored, so one message is not counted once per stage.
void countDisconnects(const char *stage, const char *detail, qint64)
{
    if (std::strcmp(stage, "encoded") != 0)
        return;
    const char *suffix = "disconnectWithReason:";
    const size_t length = std::strlen(detail);
    // The length test must come first: both sizes are unsigned, so for a shorter detail the
    // subtraction would wrap and the pointer would leave the string.
    if (length >= std::strlen(suffix) && std::strcmp(detail + length - std::strlen(suffix), suffix) == 0)
        ++s_disconnectCalls;
}

// An ASSERT that fails here returns from this function only. The failure is recorded, but the
// calling test runs on to its next line.
void choose(const char *outlet)
{
    QAction *item = ZVMenuController::shared()->item(QLatin1String(outlet));
    ASSERT_TRUE(item) << outlet;
    ASSERT_TRUE(item->isEnabled()) << outlet;
    item->trigger();
}

// Selects the people with these nicknames in the user list.
bool selectUsers(const QStringList &nicks)
{
    ZCPersonController *people = ZCPersonController::shared();
    ZVUserListView *table = people->tableView();
    table->clearSelection();
    const QList<ZVPersonUI *> rows = people->users();
    // The row number in users() is used as the row in the table's model, so the two must have the
    // same order. Each select adds to the selection, which is why it is cleared first.
    for (int row = 0; row < rows.size(); ++row)
        if (nicks.contains(rows.at(row)->nickname()))
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Compares counts only: a nickname with no row makes this false, and so does a nickname given
    // twice.
    return people->selectedUsers().size() == nicks.size();
}

// Looks only at lines that have already arrived and does not wait. A false result means something
// only after a later line is known to be in.
bool holds(const RawIrcClient &client, const QString &text)
{
    for (const QString &line : client.receivedLines())
        if (line.contains(text))
            return true;
    return false;
}

// The stages share one scene, so their order matters. Everything that picks bob or amy in the user
// list comes before the kick, which empties #t of both. The queries opened after it are counted
// down from 2 to 1 to 0, and the connection is dropped only once nothing else needs it.
TEST(MenusWithTheAgent, UserItemsConnectionItemsAndClosingQueries)
{
    // The program's own source list, whose rows ask the menus.
    ZVWindowsLayer::installViews();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    RawIrcClient bob(QStringLiteral("bob"));
    RawIrcClient amy(QStringLiteral("amy"));
    // A third member who is never a target: it sees the channel's MODE and KICK lines, and still
    // sees them after bob and amy are kicked.
    RawIrcClient watcher(QStringLiteral("watcher"));
    for (RawIrcClient *client : {&bob, &amy, &watcher}) {
        ASSERT_TRUE(client->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(client->join(QStringLiteral("#t")));
    }
    ZCController *hub = ZCController::shared();
    hub->setSelectedChannel(scene.t);
    ZVMenuController *menus = ZVMenuController::shared();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scene.t->personWithName(QStringLiteral("bob")) && scene.t->personWithName(QStringLiteral("amy")); },
        20000));
    // Four rows are ourselves, bob, amy and the watcher. The channel knowing a person and the user
    // list having a row for them are waited for separately, as selectUsers needs the rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCPersonController::shared()->users().size() == 4; }, 20000));
    ASSERT_TRUE(selectUsers({QStringLiteral("bob"), QStringLiteral("amy")}));
    ASSERT_EQ(menus->relevantUsers().size(), 2);

    // Op on both: one MODE with +oo.
    watcher.clearReceived();
    choose("op");
    const auto mode = watcher.waitForLine(QRegularExpression(QStringLiteral("MODE #t \\+oo")), 20000);
    ASSERT_TRUE(mode) << qPrintable(watcher.recentLines());
    // Finding "+oo" shows both were opped together; the count also rules out a further MODE among
    // the lines received so far.
    const auto modeLines = watcher.receivedLines().filter(QStringLiteral(" MODE #t "));
    EXPECT_EQ(modeLines.size(), 1) << qPrintable(modeLines.join(QLatin1Char('\n')));

    // CTCP Client Info: bob's line waits for the scheduler's 0.1 s. A marker
    // sent afterwards arrives first, so nothing went out before.
    {
        ZVManualScheduler scheduler;
        ASSERT_TRUE(selectUsers({QStringLiteral("bob")}));
        menus->item(QStringLiteral("ctcpClientInfo"))->trigger();
        // The marker takes the same connection to the same recipient, so a CLIENTINFO sent at once
        // would already be among bob's lines when the marker arrives.
        scene.connection->processOutgoingLine(QStringLiteral("MSG bob marker"));
        ASSERT_TRUE(bob.waitForLine([](const RawIrcMessage &m) { return m.trailing() == QLatin1String("marker"); }, 20000));
        // The literal is split because a hex escape takes every hex digit that follows: "\x01C"
        // would be read as one character. The "D" of DCC needs the same split.
        EXPECT_FALSE(holds(bob, QStringLiteral("\x01" "CLIENTINFO")));
        scheduler.advance(0.1);
        ASSERT_TRUE(bob.waitForLine(
            [](const RawIrcMessage &m) { return m.trailing() == QLatin1String("\x01" "CLIENTINFO\x01"); }, 20000))
            << qPrintable(bob.recentLines());
    }

    // Direct Chat with bob, who has no query: the agent offers him a chat.
    ASSERT_TRUE(selectUsers({QStringLiteral("bob")}));
    choose("directChat");
    ASSERT_TRUE(bob.waitForLine(
        [](const RawIrcMessage &m) { return m.trailing().startsWith(QLatin1String("\x01" "DCC CHAT")); }, 20000))
        << qPrintable(bob.recentLines());

    // Send File: the panel (several files, from the home folder) picks a
    // file, and bob is offered it.
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("menu file\n");
        // Closing writes the buffered text to disk before the file is offered.
        file.close();
        ZVMenuController::install();
        ScriptedAlertPresenter panel;
        // The answer is queued before the item is chosen, so it is ready when the panel asks.
        panel.answers << ScriptedAlertPresenter::Answer::choosing({file.fileName()});
        // The direct chat may have moved the selection away from #t. The user list has to show the
        // four members again before bob can be selected.
        hub->setSelectedChannel(scene.t);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ZCPersonController::shared()->users().size() == 4; }, 20000));
        ASSERT_TRUE(selectUsers({QStringLiteral("bob")}));
        choose("sendFile");
        // Also guards the first() calls below, which need a non-empty list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.questions.isEmpty(); }, 20000));
        EXPECT_EQ(panel.questions.first().panel.kind, RBFilePanel::Kind::OpenFiles);
        EXPECT_EQ(panel.questions.first().panel.directory, QDir::homePath());
        ASSERT_TRUE(bob.waitForLine(
            [](const RawIrcMessage &m) { return m.trailing().startsWith(QLatin1String("\x01" "DCC SEND notes.txt")); },
            20000))
            << qPrintable(bob.recentLines());
    }

    // Kick both: two KICKs (the direct chat may have shown a chat of its own).
    hub->setSelectedChannel(scene.t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCPersonController::shared()->users().size() == 4; }, 20000));
    ASSERT_TRUE(selectUsers({QStringLiteral("bob"), QStringLiteral("amy")}));
    watcher.clearReceived();
    choose("kick");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.receivedLines().filter(QStringLiteral(" KICK #t ")).size() >= 2; },
                                20000))
        << qPrintable(watcher.recentLines());
    const QStringList kicks = watcher.receivedLines().filter(QStringLiteral(" KICK #t "));
    EXPECT_EQ(kicks.size(), 2);
    // Two kicks in total would also fit bob being kicked twice, so each name is checked for one
    // line of its own.
    EXPECT_EQ(kicks.filter(QStringLiteral(" bob")).size(), 1);
    EXPECT_EQ(kicks.filter(QStringLiteral(" amy")).size(), 1);

    // Close Queries: two queries go, nothing is asked.
    for (const char *nick : {"bob", "amy"})
        scene.connection->processOutgoingLine(QStringLiteral("QUERY %1").arg(QLatin1String(nick)));
    // Counts afresh on each call, so the waits below can poll it while chats open and close.
    const auto queries = [&] {
        int count = 0;
        for (ZVAbstractChannel *chat : scene.connection->channels())
            count += chat->isQuery() ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return queries() == 2; }, 20000));

    // The source list's rows get the menus' context menu: a query's row the
    // channel items before its person items, two rows the items for several.
    {
        auto *list = qobject_cast<ZNSSourceListView *>(ZCChannelController::shared()->outlineView());
        ASSERT_TRUE(list);
        // Rows under a collapsed connection would not be among the visible rows that pointOf
        // searches.
        list->expandAll();
        // Gives the centre of the first visible row whose object matches, or (-1, -1) when none
        // does; hence the checks that y is at least 0.
        const auto pointOf = [list](const std::function<bool(QObject *)> &wanted) {
            for (const QModelIndex &index : list->visibleRows())
                if (wanted(RBExpansionAwareOutlineView::observedObjectForIndex(index)))
                    return list->visualRect(index).center();
            return QPoint(-1, -1);
        };
        // Separators are left out, so positions count real items only. A null menu gives an empty
        // list.
        const auto texts = [](QMenu *menu) {
            QStringList items;
            for (QAction *action : menu ? menu->actions() : QList<QAction *>())
                if (!action->isSeparator())
                    items.append(action->text());
            return items;
        };
        const QPoint queryRow = pointOf([](QObject *object) {
            auto *chat = qobject_cast<ZVAbstractChannel *>(object);
            return chat && chat->isQuery();
        });
        const QPoint channelRow = pointOf([&](QObject *object) { return object == scene.t; });
        ASSERT_GE(queryRow.y(), 0);
        ASSERT_GE(channelRow.y(), 0);
        list->clearSelection();
        const QStringList queryItems = texts(list->menuForEvent(queryRow));
        ASSERT_GE(queryItems.size(), 3) << qPrintable(queryItems.join(QLatin1String(", ")));
        EXPECT_EQ(queryItems.mid(0, 3), (QStringList{"Edit Channel...", "Delete Query...", "Get Info (Whois)"}))
            << qPrintable(queryItems.join(QLatin1String(", ")));
        // Adds the channel's row without clearing. The query's row is expected to be still
        // selected from the menu call above, which makes the two rows that bring up the items for
        // several.
        list->selectionModel()->select(list->indexAt(channelRow),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(texts(list->menuForEvent(channelRow)),
                  (QStringList{"New Channel...", "Edit Channel...", "Delete Selected Items..."}));
    }

    // Close (Ctrl+W) on a private chat closes it; nothing is asked.
    {
        ZVAbstractChannel *bobQuery = nullptr;
        for (ZVAbstractChannel *chat : scene.connection->channels())
            if (chat->isQuery() && chat->name() == QLatin1String("bob"))
                bobQuery = chat;
        ASSERT_TRUE(bobQuery);
        hub->setSelectedChannel(bobQuery);
        // Only bob's query is displayed, so Close should take that one and leave amy's: the count
        // goes from 2 to 1.
        hub->setDisplayedChannels({bobQuery});
        ASSERT_EQ(hub->displayedChannels().size(), 1);
        EXPECT_EQ(menus->item(QStringLiteral("close"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        ScriptedAlertPresenter asked;
        choose("close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return queries() == 1; }, 20000));
        EXPECT_TRUE(asked.alerts.isEmpty()) << qPrintable(asked.alerts.value(0).messageText);
    }

    hub->setSelectedChannel(scene.t);
    ScriptedAlertPresenter presenter;
    choose("clearQueries");
    ASSERT_TRUE(QTest::qWaitFor([&] { return queries() == 0; }, 20000));
    EXPECT_TRUE(presenter.questions.isEmpty());

    // Connect/Disconnect: quits a connected connection, connects it again.
    hub->setSelectedChannel(scene.t);
    // The same item is chosen twice, and its text names what it would do next: "Connect" once
    // disconnected, "Disconnect" once connected.
    choose("connectDisconnect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.connection->status() == ZVStatusDisconnected; }, 20000));
    EXPECT_EQ(menus->item(QStringLiteral("connectDisconnect"))->text(), QStringLiteral("Connect"));
    choose("connectDisconnect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.connection->status() == ZVStatusConnected; }, 30000));
    EXPECT_EQ(menus->item(QStringLiteral("connectDisconnect"))->text(), QStringLiteral("Disconnect"));

    // A server that never registers us (under another host name, so that the
    // URL makes a connection of its own): the connection stays at 4, and the
    // item stops the attempt.
    ScriptedIrcServer silent;
    ASSERT_TRUE(silent.listen());
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://localhost:%1/").arg(silent.port())}));
    ZVAbstractConnection *waiting = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Skips the scene's own connection, so only the one made from the URL can match.
            for (ZVAbstractConnection *each : ZVUIGlobals::connectionController()->connections())
                if (each != scene.connection && each->status() == ZVStatusBusy)
                    waiting = each;
            return waiting != nullptr;
        },
        30000));
    // The server must have accepted the connection first, so that the item interrupts a
    // registration already under way.
    ASSERT_TRUE(silent.waitForConnections(1, 20000));
    hub->setSelectedChannel(waiting);
    ASSERT_EQ(hub->selectedChannel()->connection(), waiting);
    // Reset before the hook is set, so only requests from the choice below are counted.
    s_disconnectCalls = 0;
    SDLinkTrace::setHook(&countDisconnects);
    choose("connectDisconnect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->status() == ZVStatusDisconnected; }, 20000));
    // Unhooked once the status has settled, so later disconnects, such as those at teardown, are
    // not counted.
    SDLinkTrace::setHook(nullptr);
    // The status alone could also come from a failed link; the count shows that the item sent one
    // disconnect request.
    EXPECT_EQ(s_disconnectCalls.load(), 1);
}

} // namespace

} // namespace menu_agent_test
