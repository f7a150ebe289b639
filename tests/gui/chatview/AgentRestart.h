#pragma once
// Helpers of the tests that kill or stop the agent program under a front end
// linked to it: relinking to the agent started again, finding and joining
// #t, and reading a chat page's lines.

#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "gui/chatview/ZVBaseWebView.h"

#include <QSignalSpy>

namespace RestartScene {

using namespace PageHarness;

// The scene with real chat pages: empty when #t is joined, else what went wrong.
inline QString startWithPages(AgentInChannel &scene)
{
    installShipped();
    ZVWebView::registerChatPageFactory();
    return scene.start();
}

// The chat alone on screen with its page filled once; null when it never was.
inline ZVBaseWebView *showAlone(ZVChannelUI *chat)
{
    ZCController::shared()->setDisplayedChannels({chat});
    auto *view = qobject_cast<ZVBaseWebView *>(chat->webView());
    return view && QTest::qWaitFor([&] { return chat->loaded(); }, 60000) ? view : nullptr;
}

inline ZVChannelUI *chatNamed(const QString &name)
{
    for (auto *connection : ZVUIGlobals::connectionController()->connections())
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat->name().compare(name, Qt::CaseInsensitive) == 0)
                return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// The id, text and nickname of every message on the page, oldest first.
inline QVariantList pageLines(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                         "function(e){return [e.dataset.id,e.querySelector('.text').textContent,"
                                         "e.querySelector('.nick').textContent];})"))
        .toList();
}

// How many lines have that text (and that sender, when one is given).
inline int countText(const QVariantList &lines, const QString &text, const QString &nickname = {})
{
    int n = 0;
    for (const QVariant &line : lines) {
        const QVariantList values = line.toList();
        n += values.value(1).toString() == text && (nickname.isEmpty() || values.value(2).toString() == nickname);
    }
    return n;
}

inline QStringList ids(const QVariantList &lines)
{
    QStringList out;
    for (const QVariant &line : lines)
        out << line.toList().value(0).toString();
    return out;
}

// The agent restarted (cleanly or killed) and linked again: the new
// agent's answer to the handshake is in. Empty, or what went wrong.
inline QString relink(AgentInChannel &scene, QSignalSpy &answered)
{
    if (!QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 30000))
        return QStringLiteral("the link stayed up");
    answered.clear();
    if (!scene.agent.start())
        return QStringLiteral("no new agent: ") + scene.agent.output();
    scene.client.setAgentPort(scene.agent.port());
    if (!QTest::qWaitFor([&] { return !answered.isEmpty(); }, 60000))
        return QStringLiteral("no handshake: ") + scene.agent.output();
    if (answered.first().value(0).toInt() != 1)
        return QStringLiteral("handshake refused");
    return {};
}

// #t of the agent's stored connection, joined again (connected and joined
// by hand when the stored settings do not do it).
inline ZVChannelUI *joinedT()
{
    ZVChannelUI *t = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            t = chatNamed(QStringLiteral("#t"));
            if (!t || !t->connection())
                return false;
            if (t->connection()->status() == 3)
                t->connection()->connect();
            else if (t->connection()->status() == 5 && t->status() == 0)
                t->join();
            return t->status() == ZVStatusJoined;
        },
        60000);
    return t && t->status() == ZVStatusJoined ? t : nullptr;
}

} // namespace RestartScene
