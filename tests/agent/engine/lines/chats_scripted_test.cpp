// ctest-labels: untrusted
// Chats and incoming events over a real socket from a scripted server that
// says what ngircd cannot: a 005 whose CHANMODES and PREFIX differ from the
// usual table, an authentication notice asking for a code, a notice from the
// server itself and NickServ STATUS answers.
#include "FakeAgent.h"
#include "LineFixture.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/people/ZVNickservController.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace chats_scripted_test {

namespace {

// Runs a real TQConnection against a scripted server and judges the outcome from two sides: what
// the chats hold and which lines the server received. A case first scripts the reply to USER, then
// calls connectToServer(), then feeds server lines through play(). The console, and with it the
// text helpers, is usable only after connectToServer().
class ChatsOnScriptedServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVThreadPoolServer::sharedInstance()->start();
        TQChannel::registerChatClasses();
        ZVCTCPController::shared()->loadPreferences(ZVCTCPController::shared()->defaults());
        // Lines built for the agent go through the real line classes, so the cases test the
        // engine's own processing and not a stub.
        agent.lineFactory = [](const QString &kind, const QVariantList &data, ZVAbstractConnection *connection) {
            return static_cast<QObject *>(TQAgentLine::processLineOfKind(kind, data, connection));
        };
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        // The same name as NETWORK= in welcome() and the "[Net]" that the server notice case looks
        // for.
        network->setName(QStringLiteral("Net"));
        ircServer->setNetwork(network);
        // Registration noise the cases do not script.
        server.ignore(QStringLiteral("^(NICK|CAP|MODE|PING|PONG|WHO|USERHOST|NAMES|ISON)\\b"));
        // The server has to listen before connectToServer() asks for its port. A fatal failure
        // here makes gtest skip the case body, but TearDown() still runs.
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override
    {
        // Displays still queued are run while the connection and its chats exist; the delete comes
        // after.
        TQAgentLine::runPendingDisplays();
        delete connection;
        // A QPointer reads null once its object is destroyed, so a model object that is already
        // gone is not touched again.
        if (ircServer)
            ircServer->invalidate();
        if (network)
            network->invalidate();
    }

    // Connects and waits for the welcome the script sends after USER.
    void connectToServer()
    {
        ircServer->setAddress(ScriptedIrcServer::host());
        ircServer->setPort(server.port());
        connection->setServer(ircServer);
        // The console is made and attached before connect(), so that the first server lines
        // already have a chat to land in.
        console = AGConsole::consoleWithConnection(connection);
        connection->setConsole(console);
        connection->setNickname(QStringLiteral("me"));
        connection->setUsername(QStringLiteral("me"));
        connection->setRealname(QStringLiteral("Scripted"));
        connection->connect();
        // Spins the event loop for up to 10 s, because the socket is served from it. On failure
        // the script's report tells which step was not reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << server.report().toStdString();
    }
    // In CHANMODES the four groups are lists, modes that always take an argument, modes that take
    // one only when set, and plain flags. So "q" is a list here and "L" takes an argument with
    // "+". PREFIX names only "o" and "v" as member status.
    static QStringList welcome()
    {
        return {QStringLiteral(":irc.local 001 me :Welcome"),
                QStringLiteral(":irc.local 005 me CHANMODES=beIq,k,lL,imnt PREFIX=(ov)@+ NETWORK=Net :are supported"),
                QStringLiteral(":irc.local 376 me :End of MOTD")};
    }
    // Sends `line`, then a PING whose PONG shows that the agent has
    // processed everything before it.
    bool play(const QStringList &lines)
    {
        // A new number for each call ("sync-1", "sync-2"): received lines are kept, so a fixed
        // token would be matched by the PONG of an earlier call.
        const QString token = QStringLiteral("sync-%1").arg(++m_sync);
        for (const QString &line : lines)
            server.sendNow(line);
        server.sendNow(QStringLiteral("PING :") + token);
        // The token may come back with or without the colon. False after 5 s without an answer.
        return QTest::qWaitFor([&] { return server.receivedLines().contains(QStringLiteral("PONG ") + token)
                                            || server.receivedLines().contains(QStringLiteral("PONG :") + token); },
                               5000);
    }
    // The privilege levels of a member, 3 for "o" and 1 for "v". A null chat, an unknown nickname
    // and a person without an identity also give an empty list, so a case that expects no level
    // must first check that the person is in the chat.
    QList<int> levels(ZVAbstractChannel *chat, const QString &nickname) const
    {
        QList<int> out;
        ZVAbstractPerson *person = chat ? chat->personWithName(nickname) : nullptr;
        if (person && person->identity())
            for (const QVariant &level : person->identity()->privileges())
                out.append(level.toInt());
        return out;
    }
    // Takes the chat's stored lines, not a view. The chat must not be null.
    static QStringList textsOf(const ZVAbstractChannel *chat)
    {
        QStringList texts;
        for (const QVariant &line : chat->content())
            texts.append(line.toMap().value(QStringLiteral("msgDescription")).toString());
        return texts;
    }
    QStringList consoleTexts() const { return textsOf(console); }
    // What every chat of the connection shows (a notice may open a query).
    QStringList shownTexts() const
    {
        // The console is put in first and skipped in the loop, so its lines are not counted twice;
        // the NickServ case relies on exact counts.
        QStringList texts = consoleTexts();
        for (const ZVAbstractChannel *chat : connection->channels())
            if (chat != console)
                texts += textsOf(chat);
        return texts;
    }

