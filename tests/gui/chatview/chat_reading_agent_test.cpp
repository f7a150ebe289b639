// ctest-labels: network
// Reading a chat with the real agent program and ngircd, a second user on a
// raw client: addresses in a line become links with the exact address, the
// formatting codes other clients send render as they mean, a chat cleared
// while lines keep coming shows each line once, and a line starred with a
// click in the chat page reaches the agent and the Highlights & Stars
// window, which names its chat and opens it there on a click.

#include "AgentRestart.h"
#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>

namespace chat_reading_agent_test {

using namespace PageHarness;
using namespace RestartScene;

namespace {

// Clicks the middle of the first element `selector` matches, as a user would.
void clickSelector(ZVBaseWebView *view, const QString &selector)
{
    const QVariantList box = eval(view, QStringLiteral("(function(){var e=document.querySelector('%1');if(!e)return [];"
                                                       "var r=e.getBoundingClientRect();"
                                                       "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                                            .arg(selector))
                                 .toList();
    ASSERT_EQ(box.size(), 2) << selector.toStdString();
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(box.at(0).toInt(), box.at(1).toInt());
    QTest::mouseMove(target, at);
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

} // namespace

TEST(ChatReadingWithTheAgent, LinksFormattingAndAClearedChatShowEachLineOnce)
{
    AgentInChannel scene;
    const QString failure = startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController::shared()->showMainWindow();
    ZVChannelUI *t = scene.t;
    ZCController::shared()->setSelectedChannel(t);
    ZVBaseWebView *view = showAlone(t);
    ASSERT_TRUE(view);

    RawIrcClient raw(QStringLiteral("carol"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));

    // Links, with the exact address.
    raw.sendLine(QStringLiteral("PRIVMSG #t :see https://example.com/path?q=1&r=%C3%A9 and www.example.org/x."));
    const QString anchors = QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message .text a.link')).map(function(a){return a.getAttribute('href');})");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return evalJSON(view, anchors).toStringList()
                == QStringList{"https://example.com/path?q=1&r=%C3%A9", "http://www.example.org/x"};
        },
        30000))
        << qPrintable(evalJSON(view, anchors).toStringList().join(QLatin1Char(' ')));

    // Italic as other clients send it, strikethrough, monospace, the default
    // colour: styled, and no control character on the page.
    raw.sendLine(QStringLiteral("PRIVMSG #t :\x1Dit\x1D \x1Est\x1E \x11mo\x11 \x03" "99df\x03 \x01x"));
    const QString styles = QStringLiteral(
        "(function(){var m=document.querySelectorAll('#lines .message');var t=m[m.length-1].querySelector('.text');"
        "var s=t.querySelectorAll('span');return [t.textContent, s.length,"
        "s.length>2?getComputedStyle(s[0]).fontStyle:'',s.length>2?getComputedStyle(s[1]).textDecorationLine:'',"
        "s.length>2?getComputedStyle(s[2]).fontFamily:''];})()");
    EXPECT_TRUE(QTest::qWaitFor([&] { return evalJSON(view, styles).toList().value(0).toString() == "it st mo df x"; }, 30000))
        << qPrintable(evalJSON(view, styles).toList().value(0).toString());
    const QVariantList styled = evalJSON(view, styles).toList();
    EXPECT_EQ(styled.value(1).toInt(), 3) << "the default colour makes no span";
    EXPECT_EQ(styled.value(2).toString(), "italic");
    EXPECT_EQ(styled.value(3).toString(), "line-through");
    EXPECT_TRUE(styled.value(4).toString().contains("monospace"));

    // /clear in the chat while carol keeps talking: every line once.
    scene.connection->processOutgoingLine(QStringLiteral("CLEAR"));
    for (int i = 0; i < 5; ++i)
        raw.sendLine(QStringLiteral("PRIVMSG #t :after clear %1").arg(i));
    EXPECT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("after clear 4")) == 1; }, 30000));
    // Lines that come once the page has filled again.
    raw.sendLine(QStringLiteral("PRIVMSG #t :last"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countText(pageLines(view), QStringLiteral("last")) == 1; }, 30000));
    const QVariantList lines = pageLines(view);
    const QStringList shown = ids(lines);
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(countText(lines, QStringLiteral("after clear %1").arg(i)), 1) << i;
    EXPECT_EQ(countText(lines, QStringLiteral("hello")), 0);
    EXPECT_EQ(countText(lines, QStringLiteral("it st mo df x")), 0) << "cleared";
}

