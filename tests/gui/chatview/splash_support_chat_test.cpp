// ctest-labels: network
// The splash page's "Chat with us" on a first launch: a click on the page
// closes the splash, the start-up goes on, and once the agent is linked the
// support chat is joined in place of the first-run step.

#include "FirstLaunch.h"

#include "core/shell/HMBundleInfo.h"
#include "gui/chatview/ZVWindow.h"
#include "support/NgircdFixture.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace splash_support_chat_test {

namespace {

TEST(SplashSupportChat, TheChatButtonJoinsTheSupportChatInPlaceOfTheFirstRunStep)
{
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    QVariantMap info = HMBundleInfo::infoDictionary();
    info.insert(QStringLiteral("ZVSupportChatURL"), QStringLiteral("irc://127.0.0.1:%1/%23zerovan").arg(server.port()));
    HMBundleInfo::setInfoDictionary(info);
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();

    QPointer<ZVSplashWindow> splash = FirstLaunch::start(agent);
    ASSERT_TRUE(splash);
    ASSERT_TRUE(FirstLaunch::waitForPage(splash));
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash->isModal(); }, 30000));
    EXPECT_TRUE(PageHarness::eval(splash->webView(), QStringLiteral("document.getElementById('chat') !== null")).toBool());
    PageHarness::clickElement(splash->webView(), QStringLiteral("chat"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 30000));
    ASSERT_EQ(waitForWholeFrontEnd(agent), QString()) << agent.output().toStdString();
    ASSERT_TRUE(ZCController::shared()->mainWindow());
    EXPECT_TRUE(ZCController::shared()->mainWindow()->isVisible());
    ASSERT_TRUE(waitForJoinedChat(QStringLiteral("#zerovan"))) << agent.output().toStdString();
    EXPECT_FALSE(ZCController::shared()->gotoZerovan());
    // The first-run step waits for a launch without the chat.
    EXPECT_FALSE(FirstLaunch::newConnectionEditorShown());
    EXPECT_FALSE(RBUserDefaults::standardUserDefaults()->boolValue(QStringLiteral("FirstRun")));
}

} // namespace

} // namespace splash_support_chat_test