    // Members are built in the order declared: the role and the agent with its scope have to stand
    // before the model objects and the connection are made.
    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    QPointer<ZVAbstractNetwork> network = new ZVAbstractNetwork();
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    // Owned by the fixture and deleted in TearDown().
    TQConnection *connection = new TQConnection();
    AGConsole *console = nullptr;
    int m_sync = 0;
};

TEST_F(ChatsOnScriptedServer, ModesFollowTheServersTables)
{
    server.expectMatch(QStringLiteral("^USER ")).send(welcome());
    connectToServer();
    // The agent's own JOIN comes first, since it opens the chat that bob and alice then join.
    ASSERT_TRUE(play({QStringLiteral(":me!me@local JOIN :#test"), QStringLiteral(":bob!b@h.b JOIN :#test"),
                      QStringLiteral(":alice!a@h.a JOIN :#test")}));
    ZVAbstractChannel *chat = connection->channelWithName(QStringLiteral("#test"));
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->personWithName(QStringLiteral("bob")), nullptr);
    ASSERT_NE(chat->personWithName(QStringLiteral("alice")), nullptr);

    // "L" (a forward channel) takes an argument here, so "o" gets bob.
    ASSERT_TRUE(play({QStringLiteral(":op!o@h MODE #test +Lo #spill bob")}));
    // "L" takes "#spill", which leaves "bob" for "o" and gives him level 3. If "L" were read as a
    // plain flag, "o" would take "#spill" and bob would have no level.
    EXPECT_EQ(levels(chat, QStringLiteral("bob")), QList<int>{3});
    auto *channel = qobject_cast<TQChannel *>(chat);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->modeLetters().contains(QStringLiteral("L")));
    // "q" is a list here (quiet), not owner status.
    ASSERT_TRUE(play({QStringLiteral(":op!o@h MODE #test +q alice!*@*")}));
    EXPECT_TRUE(levels(chat, QStringLiteral("alice")).isEmpty());
    EXPECT_FALSE(channel->modeLetters().contains(QStringLiteral("q")));
    // A bare nickname is the form a status change would have, yet the letter alone decides: "q"
    // stays a list entry.
    ASSERT_TRUE(play({QStringLiteral(":op!o@h MODE #test +q alice")}));
    EXPECT_TRUE(levels(chat, QStringLiteral("alice")).isEmpty());
    ASSERT_TRUE(play({QStringLiteral(":op!o@h MODE #test +v alice")}));
    // Shows that alice can receive a level, so the empty results above come from "q" and not from
    // a failed lookup.
    EXPECT_EQ(levels(chat, QStringLiteral("alice")), QList<int>{1});
}

TEST_F(ChatsOnScriptedServer, AuthNoticeIsAnsweredWithTheBarePassCommand)
{
    // The welcome is held back until "PASS 1234" arrives, so connectToServer() can succeed only if
    // the notice was answered.
    server.expectMatch(QStringLiteral("^USER "))
        .send(QStringLiteral(":irc.local NOTICE AUTH :*** To continue, type /QUOTE PASS 1234"))
        .expect(QStringLiteral("PASS 1234"))
        .send(welcome());
    connectToServer();
    EXPECT_TRUE(server.isFinished()) << server.report().toStdString();
    EXPECT_FALSE(server.receivedLines().contains(QStringLiteral("QUOTE PASS 1234")));
}

