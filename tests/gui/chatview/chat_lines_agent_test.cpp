// ctest-labels: network
// Lines from an IRC server to the chat page with the real agent program and
// ngircd: a line sent to #t shows in #t's page in the main window, a line
// to hidden #u counts as unread until #u is shown (then also in the agent),
// and a new link repopulates the one page each chat has, every line once.

#include "AgentRestart.h"
#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/link/RBStreamSocket.h"
#include "core/link/SDConnection.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QAbstractSocket>
#include <QRegularExpression>
#include <QSet>

namespace chat_lines_agent_test {

using namespace PageHarness;

namespace {

ZVChannelUI *chatNamed(ZVConnectionUI *connection, const QString &name)
{
    if (connection)
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat->name().compare(name, Qt::CaseInsensitive) == 0)
                return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// The nickname and text of the page's last message, and all message ids.
QVariantList lastMessage(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("(function(){var m=document.querySelectorAll('#lines .message');"
                                         "if(!m.length)return ['',''];var l=m[m.length-1];"
                                         "return [l.querySelector('.nick').textContent,l.querySelector('.text').textContent];})()"))
        .toList();
}

QStringList messageIDs(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                         "function(e){return e.dataset.id;})"))
        .toStringList();
}

} // namespace

TEST(ChatLinesWithTheAgent, LinesReachThePageUnreadCountsResetAndARelinkRepopulatesTheSamePage)
{
    AgentInChannel scene;
    const QString failure = RestartScene::startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    ZCController *hub = ZCController::shared();
    ZVChannelUI *t = scene.t;
    ZVBaseWebView *view = RestartScene::showAlone(t);
    ASSERT_TRUE(view);

    RawIrcClient raw(QStringLiteral("watcher"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    raw.sendLine(QStringLiteral("PRIVMSG #t :hello from the watcher"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return lastMessage(view) == QVariantList{QStringLiteral("watcher"), QStringLiteral("hello from the watcher")}; },
        30000))
        << qPrintable(lastMessage(view).value(1).toString());

    // #u, joined but not shown, counts the line as unread.
    scene.connection->processOutgoingLine(QStringLiteral("JOIN #u"));
    ZVChannelUI *u = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            u = chatNamed(scene.connection, QStringLiteral("#u"));
            return u && u->status() == ZVStatusJoined;
        },
        30000));
    // A new chat may take the focus: #t is what is shown.
    hub->setDisplayedChannels({t});
    ASSERT_FALSE(u->isDisplayed());
    ASSERT_TRUE(raw.join(QStringLiteral("#u")));
    raw.sendLine(QStringLiteral("PRIVMSG #u :anyone here?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->unreadLines() >= 1; }, 30000));
    hub->setDisplayedChannels({u});
    EXPECT_EQ(u->unreadLines(), 0u);
    ASSERT_TRUE(u->webView());

    // A new link: the agent's snapshot has the count at 0 too, and each chat
    // fills the page it has with every line once.
    hub->setDisplayedChannels({t});
    QWidget *page = t->webView();
    const QStringList before = messageIDs(view);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(scene.client.currentConnection() && scene.client.currentConnection()->socket());
    scene.client.currentConnection()->socket()->disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.client.isLinked(); }, 60000)) << qPrintable(scene.agent.output());
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageIDs(view) == before; }, 60000))
        << qPrintable(messageIDs(view).join(QLatin1Char(' ')));
    EXPECT_EQ(t->webView(), page);
    EXPECT_EQ(chatNamed(scene.connection, QStringLiteral("#u")), u);
    EXPECT_EQ(u->unreadLines(), 0u);
    const QStringList ids = messageIDs(view);
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    // The main window holds the shown chat's one page, no second one.
    const QList<ZVWebView *> shown = main->window()->findChildren<ZVWebView *>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(static_cast<QWidget *>(shown.first()), page);
}

} // namespace chat_lines_agent_test
