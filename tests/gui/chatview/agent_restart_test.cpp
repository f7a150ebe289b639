// ctest-labels: network
// The agent program killed (SIGKILL) and started again while #t is shown:
// the stored chat comes back as the same chat with the same page, every
// line of #t once, and new lines arrive as before.

#include "AgentRestart.h"
#include "support/RawIrcClient.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QJsonDocument>
#include <QSet>

namespace agent_restart_test {

using namespace RestartScene;


TEST(AgentRestart, AKilledAgentStartedAgainRefillsOnePagePerChatWithEveryLineOnce)
{
    AgentInChannel scene;
    const QString failure = startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    QSignalSpy answered(&scene.client, &ZVClientController::handshakeAnswered);
    // A clean quit stores the connection, as a user's agent has it stored.
    scene.agent.terminate();
    QString failed = relink(scene, answered);
    ASSERT_TRUE(failed.isEmpty()) << qPrintable(failed);
    ZVChannelUI *t = joinedT();
    ASSERT_TRUE(t) << qPrintable(scene.agent.output());

    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    ZVBaseWebView *view = showAlone(t);
    ASSERT_TRUE(view);

    RawIrcClient raw(QStringLiteral("watcher"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    // The join reads as a sentence, not as a bare nickname.
    EXPECT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("joined the channel"), QStringLiteral("watcher")) == 1; }, 30000))
        << qPrintable(QJsonDocument::fromVariant(pageLines(view)).toJson(QJsonDocument::Compact));
    raw.sendLine(QStringLiteral("PRIVMSG #t :before the kill"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("before the kill")) == 1; }, 30000));

    // Killed without a chance to say or store anything, and started again.
    const QString chatID = t->description();
    scene.agent.process().kill();
    ASSERT_TRUE(scene.agent.waitForExit());
    failed = relink(scene, answered);
    ASSERT_TRUE(failed.isEmpty()) << qPrintable(failed);
    // The stored chat is the same object, its page the same page.
    ASSERT_EQ(chatNamed(QStringLiteral("#t")), t);
    EXPECT_EQ(t->description(), chatID);
    ASSERT_EQ(joinedT(), t) << qPrintable(scene.agent.output());
    EXPECT_EQ(static_cast<QWidget *>(view), t->webView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCController::shared()->displayedChannels().contains(t); }, 30000));

    raw.sendLine(QStringLiteral("PRIVMSG #t :after the restart"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("after the restart")) >= 1; }, 60000))
        << qPrintable(scene.agent.output());
    // A few batches later nothing has come twice.
    raw.sendLine(QStringLiteral("PRIVMSG #t :and one more"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("and one more")) >= 1; }, 60000));
    const QVariantList lines = pageLines(view);
    const QStringList all = ids(lines);
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), all.size()) << qPrintable(all.join(QLatin1Char(' ')));
    EXPECT_EQ(countText(lines, QStringLiteral("after the restart")), 1);
    EXPECT_EQ(countText(lines, QStringLiteral("and one more")), 1);
    EXPECT_LE(countText(lines, QStringLiteral("before the kill")), 1);

    // One page in the main window: the shown chat's.
    const QList<ZVWebView *> shown = main->window()->findChildren<ZVWebView *>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(static_cast<QWidget *>(shown.first()), t->webView());
    // No page belongs to two chats.
    QSet<ZVChatPageSink *> pages;
    int withPage = 0;
    for (auto *connection : ZVUIGlobals::connectionController()->connections())
        for (ZVAbstractChannel *chat : connection->channels())
            if (auto *ui = qobject_cast<ZVChannelUI *>(chat); ui && ui->page()) {
                ++withPage;
                pages.insert(ui->page());
            }
    EXPECT_EQ(pages.size(), withPage);
}

} // namespace agent_restart_test
