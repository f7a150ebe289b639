// ctest-labels: network
// Chats on a real ngircd: the agent's connection with the real line factory
// and pipeline, raw clients playing the other users (and irssi, on a pseudo-
// terminal, asking for our VERSION). Members and privileges from NAMES, WHO and MODE,
// messages into the channel and into new queries, the automatic CTCP answers
// on the wire, nickname changes and quits, and the kick's auto-rejoin.
// One server for the whole program.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/IrssiOnTerminal.h"
#include "tests/support/RawIrcClient.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVRequestSmoother.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQIncomingMessageLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace chats_ngircd_test {

namespace {

// Drives the agent's connection against a running ngircd while raw clients act as the other users.
// A test connects the agent, brings in clients, lets them send, and then calls sync() on the
// sending client before it looks at the agent's chats. Displaying lines is a separate step, so
// tests that read shown text or notifications also run the pending displays. The server outlives
// each test, which is why the tests use their own nicknames and channels; the connection, network
// and fake agent are made anew for each one.
QList<int> levelsOf(ZVAbstractChannel *chat, const QString &nickname)
{
    QList<int> out;
    // A missing chat or person gives the same empty list as a member without privileges, so a
    // caller that expects an empty list must first check that the person is there.
    ZVAbstractPerson *person = chat ? chat->personWithName(nickname) : nullptr;
    if (person && person->identity())
        for (const QVariant &level : person->identity()->privileges())
            out.append(level.toInt());
    return out;
}

// Ties the parts that live for one test to the shared ones: the server, the CTCP controller and
// the answer limiter. Whatever a test changes in the shared ones is put back in TearDown.
class ChatsOnNgircd : public SharedNgircdTest<ChatsOnNgircd>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_ngircd && s_ngircd->isRunning());
        ZVThreadPoolServer::sharedInstance()->start();
        TQChannel::registerChatClasses();
        // The controller is shared by the whole program, so each test starts from the default
        // answers.
        ctcp()->loadPreferences(ctcp()->defaults());
        // The CTCP answer limit runs on a clock the cases move.
        TQCTCPReplyLimiter::shared().setClock([this] { return m_now; });
        // Sends incoming lines through the real line classes, so the tests see the chats, people
        // and answers these produce. The cast gives the lambda the plain QObject pointer as its
        // result type.
        agent.lineFactory = [](const QString &kind, const QVariantList &data, ZVAbstractConnection *connection) {
            return static_cast<QObject *>(TQAgentLine::processLineOfKind(kind, data, connection));
        };
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        network->setName(QStringLiteral("ZerovanTest"));
        ircServer->setNetwork(network);
    }
    void TearDown() override
    {
        // Displays still waiting are run while the connection and its chats exist.
        TQAgentLine::runPendingDisplays();
        // The limiter keeps its record by connection, so it is dropped before the pointer goes
        // stale.
        TQCTCPReplyLimiter::shared().forget(connection);
        // The clock set in SetUp captures this fixture. Left in place, the shared limiter would
        // call into a destroyed object.
        TQCTCPReplyLimiter::shared().setClock({});
        ctcp()->loadPreferences(ctcp()->defaults());
        // The connection goes first, since it was given the server that is invalidated next.
        delete connection;
        // These are QPointers: they turn null if the object has already been deleted, and then
        // there is nothing to invalidate.
        if (ircServer)
            ircServer->invalidate();
        if (network)
            network->invalidate();
    }
    static ZVCTCPController *ctcp() { return ZVCTCPController::shared(); }

    // Registers the agent's connection as `nick`.
    bool connectAgent(const QString &nick)
    {
        ircServer->setAddress(NgircdFixture::host());
        ircServer->setPort(s_ngircd->port());
        connection->setServer(ircServer);
        console = AGConsole::consoleWithConnection(connection);
        connection->setConsole(console);
        connection->setNickname(nick);
        connection->setUsername(QStringLiteral("agent"));
        connection->setRealname(QStringLiteral("Zerovan Agent"));
        connection->connect();
        // Waiting runs the event loop, which the connection needs to make progress. The result is
        // false if registration is not complete within 10 seconds.
        return QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000);
    }
    // The agent joins `name` (the server's JOIN makes the chat) and waits
    // until the join is complete and, with `names`, the names validated.
    TQChannel *joinChannel(const QString &name, bool names = false)
    {
        // Written as a raw line, so there is no chat yet; the lookup below is repeated until the
        // server's JOIN has made one.
        connection->writeString(QStringLiteral("JOIN ") + name);
        const auto ready = [&] {
            auto *chat = qobject_cast<TQChannel *>(connection->channelWithName(name));
            return chat && chat->status() == ZVStatusJoined && (!names || chat->didValidateNames()) ? chat : nullptr;
        };
        (void)QTest::qWaitFor([&] { return ready() != nullptr; }, 5000);
        // Checked once more after the wait, so a timeout gives null and never a chat that is only
        // half joined.
        return ready();
    }
    // A raw client registered as `nick` (and in `channel` when given).
    bool bring(RawIrcClient &client, const QString &channel = QString())
    {
        if (!client.connectAndRegister(s_ngircd->port()))
            return false;
        // Without a channel, registration alone is enough.
        return channel.isEmpty() || client.join(channel);
    }
    // Waits until the agent has processed everything `client` sent before:
    // the agent answers a CTCP PING from the client, which is read after it.
    bool sync(RawIrcClient &client)
    {
        // The clock moves a whole window on, so answers given earlier in the test cannot use up
        // the budget and silence this one. A test that counts limited answers must therefore not
        // call sync() in the middle of its burst.
        m_now += TQCTCPReplyLimiter::WindowSeconds; // a fresh answer budget
        // A new token each time keeps a late answer to an earlier sync from ending this one too
        // soon.
        const QString token = QStringLiteral("sync%1").arg(++m_sync);
        client.sendLine(QStringLiteral("PRIVMSG %1 :\x01PING %2\x01").arg(connection->nickname(), token));
        // The proof covers only lines from this client, as they reach the agent in the order sent.
        // Lines from another client need a sync of their own.
        return client
            .waitForLine(
                [&](const RawIrcMessage &m) {
                    return m.command == QLatin1String("NOTICE") && m.trailing() == QStringLiteral("\x01PING %1\x01").arg(token);
                },
                5000)
            .has_value();
    }
    // The CTCP answers `client` received from the agent since the last look.
    std::optional<RawIrcMessage> ctcpAnswer(RawIrcClient &client, const QString &word, int timeoutMs = 5000)
    {
        // No closing \x01 here, because an answer normally carries text after the word:
        // "\x01VERSION" matches "\x01VERSION Zerovan ...".
        const QString head = QStringLiteral("\x01") + word;
        return client.waitForLine(
            [&](const RawIrcMessage &m) {
                // The sender is checked as well, so a notice from the server or another user does
                // not count.
                return m.command == QLatin1String("NOTICE") && m.nick() == connection->nickname()
                       && m.trailing().startsWith(head);
            },
            timeoutMs);
    }
    // Collects the text of each line the chat holds, in order; a null chat gives an empty list.
    static QStringList texts(const ZVAbstractChannel *chat)
    {
        QStringList out;
        if (chat)
            for (const QVariant &line : chat->content())
                out.append(line.toMap().value(QStringLiteral("msgDescription")).toString());
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the role and the fake agent are
    // in place before the connection is created. Keep them first.
    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    // Not owned by the pointer: TearDown releases the network and the server through invalidate().
    QPointer<ZVAbstractNetwork> network = new ZVAbstractNetwork();
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    TQConnection *connection = new TQConnection();
    AGConsole *console = nullptr;
    // Time in seconds as the CTCP answer limiter sees it. It moves only when a test or sync() adds
    // to it, so slow runs do not change how many answers are allowed.
    double m_now = 1000;
    int m_sync = 0;
};

