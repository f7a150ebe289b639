// The menus over counterparts without a link: titles, targets and enabled
// flags of the items and their copies for each kind of selection, the
// context menus' orders, what the items do, the quit keys and the about box.

#include "support/ScriptedAlertPresenter.h"
#include "tests/gui/core/user_list_support.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/shell/RBAboutBoxController.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/menus/ZVMenuController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace menu_selection_test {

namespace {

// A connection twin that keeps what it would ask of the agent.
class RecordingConnection : public ZVConnectionUI
{
public:
    // Each override stores its call in the one list instead of sending anything. The three status
    // calls get angle brackets, so a single comparison with "lines" checks both what was asked and
    // in which order.
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    void connect() override { lines.append(QStringLiteral("<connect>")); }
    void quit() override { lines.append(QStringLiteral("<quit>")); }
    void disconnectWithReason(qint32 reason) override { lines.append(QStringLiteral("<disconnect %1>").arg(reason)); }
    QStringList lines;
};

// The item is looked up by outlet name at each call and used without a check, so the name must be
// one the menu controller knows.
QString title(const char *outlet)
{
    return ZVMenuController::shared()->item(QLatin1String(outlet))->text();
}
bool enabled(const char *outlet)
{
    return ZVMenuController::shared()->item(QLatin1String(outlet))->isEnabled();
}
// Having a target and being enabled are separate facts about an item. With nothing selected
// "removeChannel" has a target yet is off, so the tests query both.
bool targeted(const char *outlet)
{
    ZVMenuController *menus = ZVMenuController::shared();
    return menus->hasTarget(menus->item(QLatin1String(outlet)));
}

// The menu's items as "title" ("-" for a separator, "(off)" after a disabled one).
QStringList shown(QMenu *menu)
{
    // Enabled items carry no mark, so a plain title in an expected list also asserts that the item
    // is on.
    QStringList out;
    for (QAction *action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-")
                                         : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return out;
}

// Fixture with one connected twin holding a console, a channel with three users, a query with its
// party and a query without one. The controllers are shared objects that outlive a test, so SetUp
// gives them fresh counterparts and TearDown takes the selection, the recorded calls and the
// connections away again.
class Menus : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The process role is set before the hub is
    // first asked for here.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
    }

    void SetUp() override
    {
        // Raised before any identifier is built, so the twins of this test differ from those of
        // earlier tests: the first test uses "menu-conn-1" and "menu-x-1", the second
        // "menu-conn-2" and "menu-x-2".
        ++serial;
        controller = ZVUIGlobals::connectionController();
        connection = ZVAbstractIPC::createWithUUID<RecordingConnection>(QStringLiteral("menu-conn-%1").arg(serial));
        connection->setNickname(QStringLiteral("me"));
        connection->setStatus(ZVStatusConnected);
        console = make({{"name", "Console"}, {"isConsole", true}}, "console");
        connection->setConsole(console);
        // The members are given as bob, amy, me, while the OP line expected further down reads
        // "amy bob". The order of the user list therefore decides, not the order of this
        // dictionary.
        x = make({{"name", "#x"}, {"isChannel", true}, {"status", 2},
                  {"userDictionaries", QVariantList{userListMember(id("bob"), QStringLiteral("bob")),
                                                    userListMember(id("amy"), QStringLiteral("amy")),
                                                    userListMember(id("me"), QStringLiteral("me"))}}},
                 "x");
        // The member has the query's own name, which makes it the party. The next query has no
        // members at all, and that difference alone separates the two query cases of the selection
        // test.
        withParty = make({{"name", "carol"}, {"isQuery", true}, {"status", 2},
                          {"userDictionaries", QVariantList{userListMember(id("carol"), QStringLiteral("carol"))}}},
                         "q-carol");
        noParty = make({{"name", "ghost"}, {"isQuery", true}, {"status", 2}}, "ghost");
        connection->setChannels({x, withParty, noParty});
        controller->setConnections({connection});
        // The result is dropped: the call only makes sure that the person controller is there
        // before the menu controller is asked for.
        ZCPersonController::shared();
        menus = ZVMenuController::shared();
        // Comes last, so that window calls made during the setup do not count in a test that
        // compares the recorded calls.
        ZCWindowServices::shared()->clearCalls();
    }

