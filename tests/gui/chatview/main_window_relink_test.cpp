// ctest-labels: network
// The main window across agent restarts: it opens once the first link's
// data is in, and a window the user closed stays closed when the agent
// comes back.

#include "FakeAgent.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/AimClient.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace main_window_relink_test {

namespace {

TEST(MainWindowRelink, AWindowTheUserClosedStaysClosedWhenTheAgentRestarts)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    // Asked once before, the user chose not to be asked again.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("warningDialog"), true);

    auto agent = std::make_unique<FakeAgent>();
    ASSERT_TRUE(agent->listen());
    ZVClientController client;
    aimClientAt(client, agent->port());
    EXPECT_EQ(TQAllInOneController::existing(), nullptr);
    client.start();
    ASSERT_TRUE(agent->waitForCall("setCanDetach:"));

    // The first link's data is in: the window shows.
    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->window()->isVisible(); }, 20000));
    EXPECT_EQ(ZCController::shared()->mainWindow(), main->window());
    ASSERT_TRUE(main->window()->close());
    EXPECT_FALSE(main->window()->isVisible());

    // The agent goes away and a new one answers on another port.
    agent.reset();
    auto again = std::make_unique<FakeAgent>();
    ASSERT_TRUE(again->listen());
    client.setAgentPort(again->port());
    ASSERT_TRUE(again->waitForCall("setCanDetach:", 1, 40000));
    QTest::qWait(100);
    EXPECT_FALSE(main->window()->isVisible());
    EXPECT_EQ(TQAllInOneController::existing(), main);

    // Asked to show itself (a second start of the program), it comes back.
    ZCController::shared()->showMainWindow();
    EXPECT_TRUE(main->window()->isVisible());
}

} // namespace

} // namespace main_window_relink_test
