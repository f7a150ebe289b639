// ctest-labels: network
// The Highlights & Stars window with the real agent program and ngircd: a
// line naming the agent's nickname reaches the Highlights page, a star set
// from the chat page reaches the Stars page, a new link refills a window
// that is open, a click on the line opens it in its chat, and unstarring it
// from the Stars page takes the star away everywhere.

#include "AgentRestart.h"
#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/link/RBStreamSocket.h"
#include "core/link/SDConnection.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

namespace highlights_agent_test {

using namespace PageHarness;

namespace {

// [id, text] of every message of the page, once its population is done.
QVariantList messages(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("document.documentElement.classList.contains('ready')?"
                                         "Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                         "function(e){return [e.dataset.id,e.querySelector('.text').textContent];}):null"))
        .toList();
}

QStringList ids(ZVBaseWebView *view)
{
    QStringList out;
    for (const QVariant &m : messages(view))
        out << m.toList().value(0).toString();
    return out;
}

bool isStars(ZVBaseWebView *view)
{
    return eval(view, QStringLiteral("document.documentElement.classList.contains('stars')")).toBool();
}

// The page of that tab is populated and shows exactly these lines.
bool shows(ZVBaseWebView *view, bool stars, const QStringList &expected)
{
    return eval(view, QStringLiteral("document.documentElement.classList.contains('ready')")).toBool()
        && isStars(view) == stars && ids(view) == expected;
}

} // namespace

TEST(HighlightsWithTheAgent, HighlightStarRelinkClickAndUnstar)
{
    AgentInChannel scene;
    const QString failure = RestartScene::startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    ZCController *hub = ZCController::shared();
    ZVChannelUI *t = scene.t;
    ZVBaseWebView *chatView = RestartScene::showAlone(t);
    ASSERT_TRUE(chatView);
    hub->setSelectedChannel(t);

    ZCHSController *hs = ZVUIGlobals::hsController();
    ASSERT_TRUE(hs);
    hs->awakeFromNib();
    hs->show();
    ZVBaseWebView *view = hs->webView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, false, {}); }, 60000));

    // A line naming the agent highlights it.
    RawIrcClient raw(QStringLiteral("watcher"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    const QString me = scene.connection->nickname();
    raw.sendLine(QStringLiteral("PRIVMSG #t :%1: look here").arg(me));
    QString id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QVariantList shown = messages(view);
            if (shown.size() != 1 || !shown.first().toList().value(1).toString().contains(QLatin1String("look here")))
                return false;
            id = shown.first().toList().value(0).toString();
            return true;
        },
        30000))
        << qPrintable(scene.agent.output());
    EXPECT_EQ(hs->footerString(), QStringLiteral("1 Highlight, 0 Stars"));

    // Starred from the chat page: the Stars tab gets it once the agent pushes it.
    hs->tab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, true, {}); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->messageWithUUID(id).has_value(); }, 30000));
    evalAsUser(chatView, QStringLiteral("window.zerovan.starPosts_(%1); 0").arg(QStringLiteral("'") + id + QLatin1Char('\'')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, true, {id}); }, 30000)) << qPrintable(scene.agent.output());
    EXPECT_EQ(hs->footerString(), QStringLiteral("1 Highlight, 1 Star"));

    // A window that is open when a link completes shows both lists again.
    hs->setHighlights({});
    hs->setStars({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, true, {}); }, 60000));
    ASSERT_TRUE(scene.client.currentConnection() && scene.client.currentConnection()->socket());
    scene.client.currentConnection()->socket()->disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.client.isLinked(); }, 60000)) << qPrintable(scene.agent.output());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, true, {id}); }, 60000));
    EXPECT_EQ(hs->footerString(), QStringLiteral("1 Highlight, 1 Star"));

    // Another chat in front and the line scrolled away: a click brings it back into view.
    scene.connection->processOutgoingLine(QStringLiteral("JOIN #u"));
    ZVChannelUI *u = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            u = RestartScene::chatNamed(QStringLiteral("#u"));
            return u && u->status() == ZVStatusJoined;
        },
        30000));
    // #t stays in front while the fillers come (a chat left behind gives up
    // its page and is filled anew when shown).
    hub->setDisplayedChannels({t});
    hub->setSelectedChannel(t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatView->isVisible() && t->page()->isPageReady(); }, 60000));
    for (int i = 0; i < 60; ++i)
        raw.sendLine(QStringLiteral("PRIVMSG #t :filler %1").arg(i));
    const QString inView = QStringLiteral(
        "(function(){var e=document.querySelector('#lines .message[data-id=\"%1\"]');if(!e)return false;"
        "var r=e.getBoundingClientRect();return r.height>0&&r.top>=0&&r.bottom<=window.innerHeight;})()")
                               .arg(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return eval(chatView, QStringLiteral("document.querySelectorAll('#lines .message').length")).toInt() > 60
                && !eval(chatView, inView).toBool();
        },
        60000));
    hub->setDisplayedChannels({u});
    hub->setSelectedChannel(u);
    hs->tab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, false, {id}); }, 60000));
    evalAsUser(view, QStringLiteral("window.zerovan.clickPost_('%1'); 0").arg(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == t; }, 30000));
    // A chat that was hidden may come back with its page filled anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->page()->isPageReady(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return eval(chatView, inView).toBool(); }, 30000));

    // Unstarred from the Stars page: gone from the agent's list, the page and the chat.
    hs->tab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(view, true, {id}); }, 60000));
    evalAsUser(view, QStringLiteral("window.zerovan.unstarPosts_('%1'); 0").arg(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hs->stars().isEmpty() && shows(view, true, {}); }, 30000))
        << qPrintable(scene.agent.output());
    EXPECT_TRUE(t->starOccurences().isEmpty());
    EXPECT_FALSE(eval(chatView, QStringLiteral("!!document.querySelector('#lines .message.starred')")).toBool());
    EXPECT_EQ(hs->footerString(), QStringLiteral("1 Highlight, 0 Stars"));
}

} // namespace highlights_agent_test