TEST_F(ChatsOnNgircd, MessagesLandInTheChannelAndANewQuery)
{
    ASSERT_TRUE(connectAgent(QStringLiteral("zvmsgs")));
    TQChannel *chat = joinChannel(QStringLiteral("#msgs"));
    ASSERT_NE(chat, nullptr);
    RawIrcClient alice(QStringLiteral("alice1"));
    RawIrcClient bob(QStringLiteral("bob1"));
    ASSERT_TRUE(bring(alice, QStringLiteral("#msgs"))) << alice.recentLines().toStdString();
    ASSERT_TRUE(bring(bob)) << bob.recentLines().toStdString();

    // The other user's message lands in the channel, coloured.
    alice.sendLine(QStringLiteral("PRIVMSG #msgs :hello everyone"));
    // After this the agent has read alice's message, but it may not be shown yet; the pending
    // displays run next, and the wait covers what still arrives later.
    ASSERT_TRUE(sync(alice));
    TQAgentLine::runPendingDisplays();
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(chat).contains(QStringLiteral("hello everyone")); }, 3000))
        << texts(chat).join(QLatin1Char('\n')).toStdString();
    // The assertion above found a line, so the list is not empty.
    const QVariantMap shown = chat->content().last().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("msgNickname")).toString(), QStringLiteral("alice1"));
    EXPECT_TRUE(shown.contains(QStringLiteral("msgColor")));

    // A private message opens a query that is not selected, with sound 0 once.
    agent.sounds.clear();
    bob.sendLine(QStringLiteral("PRIVMSG zvmsgs :psst, a secret"));
    ASSERT_TRUE(sync(bob));
    // Bob shares no channel with the agent, so it is his message alone that makes the query.
    auto *query = qobject_cast<TQQuery *>(connection->queryWithName(QStringLiteral("bob1")));
    ASSERT_NE(query, nullptr);
    EXPECT_FALSE(query->focusAfterAdd());
    EXPECT_NE(agent.selected, query);
    TQAgentLine::runPendingDisplays();
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts(query).contains(QStringLiteral("psst, a secret")); }, 3000));
    // Other sound types are left out; the count must be exactly one, which catches a missing sound
    // as well as a doubled one.
    int zeros = 0;
    for (const FakeAgent::Sound &sound : agent.sounds)
        zeros += sound.type == 0 ? 1 : 0;
    EXPECT_EQ(zeros, 1);
}

