// ctest-labels: network
// A new user's first launch: the splash page comes first and nothing else
// starts while it is up; "Continue" goes on to the agent link and the main
// window, and then the new-connection editor opens once.

#include "FirstLaunch.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVWindow.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace splash_start_test {

namespace {

TEST(SplashStartUp, AFirstLaunchShowsTheSplashThenTheMainWindowAndTheNewConnectionEditor)
{
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();
    QPointer<ZVSplashWindow> splash = FirstLaunch::start(agent);
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    // Nothing of the rest started: no main window, no link.
    EXPECT_EQ(TQAllInOneController::existing(), nullptr);
    EXPECT_FALSE(ZVClientController::shared()->isLinked());

    // The page as the program shipped it: no support chat to offer in this
    // build, and the one call the page may make.
    ZVBaseWebView *page = splash->webView();
    ASSERT_TRUE(FirstLaunch::waitForPage(splash));
    EXPECT_EQ(PageHarness::eval(page, QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("Zerovan"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return PageHarness::eval(page, QStringLiteral("document.getElementById('support') === null")).toBool(); },
        30000));
    EXPECT_EQ(PageHarness::evalJSON(page, QStringLiteral("Object.keys(window.zerovan)")).toStringList(),
              QStringList{QStringLiteral("goToZerovanChannel")});
    EXPECT_FALSE(PageHarness::eval(page, QStringLiteral("typeof qt !== 'undefined'")).toBool());

    // Soon after it shows, the splash holds the application.
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash->isModal(); }, 30000));
    QPushButton *next = FirstLaunch::continueButton(splash);
    ASSERT_TRUE(next);
    QTest::mouseClick(next, Qt::LeftButton);

    ASSERT_EQ(waitForWholeFrontEnd(agent), QString()) << agent.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 30000));
    ASSERT_TRUE(ZCController::shared()->mainWindow());
    EXPECT_TRUE(ZCController::shared()->mainWindow()->isVisible());
    // A new user with no connection is asked for one; the launch counts.
    EXPECT_TRUE(QTest::qWaitFor([] { return FirstLaunch::newConnectionEditorShown(); }, 30000));
    EXPECT_TRUE(RBUserDefaults::standardUserDefaults()->boolValue(QStringLiteral("FirstRun")));
    EXPECT_FALSE(ZCController::shared()->gotoZerovan());
}

} // namespace

} // namespace splash_start_test
