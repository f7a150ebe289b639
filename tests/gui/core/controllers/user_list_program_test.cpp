// ctest-labels: network
// The whole front end's start-up, as the program runs it, on the real agent
// joined to #t of a test ngircd: the user list sits in the main window's
// right pane, the pane opens for the joined channel and its rows are the
// channel's people.

#include "gui/AgentInChannel.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"
#include "tests/gui/core/user_list_support.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVUserInfoController.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QTest>
#include <gtest/gtest.h>

namespace user_list_program_test {

namespace {

TEST(UserListInTheProgram, TheRightPaneShowsTheJoinedChannelsPeople)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("userlistHidden"), false);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("displayModes"), true);
    ZVWebView::registerChatPageFactory();
    ZVWindowsLayer::install();
    NgircdFixture server;
    AgentProgram agent;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();
    const QString linked = linkWholeFrontEnd(agent);
    ASSERT_TRUE(linked.isEmpty()) << linked.toStdString();
    ZCController *hub = ZCController::shared();

    // Both controllers are the preferences' observers, and the settings are in.
    ZCPersonController *users = ZCPersonController::existing();
    ASSERT_TRUE(users);
    ASSERT_TRUE(ZVUserInfoController::existing());
    EXPECT_EQ(users->sortMode(), 1);
    EXPECT_TRUE(users->displayModes());
    EXPECT_TRUE(ZVUserInfoController::existing()->tooltipEnabled());
    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    EXPECT_EQ(users->tableView()->window(), main->window());

    ZVChannelUI *t = joinThroughAgent(server.port());
    ASSERT_TRUE(t) << agent.output().toStdString();
    RawIrcClient peer(QStringLiteral("peer"));
    ASSERT_TRUE(peer.connectAndRegister(server.port()));
    ASSERT_TRUE(peer.join(QStringLiteral("#t")));

    hub->setSelectedChannel(t);
    const QString me = t->connection()->nickname();
    ASSERT_TRUE(QTest::qWaitFor([&] { return userListRows() == QStringList{QLatin1Char('@') + me, "peer"}; }, 15000))
        << userListRows().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->userListWidth() > 0; }, 10000));
    EXPECT_TRUE(users->tableView()->isVisible());
    EXPECT_EQ(users->tableView()->rowHeight(), 17);
}

} // namespace

} // namespace user_list_program_test