TEST_F(ChatsOnNgircd, CtcpAnswersOnTheWire)
{
    RawIrcClient carol(QStringLiteral("carol2"));
    ASSERT_TRUE(connectAgent(QStringLiteral("zvctcp")));
    ASSERT_TRUE(bring(carol)) << carol.recentLines().toStdString();
    // CTCP requests travel inside an ordinary PRIVMSG, between two \x01 characters.
    const QString to = QStringLiteral("PRIVMSG zvctcp :\x01%1\x01");

    carol.sendLine(to.arg(QStringLiteral("VERSION")));
    auto version = ctcpAnswer(carol, QStringLiteral("VERSION"));
    ASSERT_TRUE(version) << carol.recentLines().toStdString();
    // The build may be any text without a closing parenthesis, so a new build does not break the
    // test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\x01VERSION Zerovan \\(Agent build [^)]+\\)\x01$"))
                    .match(version->trailing())
                    .hasMatch())
        << version->line.toStdString();
    EXPECT_EQ(version->param(0), QStringLiteral("carol2"));
    // The request's alert reads in English, not as a key or empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The notification comes with the display of the line, so the displays are run on each
            // round of the wait.
            TQAgentLine::runPendingDisplays();
            return !agent.notifications.isEmpty();
        },
        5000));
    EXPECT_EQ(agent.notifications.first().title, QStringLiteral("CTCP Request"));
    EXPECT_EQ(agent.notifications.first().text, QStringLiteral("carol2 sent a CTCP VERSION request"));

    m_now += 10;
    carol.sendLine(to.arg(QStringLiteral("PING 1765712345 123")));
    auto ping = ctcpAnswer(carol, QStringLiteral("PING"));
    ASSERT_TRUE(ping);
    // The argument must come back unchanged, second number included, as the asker uses it to
    // measure the delay.
    EXPECT_EQ(ping->trailing(), QStringLiteral("\x01PING 1765712345 123\x01"));

    m_now += 10;
    carol.sendLine(to.arg(QStringLiteral("TIME")));
    auto time = ctcpAnswer(carol, QStringLiteral("TIME"));
    ASSERT_TRUE(time);
    // Only the form can be checked, as the time itself varies. The offset is fixed, so the answer
    // has to be in UTC.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\x01TIME \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\x01$"))
                    .match(time->trailing())
                    .hasMatch())
        << time->line.toStdString();

    // Switched off: no answer (the PING after it shows the agent got there).
    QVariantMap prefs = ctcp()->defaults();
    // Starting from the defaults keeps the other answers on, above all PING, which sync() depends
    // on.
    prefs.insert(QStringLiteral("ctcpVersion"), false);
    prefs.insert(QStringLiteral("ctcpFinger"), false);
    ctcp()->loadPreferences(prefs);
    // Removes the earlier VERSION answer, which the loop below would otherwise report as a
    // failure.
    carol.clearReceived();
    m_now += 10;
    carol.sendLine(to.arg(QStringLiteral("VERSION")));
    carol.sendLine(to.arg(QStringLiteral("FINGER")));
    ASSERT_TRUE(sync(carol));
    // Only the PING that marks the end is answered.
    for (const QString &line : carol.receivedLines()) {
        const RawIrcMessage message = RawIrcMessage::parse(line);
        if (message.command == QLatin1String("NOTICE") && message.trailing().startsWith(QLatin1Char('\x01'))) {
            EXPECT_TRUE(message.trailing().startsWith(QStringLiteral("\x01PING sync"))) << line.toStdString();
        }
    }
    ctcp()->loadPreferences(ctcp()->defaults());

    // A burst of 20 requests within the window: 4 answers.
    carol.clearReceived();
    // From here the clock stands still, so all 20 requests carry the same time and no fresh budget
    // opens during the burst, however long it takes.
    m_now += 10;
    for (int i = 0; i < 20; ++i)
        carol.sendLine(to.arg(QStringLiteral("PING burst%1").arg(i)));
    // Earlier PINGs, those of sync() included, left events of the same kind, so counting starts at
    // this position.
    const int before = int(agent.lineEvents.size());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Requests are counted at the agent because the 16 that get no answer leave no trace
            // on the wire.
            int requests = 0;
            for (qsizetype i = before; i < agent.lineEvents.size(); ++i)
                requests += agent.lineEvents[i].kind == QLatin1String("IncomingCTCPRequest") ? 1 : 0;
            return requests >= 20;
        },
        10000));
    // An answer beyond the limit could still be on its way; without this pause the count might be
    // taken too early and pass by luck.
    QTest::qWait(300); // answers already written have arrived
    int answers = 0;
    for (const QString &line : carol.receivedLines())
        answers += line.contains(QStringLiteral(":\x01PING burst")) ? 1 : 0;
    EXPECT_EQ(answers, 4) << carol.recentLines(30).toStdString();
}

