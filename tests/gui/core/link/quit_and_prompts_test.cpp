// ctest-labels: network
// Quitting and the agent's two questions, against a FakeAgent: the
// first-quit question comes once, the termination notice goes over the link,
// a confirmation can cancel, and a question holds the link's reading until
// it is answered.

#include "FakeAgent.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "support/ScriptedAlertPresenter.h"

#include <QTest>
#include <gtest/gtest.h>

namespace quit_and_prompts_test {

namespace {

// Links the shared client to a FakeAgent before each test, so the test bodies start with a working
// link. Alerts are answered by script and termination is only counted.
class QuitAndPrompts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        controller = ZCController::shared();
        // Replaces the real termination, which would end the test process, with a counter.
        controller->setTerminator([this] { ++terminations; });
        ASSERT_TRUE(agent.listen());
        ZVClientController *client = ZVClientController::shared();
        client->setAgentPort(agent.port());
        // Starts no agent program; the client can only reach the fake one listening on the port
        // set above.
        client->setLauncher([](const QString &) { return false; });
        client->renewAgentLookup();
        // This call arriving shows that the link is up; without the wait a test could act while
        // still unlinked.
        ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    }

    ZCController *controller = nullptr;
    FakeAgent agent;
    ScriptedAlertPresenter alerts;
    int terminations = 0;
};

TEST_F(QuitAndPrompts, TheFirstQuitAsksOnceAndDisconnectingStopsTheAgent)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Answers are zero-based positions in the button list checked below, so 1 picks the second
    // button.
    alerts.answers = {1}; // "Quit & Disconnect"
    ASSERT_TRUE(controller->requestQuit());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Do you want to remain connected to IRC?"));
    EXPECT_EQ(alerts.alerts.first().buttons,
              (QStringList{QStringLiteral("Quit & Stay Connected"), QStringLiteral("Quit & Disconnect")}));
    // The choice is stored as a preference, next to the flag that the question was shown.
    EXPECT_TRUE(RBBoolValue(defaults->value(QStringLiteral("disableDetach"))));
    EXPECT_TRUE(RBBoolValue(defaults->value(QStringLiteral("DetachOrQuitDialogWasShown"))));
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(agent.waitForCall("terminateZerovanServer:"));
    // The argument travels as the string "1", not as a number or boolean.
    EXPECT_EQ(agent.last("terminateZerovanServer:")->arguments, QVariantList{QStringLiteral("1")});
    EXPECT_EQ(agent.count("unregisterClient"), 1);
}

// Sends a name change while the question is open, then checks that it takes effect only after the
// answer.
TEST_F(QuitAndPrompts, ADeclinedChatReachesTheAgentAsMinusOneAndAPushWaitsForTheAnswer)
{
    auto *chat = qobject_cast<ZVChannelUI *>(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("chat-1")));
    ASSERT_TRUE(chat);
    const QString before = chat->name();
    QString nameWhileOpen;
    alerts.answers = {2}; // "Decline"
    // Runs while the alert is up, before the scripted answer is returned.
    alerts.onPresent = [&](const RBAlert &) {
        agent.push("agentDidChangeValue:forKey:objectID:",
                   {QStringLiteral("#later"), QStringLiteral("name"), QStringLiteral("chat-1")});
        // Keeps the event loop running long enough for the push to arrive. Reading the name at
        // once would find it unchanged even if the link were not held.
        QTest::qWait(300);
        nameWhileOpen = chat->name();
    };
    // Empty until the reply comes, which tells a missing reply apart from any value received.
    std::optional<QVariant> answer;
    agent.send("promptDCCChat:", {QStringLiteral("bob")}, [&](const QVariant &value) { answer = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    // The third button, position 2, is sent to the agent as -1.
    EXPECT_EQ(answer->toInt(), -1);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("bob wants to chat with you directly."));
    EXPECT_EQ(nameWhileOpen, before);
    // The held push is delayed, not dropped: the new name must still arrive once the question is
    // answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->name() == QStringLiteral("#later"); }, 10000));
}

} // namespace

} // namespace quit_and_prompts_test
