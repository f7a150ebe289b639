// ctest-labels: network
// The Highlights & Stars window as a user meets it, with the real agent
// program, ngircd and a second user: each line reads as its own chat and
// sender (a private highlight as the query's), a click with the mouse on a
// highlight or a star opens the line in its chat, and a click on a star
// whose line has left its chat opens the log viewer at that line; no page
// reports a script error or a refused call on the way, also when chat pages
// were given up and made anew before the window's page was made.

#include "AgentRestart.h"
#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "gui/windows/logs/ZVRichLogWindow.h"

namespace highlights_clicks_agent_test {

using namespace PageHarness;

namespace {

// Clicks the middle of the first element `selector` names, as a user would.
bool clickAt(ZVBaseWebView *view, const QString &selector)
{
    const QVariantList box =
        eval(view, QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return [];e.scrollIntoView({block:'center'});"
                                  "var r=e.getBoundingClientRect();return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                       .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
            .toList();
    if (box.size() != 2)
        return false;
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(box.at(0).toInt(), box.at(1).toInt());
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    return true;
}

// Another chat chosen in the source list, as the user does.
bool selectInList(ZVChannelUI *chat)
{
    ZCWindowServices::shared()->selectChat(chat);
    return QTest::qWaitFor([&] { return ZCController::shared()->selectedChannel() == chat; }, 30000);
}

QString lineSelector(const QString &id) { return QStringLiteral("#lines .message[data-id=\"%1\"]").arg(id); }

// [id, chat shown, sender shown, whether the sender is visible, text] of
// every line of a populated page.
QVariantList shownLines(ZVBaseWebView *view)
{
    return evalJSON(view,
                    // Null-safe: a page reloading has no document element for a moment.
                    QStringLiteral("document.documentElement&&document.documentElement.classList.contains('ready')?"
                                   "Array.prototype.map.call(document.querySelectorAll('#lines .message'),function(e){"
                                   "var c=e.querySelector('.chat'),n=e.querySelector('.nick');"
                                   "return [e.dataset.id,c?c.textContent:'',n.textContent,"
                                   "getComputedStyle(n).visibility==='visible',e.querySelector('.text').textContent];}):null"))
        .toList();
}

// [id, chat, sender, "shown" or "hidden"] of the line whose text holds `text`.
QStringList lineWithText(ZVBaseWebView *view, const QString &text)
{
    for (const QVariant &line : shownLines(view)) {
        const QVariantList values = line.toList();
        if (values.value(4).toString().contains(text))
            return {values.value(0).toString(), values.value(1).toString(), values.value(2).toString(),
                    values.value(3).toBool() ? QStringLiteral("shown") : QStringLiteral("hidden")};
    }
    return {};
}

// The operations the page's "zerovan" object offers.
QStringList bridgeNames(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("window.zerovan?Object.keys(window.zerovan):null")).toStringList();
}

// The chat selected and its page shown and ready, as after a click in the list.
bool showChat(ZVChannelUI *chat)
{
    return selectInList(chat) && QTest::qWaitFor(
        [&] { return chat->page() && chat->page()->isPageReady() && chat->page()->widget()->isVisible(); }, 60000);
}

bool showsTab(ZVBaseWebView *view, const char *kind)
{
    return eval(view, QStringLiteral("!!document.documentElement&&document.documentElement.classList.contains('%1')&&"
                                     "document.documentElement.classList.contains('ready')")
                          .arg(QLatin1String(kind)))
        .toBool();
}

} // namespace

TEST(HighlightsClicksWithTheAgent, LinesReadAsTheirChatAndClicksOpenThemInTheirChatOrTheLog)
{
    PageErrors errors;
    AgentInChannel scene;
    const QString failure = RestartScene::startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVLogViewer::install(ZVWindowServices::installed());
    TQAllInOneController::shared()->showMainWindow();
    ZCController *hub = ZCController::shared();
    ZVChannelUI *t = scene.t;
    ZVBaseWebView *chatView = RestartScene::showAlone(t);
    ASSERT_TRUE(chatView);
    hub->setSelectedChannel(t);
    const QString me = scene.connection->nickname();

    // bob names the user in #t, then writes to them in private.
    RawIrcClient bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(bob.join(QStringLiteral("#t")));
    bob.sendLine(QStringLiteral("PRIVMSG #t :%1: a word in the channel").arg(me));
    bob.sendLine(QStringLiteral("PRIVMSG %1 :hi %1, this is bob in private").arg(me));
    ZVChannelUI *query = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (query = RestartScene::chatNamed(QStringLiteral("bob"))) != nullptr; }, 30000));
    ASSERT_TRUE(query->isQuery());

    // The user reads one chat, then the other, a few times: a chat's page
    // leaves the engine a second after it leaves the screen and is made
    // anew when the chat shows again. A page made later (the window's) has
    // its own bridge only, and each chat page gets back its own.
    for (int round = 0; round < 3; ++round) {
        for (ZVChannelUI *chat : {query, t}) {
            ZVChannelUI *other = chat == t ? query : t;
            ASSERT_TRUE(showChat(chat));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    auto *page = other->page() ? qobject_cast<ZVBaseWebView *>(other->page()->widget()) : nullptr;
                    return page && page->hasGivenUpPage();
                },
                30000))
                << "the hidden chat's page stays";
        }
    }
    const QStringList chatNames = bridgeNames(chatView);
    EXPECT_TRUE(chatNames.contains(QStringLiteral("styleDidFinishLoading")) && !chatNames.contains(QStringLiteral("clickPost_")))
        << qPrintable(chatNames.join(' '));

    ZCHSController *hs = ZVUIGlobals::hsController();
    ASSERT_TRUE(hs);
    hs->show();
    ZVBaseWebView *view = hs->webView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsTab(view, "highlights"); }, 60000));
    const QStringList hsNames{QStringLiteral("clickPost_"), QStringLiteral("unstarPosts_")};
    EXPECT_EQ(bridgeNames(view), hsNames);

    QStringList inChannel, inPrivate;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            inChannel = lineWithText(view, QStringLiteral("a word in the channel"));
            inPrivate = lineWithText(view, QStringLiteral("this is bob in private"));
            return !inChannel.isEmpty() && !inPrivate.isEmpty();
        },
        30000))
        << qPrintable(scene.agent.output());
    // Each line shows its own chat and its sender, the private one the query's.
    EXPECT_EQ(inChannel.mid(1), (QStringList{"#t", "bob", "shown"}));
    EXPECT_EQ(inPrivate.mid(1), (QStringList{"bob", "bob", "shown"}));

    // A click on each opens it in its chat.
    ASSERT_TRUE(selectInList(query));
    ASSERT_TRUE(clickAt(view, lineSelector(inChannel.first())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == t; }, 30000)) << errors.text();
    ASSERT_TRUE(clickAt(view, lineSelector(inPrivate.first())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == query; }, 30000));

    // A line starred with the chat page's own star button.
    bob.sendLine(QStringLiteral("PRIVMSG #t :worth keeping"));
    ASSERT_TRUE(selectInList(t));
    QString starred;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!chatView->isVisible() || !t->page()->isPageReady())
                return false;
            starred = eval(chatView, QStringLiteral("(function(){var l=Array.prototype.filter.call("
                                                    "document.querySelectorAll('#lines .message'),function(e){"
                                                    "return e.querySelector('.text').textContent==='worth keeping';});"
                                                    "return l.length?l[0].dataset.id:'';})()"))
                          .toString();
            return !starred.isEmpty();
        },
        60000));
    ASSERT_TRUE(clickAt(chatView, lineSelector(starred) + QStringLiteral(" button.star")));
    hs->tab();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return showsTab(view, "stars") && !lineWithText(view, QStringLiteral("worth keeping")).isEmpty(); },
        60000))
        << qPrintable(scene.agent.output());
    EXPECT_EQ(lineWithText(view, QStringLiteral("worth keeping")), (QStringList{starred, "#t", "bob", "shown"}));
    // Closed and opened again, the window's page still has its own bridge.
    hs->toggle();
    hs->show();
    EXPECT_EQ(bridgeNames(view), hsNames);

    // While #t holds it, a click selects #t.
    ASSERT_TRUE(selectInList(query));
    ASSERT_TRUE(clickAt(view, lineSelector(starred)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == t; }, 30000));

    // Once the line has left the chat's lines, a click opens the log viewer at it.
    for (int i = 0; i < 260; ++i)
        bob.sendLine(QStringLiteral("PRIVMSG #t :filler %1").arg(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->messageWithUUID(starred).has_value(); }, 120000))
        << "the chat keeps " << t->content().size() << " lines";
    ASSERT_TRUE(selectInList(query));
    ASSERT_TRUE(clickAt(view, lineSelector(starred)));
    ZVLogViewer *viewer = ZVLogViewer::shared();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return viewer->isVisible() && viewer->logWebView()
                && eval(viewer->logWebView(), QStringLiteral("!!document.querySelector('[data-id=\"%1\"]')").arg(starred))
                       .toBool();
        },
        60000))
        << qPrintable(scene.agent.output());
    EXPECT_EQ(hub->selectedChannel(), query) << "no chat holds the line";

    EXPECT_TRUE(errors.messages.isEmpty()) << errors.text();
}

} // namespace highlights_clicks_agent_test