// irssi asks for our VERSION and shows the answer.
TEST_F(ChatsOnNgircd, IrssiShowsOurVersionAnswer)
{
    // Without the program there is nothing to drive, so the test is skipped and not failed.
    if (IrssiOnTerminal::program().isEmpty())
        GTEST_SKIP() << "irssi is not installed (Debian package irssi)";
    ASSERT_TRUE(connectAgent(QStringLiteral("zvirssi")));
    IrssiOnTerminal irssi;
    ASSERT_TRUE(irssi.start(s_ngircd->port(), QStringLiteral("irsnick")));
    // Registered once irssi's nickname is on the server.
    RawIrcClient probe(QStringLiteral("probe3"));
    ASSERT_TRUE(bring(probe));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            irssi.screen(); // keeps its terminal drained
            // Asked again on each round, since irssi registers at its own pace and an earlier
            // answer may not list it yet.
            probe.sendLine(QStringLiteral("ISON irsnick"));
            // 303 is the ISON reply, which lists the nicknames that are online. If none comes
            // within a second, the empty message contains no nickname and the next round asks
            // again.
            return probe
                .waitForLine([](const RawIrcMessage &m) { return m.command == QLatin1String("303"); }, 1000)
                .value_or(RawIrcMessage())
                .trailing()
                .contains(QStringLiteral("irsnick"));
        },
        15000))
        << irssi.screen().toStdString();
    ASSERT_TRUE(irssi.type(QStringLiteral("/ctcp zvirssi VERSION")));
    QString shown;
    const bool seen = QTest::qWaitFor(
        [&] {
            shown = irssi.screen();
            // This text is not part of the typed command, so finding it shows the answer has
            // arrived. The word VERSION alone would already match the echoed command.
            return shown.contains(QStringLiteral("Zerovan (Agent build"));
        },
        15000);
    EXPECT_TRUE(seen) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("VERSION"))) << shown.toStdString();
}

