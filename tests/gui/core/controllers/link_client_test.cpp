// ctest-labels: network
// The front end's link object against a FakeAgent over the real
// authenticated link: handshake answers and what follows them, value pushes
// and per-object names, and a listener with another key.

#include "FakeAgent.h"
#include "support/AgentProgram.h"

#include "core/link/RBNull.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVConsoleUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVFilterUI.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace link_client_test {

namespace {

// Runs a real ZVClientController in the test process against a FakeAgent and judges it by the
// calls that reach the agent and by the shared model that the agent's snapshot builds. A test
// changes the snapshot or the port before client->start(), or before a dropped link is renewed,
// because each handshake brings the snapshot again. The directory, the controllers and the
// ZVUIGlobals objects belong to the process and outlive the fixture. Clock and launcher are
// replaced by members, so launch rules can be checked without starting a program. Every wait runs
// the event loop, which the link needs to make progress.
class LinkClient : public ::testing::Test
{
protected:
    // Role and controller are process-wide, so one setup serves the suite. The role is set before
    // the shared controller is asked for.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
    }

    // The agent listens first, because its port is handed to the client. The client is not started
    // here, so a test can still change the snapshot or the port.
    void SetUp() override
    {
        ASSERT_TRUE(agent.listen());
        client = std::make_unique<ZVClientController>();
        client->setAgentPort(agent.port());
        // Read anew at each call, so adding to the member moves the client's time. Real timers,
        // such as the pause between lookups, run on regardless.
        client->setClock([this] { return clock; });
        // Counts and reports success without starting a program.
        client->setLauncher([this](const QString &) {
            ++launches;
            return true;
        });
        client->setAgentProgram(QCoreApplication::applicationFilePath()); // any executable
    }

    // The client goes while the agent still exists. The short wait then delivers leftover socket
    // events before the next test uses the same shared directory.
    void TearDown() override
    {
        client.reset();
        QTest::qWait(50);
    }

    // Gives null both for an unknown identifier and for an object of another class, so callers
    // assert the result before using it.
    template<class T>
    static T *object(const char *identifier)
    {
        return qobject_cast<T *>(ZVDirectory::sharedInstance()->objectWithID(QLatin1String(identifier)));
    }

    FakeAgent agent;
    std::unique_ptr<ZVClientController> client;
    // Milliseconds, as LaunchIntervalMs is added to it directly; it stands still unless a test
    // moves it.
    qint64 clock = 1000000;
    int launches = 0;
};

TEST_F(LinkClient, AcceptedHandshakeBuildsTheModelAndCompletesTheLink)
{
    client->start();
    ASSERT_TRUE(agent.waitForHandshake());
    // Compares the whole list, so a second handshake would fail here too.
    EXPECT_EQ(agent.handshakeAnswers, QList<int>{1});
    // Written only once the handshake is answered: readyForMainWindow's call.
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    EXPECT_TRUE(ZCController::shared()->hasRestored());
    EXPECT_EQ(agent.count("registerClient"), 1);
    EXPECT_EQ(launches, 1);

    EXPECT_EQ(ZVUIGlobals::networkDirectory()->countOfNetworks(), 1);
    ASSERT_EQ(ZVUIGlobals::connectionController()->connections().size(), 1);
    auto *connection = object<ZVConnectionUI>("conn-1");
    ASSERT_TRUE(connection);
    EXPECT_EQ(ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-1")), connection);
    ASSERT_TRUE(connection->server());
    EXPECT_EQ(connection->server()->address(), QStringLiteral("irc.example.org"));
    // Compares pointers: the server must refer to the very object the directory holds for net-1,
    // not to an equal copy.
    EXPECT_EQ(connection->server()->network(), object<ZVAbstractNetwork>("net-1"));
    EXPECT_TRUE(qobject_cast<ZVConsoleUI *>(connection->console()));
    ASSERT_EQ(connection->channels().size(), 1);
    auto *chat = qobject_cast<ZVChannelUI *>(connection->channels().first());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->name(), QStringLiteral("#zerovan"));
    ASSERT_EQ(chat->users().size(), 1);
    EXPECT_EQ(chat->users().first()->identity()->nickname(), QStringLiteral("bob"));
    EXPECT_EQ(chat->users().first()->connection(), connection);
    EXPECT_EQ(client->allMnemonics(), (QStringList{QStringLiteral("JOIN"), QStringLiteral("PART")}));
}

