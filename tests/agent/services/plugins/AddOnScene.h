#pragma once
// The scene of the add-on tests: a raw client in #test on the shared ngircd,
// the agent program (its add-on folders prepared by the test before it
// starts) joined to #test through a URL, and a front end attached to it with
// #test selected.

#include "LinkTestClient.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

struct AddOnScene
{
    explicit AddOnScene(const QString &rawNick) : raw(rawNick) {}
    RawIrcClient raw;
    AgentProgram agent;
    LinkTestClient front;
    QString connection; // the agent's connection to the server
    QString chat;       // its #test
    QString nick;       // its nickname
};

// A fresh data folder for the agent about to start.
inline void clearAgentData()
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
}

// The texts of the lines the front end received through didAddLines.
inline QStringList mirroredTexts(const LinkTestFrontLink &link)
{
    QStringList out;
    for (const auto &call : link.routed)
        if (call.selector == QLatin1String("didAddLines:"))
            for (const QVariant &line : call.arguments.value(0).toList())
                out.append(line.toMap().value(QStringLiteral("msgDescription")).toString());
    return out;
}

inline bool mirrored(const LinkTestFrontLink &link, const QString &text)
{
    return !mirroredTexts(link).filter(text).isEmpty();
}

// void, so that its assertions stop the calling test through ASSERT_NO_FATAL_FAILURE.
inline void startJoinedAgent(AddOnScene &scene, quint16 port)
{
    ASSERT_TRUE(scene.raw.connectAndRegister(port));
    ASSERT_TRUE(scene.raw.join(QStringLiteral("#test")));
    ASSERT_TRUE(scene.agent.start()) << qPrintable(scene.agent.output());
    {
        LinkTestClient setup;
        ASSERT_TRUE(setup.connectToAgent(scene.agent.port()));
        ASSERT_TRUE(setup.registerAndWaitForHandshake(1));
        ASSERT_TRUE(setup.waitForFinish());
        setup.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(port)});
        const QRegularExpression join(
            QStringLiteral("^:(?!%1!)\\S+ JOIN :?#test$").arg(QRegularExpression::escape(scene.raw.nick())));
        const auto joined = scene.raw.waitForLine(join, 15000);
        ASSERT_TRUE(joined.has_value()) << scene.raw.recentLines().toStdString() << qPrintable(scene.agent.output());
        scene.nick = joined->nick();
    }
    // The chat is in the snapshot once the agent has seen its own JOIN.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            LinkTestClient probe;
            if (!probe.connectToAgent(scene.agent.port()) || !probe.registerAndWaitForHandshake(1))
                return false;
            const QVariantMap connection =
                probe.link.snapshot.value(QStringLiteral("connections")).toList().value(0).toMap();
            for (const QVariant &chat : connection.value(QStringLiteral("channelDictionaries")).toList())
                if (chat.toMap().value(QStringLiteral("name")).toString() == QLatin1String("#test"))
                    return true;
            return false;
        },
        20000))
        << qPrintable(scene.agent.output());
    ASSERT_TRUE(scene.front.connectToAgent(scene.agent.port()));
    ASSERT_TRUE(scene.front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(scene.front.waitForFinish());
    const QVariantMap connection =
        scene.front.link.snapshot.value(QStringLiteral("connections")).toList().value(0).toMap();
    scene.connection = connection.value(QStringLiteral("description")).toString();
    for (const QVariant &chat : connection.value(QStringLiteral("channelDictionaries")).toList())
        if (chat.toMap().value(QStringLiteral("name")).toString() == QLatin1String("#test"))
            scene.chat = chat.toMap().value(QStringLiteral("description")).toString();
    ASSERT_FALSE(scene.chat.isEmpty());
    scene.front.send("syncSelectedChannel:", {scene.chat});
    // A round trip: what was sent before has been handled.
    ASSERT_TRUE(scene.front.call("networkDictionaries").has_value());
}

// Types a line into the agent on the scene's connection.
inline void type(AddOnScene &scene, const QString &line)
{
    scene.front.send("processOutgoingLine:connection:", {line, scene.connection});
}
