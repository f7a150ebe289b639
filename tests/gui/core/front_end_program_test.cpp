// ctest-labels: network
// build/bin/zerovan as a new user starts it: it launches the agent beside
// it, attaches, and after the agent is killed relinks and relaunches it.

#include "ProgramRun.h"

#include "support/AgentProgram.h"

#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(FrontEndProgram, ANewUserGetsTheAgentStartedAndAttached)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Sending handshake response: 1"))) << run.output().toStdString();
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    const QList<qint64> agents = run.agentPids();
    ASSERT_EQ(agents.size(), 1);

    // Killed: the front end relinks every 0.75 s and starts the agent again
    // once 10 s have passed since it last did.
    ::kill(pid_t(agents.first()), SIGKILL);
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("onSocketDidDisconnect:")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.count(QStringLiteral("Agent attached.")) == 2; }, 60000))
        << run.output().toStdString();
    EXPECT_EQ(run.count(QStringLiteral("Starting Zerovan Agent")), 2);
    EXPECT_GE(run.count(QStringLiteral("Try connecting in")), 3);
    EXPECT_EQ(run.agentPids().size(), 1);
}

} // namespace