    void TearDown() override
    {
        // The selection is emptied while the connection is still listed. Dropping the connections
        // first would leave the hub with a selected chat whose connection is gone from the
        // controller.
        select(nullptr, {});
        ZCWindowServices::shared()->clearCalls();
        controller->setConnections({});
    }

    // Builds a chat from dictionary fields plus a "description" that serves as its identifier. The
    // connection member must already be set, since the new counterpart is tied to it. A field
    // named "description" would replace the generated identifier.
    ZVChannelUI *make(std::initializer_list<std::pair<const char *, QVariant>> fields, const char *base)
    {
        QVariantMap d{{QStringLiteral("description"), id(base)}};
        for (const auto &[key, value] : fields)
            d.insert(QLatin1String(key), value);
        return ZVChannelUI::createCounterpartFromDictionary(d, connection);
    }
    // Adds the test's serial to a base name: "bob" in the first test gives "menu-bob-1".
    QString id(const char *base) const { return QStringLiteral("menu-%1-%2").arg(QLatin1String(base)).arg(serial); }

    // The hub's selection, then the user list's selected rows (by nickname).
    void select(ZVChannelUI *chat, const QList<ZVChannelUI *> &displayed, const QStringList &users = {})
    {
        // The hub takes plain QObject pointers, so the chats are copied into a list of that type.
        QList<QObject *> objects;
        for (ZVChannelUI *each : displayed)
            objects.append(each);
        ZCController *hub = ZCController::shared();
        hub->setDisplayedChannels(objects);
        hub->setSelectedChannel(chat);
        // A failed ASSERT leaves only this helper, not the test that called it. The test is marked
        // as failed but runs on with whatever selection was reached.
        ASSERT_EQ(hub->selectedChannel(), chat);
        // The hub keeps the source list's order.
        const QList<ZVChannelUI *> shownChats = hub->displayedChannels();
        // Compared as sets because the caller's order need not be the hub's: {x, console} and
        // {console, x} are both accepted.
        ASSERT_EQ(QSet<ZVChannelUI *>(shownChats.cbegin(), shownChats.cend()),
                  QSet<ZVChannelUI *>(displayed.cbegin(), displayed.cend()));
        ZCPersonController *people = ZCPersonController::shared();
        ZVUserListView *table = people->tableView();
        // Rows are added one by one below with Select, which keeps earlier ones. Without this
        // clearing, users chosen by a previous call would stay selected.
        table->clearSelection();
        // Read after the hub's selection has changed, so these are the users of the chat just
        // selected. The position in this list is used as the row in the table's model, so both
        // must have the same order.
        const QList<ZVPersonUI *> rows = people->users();
        for (int row = 0; row < rows.size(); ++row)
            if (users.contains(rows.at(row)->nickname()))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A query is expected to report no selected users, whatever names were passed. Elsewhere
        // the count catches a misspelt nickname: {"bob", "zed"} would select one row where two are
        // expected.
        ASSERT_EQ(people->selectedUsers().size(), chat && chat->isQuery() ? 0 : users.size());
    }

    ZCConnectionController *controller = nullptr;
    // The same object is listed in the connection controller; tests read its "lines" and clear
    // them between steps.
    RecordingConnection *connection = nullptr;
    ZVChannelUI *console = nullptr;
    ZVChannelUI *x = nullptr;
    ZVChannelUI *withParty = nullptr;
    ZVChannelUI *noParty = nullptr;
    ZVMenuController *menus = nullptr;
    // Static because GoogleTest makes a new fixture object for each test. An ordinary member would
    // start at 0 again and the identifiers would repeat.
    static inline int serial = 0;
};