TEST_F(ChatsOnNgircd, NickChangesRenameTheQueryAndAQuitEndsIt)
{
    ASSERT_TRUE(connectAgent(QStringLiteral("zvnicks")));
    TQChannel *chat = joinChannel(QStringLiteral("#nicks"));
    ASSERT_NE(chat, nullptr);
    RawIrcClient dave(QStringLiteral("dave4"));
    ASSERT_TRUE(bring(dave, QStringLiteral("#nicks")));
    dave.sendLine(QStringLiteral("PRIVMSG zvnicks :hi"));
    ASSERT_TRUE(sync(dave));
    // A QPointer, so that the check after the quit can tell a query that was kept from one that
    // was deleted.
    QPointer<ZVAbstractChannel> query = connection->queryWithName(QStringLiteral("dave4"));
    ASSERT_NE(query, nullptr);

    dave.sendLine(QStringLiteral("NICK Davey4"));
    // Dave sees his own change once the server has made it; the sync then carries the agent past
    // it too.
    ASSERT_TRUE(dave.waitForLine(QRegularExpression(QStringLiteral("NICK :?Davey4"))));
    ASSERT_TRUE(sync(dave));
    EXPECT_EQ(query->name(), QStringLiteral("Davey4"));
    EXPECT_EQ(query->status(), ZVStatusJoined);
    // Looked up in lower case on purpose: people are found whatever the case of the name.
    EXPECT_NE(chat->personWithName(QStringLiteral("davey4")), nullptr);
    EXPECT_EQ(chat->personWithName(QStringLiteral("dave4")), nullptr);

    // Only the case changes: the query follows.
    dave.sendLine(QStringLiteral("NICK DAVEY4"));
    ASSERT_TRUE(dave.waitForLine(QRegularExpression(QStringLiteral("NICK :?DAVEY4"))));
    ASSERT_TRUE(sync(dave));
    // The comparison of names here is exact. Because lookups ignore case, a query still called
    // "Davey4" would be found and go unnoticed.
    EXPECT_EQ(query->name(), QStringLiteral("DAVEY4"));
    EXPECT_NE(chat->personWithName(QStringLiteral("DAVEY4")), nullptr);

    // The quit: the query goes to 0 and the person leaves every chat.
    RawIrcClient witness(QStringLiteral("witness4"));
    // Dave cannot sync after he quits, so another client has to. It must be in the channel, as the
    // server tells a quit only to those who share one.
    ASSERT_TRUE(bring(witness, QStringLiteral("#nicks")));
    dave.disconnectFromServer(QStringLiteral("bye"));
    ASSERT_TRUE(witness.waitForLine(QRegularExpression(QStringLiteral("QUIT"))));
    // The witness sends its PING after seeing the quit, so the agent gets the quit first.
    ASSERT_TRUE(sync(witness));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->status(), ZVStatusParted);
    EXPECT_EQ(chat->personWithName(QStringLiteral("DAVEY4")), nullptr);
    // Two outcomes are accepted: the connection no longer knows the person, or the only one left
    // is the query's own.
    EXPECT_TRUE(connection->personsWithName(QStringLiteral("DAVEY4")).isEmpty() ||
                connection->personsWithName(QStringLiteral("DAVEY4")) ==
                    QList<ZVAbstractPerson *>{query->personWithName(QStringLiteral("DAVEY4"))});
}

