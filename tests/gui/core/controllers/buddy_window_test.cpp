// ctest-labels: network
// The buddy list window against a FakeAgent: its footer follows the agent's
// pushes, online buddies come first, and its actions reach the agent or the
// whois panel; without an address-book card the e-mail action offers the card.

#include "FakeAgent.h"
#include "support/ScriptedAlertPresenter.h"

#include "core/link/RBIndexSet.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVBuddyUI.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace buddy_window_test {

namespace {

// Drives the real buddy list window over a link to a FakeAgent and checks both directions. The
// helpers build the dictionaries the agent sends, read the visible rows and search the calls the
// agent received. The snapshot has to be filled before the client connects; after that, pushes
// change the footer and the rows, and menu or list actions come back as agent calls. Whatever
// crosses the link is waited for, while effects inside the front end are read at once. The client,
// directory and window services are shared objects, so the test's own window services are taken
// out again before they go out of scope.
QVariantMap buddy(const QString &id, const QString &content)
{
    return {{QStringLiteral("description"), id},
            {QStringLiteral("content"), content},
            {QStringLiteral("networkUUID"), QStringLiteral("net-1")}};
}

// The value pushed under "realPersonDictionary" to bring a buddy online. The person and the nested
// identity carry different "description" values, "person-zed" and "pid-zed" for the nick zed.
QVariantMap onlinePerson(const QString &nick)
{
    return {{QStringLiteral("description"), QStringLiteral("person-") + nick},
            {QStringLiteral("connectionUUID"), QStringLiteral("conn-1")},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-") + nick},
                         {QStringLiteral("nickname"), nick},
                         {QStringLiteral("username"), QStringLiteral("u")},
                         {QStringLiteral("hostname"), QStringLiteral("host.example")}}}};
}

// Reads the model in its own order, so comparing the result checks sorting as well as content.
QStringList rows(QAbstractItemView *view)
{
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        out << view->model()->index(row, 0).data().toString();
    return out;
}

// The selector is matched by part of its name, and only the first argument of a call is looked at.
// With an empty argument the selector alone decides.
bool callSeen(const FakeAgent &agent, const QByteArray &selector, const QString &argument = {})
{
    for (const FakeAgent::Call &call : agent.calls)
        if (call.selector.contains(selector)
            && (argument.isEmpty() || call.arguments.value(0).toString().contains(argument)))
            return true;
    return false;
}

} // namespace

TEST(BuddyWindow, FooterRowsAndActionsFollowTheAgent)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController *controller = ZCController::shared();
    FakeAgent agent;
    // zed is put ahead of Bob on purpose: the window must show Bob first, which arrival order
    // alone would not give.
    agent.snapshot.insert(QStringLiteral("buddies"),
                          QVariantList{buddy(QStringLiteral("buddy-z"), QStringLiteral("zed")),
                                       buddy(QStringLiteral("buddy-b"), QStringLiteral("Bob"))});
    ASSERT_TRUE(agent.listen());
    ZVClientController *client = ZVClientController::shared();
    client->setAgentPort(agent.port());
    // A launcher that starts nothing keeps a real agent out of the test; the client can only reach
    // the fake one on the port set above.
    client->setLauncher([](const QString &) { return false; });
    client->renewAgentLookup();
    // Waiting for this call lets the link come up first, as the footer and rows below are compared
    // without a wait.
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));

    ZVBuddyListUI *list = ZVBuddyListUI::sharedBuddyList();
    controller->toggleBuddies();
    QWidget *window = list->window();
    ASSERT_TRUE(window->isVisible());
    auto *footer = window->findChild<QLabel *>();
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), QStringLiteral("2 Friends, 0 Online"));
    EXPECT_EQ(rows(list->listView()), (QStringList{"Bob", "zed"}));

    // zed comes online: counted, and shown first.
    agent.push("agentDidChangeValue:forKey:objectID:",
               {onlinePerson(QStringLiteral("zed")), QStringLiteral("realPersonDictionary"), QStringLiteral("buddy-z")});
    // Once the footer shows the new count the rows are read at once, so both must follow from the
    // same push.
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->text() == QStringLiteral("2 Friends, 1 Online"); }, 10000));
    EXPECT_EQ(rows(list->listView()), (QStringList{"zed", "Bob"}));

    // Actions on the selected buddy; without a selection they do nothing.
    ZCWindowServices services;
    // Replaces the shared window services so that the calls list holds just what the actions below
    // cause.
    ZCWindowServices::setShared(&services);
    ScriptedAlertPresenter alerts;
    list->listView()->clearSelection();
    list->getBuddyInfo();
    list->emailBuddy();
    EXPECT_TRUE(services.calls().isEmpty());
    EXPECT_TRUE(alerts.alerts.isEmpty());

    // The directory finds the front-end object by the "description" the snapshot gave it, which is
    // also the id the pushes use.
    auto *zed = qobject_cast<ZVBuddyUI *>(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("buddy-z")));
    ASSERT_TRUE(zed);
    list->selectObject(zed);
    ASSERT_EQ(list->selectedObject(), zed);
    list->queryBuddy();
    EXPECT_TRUE(QTest::qWaitFor([&] { return callSeen(agent, "processOutgoingLine", QStringLiteral("QUERY zed")); }, 10000));
    alerts.answers = {0}; // "Yes": the card
    list->emailBuddy();
    // The alert is shown and answered inside emailBuddy(), so the answer has to be queued before
    // the call and the result needs no wait.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("No vCard Found."));
    EXPECT_EQ(alerts.alerts.first().buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(services.calls(), QStringList{"showBuddyCard buddy-z"});
    // The action menu's remove goes to the agent's twin.
    QAction *remove = list->actionMenu()->actions().last();
    // The action is taken by its place at the end of the menu; checking its text shows when
    // another entry has moved there.
    EXPECT_EQ(remove->text(), QStringLiteral("Remove from Buddies"));
    remove->trigger();
    // The selector is the object's id and the method name joined by an underscore, which ties the
    // call to zed and not to Bob.
    EXPECT_TRUE(QTest::qWaitFor([&] { return callSeen(agent, "buddy-z_removeFromFriends"); }, 10000));
    ZCWindowServices::setShared(nullptr);

    // The agent empties the list.
    agent.push("agentDidRemoveValuesAtIndexes:forKey:objectID:",
               {QVariant::fromValue(RBIndexSet{0, 1}), QStringLiteral("pseudoPersonDictionaries"),
                QStringLiteral("BuddyList")});
    // Values are removed by position, and indexes 0 and 1 cover both buddies, so the total and the
    // online count fall to 0 together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->text() == QStringLiteral("0 Friends, 0 Online"); }, 10000));
    EXPECT_TRUE(rows(list->listView()).isEmpty());

    // The visibility is kept for the next launch.
    list->saveWindowState();
    // Reads through a second defaults object on the same path, so the value does not come from the
    // shared object that the window uses.
    EXPECT_TRUE(RBUserDefaults(RBUserDefaults::standardUserDefaults()->path()).boolValue(QStringLiteral("showBuddies")));
    controller->toggleBuddies();
    EXPECT_FALSE(window->isVisible());
    list->saveWindowState();
    EXPECT_FALSE(RBUserDefaults(RBUserDefaults::standardUserDefaults()->path()).boolValue(QStringLiteral("showBuddies")));
}

} // namespace buddy_window_test