// Runs a table of selections through one set of checks. Most columns stand for several items that
// are expected to change together, so a new item can often join an existing loop instead of
// getting a column.
TEST_F(Menus, TitlesTargetsAndFlagsFollowTheSelection)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString removeChannel;    // title ("" = not checked)
        bool removeTargeted;      // removeChannel and its copies
        // Differs from the target in two rows: with nothing selected, and with two chats of which
        // the console is selected, the item has a target but is off.
        bool removeEnabled;       // the main item
        QString connectTitle;
        // Also the expected flag of "removeConnection", "newChannel" and "editConnection", and the
        // expected target of both copies of "removeConnection".
        bool connectEnabled;
        QString joinPart;
        // Also covers the channel editing copies: "editChannel3" by its target and "editChannel2"
        // by its flag.
        bool joinPartTargeted;
        // "op" stands for eight items that need selected users in a channel, "kill" for seven that
        // need only a person. The query with its party tells them apart: "op" is false there,
        // "kill" true.
        bool list, banlist, op, kill;
        QString ignore;
        bool ignoreEnabled;
    };
    // The values are matched to the members of Case by position. Many neighbours are bools, so a
    // member added in the middle would shift them without a compile error. The lambdas only run in
    // the loop below, not while the table is built.
    const QList<Case> cases{
        {"nothing", [&] { select(nullptr, {}); }, "Delete Channel...", true, false, "Disconnect", false, "Join", false,
         false, false, false, false, "Ignore", false},
        {"console", [&] { select(console, {console}); }, "", false, false, "Disconnect", true, "Join", false, true,
         false, false, false, "Ignore", false},
        {"joined channel", [&] { select(x, {x}); }, "Delete Channel...", true, true, "Disconnect", true,
         "Part \"#x\"", true, true, true, false, false, "Ignore", false},
        {"parted channel",
         [&] {
             // Parting turns the title to "Join" and switches "banlist" off, while "list" stays on
             // because the connection is still up.
             x->setStatus(ZVStatusParted);
             select(x, {x});
         },
         "Delete Channel...", true, true, "Disconnect", true, "Join \"#x\"", true, true, false, false, false, "Ignore",
         false},
        {"one user", [&] { select(x, {x}, {"bob"}); }, "Delete Channel...", true, true, "Disconnect", true,
         "Part \"#x\"", true, true, true, true, true, "Ignore", true},
        {"two users", [&] { select(x, {x}, {"bob", "amy"}); }, "Delete Channel...", true, true, "Disconnect", true,
         "Part \"#x\"", true, true, true, true, true, "Ignore", true},
        {"query with its party", [&] { select(withParty, {withParty}); }, "Delete Query...", true, true, "Disconnect",
         true, "Join", false, true, false, false, true, "Ignore", true},
        {"query without party", [&] { select(noParty, {noParty}); }, "Delete Query...", true, true, "Disconnect", true,
         "Join", false, true, false, false, false, "Ignore", false},
        {"two chats, the console selected", [&] { select(console, {console, x}); }, "Delete Selected Items...", true,
         false, "Disconnect", true, "Join", false, true, false, false, false, "Ignore", false},
        {"disconnected",
         [&] {
             // The reverse of the parted case: "list" goes off with the connection, while
             // "banlist" and the "Part" title stay, since the channel's own status is unchanged.
             connection->setStatus(ZVStatusDisconnected);
             select(x, {x});
         },
         "Delete Channel...", true, true, "Connect", true, "Part \"#x\"", true, false, true, false, false, "Ignore",
         false},
        {"connecting",
         [&] {
             // Expects the same as the disconnected case except for the title: a connection
             // attempt under way can be stopped, so the item reads "Disconnect".
             connection->setStatus(ZVStatusBusy);
             select(x, {x});
         },
         "Delete Channel...", true, true, "Disconnect", true, "Part \"#x\"", true, false, true, false, false, "Ignore",
         false},
    };
    for (const Case &c : cases) {
        // Adds the case's name to each failure message; all cases share the same check lines and
        // could not be told apart otherwise.
        SCOPED_TRACE(c.name);
        // Both states are put back before each case because some cases change them. Without this,
        // "one user" would find the channel still parted by the case before it and miss its "Part"
        // title.
        connection->setStatus(ZVStatusConnected);
        x->setStatus(ZVStatusJoined);
        c.arrange();
        // Only the console case leaves the title empty, which skips the comparison.
        if (!c.removeChannel.isEmpty()) {
            for (const char *outlet : {"removeChannel", "removeChannel2", "removeChannel3"})
                EXPECT_EQ(title(outlet), c.removeChannel) << outlet;
        }
        EXPECT_EQ(targeted("removeChannel"), c.removeTargeted);
        EXPECT_EQ(enabled("removeChannel"), c.removeEnabled);
        // The pull-down copy is enabled exactly when it has a target.
        EXPECT_EQ(enabled("removeChannel2"), c.removeTargeted);
        for (const char *outlet : {"connectDisconnect", "connectDisconnect2", "connectDisconnect3"})
            EXPECT_EQ(title(outlet), c.connectTitle) << outlet;
        EXPECT_EQ(enabled("connectDisconnect"), c.connectEnabled);
        for (const char *outlet : {"removeConnection", "newChannel", "editConnection"})
            EXPECT_EQ(enabled(outlet), c.connectEnabled) << outlet;
        EXPECT_EQ(targeted("removeConnection3"), c.connectEnabled);
        EXPECT_EQ(targeted("removeChannel3"), c.removeTargeted);
        EXPECT_EQ(targeted("removeConnection2"), c.connectEnabled);
        for (const char *outlet : {"joinPartChannel", "joinPartChannel2", "joinPartChannel3"}) {
            EXPECT_EQ(title(outlet), c.joinPart) << outlet;
            EXPECT_EQ(targeted(outlet), c.joinPartTargeted) << outlet;
        }
        // The titles and targets are compared for all three items, the enabled flag only for the
        // first two.
        EXPECT_EQ(enabled("joinPartChannel"), c.joinPartTargeted);
        EXPECT_EQ(enabled("joinPartChannel2"), c.joinPartTargeted);
        EXPECT_EQ(targeted("editChannel3"), c.joinPartTargeted);
        EXPECT_EQ(enabled("editChannel2"), c.joinPartTargeted);
        EXPECT_EQ(enabled("list"), c.list);
        EXPECT_EQ(enabled("banlist"), c.banlist);
        for (const char *outlet : {"op", "deop", "halfop", "dehalfop", "voice", "devoice", "kick", "bankick"})
            EXPECT_EQ(enabled(outlet), c.op) << outlet;
        for (const char *outlet : {"kill", "query", "whois", "sendFile", "directChat", "ctcpRequest", "ircop"})
            EXPECT_EQ(enabled(outlet), c.kill) << outlet;
        EXPECT_EQ(title("ignore"), c.ignore);
        EXPECT_EQ(enabled("ignore"), c.ignoreEnabled);
        EXPECT_EQ(title("addFriend"), QStringLiteral("Add to Buddies"));
        EXPECT_EQ(enabled("addFriend"), c.ignoreEnabled);
        // These always act.
        for (const char *outlet : {"newConnection2", "newChannel2", "editConnection2", "connectDisconnect2"})
            EXPECT_TRUE(enabled(outlet)) << outlet;
    }
}