// The added entry carries a nickname but no identifier, so the snapshot lists one connection more
// than can be built.
TEST_F(LinkClient, CountsThatDifferAnswerTwoAndBackOff)
{
    QVariantList connections = agent.snapshot.value(QStringLiteral("connections")).toList();
    connections.append(QVariantMap{{QStringLiteral("nickname"), QStringLiteral("no identifier")}});
    agent.snapshot.insert(QStringLiteral("connections"), connections);
    client->start();
    ASSERT_TRUE(agent.waitForHandshake());
    EXPECT_EQ(agent.handshakeAnswers, QList<int>{2});
    EXPECT_EQ(client->relinkDelay(), ZVClientController::CountsDifferFirstDelayMs);
    // No completion follows: nothing but the handshake was written.
    QTest::qWait(200);
    // "setCanDetach:" follows an accepted handshake, so its absence after a pause shows that the
    // link was not completed.
    EXPECT_EQ(agent.count("setCanDetach:"), 0);

    agent.dropLink();
    // The same bad snapshot is served again, so the delay doubles. The long timeouts here leave
    // room for the client to sit out its back-off first.
    ASSERT_TRUE(agent.waitForHandshake(2, 30000));
    EXPECT_EQ(client->relinkDelay(), 2 * ZVClientController::CountsDifferFirstDelayMs);
    // Replaced before the link drops, so that the third handshake already brings matching counts,
    // which puts the delay back to RelinkDelayMs.
    agent.snapshot = FakeAgent::defaultSnapshot();
    agent.dropLink();
    ASSERT_TRUE(agent.waitForHandshake(3, 40000));
    EXPECT_EQ(agent.handshakeAnswers.last(), 1);
    EXPECT_EQ(client->relinkDelay(), ZVClientController::RelinkDelayMs);
}

TEST_F(LinkClient, AnotherVersionAnswersThreeAndRelaunchesAtMostThreeTimes)
{
    agent.snapshot.insert(QStringLiteral("version"), QStringLiteral("0.0.1-other"));
    client->start();
    // With a limit of 3 this runs four rounds: three whose answer leads to a relaunch and one more
    // after the allowance is spent.
    for (int round = 1; round <= ZVClientController::MaxVersionRelaunches + 1; ++round) {
        ASSERT_TRUE(agent.waitForHandshake(round)) << round;
        EXPECT_EQ(agent.handshakeAnswers.last(), 3);
        // The clock stands still: only the cleared launch time lets it relaunch.
        EXPECT_FALSE(client->lastAgentLaunch().has_value());
        agent.dropLink();
        // Accepts either sign of a new link, since a poll may miss the moment the client counts as
        // linked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->isLinked() || agent.links() > round; }, 20000));
    }
    // One launch at the start and one after each of the first three answers.
    ASSERT_TRUE(agent.waitForHandshake(ZVClientController::MaxVersionRelaunches + 2));
    // With a limit of 3, the fifth handshake has arrived by now while launches stands at 1 + 3 =
    // 4: linking goes on, launching does not.
    EXPECT_EQ(launches, ZVClientController::MaxVersionRelaunches + 1);
}

