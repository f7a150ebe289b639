// ctest-labels: network
// Buddies added while the front end runs, against the real agent program and
// ngircd: "Add to Buddies" from the User menu and from a user's context menu
// adds the user; the buddy shows online, and offline once the agent's
// presence poll finds them gone (within the poll period).

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/layer/ZVViewsInstall.h"
#include "gui/windows/menus/ZVMenuController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace buddy_presence_agent_test {

namespace {

bool selectUser(const QString &nick)
{
    ZCPersonController *people = ZCPersonController::shared();
    ZVUserListView *table = people->tableView();
    table->clearSelection();
    const QList<ZVPersonUI *> rows = people->users();
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row)->nickname() == nick)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return people->selectedUsers().size() == 1;
}

// The buddy of that name: listed, and whether it shows online.
struct Listed
{
    bool listed = false;
    bool online = false;
};

Listed buddy(const QString &nick)
{
    Listed out;
    for (ZVAbstractPseudoPerson *entry : ZVBuddyListUI::sharedBuddyList()->pseudoPersons())
        if (entry->content() == nick) {
            out.listed = true;
            out.online = entry->realPerson() != nullptr;
        }
    return out;
}

TEST(BuddyPresenceWithTheAgent, AddedFromTheMenusListedOnlineThenOffline)
{
    ZVWindowsLayer::installViews();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    auto bob = std::make_unique<RawIrcClient>(QStringLiteral("bob"));
    auto amy = std::make_unique<RawIrcClient>(QStringLiteral("amy"));
    for (RawIrcClient *client : {bob.get(), amy.get()}) {
        ASSERT_TRUE(client->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(client->join(QStringLiteral("#t")));
    }
    ZCController::shared()->setSelectedChannel(scene.t);
    ZVMenuController *menus = ZVMenuController::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCPersonController::shared()->users().size() == 3; }, 20000));

    // The User menu's item, on bob.
    ASSERT_TRUE(selectUser(QStringLiteral("bob")));
    menus->recalculate();
    QAction *add = menus->item(QStringLiteral("addFriend"));
    ASSERT_TRUE(add && add->isEnabled());
    EXPECT_EQ(add->text(), QStringLiteral("Add to Buddies"));
    add->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return buddy(QStringLiteral("bob")).online; }, 20000)) << "bob listed and online";

    // A user's context menu (the user list's), on amy.
    ZVPersonUI *amyPerson = qobject_cast<ZVPersonUI *>(scene.t->personWithName(QStringLiteral("amy")));
    ASSERT_TRUE(amyPerson);
    std::unique_ptr<QMenu> menu(menus->personMenu(amyPerson, nullptr));
    menus->recalculate();
    QAction *contextAdd = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QLatin1String("Add to Buddies"))
            contextAdd = action;
    ASSERT_TRUE(contextAdd && contextAdd->isEnabled());
    contextAdd->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return buddy(QStringLiteral("amy")).online; }, 20000)) << "amy listed and online";
    // The item now offers the opposite.
    ASSERT_TRUE(selectUser(QStringLiteral("amy")));
    menus->recalculate();
    EXPECT_EQ(menus->item(QStringLiteral("addFriend"))->text(), QStringLiteral("Remove from Buddies"));

    // bob leaves IRC: the next poll (every 30 s) shows him offline; amy stays online.
    bob.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return !buddy(QStringLiteral("bob")).online; }, 75000)) << "bob still online";
    EXPECT_TRUE(buddy(QStringLiteral("bob")).listed);
    EXPECT_TRUE(buddy(QStringLiteral("amy")).online);
}

} // namespace

} // namespace buddy_presence_agent_test