TEST_F(Menus, ContextMenusListTheirItemsInOrder)
{
    // No title here is marked "(off)", so the context menu's delete item is on although the main
    // menu's "removeChannel" is off for the same selection.
    select(nullptr, {});
    EXPECT_EQ(shown(menus->channelContextMenu()),
              (QStringList{"New Channel...", "Edit Channel...", "Delete Channel..."}));

    select(console, {console});
    EXPECT_EQ(shown(menus->channelContextMenu()), (QStringList{"Disconnect", "New Connection...", "Edit Connection...",
                                                               "Delete Connection...", "-", "New Channel..."}));
    // The console's row offers no delete item, and the pull-down's is off.
    EXPECT_FALSE(enabled("removeChannel2"));

    select(x, {x});
    EXPECT_EQ(shown(menus->channelContextMenu()),
              (QStringList{"Part \"#x\"", "New Channel...", "Edit Channel...", "Delete Channel..."}));

    select(withParty, {withParty});
    const QStringList query = shown(menus->channelContextMenu());
    // Checked first so that a short menu is reported by its size. Only the four leading entries
    // are pinned; the items after "Get Info (Whois)" may change without failing this test.
    ASSERT_GE(query.size(), 4);
    EXPECT_EQ(query.mid(0, 4), (QStringList{"Edit Channel...", "Delete Query...", "-", "Get Info (Whois)"}));

    // Two chats: the three channel items, all acting.
    select(x, {x, console});
    EXPECT_EQ(shown(menus->channelContextMenu()),
              (QStringList{"New Channel...", "Edit Channel...", "Delete Selected Items..."}));

    // A channel row's own menu: fresh items standing for the copies.
    select(x, {x});
    // The copies are brought up to date before fresh items are made from them. Although a channel
    // is selected, the console's default items are asked for, so the titles equal those of the
    // console's menu above.
    menus->updateContextMenus();
    const QList<QAction *> fresh = menus->freshItems(menus->defaultConsoleContextItems());
    QStringList titles;
    for (QAction *action : fresh)
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Disconnect", "New Connection...", "Edit Connection...", "Delete Connection...", "-",
                                   "New Channel..."}));
    // The fresh items belong to the caller, so the test deletes them.
    qDeleteAll(fresh);
}

