// ctest-labels: network
// The agent program killed before it stored the chat on screen: after the
// new link the chat is gone from the screen, its page is deleted, and a
// new chat shows its page.

#include "AgentRestart.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QFile>
#include <QPointer>

namespace agent_restart_unstored_test {

using namespace RestartScene;

TEST(AgentRestart, AChatTheKilledAgentNeverStoredLeavesTheScreenAndItsPageGoes)
{
    AgentInChannel scene;
    const QString failure = startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    ZCController *hub = ZCController::shared();
    QPointer<ZVChannelUI> t = scene.t;
    QPointer<QWidget> view = showAlone(t);
    ASSERT_TRUE(view);

    // Killed before its first store: the new agent has no such connection.
    // The agent stores a new connection within seconds, so the test takes
    // the stored list away as a kill before that store would have left it.
    QSignalSpy answered(&scene.client, &ZVClientController::handshakeAnswered);
    scene.agent.process().kill();
    ASSERT_TRUE(scene.agent.waitForExit());
    QFile::remove(ZVStyleExtensions::dataFolder() + QStringLiteral("/Connections.zvrData"));
    const QString failed = relink(scene, answered);
    ASSERT_TRUE(failed.isEmpty()) << qPrintable(failed);
    EXPECT_EQ(chatNamed(QStringLiteral("#t")), nullptr);
    EXPECT_TRUE(!t || !t->page());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view; }, 30000)) << "the page of a chat that is gone stays";
    for (ZVWebView *left : main->window()->findChildren<ZVWebView *>())
        EXPECT_EQ(static_cast<QWidget *>(left), main->welcomeWebView()) << "only the welcome page is left";
    EXPECT_FALSE(hub->displayedChannels().contains(t.data()));
    EXPECT_NE(hub->selectedChannel(), t.data());
    // The screen still works: a new chat of the new agent shows its page.
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23n").arg(scene.server.port())}));
    ZVChannelUI *n = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (n = chatNamed(QStringLiteral("#n"))) && n->status() == ZVStatusJoined; }, 60000))
        << qPrintable(scene.agent.output());
    EXPECT_TRUE(showAlone(n));
    const QList<ZVWebView *> shown = main->window()->findChildren<ZVWebView *>();
    EXPECT_TRUE(shown.contains(n->webView()));
    for (ZVWebView *page : shown)
        EXPECT_TRUE(page == n->webView() || page == main->welcomeWebView());
}

} // namespace agent_restart_unstored_test
