// The common scene of the agent-program tests: a fresh data folder, an ngircd,
// a raw client in one channel, the agent program and a front end attached to it.
#pragma once

#include "LinkTestClient.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QDir>
#include <gtest/gtest.h>

struct AttachedAgentScene {
    explicit AttachedAgentScene(const QString &rawNick) : raw(rawNick) {}

    NgircdFixture server;
    RawIrcClient raw;
    AgentProgram agent;
    LinkTestClient front;
};

// void, so that its assertions stop the calling test through ASSERT_NO_FATAL_FAILURE.
inline void startAttachedAgent(AttachedAgentScene &scene, const QString &channel)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ASSERT_TRUE(scene.server.start()) << scene.server.errorString().toStdString();
    ASSERT_TRUE(scene.raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(scene.raw.join(channel));
    ASSERT_TRUE(scene.agent.start()) << qPrintable(scene.agent.output());
    ASSERT_TRUE(scene.front.connectToAgent(scene.agent.port()));
    ASSERT_TRUE(scene.front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(scene.front.waitForFinish());
}