TEST_F(ChatsOnScriptedServer, ServerNoticeGoesToTheConsoleWithTheNetworkName)
{
    server.expectMatch(QStringLiteral("^USER ")).send(welcome());
    connectToServer();
    ASSERT_TRUE(play({QStringLiteral(":irc.local NOTICE me :maintenance at noon")}));
    TQAgentLine::runPendingDisplays();
    EXPECT_TRUE(QTest::qWaitFor([&] { return consoleTexts().contains(QStringLiteral("[Net] maintenance at noon")); },
                                3000))
        << consoleTexts().join(QLatin1Char('\n')).toStdString();
    // The sender is a bare server name without "!user@host"; it must not open a query.
    EXPECT_EQ(connection->queryWithName(QStringLiteral("irc.local")), nullptr);
}

TEST_F(ChatsOnScriptedServer, NickServStatusCountsOnlyForANameWeAskedAbout)
{
    server.expectMatch(QStringLiteral("^USER ")).send(welcome());
    connectToServer();
    const QString status = QStringLiteral(":NickServ!s@services NOTICE me :STATUS bob 3");
    // Counts over all chats since the start of the case, so an unchanged total later on means that
    // a second notice was not shown.
    auto shownStatus = [&] {
        TQAgentLine::runPendingDisplays();
        QTest::qWait(100);
        return int(shownTexts().filter(QStringLiteral("STATUS bob 3")).size());
    };

    // Not asked: anyone may be "NickServ"; an ordinary notice.
    ASSERT_TRUE(play({status}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownStatus() == 1; }, 3000))
        << shownTexts().join(QLatin1Char('\n')).toStdString();

    ZVAbstractPerson *bob = LineFixture::addMember(console, QStringLiteral("bob"));
    ZVAbstractPerson *carol = LineFixture::addMember(console, QStringLiteral("carol"));
    agent.buddies = {bob, carol};
    EXPECT_FALSE(bob->authenticated()); // an answer nobody asked for is not taken
    // Asked: the checker's own line goes out and the answer is taken, not shown.
    ZVNickservController *checker = connection->nickservController();
    ASSERT_NE(checker, nullptr);
    checker->spawn(QStringList{QStringLiteral("bob")});
    // The question must have reached the server before the answer is played, or the answer would
    // count as unasked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.receivedLines().contains(QStringLiteral("PRIVMSG NickServ :STATUS bob")); }, 5000))
        << server.report().toStdString();
    ASSERT_TRUE(play({status}));
    // Still the one from before the question: the identical second notice was consumed.
    EXPECT_EQ(shownStatus(), 1);
    // ...and marks the buddy of that name authenticated (level 3), not another.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bob->authenticated(); }, 3000));
    EXPECT_FALSE(carol->authenticated());
    // Another name nobody asked about still shows.
    ASSERT_TRUE(play({QStringLiteral(":NickServ!s@services NOTICE me :STATUS carol 3")}));
    TQAgentLine::runPendingDisplays();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts().filter(QStringLiteral("STATUS carol 3")).size() == 1; },
                                3000));
}

TEST_F(ChatsOnScriptedServer, KickRejoinRetriesUntilTheCap)
{
    // A server that never answers the rejoin: each tick (driven by hand, in
    // place of the 10 s timer) joins again, 30 joins in all.
    server.expectMatch(QStringLiteral("^USER ")).send(welcome());
    connectToServer();
    ASSERT_TRUE(play({QStringLiteral(":me!me@local JOIN :#test")}));
    auto *chat = qobject_cast<TQChannel *>(connection->channelWithName(QStringLiteral("#test")));
    ASSERT_NE(chat, nullptr);
    chat->advancedSettings()->setAutoRejoin(true);
    ASSERT_TRUE(play({QStringLiteral(":op!o@h KICK #test me :out")}));
    EXPECT_EQ(chat->status(), ZVStatusJoining);
    ASSERT_NE(chat->rejoinTimer(), nullptr);
    // Only the interval is checked; the ticks below are called directly, so the case need not wait
    // for them.
    EXPECT_EQ(chat->rejoinTimer()->interval(), TQChannel::RejoinIntervalMs);
    // Ends when the chat drops its timer. The bound of twice the cap keeps the loop finite should
    // the timer never go away.
    for (int tick = 0; tick < 2 * TQChannel::RejoinTryCap && chat->rejoinTimer(); ++tick)
        chat->rejoinAfterDemote(chat->rejoinTimer());
    EXPECT_EQ(chat->rejoinTimer(), nullptr);
    EXPECT_EQ(chat->status(), ZVStatusParted);
    // Nothing but the PING: its PONG proves that the JOINs written before it have reached the
    // server and can be counted.
    ASSERT_TRUE(play({}));
    EXPECT_EQ(server.receivedLines().count(QStringLiteral("JOIN #test")), TQChannel::RejoinTryCap)
        << server.report().toStdString();
}

} // namespace

} // namespace chats_scripted_test