TEST(ChatReadingWithTheAgent, AStarClickedInTheChatReachesTheAgentAndTheStarsWindow)
{
    AgentInChannel scene;
    const QString failure = startWithPages(scene);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController::shared()->showMainWindow();
    ZCController *hub = ZCController::shared();
    ZVChannelUI *t = scene.t;
    hub->setSelectedChannel(t);
    ZVBaseWebView *chatView = showAlone(t);
    ASSERT_TRUE(chatView);

    ZCHSController *hs = ZVUIGlobals::hsController();
    ASSERT_TRUE(hs);
    hs->awakeFromNib();
    if (hs->selectedGlobalMode() == 0)
        hs->tab();
    // Left where no screen is, the window comes back whole onto the screen.
    hs->window()->move(-4000, -4000);
    hs->show();
    QScreen *screen = hs->window()->screen() ? hs->window()->screen() : QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->availableGeometry().contains(hs->window()->frameGeometry()))
        << hs->window()->frameGeometry().x() << "," << hs->window()->frameGeometry().y();
    ZVBaseWebView *view = hs->webView();
    const QString ready = QStringLiteral("document.documentElement.classList.contains('ready')&&"
                                         "document.documentElement.classList.contains('stars')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view, ready).toBool(); }, 60000));

    RawIrcClient raw(QStringLiteral("carol"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    raw.sendLine(QStringLiteral("PRIVMSG #t :worth a star"));
    QString id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QVariantList lines = pageLines(chatView);
            id = lines.isEmpty() ? QString() : lines.last().toList().value(0).toString();
            return !lines.isEmpty() && lines.last().toList().value(1).toString() == QLatin1String("worth a star");
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->messageWithUUID(id).has_value(); }, 30000));

    // The star, clicked: the agent stars the line and the Stars page shows it with its chat.
    clickSelector(chatView, QStringLiteral("#lines .message[data-id=\"%1\"] button.star").arg(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hs->stars().size() == 1; }, 30000)) << qPrintable(scene.agent.output());
    EXPECT_EQ(hs->stars().first().toMap().value(QStringLiteral("msgID")).toString(), id);
    const QString starred = QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('#lines .message'),function(e){"
        "var c=e.querySelector('.chat');return [e.dataset.id,c?c.textContent:'',e.querySelector('.text').textContent];})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evalJSON(view, starred).toList().size() == 1; }, 30000));
    EXPECT_EQ(evalJSON(view, starred).toList().first().toList(), (QVariantList{id, "#t", "worth a star"}));
    EXPECT_TRUE(eval(chatView, QStringLiteral("document.querySelector('#lines .message[data-id=\"%1\"]').classList.contains('starred')")
                                   .arg(id))
                    .toBool());

    // Another chat in front: a click on the line opens #t.
    hub->setDisplayedChannels({qobject_cast<ZVChannelUI *>(scene.connection->console())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() != t; }, 30000));
    clickSelector(view, QStringLiteral("#lines .message .text"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == t; }, 30000));

    // The star clicked again unstars it everywhere. The chat, back on screen,
    // scrolls to the line once more after it is shown: a click that lands
    // while it moves is made again.
    const QString lineStarred =
        QStringLiteral("document.querySelector('#lines .message[data-id=\"%1\"]').classList.contains('starred')").arg(id);
    for (int attempt = 0; attempt < 5 && eval(chatView, lineStarred).toBool(); ++attempt) {
        clickSelector(chatView, QStringLiteral("#lines .message[data-id=\"%1\"] button.star").arg(id));
        (void)QTest::qWaitFor([&] { return !eval(chatView, lineStarred).toBool(); }, 5000);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return hs->stars().isEmpty() && evalJSON(view, starred).toList().isEmpty(); }, 30000))
        << qPrintable(scene.agent.output());
}

} // namespace chat_reading_agent_test