TEST_F(ChatsOnNgircd, ModesReachMembersBansPasswordAndAttributes)
{
    RawIrcClient oper(QStringLiteral("oper5"));
    RawIrcClient erin(QStringLiteral("erin5"));
    // The server makes the first to join an operator. Were the agent first, oper's MODE lines
    // would be refused.
    ASSERT_TRUE(bring(oper, QStringLiteral("#modes"))); // first: operator
    ASSERT_TRUE(connectAgent(QStringLiteral("zvmodes")));
    TQChannel *chat = joinChannel(QStringLiteral("#modes"));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(bring(erin, QStringLiteral("#modes")));
    ASSERT_TRUE(sync(erin));
    // Without this, the empty list expected next would also pass for a person the agent does not
    // know.
    ASSERT_NE(chat->personWithName(QStringLiteral("erin5")), nullptr);
    ASSERT_TRUE(levelsOf(chat, QStringLiteral("erin5")).isEmpty());

    // One MODE change sent by the operator, with the check to run once the agent has processed it.
    struct Step
    {
        const char *mode;
        std::function<void()> check;
    };
    // The order matters, as each step builds on the state left by those before: "-o" must leave
    // nothing, so that "+v" can then be expected to give level 1 alone, and "-b", "-l" and "-k"
    // remove what an earlier step set.
    const Step steps[] = {
        {"+o erin5", [&] { EXPECT_EQ(levelsOf(chat, QStringLiteral("erin5")), QList<int>{3}); }},
        {"-o erin5", [&] { EXPECT_TRUE(levelsOf(chat, QStringLiteral("erin5")).isEmpty()); }},
        {"+v erin5", [&] { EXPECT_EQ(levelsOf(chat, QStringLiteral("erin5")), QList<int>{1}); }},
        {"+b bad!*@*", [&] { EXPECT_NE(chat->banWithMask(QStringLiteral("bad!*@*")), nullptr); }},
        {"-b bad!*@*", [&] { EXPECT_EQ(chat->banWithMask(QStringLiteral("bad!*@*")), nullptr); }},
        {"+k sesame",
         [&] {
             EXPECT_EQ(chat->password(), QStringLiteral("sesame"));
             EXPECT_TRUE(chat->modeLetters().contains(QStringLiteral("k")));
         }},
        {"+l 42",
         [&] {
             // Attribute 1 holds the member limit; "-l" below must leave it invalid, not empty or
             // zero.
             EXPECT_EQ(chat->valueForAttribute(1).toString(), QStringLiteral("42"));
             EXPECT_TRUE(chat->modeLetters().contains(QStringLiteral("l")));
         }},
        {"-l", [&] { EXPECT_FALSE(chat->valueForAttribute(1).isValid()); }},
        {"-k sesame", [&] { EXPECT_TRUE(chat->password().isEmpty()); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.mode);
        oper.sendLine(QStringLiteral("MODE #modes ") + QString::fromLatin1(step.mode));
        ASSERT_TRUE(oper.waitForLine(QRegularExpression(QStringLiteral(" MODE #modes "))));
        // Synced through oper, because the change came from that client and is ahead of its PING.
        ASSERT_TRUE(sync(oper));
        step.check();
    }
}

// A joined channel learns its modes at once, whatever its size (only the
// WHO rows of a small one wait in the request smoother), and the server's
// answer replaces what the client assumed: a key given with the join of a
// channel that has none is gone.
TEST_F(ChatsOnNgircd, AJoinedChannelLearnsItsModesWithoutAsking)
{
    RawIrcClient oper(QStringLiteral("oper7"));
    RawIrcClient extra(QStringLiteral("extra7"));
    ASSERT_TRUE(bring(oper, QStringLiteral("#small7")) && oper.join(QStringLiteral("#large7")));
    ASSERT_TRUE(bring(extra, QStringLiteral("#large7")));
    // Set before the agent connects, so it never sees these changes happen and can know the modes
    // only from the server's answer after its join.
    for (const char *line : {"MODE #small7 +ml 30", "MODE #large7 +ml 40"}) {
        oper.sendLine(QString::fromLatin1(line));
        ASSERT_TRUE(oper.waitForLine(QRegularExpression(QStringLiteral(" MODE #\\w+7 \\+ml"))));
    }
    // With the agent, #small7 has two members and #large7 has three. Reaching the setting is
    // enough to keep the channel out of the smoother, which the whoQueued column checks.
    agent.whoLimitSetting = 3; // #large7 will have three members with us
    ASSERT_TRUE(connectAgent(QStringLiteral("zvjoin7")));
    ASSERT_NE(connection->requestSmoother(), nullptr);

    // The letters are compared in order, so they are listed alphabetically although the modes were
    // set as "+ml". A null limit stands for a channel without one.
    const struct
    {
        const char *name;
        const char *key;
        QStringList letters;
        const char *limit;
        bool whoQueued;
    } cases[] = {
        {"#small7", "", {"l", "m"}, "30", true},
        {"#large7", "", {"l", "m"}, "40", false},
        {"#keyed7", "channel", {}, nullptr, true}, // made by this join, without a key
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Goes through the connection and not the fixture's helper, since a key has to be passed.
        // The chat exists as soon as the call returns, before the server has answered.
        connection->joinChannel(name, QString::fromLatin1(c.key));
        auto *chat = qobject_cast<TQChannel *>(connection->channelWithName(name));
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->didValidateNames(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->modeLetters() == c.letters; }, 5000))
            << chat->modeLetters().join(QLatin1Char(' ')).toStdString();
        // Without a limit the attribute must be an invalid QVariant.
        EXPECT_EQ(chat->valueForAttribute(1), c.limit ? QVariant(QString::fromLatin1(c.limit)) : QVariant());
        EXPECT_TRUE(chat->password().isEmpty());
        // The smoother keeps names in lower case, so the name is converted before the lookup.
        EXPECT_EQ(connection->requestSmoother()->channelNames().contains(name.toLower()), c.whoQueued);
    }
}