TEST_F(LinkClient, LaunchesAtMostOncePerTenSecondsWhileNothingListens)
{
    client->setAgentPort(AgentProgram::freePort());
    client->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return launches == 1; }, 5000));
    // Lookups go on every 0.75 s; no new launch within 10 s, one past it.
    const int lookups = 3;
    for (int i = 0; i < lookups; ++i) {
        // A fresh spy each turn sees only signals sent after it was made, so three turns mean
        // three further changes of state with the clock unmoved.
        QSignalSpy renewed(client.get(), &ZVClientController::linkStateChanged);
        ASSERT_TRUE(renewed.wait(5000));
    }
    EXPECT_EQ(launches, 1);
    // The launch was at 1000000. This makes the elapsed time equal to the interval, which must not
    // be enough; the one millisecond added below passes it.
    clock += ZVClientController::LaunchIntervalMs;
    {
        QSignalSpy renewed(client.get(), &ZVClientController::linkStateChanged);
        ASSERT_TRUE(renewed.wait(5000));
    }
    EXPECT_EQ(launches, 1) << "exactly 10.0 s is too soon";
    clock += 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return launches == 2; }, 5000));
}

TEST_F(LinkClient, TheStartedAgentsNoticeEndsTheWaitOfARefusedAttempt)
{
    client->setAgentPort(AgentProgram::freePort());
    client->start();
    {
        // The first attempt finds no listener; its state change marks the start of the wait that
        // the notice must cut short.
        QSignalSpy refused(client.get(), &ZVClientController::linkStateChanged);
        ASSERT_TRUE(refused.wait(5000));
    }
    // Waiting out the relink delay; the agent says it listens now.
    client->setAgentPort(agent.port());
    // Kept only to compare addresses. The port was changed before the notice, so the lookup it
    // starts goes to the listening agent.
    const ZVAgentLookup *waiting = client->agentLookup();
    client->agentDidStart();
    EXPECT_NE(client->agentLookup(), waiting) << "the notice did not start a new lookup";
    ASSERT_TRUE(agent.waitForHandshake());
    EXPECT_EQ(agent.count("registerClient"), 1);
    EXPECT_EQ(launches, 1);
}