TEST_F(Menus, ItemsRunAfterTheMenuClosedAndEndAsLinesCallsOrWindows)
{
    // Must exist before the first item is triggered: from here on delayed work waits until
    // advance() moves the clock, which lets the test look at the state in between.
    ZVManualScheduler scheduler;
    select(x, {x}, {"bob", "amy"});
    // Triggers an item, checks that its work is only queued, then runs what is due now. Work that
    // the item itself delays by 0.1 s is still waiting when this returns.
    const auto choose = [&](const char *outlet) {
        // Qt ignores trigger() on a disabled action, so the pending label checked next also shows
        // that the item was on.
        menus->item(QLatin1String(outlet))->trigger();
        EXPECT_TRUE(scheduler.pendingLabels().contains(QStringLiteral("menu item"))) << outlet;
        scheduler.advance(0);
    };

    choose("op");
    // The users in the list's order.
    EXPECT_EQ(connection->lines, QStringList{"OP amy bob"});
    // Cleared between steps, so that each comparison sees only the lines of its own item.
    connection->lines.clear();
    choose("bankick");
    EXPECT_EQ(connection->lines, (QStringList{"BANKICK amy", "BANKICK bob"}));

    // CTCP: each user's line 0.1 s later, nothing before.
    connection->lines.clear();
    // Triggered directly rather than through choose(), so that the two advances of 0.05 s below
    // make up the whole 0.1 s.
    QAction *clientInfo = menus->item(QStringLiteral("ctcpClientInfo"));
    ASSERT_TRUE(clientInfo);
    clientInfo->trigger();
    scheduler.advance(0.05);
    EXPECT_TRUE(connection->lines.isEmpty());
    scheduler.advance(0.05);
    EXPECT_EQ(connection->lines, (QStringList{"CTCP amy CLIENTINFO", "CTCP bob CLIENTINFO"}));

    // Whois: the last user only, 0.1 s later.
    choose("whois");
    EXPECT_TRUE(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).isEmpty());
    scheduler.advance(0.1);
    // Bob is the last user because the list runs amy, bob. The recorded call names a person by
    // description, not by nickname.
    const QString bob = x->personWithName(QStringLiteral("bob"))->description();
    EXPECT_EQ(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")),
              QStringList{QStringLiteral("startWhois ") + bob});

    // Connect/Disconnect by status: 3 connects, 4 stops with code 8, 5 quits.
    connection->lines.clear();
    // Connected comes last, so the connection is up again for the steps that follow.
    for (qint16 status : {ZVStatusDisconnected, ZVStatusBusy, ZVStatusConnected}) {
        connection->setStatus(status);
        choose("connectDisconnect");
    }
    EXPECT_EQ(connection->lines, (QStringList{"<connect>", "<disconnect 8>", "<quit>"}));

    // Windows are reached by name; copies do what their main item does.
    ZCWindowServices::shared()->clearCalls();
    // The recorded calls are checked by position, so this order must match the indexes 0 to 4
    // below, with exactly one call for each item.
    for (const char *outlet : {"newConnection2", "editChannel3", "banlist", "editConnection2", "sendFile"})
        choose(outlet);
    const QStringList calls = ZCWindowServices::shared()->calls();
    // An ASSERT, because at() below must not be reached with a shorter list.
    ASSERT_EQ(calls.size(), 5) << calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(calls.at(0).startsWith(QStringLiteral("openEditor ZVNewConnectionEditor")));
    EXPECT_EQ(calls.at(1), QStringLiteral("inspect ") + x->description());
    EXPECT_TRUE(calls.at(2).startsWith(QStringLiteral("openEditor ZVBanlistController ") + x->description()));
    EXPECT_EQ(calls.at(3), QStringLiteral("inspect ") + connection->description());
    EXPECT_TRUE(calls.at(4).startsWith(QStringLiteral("sendFileToUsers")));

    // Close Queries: every query goes at once, unasked; none left: nothing.
    ScriptedAlertPresenter presenter;
    // The presenter is in place before the item runs, so a confirmation question would be counted
    // in it. Afterwards neither query is listed by the connection any more.
    choose("clearQueries");
    EXPECT_EQ(presenter.questions.size(), 0);
    for (ZVAbstractChannel *chat : connection->channels())
        EXPECT_FALSE(chat->isQuery()) << chat->name().toStdString();
    choose("clearQueries");
    EXPECT_EQ(presenter.questions.size(), 0);
}