TEST_F(ChatsOnNgircd, KickedChatRejoinsAtOnceAndTheNextTickStops)
{
    RawIrcClient frank(QStringLiteral("frank6"));
    // Frank joins first and so is the operator who may kick.
    ASSERT_TRUE(bring(frank, QStringLiteral("#kicks")));
    ASSERT_TRUE(connectAgent(QStringLiteral("zvkicks")));
    TQChannel *chat = joinChannel(QStringLiteral("#kicks"));
    ASSERT_NE(chat, nullptr);
    // Has to be on before the kick, which is what starts the rejoin.
    chat->advancedSettings()->setAutoRejoin(true);

    // The agent's first JOIN would match the pattern below and pass for the rejoin, so it is
    // removed.
    frank.clearReceived();
    frank.sendLine(QStringLiteral("KICK #kicks zvkicks :out"));
    // The rejoin goes at once and the server takes it.
    ASSERT_TRUE(frank.waitForLine(QRegularExpression(QStringLiteral("^:zvkicks!\\S+ JOIN :?#kicks"))))
        << frank.recentLines().toStdString();
    ASSERT_TRUE(sync(frank));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->status() == ZVStatusJoined; }, 3000));
    // The next tick sees the chat joined and stops.
    ASSERT_NE(chat->rejoinTimer(), nullptr);
    // The tick is called by hand, so the test need not wait for the timer. The timer outlives the
    // successful rejoin, and it is this call that finds the chat joined and clears it.
    chat->rejoinAfterDemote(chat->rejoinTimer());
    EXPECT_EQ(chat->rejoinTimer(), nullptr);

}

} // namespace

} // namespace chats_ngircd_test
