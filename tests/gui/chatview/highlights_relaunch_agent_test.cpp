// ctest-labels: network
// The Highlights & Stars window across launches of the front end, on the
// real agent program: a window open when the user chooses Quit Interface
// opens again at the next launch, a closed one stays closed. Each launch is
// a process of its own (this program run again for the one test Launch)
// with the user's folders of the first, and its output holds no page error
// and none of the warnings the front end must not print.

#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "gui/Relaunch.h"

#include "gui/chatview/ZCHSJSBridge.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace highlights_relaunch_agent_test {

namespace {

constexpr const char *kPort = "ZV_HS_LAUNCH_AGENT_PORT";
constexpr const char *kExpect = "ZV_HS_LAUNCH_EXPECT"; // "1": the window opens with the launch
constexpr const char *kSet = "ZV_HS_LAUNCH_SET";       // "1": the user leaves it open at the quit
constexpr const char *kFolderPrefix = "ZV_HS_LAUNCH_";

// One launch of the front end, run by TheWindowOpenAtQuitComesBack.
TEST(HighlightsRelaunch, Launch)
{
    if (qEnvironmentVariableIsEmpty(kPort))
        GTEST_SKIP() << "one launch of TheWindowOpenAtQuitComesBack";
    relaunch::takeFolders(kFolderPrefix);
    // The pages' script errors and the bridges' refusals reach the output.
    QLoggingCategory::setFilterRules(QStringLiteral("zerovan.gui.webview.debug=true\nzerovan.gui.bridge.debug=true"));
    PageHarness::installShipped();
    ZVWebView::registerChatPageFactory();
    ZVWindowsLayer::install();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    ZVClientController *client = ZVClientController::shared();
    aimClientAt(*client, quint16(qEnvironmentVariableIntValue(kPort)));
    ZCController::shared()->processAfterSplash();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isLinked() && ZCController::shared()->hasRestored(); }, 30000));

    ZCHSController *hs = ZVUIGlobals::hsController();
    ASSERT_TRUE(hs);
    const bool expected = qEnvironmentVariable(kExpect) == QLatin1String("1");
    EXPECT_EQ(hs->window() && hs->window()->isVisible(), expected);
    if (qEnvironmentVariable(kSet) == QLatin1String("1")) {
        hs->show();
        // Its page comes up before the quit.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return PageHarness::eval(hs->webView(), QStringLiteral("!!document.documentElement&&document.documentElement.classList.contains('ready')"))
                    .toBool();
            },
            60000));
    } else if (hs->window()) {
        hs->window()->hide();
    }
    // File > Quit Interface: the front end goes, the agent stays.
    QTimer::singleShot(0, qApp, [] { ZVClientController::shared()->quitClientOnly(); });
    QCoreApplication::exec();
}

TEST(HighlightsRelaunch, TheWindowOpenAtQuitComesBack)
{
    if (!qEnvironmentVariableIsEmpty(kPort))
        GTEST_SKIP() << "a launch";
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();

    const auto launch = [&](const char *expect, const char *set) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kPort), QString::number(agent.port()));
        environment.insert(QLatin1String(kExpect), QLatin1String(expect));
        environment.insert(QLatin1String(kSet), QLatin1String(set));
        const relaunch::Launch run =
            relaunch::run(QStringLiteral("HighlightsRelaunch.Launch"), environment, kFolderPrefix);
        const QString &output = run.output;
        EXPECT_TRUE(run.endedCleanly) << "launch expecting " << expect << ":\n" << output.right(6000).toStdString();
        for (const char *warning : {"No URL scheme found", "QFSFileEngine", "Uncaught", "refused: no click",
                                    "execCallbacks", "Cannot redefine"})
            EXPECT_FALSE(output.contains(QLatin1String(warning))) << warning << "\n" << output.right(6000).toStdString();
        return run.passed();
    };
    // Opened, then the user quits with it open: it comes back; closed, it stays closed.
    ASSERT_TRUE(launch("0", "1"));
    ASSERT_TRUE(launch("1", "0"));
    ASSERT_TRUE(launch("0", "0"));
}

} // namespace

} // namespace highlights_relaunch_agent_test
