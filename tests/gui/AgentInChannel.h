#pragma once
// The front end linked to a real agent program that has joined #t on a test
// ngircd: the scene the gui tests with both real peers start from.

#include "gui/AimClient.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QCoreApplication>
#include <QUrl>
#include <QTest>

#include <functional>

// The whole front end's link, once started, finds `agent` (which runs
// already) and starts no other.
inline void aimFrontEndAt(AgentProgram &agent)
{
    ZVClientController *client = ZVClientController::shared();
    aimClientAt(*client, agent.port());
}

// Waits until the front end is linked and its main window step has run.
// Empty when it has, else what went wrong.
inline QString waitForWholeFrontEnd(AgentProgram &agent)
{
    ZCController *hub = ZCController::shared();
    if (!QTest::qWaitFor([&] { return ZVClientController::shared()->isLinked() && hub->hasRestored(); }, 30000))
        return QStringLiteral("no link: ") + agent.output();
    return QString();
}

// The whole front end started as the program starts it (past the splash)
// and linked to `agent`, which runs already. Empty when linked, else what
// went wrong.
inline QString linkWholeFrontEnd(AgentProgram &agent)
{
    aimFrontEndAt(agent);
    ZCController::shared()->processAfterSplash();
    return waitForWholeFrontEnd(agent);
}

// The chat `channel` of the agent's first connection once joined with its
// names known, else (after a generous wait) null.
inline ZVChannelUI *waitForJoinedChat(const QString &channel)
{
    ZVChannelUI *joined = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            const auto all = ZVUIGlobals::connectionController()->connections();
            if (!all.isEmpty())
                for (ZVAbstractChannel *chat : all.first()->channels())
                    if (chat->name() == channel && chat->status() == ZVStatusJoined && chat->didValidateNames())
                        joined = qobject_cast<ZVChannelUI *>(chat);
            return joined != nullptr;
        },
        30000);
    return found ? joined : nullptr;
}

// The agent's first connection, to the ngircd on `port`, joins `channel`
// (an irc: URL handed to the agent): the channel once joined with its names
// known, else null.
inline ZVChannelUI *joinThroughAgent(quint16 port, const QString &channel = QStringLiteral("#t"))
{
    const QString url = QStringLiteral("irc://127.0.0.1:%1/").arg(port) + QString::fromLatin1(QUrl::toPercentEncoding(channel));
    if (!ZVUIGlobals::sendToAgent("handleURL:", {url}))
        return nullptr;
    return waitForJoinedChat(channel);
}

struct AgentInChannel
{
    NgircdFixture server;
    AgentProgram agent;
    ZVClientController client;
    ZVConnectionUI *connection = nullptr;
    ZVChannelUI *t = nullptr;

    explicit AgentInChannel(NgircdOptions options = NgircdOptions()) : server(std::move(options)) {}

    // Starts the scene; `ready` may ask more of #t than being joined. Empty
    // when #t is there, else what went wrong.
    QString start(const std::function<bool(ZVChannelUI *)> &ready = {})
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        if (!server.start())
            return server.errorString();
        if (!agent.start())
            return agent.output();
        aimClientAt(client, agent.port());
        client.start();
        if (!QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
            return QStringLiteral("no link: ") + agent.output();
        // The agent connects and makes #t (so it holds the channel's operator).
        if (!ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23t").arg(server.port())}))
            return QStringLiteral("handleURL: not sent");
        const bool joined = QTest::qWaitFor(
            [&] {
                const auto all = ZVUIGlobals::connectionController()->connections();
                connection = all.isEmpty() ? nullptr : qobject_cast<ZVConnectionUI *>(all.first());
                t = nullptr;
                if (connection)
                    for (ZVAbstractChannel *chat : connection->channels())
                        if (chat->name() == QLatin1String("#t"))
                            t = qobject_cast<ZVChannelUI *>(chat);
                return t && t->status() == ZVStatusJoined && (!ready || ready(t));
            },
            30000);
        return joined ? QString() : QStringLiteral("#t not joined: ") + agent.output();
    }
};