TEST_F(LinkClient, PushesAndPerObjectNames)
{
    QVariantMap filter{{QStringLiteral("description"), QStringLiteral("filter-1")},
                       {QStringLiteral("content"), QStringLiteral("*!*@spam.example")},
                       {QStringLiteral("networkUUID"), QStringLiteral("net-1")}};
    // The filter names net-1 as its network and has no "publicAllowed" value, which the null push
    // below relies on.
    agent.snapshot.insert(QStringLiteral("filters"), QVariantList{filter});
    client->start();
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    auto *chat = object<ZVChannelUI>("chat-1");
    auto *entry = object<ZVFilterUI>("filter-1");
    ASSERT_TRUE(chat && entry);
    // Made after the link is complete, so the spies count the pushes and not the building of the
    // model.
    QSignalSpy names(chat, &ZVAbstractChannel::nameChanged);
    QSignalSpy flags(entry, &ZVAbstractPseudoPerson::publicAllowedChanged);
    QSignalSpy highlights(chat, &ZVAbstractChannel::highlightsChanged);

    const QString id = QStringLiteral("chat-1");
    // Four parts joined by underscores: direction, class, identifier and selector. The cases below
    // drop a part, add one or turn the direction round.
    const QByteArray didAddLines = "toClient_ZVChannelUI_chat-1_didAddLines:";
    struct Case
    {
        const char *what;
        std::function<void()> send;
    };
    // Sent back to back and checked together at the end. Only the insertion may leave a trace in
    // the spied values: index 7 lies past the end of a list without entries, so "x" lands at the
    // front.
    const Case cases[] = {
        {"equal value", [&] { agent.push("agentDidChangeValue:forKey:objectID:", {QStringLiteral("#zerovan"), QStringLiteral("name"), id}); }},
        {"nil to null", [&] { agent.push("agentDidChangeValue:forKey:objectID:", {RBNull::variant(), QStringLiteral("publicAllowed"), QStringLiteral("filter-1")}); }},
        {"unknown identifier", [&] { agent.push("agentDidChangeValue:forKey:objectID:", {QStringLiteral("#gone"), QStringLiteral("name"), QStringLiteral("no-such-object")}); }},
        {"insertion past the end", [&] { agent.push("agentDidInsertValues:atIndexes:forKey:objectID:", {QVariantList{QStringLiteral("x")}, QVariant::fromValue(RBIndexSet{7}), QStringLiteral("highlights"), id}); }},
        {"three-part name", [&] { agent.sendRouted("toClient_chat-1_didAddLines:", didAddLines, {QVariant(QVariantList{})}); }},
        {"five-part name", [&] { agent.sendRouted("toClient_ZVChannelUI_chat-1_x_didAddLines:", didAddLines, {QVariant(QVariantList{})}); }},
        {"name for the agent", [&] { agent.sendRouted("toAgent_ZVChannelUI_chat-1_didAddLines:", didAddLines, {QVariant(QVariantList{})}); }},
        {"four-part name", [&] { agent.sendRouted(didAddLines, didAddLines, {QVariant(QVariantList{})}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
    }
    // Calls run in arrival order: once this one applied, all the others have.
    agent.push("agentDidChangeValue:forKey:objectID:", {QStringLiteral("#renamed"), QStringLiteral("name"), id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->name() == QStringLiteral("#renamed"); }, 10000));
    EXPECT_EQ(names.count(), 1) << "an equal value runs no setter";
    EXPECT_EQ(flags.count(), 0) << "nil and null are both absent";
    EXPECT_EQ(highlights.count(), 1);
    EXPECT_EQ(chat->highlights(), QVariantList{QStringLiteral("x")}) << "appended";
    EXPECT_TRUE(client->isLinked()) << "no name closes the link";
    // Nothing the agent named "toAgent" came back to it.
    EXPECT_EQ(agent.count("toAgent_ZVChannelUI_chat-1_didAddLines:"), 0);
}

TEST_F(LinkClient, LinkLossClearsTheAgentAndPrunesNetworks)
{
    client->start();
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    ASSERT_TRUE(ZVUIGlobals::sharedAgent());
    // A QPointer, because link loss takes this network out of the directory and a plain pointer
    // could be left dangling.
    QPointer<ZVAbstractNetwork> network = object<ZVAbstractNetwork>("net-1");
    ASSERT_TRUE(network);
    agent.dropLink();
    ASSERT_TRUE(QTest::qWaitFor([] { return ZVUIGlobals::sharedAgent() == nullptr; }, 10000));
    // Checked without another wait, so the networks must be gone by the time the agent reads as
    // null.
    EXPECT_EQ(ZVUIGlobals::networkDirectory()->countOfNetworks(), 0);
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("net-1")), nullptr);
    // The connection list stays until the next snapshot replaces it.
    EXPECT_EQ(ZVUIGlobals::connectionController()->connections().size(), 1);
    // Nobody calls start() again: the client relinks by itself, and the new snapshot brings net-1
    // back.
    ASSERT_TRUE(agent.waitForHandshake(2));
    EXPECT_EQ(ZVUIGlobals::networkDirectory()->countOfNetworks(), 1);
}

// A plain TEST, since the client must face a different listener from the fixture's agent.
TEST(LinkClientKey, AListenerWithAnotherKeyNeverGetsRegisterClient)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    FakeAgent keyMaker; // makes the test's own key
    ASSERT_TRUE(keyMaker.listen());
    WrongKeyAgent impostor;
    ASSERT_TRUE(impostor.listen());
    ZVClientController client;
    client.setAgentPort(impostor.port());
    // Reports failure, so no launch can be taken for a started agent.
    client.setLauncher([](const QString &) { return false; });
    client.start();
    // Two greetings and two closed links show that the client tried again after the first refusal,
    // so the check below covers a repeated attempt as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return impostor.hellos >= 2 && impostor.closed >= 2; }, 20000));
    EXPECT_FALSE(impostor.selectors.contains("registerClient")) << impostor.selectors.join(' ').constData();
    EXPECT_EQ(ZVUIGlobals::sharedAgent(), nullptr);
}

} // namespace

} // namespace link_client_test