TEST_F(Menus, ANicknameInAChatPageOffersTheUserMenuForThatPersonAlone)
{
    // Two users are selected, so the single relevant user below can only come from the person
    // passed to personMenu().
    select(x, {x}, {"bob", "amy"});
    ZVAbstractPerson *amy = x->personWithName(QStringLiteral("amy"));
    QMenu *menu = menus->personMenu(amy, nullptr);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menus->relevantUsers(), QList<ZVAbstractPerson *>{amy});
    EXPECT_EQ(shown(menu), shown(menus->userMenu()));
    EXPECT_TRUE(enabled("kick"));
    // The caller deletes its menu; the user menu keeps its items.
    const qsizetype items = menus->userMenu()->actions().size();
    delete menu;
    EXPECT_EQ(menus->userMenu()->actions().size(), items);
    EXPECT_TRUE(menus->item(QStringLiteral("kick")));
}

// Each setting of "disableDetach" gives the plain Ctrl+Q to one quit item and the Alt variant to
// the other; the test then counts the holders of both keys.
TEST_F(Menus, QuitKeysFollowDetachingAndAboutShowsTheBox)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Reads titles and shortcuts afresh at each call, as "title=keys". toString() yields portable
    // text by default, so "Ctrl+Q" compares equal on each platform.
    const auto keys = [&] {
        return QStringList{title("quitUI") + QLatin1Char('=') + menus->item(QStringLiteral("quitUI"))->shortcut().toString(),
                           title("quitAll") + QLatin1Char('=') + menus->item(QStringLiteral("quitAll"))->shortcut().toString()};
    };
    // The second round covers the change from false back to true, which the first round does not
    // reach. The keys are read right after setValue(), so the menu must follow the setting at
    // once.
    for (int round = 0; round < 2; ++round) {
        defaults->setValue(QStringLiteral("disableDetach"), true);
        EXPECT_EQ(keys(), (QStringList{"Quit Interface=Ctrl+Alt+Q", "Quit Zerovan=Ctrl+Q"}));
        defaults->setValue(QStringLiteral("disableDetach"), false);
        EXPECT_EQ(keys(), (QStringList{"Quit Interface=Ctrl+Q", "Quit Zerovan=Ctrl+Alt+Q"}));
    }
    // No other item takes either key.
    int ctrlQ = 0;
    // The count covers both combinations together: the two quit items account for the expected 2.
    // With a third holder Qt would treat the key as ambiguous and trigger none of the items.
    for (QMenu *menu : menus->mainMenus())
        for (QAction *action : menu->actions())
            if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)
                || action->shortcut() == QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q))
                ++ctrlQ;
    EXPECT_EQ(ctrlQ, 2);

    RBAboutBoxController *box = RBAboutBoxController::sharedController();
    ASSERT_TRUE(box) << "made with the menu";
    menus->item(QStringLiteral("about"))->trigger();
    // No manual scheduler exists in this test, so the queued item runs from the real event loop,
    // which qWaitFor() keeps turning for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 10000));
    box->hide();

    // The user menu is the hub's.
    EXPECT_EQ(ZCController::shared()->userMenu(), menus->userMenu());
    EXPECT_EQ(menus->userMenu()->title(), QStringLiteral("User"));
}

} // namespace

} // namespace menu_selection_test
