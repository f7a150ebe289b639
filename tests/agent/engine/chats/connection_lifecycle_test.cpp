// ctest-labels: threads
// The connection's life cycle against a scripted server on loopback, with the
// delayed calls on the manual clock: registration and user modes, the
// autoexec schedule, the keep-alive ping and the silence watch, quitting, the
// reconnect schedule (with a socket that never connects), the network wait,
// the certificate prompt, and what a disconnect clears.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace connection_lifecycle_test {

namespace {

// The timers of this test run on the manual clock.
struct ManualTime
{
    // The clock is switched for the whole process, not for one connection. As a fixture member
    // this turns manual time on before the members declared after it exist and gives real time
    // back once they are gone.
    ManualTime() { ZVDelayedCalls::setManualClock(true); }
    ~ManualTime() { ZVDelayedCalls::setManualClock(false); }
};

// A chat that records what it is told instead of acting on it. It stands in both for ordinary
// chats and for the console, where the connection's notices end up in `echoes`. No JOIN goes out
// from `join()`, so the chat's status stays under the control of the connection and the test.
class EchoChannel : public ZVAbstractChannel
{
public:
    QStringList echoes;
    QList<double> joins; // manual-clock times of join()
    void echo(const QString &text) override { echoes.append(text); }
    void join() override { joins.append(ZVDelayedCalls::now()); }
};

// Outgoing lines with the manual-clock time they were handed over.
class TimedAgent : public FakeAgent
{
public:
    QList<QPair<double, QString>> timedLines;
    // The base class still gets the line, so `outgoingLines` and `timedLines` hold the same lines
    // in the same order; only this list knows when each one came.
    void processOutgoingLine(const QString &line, const QString &connectionID) override
    {
        FakeAgent::processOutgoingLine(line, connectionID);
        timedLines.append({ZVDelayedCalls::now(), line});
    }
};

class FakeReachability : public ZVReachability
{
public:
    bool usable = true;
    bool isNetworkUsable() const override { return usable; }
};

// A socket that never connects: the start succeeds or fails at once, and a
// close reports itself on the next pass like a socket that was connecting.
class NeverConnecting : public TQConnection
{
public:
    bool failAtOnce = false;
    // True from a successful start until the stop. It makes a second stop, or a stop after a
    // refused start, do nothing, so one start yields at most one disconnect report.
    bool started = false;
    QList<double> starts;
    bool startSocket(const QString &, quint16, QString *error) override
    {
        // The time is noted before the outcome is decided, so refused attempts count as attempts
        // too.
        starts.append(ZVDelayedCalls::now());
        if (failAtOnce) {
            *error = QStringLiteral("refused");
            return false;
        }
        started = true;
        return true;
    }
    void stopSocket(bool) override
    {
        if (!started)
            return;
        started = false;
        // Queued so that the report arrives after the caller of `stopSocket` has finished, not in
        // the middle of it. With `callTarget()` as the context, Qt drops the call if that object
        // is destroyed first. A test must therefore run the event loop before it sees the
        // disconnect.
        QMetaObject::invokeMethod(
            callTarget(), [this] { postProcessDisconnected(); }, Qt::QueuedConnection);
    }
};

// For a chat, `autoJoin` decides whether it is joined after the welcome; for a connection,
// `autoRejoin` false turns the reconnect off. The other settings keep their defaults.
ZVAbstractAdvancedSettings *settingsWith(bool autoJoin, bool autoRejoin)
{
    auto *settings = new ZVAbstractAdvancedSettings();
    settings->setAutoJoin(autoJoin);
    settings->setAutoRejoin(autoRejoin);
    return settings;
}

// One row of the autoexec list. The content may be a command with or without the leading slash, a
// bare number that makes the following rows wait that many seconds, or empty.
QVariantMap entry(const QString &content)
{
    return {{QStringLiteral("content"), content}};
}

class ConnectionLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown does not stop the pool, so this call is repeated for each test and has to bear
        // it.
        ZVThreadPoolServer::sharedInstance()->start();
        // The shared pointer refers to a member of this fixture; TearDown resets it before that
        // member is destroyed.
        ZVReachability::setShared(&reachability);
        ASSERT_TRUE(server.listen());
        ircServer->setAddress(ScriptedIrcServer::host());
        // The port is known only once `listen()` has succeeded, which is why that is asserted
        // first; each test talks to its own server.
        ircServer->setPort(server.port());
    }

    void TearDown() override
    {
        // The connection goes first, while the server, agent and reachability object it uses still
        // exist. A test that has deleted its own connection sets the pointer to null, which makes
        // this a no-op.
        delete connection;
        // Its chats and their members go at the next pass of the event loop: run it.
        QCoreApplication::sendPostedEvents();
        // A plain `sendPostedEvents()` leaves out objects waiting on `deleteLater()` when no event
        // loop is running, so that event type has to be asked for by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZVReachability::setShared(nullptr);
        if (ircServer)
            ircServer->invalidate();
    }

    // Builds a connection that is ready for `connect()` but not started. Only the latest one is
    // remembered for TearDown, so a test that makes several deletes the earlier ones itself. It
    // takes whatever `console` points to at that moment; a loop must supply a new console before
    // the next call.
    template <class T = TQConnection> T *makeConnection()
    {
        auto *made = new T();
        made->setServer(ircServer);
        made->setConsole(console);
        made->setNickname(QStringLiteral("me"));
        made->setUsername(QStringLiteral("u"));
        made->setRealname(QStringLiteral("r"));
        connection = made;
        return made;
    }

    // The lines that register `nick` and the welcome.
    void scriptRegistration(const QString &nick = QStringLiteral("me"))
    {
        // The user name and real name are those set by `makeConnection`. MODE lines are ignored
        // because the connection sends its user modes after the welcome, and they would otherwise
        // get in the way of the expected order. Each call appends one more registration to the
        // script, so a test that reconnects calls it once per connection.
        server.ignore(QStringLiteral("^MODE "))
            .expect(QStringLiteral("NICK %1").arg(nick))
            .expect(QStringLiteral("USER u 0 0 :r"))
            .send(QStringLiteral(":srv 001 %1 :Welcome").arg(nick));
    }

    // Lets the socket threads' hand-overs run on this thread.
    static void settle(int ms = 50) { QTest::qWait(ms); }
    // Calls that have come due may post further work to this thread, hence the pass of the event
    // loop afterwards. `advance(0)` moves no time but runs what is due now, such as a reconnect
    // with no delay.
    static void advance(double seconds)
    {
        ZVDelayedCalls::advanceManualClock(seconds);
        QCoreApplication::processEvents();
    }
    // The timeout is in real time. The manual clock stands still during the wait, so connecting
    // costs no manual time and the tests can compare delays exactly.
    bool waitForStatus(qint16 status, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return connection->status() == status; }, timeoutMs);
    }
    // Counts echoes that equal the text as a whole; a notice that merely contains it does not
    // count.
    int echoCount(const QString &text) const { return int(console->echoes.count(text)); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. Manual time comes before anything that may schedule a call, and `scope` takes the
    // address of `agent`, so it has to follow it.
    AgentRole role;
    ManualTime manualTime;
    TimedAgent agent;
    FakeAgentScope scope{&agent};
    FakeReachability reachability;
    ScriptedIrcServer server;
    // Guarded pointers, since these objects can be deleted from elsewhere; they then read as null
    // instead of dangling. `connection` below is a plain pointer and must be cleared or replaced
    // by whoever deletes it.
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    QPointer<EchoChannel> console = new EchoChannel();
    TQConnection *connection = nullptr;
};

TEST_F(ConnectionLifecycle, RequestedUserModesFollowTheWelcome)
{
    struct Case
    {
        bool i, w, s;
        QString line; // empty: no MODE line
    };
    const Case cases[] = {
        {true, false, false, QStringLiteral("MODE me +i")}, // the defaults
        {true, true, true, QStringLiteral("MODE me +iws")},
        {false, true, false, QStringLiteral("MODE me +w")},
        {false, false, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Each case has its own server, so its received lines start empty and cannot contain the
        // MODE line of the case before.
        ScriptedIrcServer modes;
        ASSERT_TRUE(modes.listen());
        modes.expect(QStringLiteral("NICK me"))
            .expect(QStringLiteral("USER u 0 0 :r"))
            .send(QStringLiteral(":srv 001 me :Welcome"));
        ircServer->setPort(modes.port());
        TQConnection *made = makeConnection();
        // Set before `connect()`, because the modes are read when the welcome comes. The letters
        // are joined behind one plus sign: all three flags give `+iws`, and no flag means no line
        // at all, not an empty mode change.
        made->setShouldHaveIMode(c.i);
        made->setShouldHaveWMode(c.w);
        made->setShouldHaveSMode(c.s);
        made->connect();
        ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << modes.report().toStdString();
        // A PING from us marks the end of what registration sent.
        made->writeString(QStringLiteral("PING :end"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return modes.receivedLines().contains(QStringLiteral("PING :end")); }));
        QStringList modeLines = modes.receivedLines().filter(QRegularExpression(QStringLiteral("^MODE ")));
        EXPECT_EQ(modeLines, c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // The pointer is cleared so that TearDown does not delete the connection twice, and the
        // next case gets a console that has no tie to the deleted connection.
        delete made;
        connection = nullptr;
        console = new EchoChannel();
    }
}

// The self identity picks the nicknames (the next candidate after a 433)
// and logs in to services once the welcome came.
TEST_F(ConnectionLifecycle, SelfIdentityChoosesNicknamesAndLogsIn)
{
    auto *network = new ZVAbstractNetwork();
    network->setAuthService(1);
    ircServer->setNetwork(network);
    // The script traces the change of nickname: "taken" is refused with 433, the connection
    // answers with the next candidate without a new USER line, and the welcome then names
    // "second". The IDENTIFY must carry that candidate's password, which shows that the login
    // follows the nickname in use and not the first in the list.
    server.ignore(QStringLiteral("^(MODE|PING) "))
        .expect(QStringLiteral("NICK taken"))
        .expectMatch(QStringLiteral("^USER "))
        .send(QStringLiteral(":srv 433 * taken :Nickname is already in use"))
        .expect(QStringLiteral("NICK second"))
        .send(QStringLiteral(":srv 001 second :Welcome"))
        .expect(QStringLiteral("PRIVMSG NickServ :IDENTIFY pw"));
    TQConnection *made = makeConnection();
    auto *identity = new ZVSelfIdentity();
    // A new identity may bring candidates of its own; they are removed so that the list is exactly
    // "taken", then "second".
    identity->removeCandidates(identity->candidates());
    for (const auto &[nick, password] : {std::pair{QStringLiteral("taken"), QString()},
                                         std::pair{QStringLiteral("second"), QStringLiteral("pw")}}) {
        auto *candidate = new ZVNickCandidate();
        candidate->setNickname(nick);
        candidate->setNickserv(password);
        identity->addCandidate(candidate);
    }
    made->setCurrentIdentity(identity);
    made->setNextIdentity(identity);
    made->connect();
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    EXPECT_TRUE(server.waitForFinished()) << server.report().toStdString();
    EXPECT_EQ(made->nickname(), QStringLiteral("second"));
    // The link is taken down before the network is detached and deleted, so that nothing still
    // running reaches it through `ircServer`.
    made->disconnectWithReason(6);
    ircServer->setNetwork(nullptr);
    delete network;
}

TEST_F(ConnectionLifecycle, AutoexecPingAndSilence)
{
    scriptRegistration();
    // Ignored lines are left out of the script's order but are still listed in `receivedLines()`,
    // which is how the pings are counted further down.
    server.ignore(QStringLiteral("^(PING|MODE) "));
    TQConnection *made = makeConnection();
    made->setJoinDelay(2.0);
    // The schedule adds 0.1 s after each command. The MODE goes out at 0, the next slot is 0.1,
    // the "3" moves it to 3.1 for the JOIN, and the list ends at 3.2. The empty row adds no time.
    // The join delay of 2 s counts from that end, so the auto-join comes at 5.2.
    made->setAutoexec({entry(QStringLiteral("mode #c +n")), entry(QStringLiteral("3")),
                       entry(QStringLiteral("/join #x")), entry(QString())});
    // The two chats differ only in auto-join, so the difference in their status and joins can come
    // from nothing else.
    auto *autoJoined = new EchoChannel();
    autoJoined->setName(QStringLiteral("#auto"));
    autoJoined->setAdvancedSettings(settingsWith(true, true));
    auto *manual = new EchoChannel();
    manual->setName(QStringLiteral("#manual"));
    manual->setAdvancedSettings(settingsWith(false, true));
    made->addChannel(autoJoined);
    made->addChannel(manual);

    const double start = ZVDelayedCalls::now();
    made->connect();
    // Connecting marks the auto-join chat busy.
    EXPECT_EQ(autoJoined->status(), ZVStatusJoining);
    EXPECT_EQ(manual->status(), ZVStatusParted);
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    EXPECT_EQ(agent.spawnedConnections, QList<ZVAbstractConnection *>{made});

    // Ten seconds reach past the last scheduled step at 5.2 and stay well short of the first ping
    // at 120.
    advance(10);
    ASSERT_EQ(agent.timedLines.size(), 2);
    EXPECT_EQ(agent.timedLines[0].second, QStringLiteral("RAW MODE #c +n"));
    EXPECT_DOUBLE_EQ(agent.timedLines[0].first - start, 0.0);
    EXPECT_EQ(agent.timedLines[1].second, QStringLiteral("JOIN #x"));
    EXPECT_NEAR(agent.timedLines[1].first - start, 3.1, 1e-6);
    EXPECT_EQ(agent.outgoingLines[0], made->description() + QStringLiteral("|RAW MODE #c +n"));
    ASSERT_EQ(autoJoined->joins.size(), 1);
    EXPECT_NEAR(autoJoined->joins[0] - start, 3.2 + 2.0, 1e-6);
    EXPECT_TRUE(manual->joins.isEmpty());

    // The ping every 120 s (counted from the connection's creation, here
    // the start), whole seconds; the server answers in between.
    const QRegularExpression ping(QStringLiteral("^PING \\d+$"));
    for (int round = 1; round <= 2; ++round) {
        // Ten seconds have already passed, so 110 more reach the first tick at 120; the second
        // round ends at 240.
        advance(round == 1 ? 110 : 120);
        // The reply is sent by hand because the script ignores the PING. `settle()` lets the bytes
        // arrive while the clock still stands at the tick, so the silence is counted from 120 and
        // then from 240.
        server.sendNow(QStringLiteral(":srv PONG srv :alive"));
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.receivedLines().filter(ping).size() == round; }))
            << server.report().toStdString();
    }
    EXPECT_EQ(made->status(), ZVStatusConnected);

    // Silence: the tick 120 s after the last bytes still pings, the one 240 s
    // after drops the link with reason 1, and the reconnect starts.
    server.expect(QStringLiteral("NICK me")); // the reconnect
    // The last bytes came at 240. This tick at 360 finds 120 s of silence and pings; the next one,
    // at 480, finds 240 s and drops the link.
    advance(120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.receivedLines().filter(ping).size() == 3; }));
    EXPECT_EQ(echoCount(QStringLiteral("Timeout reached")), 0);
    advance(120);
    EXPECT_EQ(echoCount(QStringLiteral("Timeout reached")), 1);
    EXPECT_EQ(made->disconnectReason(), ZVDisconnectTimeout);
    // The close is reported through the socket's thread, so this waits in real time. The first
    // retry has no delay but is still a delayed call, which the `advance(0)` below sets off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoCount(QStringLiteral("Reconnecting...")) == 1; }));
    advance(0);
    EXPECT_EQ(made->disconnectReason(), 0); // cleared by the new attempt
    EXPECT_TRUE(server.waitForFinished()) << server.report().toStdString();
}

TEST_F(ConnectionLifecycle, DropCancelsPendingWorkAndClearsTheChats)
{
    // The link goes down while an autoexec entry and a chat's own delayed
    // call wait, and lines wait in the flood queue.
    scriptRegistration();
    TQConnection *made = makeConnection();
    made->setAdvancedSettings(settingsWith(true, false)); // no reconnect
    // The pause keeps the JOIN waiting at about 5 s, so it is still pending when the link goes
    // down.
    made->setAutoexec({entry(QStringLiteral("5")), entry(QStringLiteral("/join #late"))});
    auto *chat = new EchoChannel();
    chat->setName(QStringLiteral("#room"));
    chat->setAdvancedSettings(settingsWith(true, true));
    made->addChannel(chat);
    agent.setFloodSettings(ZVFloodSettings{true, 128, 10});
    made->connect();
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    // The script never confirms a join, so the status is set by hand to have something for the
    // disconnect to reset.
    chat->setStatus(ZVStatusJoined);
    bool chatCallRan = false;
    // The call belongs to the chat, not to the connection. It shows that a disconnect also cancels
    // what the connection's chats have scheduled for themselves.
    ZVDelayedCalls::perform(chat, 3000, QStringLiteral("later"), [&] { chatCallRan = true; });
    // Enough padded lines to make the flood control hold some back. The wait below makes sure that
    // the buffer really has something in it; otherwise finding it empty after the disconnect would
    // prove nothing.
    for (int i = 0; i < 6; ++i)
        made->writeString(QStringLiteral("PRIVMSG #room :line %1 with some padding text").arg(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !made->outBuffer().isEmpty(); }));

    made->disconnectWithReason(ZVDisconnectByUser);
    // These checks run before the event loop turns: the buffer, the chat's status and the delayed
    // calls have to be cleared within `disconnectWithReason` itself.
    EXPECT_TRUE(made->outBuffer().isEmpty());
    EXPECT_EQ(chat->status(), ZVStatusParted);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(made->callTarget()), 0);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(chat), 0);
    settle();
    // Well past the autoexec pause, so a JOIN that had survived would show up now. Lines given to
    // `writeString` do not pass through the agent, so the list is expected to be quite empty.
    advance(30);
    EXPECT_FALSE(chatCallRan);
    EXPECT_TRUE(agent.outgoingLines.isEmpty()) << agent.outgoingLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(made->status(), ZVStatusDisconnected);
    EXPECT_EQ(echoCount(QStringLiteral("Reconnecting...")), 0);
    agent.setFloodSettings(ZVFloodSettings());
}

TEST_F(ConnectionLifecycle, QuitIsNotRetriedButALaterDropIs)
{
    // The script covers three connections in order: one ended by our QUIT, one closed by the
    // server right after its welcome, and the retry that follows.
    scriptRegistration();
    server.expect(QStringLiteral("QUIT :bye")).closeConnection();
    scriptRegistration();
    server.closeConnection();
    scriptRegistration(); // the reconnect after the server's close
    int cleanDisconnects = 0;
    auto token = RBNotificationCenter::defaultCenter().addObserver(
        TQConnection::DidDisconnectCleanlyNotification, [&](const RBNotification &) { ++cleanDisconnects; });
    LogCapture log;

    TQConnection *made = makeConnection();
    made->connect();
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    // Quitting sends the line and waits for the server to close. Until then the connection is
    // busy, with the quit already recorded as the reason, and that reason is what holds back the
    // retry.
    made->quitWithMessage(QStringLiteral("bye"));
    EXPECT_EQ(made->status(), ZVStatusBusy);
    EXPECT_EQ(made->disconnectReason(), ZVDisconnectQuit);
    ASSERT_TRUE(waitForStatus(ZVStatusDisconnected)) << server.report().toStdString();
    settle();
    // A first retry would have no delay, so ten seconds are ample to show that none was scheduled.
    advance(10);
    EXPECT_EQ(echoCount(QStringLiteral("Reconnecting...")), 0);
    EXPECT_EQ(cleanDisconnects, 1);

    // Connect again: the quit's reason no longer holds, so the server's
    // close is retried.
    made->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoCount(QStringLiteral("Reconnecting...")) == 1; }))
        << server.report().toStdString();
    advance(0);
    // Two connections were started by hand and the third is the retry.
    ASSERT_TRUE(server.waitForConnections(3)) << server.report().toStdString();
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    EXPECT_TRUE(server.waitForFinished()) << server.report().toStdString();

    // The server's closes were clean: the log says so without an empty error.
    const QString closed = QStringLiteral("Disconnected (Server is %1)").arg(ScriptedIrcServer::host());
    EXPECT_TRUE(log.contains(closed)) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Disconnected with error"))) << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConnectionLifecycle, RetriesBackOffAndGiveUpAfterFiveAttempts)
{
    struct Case
    {
        bool failAtOnce;
        // With a time-out, each wait starts when the attempt before it expires: 0, then 15+0,
        // 30+2=32, 47+4=51 and 66+8=74. The last attempt expires at 89. A refusal costs no time,
        // so only the waits add up: 0, 0, 2, 6, 14.
        QList<double> starts; // manual-clock times of the five attempts
        int timeouts;
    };
    // A time-out takes 15 s; retries wait 0, 2, 4 and 8 s.
    const Case cases[] = {
        {false, {0, 15, 32, 51, 74}, 5},
        {true, {0, 0, 2, 6, 14}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failAtOnce ? "fails at once" : "never connects");
        auto *made = makeConnection<NeverConnecting>();
        made->failAtOnce = c.failAtOnce;
        const double start = ZVDelayedCalls::now();
        made->connect();
        // 200 half-second steps make 100 s, enough for the 89 s of the slower case. Queued
        // disconnects are delivered before the clock moves, so they do not slip into a later step.
        // The loop relies on the status not being Disconnected between two attempts; otherwise it
        // would end early.
        for (int step = 0; step < 200 && made->status() != ZVStatusDisconnected; ++step) {
            QCoreApplication::processEvents();
            advance(0.5);
        }
        ASSERT_EQ(made->starts.size(), c.starts.size());
        // The clock moves in steps of 0.5 s, so an attempt can be seen up to one step late; the
        // tolerance is just above that.
        for (qsizetype i = 0; i < c.starts.size(); ++i)
            EXPECT_NEAR(made->starts[i] - start, c.starts[i], 0.51) << "attempt " << i;
        EXPECT_EQ(echoCount(QStringLiteral("Timeout reached")), c.timeouts);
        // Five attempts have four waits between them; the fifth failure gives the closing notice
        // instead of another retry.
        EXPECT_EQ(echoCount(QStringLiteral("Reconnecting...")), 4);
        EXPECT_EQ(echoCount(QStringLiteral("Connection failed after 5 consecutive attempts")), 1);
        if (!c.failAtOnce) {
            EXPECT_EQ(made->disconnectReason(), ZVDisconnectTimeout);
        }
        EXPECT_EQ(made->status(), ZVStatusDisconnected);
        EXPECT_EQ(made->cycle(), 0u);
        // Longer than the largest wait of 8 s, so a retry left over after giving up would be
        // noticed.
        advance(60);
        EXPECT_EQ(made->starts.size(), c.starts.size()); // nothing more
        delete made;
        connection = nullptr;
        console = new EchoChannel();
    }
}

TEST_F(ConnectionLifecycle, WaitsForANetworkThenGivesUp)
{
    LogCapture log;
    reachability.usable = false;
    // A loopback address would skip the network check, so a remote name is needed here. The
    // `.invalid` ending is reserved and does not resolve.
    ircServer->setAddress(QStringLiteral("irc.example.invalid"));
    auto *made = makeConnection<NeverConnecting>();
    made->connect();
    // One-second steps let the check repeat itself. It reports waiting 21 times and then gives up,
    // so 25 steps leave a few in which a further check would be caught.
    for (int i = 0; i < 25; ++i)
        advance(1.0);
    EXPECT_EQ(log.count(QStringLiteral("> Waiting...")), 21);
    EXPECT_EQ(log.count(QStringLiteral("Giving up! No network is available.")), 1);
    EXPECT_EQ(agent.disconnectAllRemoteCalls, 1);
    // The counter and the timer are both back at rest, so a later `connect()` starts a full new
    // wait. No socket was started in the meantime.
    EXPECT_EQ(made->checkTimes(), 0u);
    EXPECT_FALSE(made->hasCheckTimer());
    EXPECT_EQ(made->status(), ZVStatusDisconnected);
    EXPECT_TRUE(made->starts.isEmpty());

    // A local server is reached without the network.
    scriptRegistration();
    ircServer->setAddress(ScriptedIrcServer::host());
    // Deleted before `makeConnection` overwrites the pointer TearDown relies on. The network is
    // still reported as unusable, so the connection below can only succeed by skipping the check.
    delete made;
    console = new EchoChannel();
    TQConnection *local = makeConnection();
    local->connect();
    EXPECT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
}

TEST_F(ConnectionLifecycle, RefusedCertificateAsksAndReconnectsOnYes)
{
    scriptRegistration();
    agent.frontEndAttached = true;
    TQConnection *made = makeConnection();
    // No socket is started here. The status is set by hand, and the test calls the two reports
    // itself in a socket's order: first the error, then the close.
    made->setStatus(ZVStatusBusy);
    // 32 bytes, the length of a SHA-256 digest. The summary shows them as pairs separated by
    // colons, while the pinned value is plain hex.
    const QByteArray leaf = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ZVTlsFailure failure;
    failure.serverAddress = ScriptedIrcServer::host();
    failure.sha256 = leaf;
    failure.errors = QStringList{QStringLiteral("The host name did not match")};
    made->postProcessDisconnectWithError(
        RBSocketError{RBSocketErrorCode::TLSFailed, QStringLiteral("The host name did not match")}, failure);
    EXPECT_EQ(echoCount(QStringLiteral("The SSL certificate used by this server is not trusted.")), 1);
    EXPECT_EQ(echoCount(failure.summary()), 1);
    EXPECT_TRUE(failure.summary().contains(QStringLiteral("00:11:22:33"), Qt::CaseInsensitive));
    EXPECT_EQ(made->status(), ZVStatusDisconnected);
    EXPECT_EQ(made->disconnectReason(), ZVDisconnectUntrustedOrOffline);
    // The socket's close follows; a certificate refusal is not retried.
    made->postProcessDisconnected();
    EXPECT_EQ(echoCount(QStringLiteral("Reconnecting...")), 0);
    // The prompt is delayed: at 0.1 s it is not there yet, at 0.2 s it is.
    advance(0.1);
    EXPECT_TRUE(agent.sslPrompts.isEmpty());
    advance(0.1);
    ASSERT_EQ(agent.sslPrompts.size(), 1);
    EXPECT_EQ(agent.sslPrompts[0].address, ScriptedIrcServer::host());
    EXPECT_EQ(agent.sslPrompts[0].sha256, leaf);

    // The same prompt is answered twice, first no and then yes. The second in between gives a
    // wrongly scheduled reconnect time to show up as a connection on the server.
    agent.sslPrompts[0].answer(QVariant(0)); // no: stays down
    advance(1);
    EXPECT_FALSE(ircServer->trust());
    EXPECT_EQ(server.connectionCount(), 0);
    agent.sslPrompts[0].answer(QVariant(1)); // yes: this certificate is pinned, connects again
    EXPECT_TRUE(ircServer->trust());
    EXPECT_EQ(ircServer->trustedCertificateSha256(), QString::fromLatin1(leaf.toHex()));
    // The new attempt is a delayed call without a delay. It uses the registration scripted at the
    // start of the test, which nothing has consumed so far.
    advance(0);
    EXPECT_TRUE(waitForStatus(ZVStatusConnected))
        << server.report().toStdString() << console->echoes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConnectionLifecycle, ChatOperationsAndRawWriter)
{
    scriptRegistration();
    // These three lines are all that the joins and parts below may send. The chat is stored as
    // "#Joined" but addressed as "#joined": the lookup ignores case, and the PART carries the name
    // as the caller wrote it.
    server.expect(QStringLiteral("JOIN #known"))
        .expect(QStringLiteral("PART #joined :later"))
        .expect(QStringLiteral("JOIN #new key"));
    TQConnection *made = makeConnection();
    auto *known = new EchoChannel();
    known->setName(QStringLiteral("#known"));
    auto *joined = new EchoChannel();
    joined->setName(QStringLiteral("#Joined"));
    made->addChannel(known);
    made->addChannel(joined, true);
    EXPECT_FALSE(known->focusAfterAdd());
    EXPECT_TRUE(joined->focusAfterAdd());
    auto *secondConsole = new EchoChannel();
    secondConsole->setIsConsole(true);
    made->addChannel(secondConsole); // a console is never a member; one is set already
    EXPECT_EQ(made->channels().size(), 2);
    EXPECT_EQ(made->console(), console.data());
    // The connection did not take this console, so it still belongs to the test.
    delete secondConsole;
    {
        TQConnection plain; // makes its own console
        ASSERT_NE(plain.console(), nullptr);
        EXPECT_TRUE(plain.console()->isConsole());
        EXPECT_EQ(plain.console()->connection(), &plain);
    }

    made->connect();
    ASSERT_TRUE(waitForStatus(ZVStatusConnected)) << server.report().toStdString();
    joined->setStatus(ZVStatusJoined);
    // A chat that is already joined is brought to the front through the agent instead of being
    // joined again.
    made->joinChannel(QStringLiteral("#joined")); // shown, nothing sent
    EXPECT_EQ(agent.visibleViews, QStringList{joined->description()});
    made->joinChannel(QStringLiteral("#known"));
    made->partChannel(QStringLiteral("#known")); // not joined: nothing
    made->partChannel(QStringLiteral("#joined"), QStringLiteral("later"));
    EXPECT_EQ(joined->status(), ZVStatusJoining);
    made->joinChannel(QStringLiteral("#new"), QStringLiteral("key"));
    ASSERT_TRUE(server.waitForFinished()) << server.report().toStdString();
    // The connection had no chat of this name, so `joinChannel` made one, with the focus requested
    // because the user asked for it.
    ZVAbstractChannel *added = made->channelWithName(QStringLiteral("#new"));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->focusAfterAdd());
    EXPECT_EQ(added->connection(), made);

    // Bytes go out unchanged, strings in the connection's encoding.
    const QByteArray raw("PRIVMSG peer :\x01PING \xff\xfe\x01");
    // The bytes 0xff 0xfe are not valid UTF-8, so a detour through a string would change them. The
    // closing line break ends the line on the wire and is not part of `raw`.
    made->sendRawMessageWithComponents({QStringLiteral("PRIVMSG peer :"), QByteArray("\x01PING \xff\xfe\x01"),
                                        QStringLiteral("\r\n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received().isEmpty() && server.received().last().raw == raw; }))
        << server.report().toStdString();

    // The user's mode letters, sorted ignoring case, each once.
    made->setValue(true, QStringLiteral("w"));
    made->setValue(true, QStringLiteral("i"));
    made->setValue(true, QStringLiteral("i"));
    made->setValue(true, QStringLiteral("O"));
    EXPECT_EQ(made->attributes().value(QStringLiteral("TQConnectionModes")).toStringList(),
              (QStringList{QStringLiteral("i"), QStringLiteral("O"), QStringLiteral("w")}));
    made->setValue(false, QStringLiteral("O"));
    EXPECT_EQ(made->attributes().value(QStringLiteral("TQConnectionModes")).toStringList(),
              (QStringList{QStringLiteral("i"), QStringLiteral("w")}));

    // Removing a chat takes it off the presence-poll queue.
    made->setQueue({known, joined});
    made->removeChannel(known);
    EXPECT_EQ(made->queue(), QList<QObject *>{joined});
}

TEST_F(ConnectionLifecycle, QueriesAreFoundOrMadeUnselected)
{
    // The query class is set for the whole process, not for this connection, so it is cleared
    // again at the end to keep it out of other tests.
    ZVChannelMaker::setQueryClass(
        [](const QString &nickname, ZVAbstractConnection *on) { return TQQuery::queryWithName(nickname, on); });
    TQConnection *made = makeConnection();
    ZVAbstractChannel *query = made->addQueryWithName(QStringLiteral("Peer"));
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->isQuery());
    EXPECT_FALSE(query->focusAfterAdd());
    EXPECT_EQ(made->channels(), QList<ZVAbstractChannel *>{query});

    // The same query (any letter case); a key switches FiSH on for it.
    EXPECT_EQ(made->addQueryWithName(QStringLiteral("peer"), QStringLiteral("sekrit")), query);
    ASSERT_NE(query->advancedSettings(), nullptr);
    EXPECT_EQ(query->advancedSettings()->blowfishKey(), QStringLiteral("sekrit"));
    EXPECT_TRUE(query->advancedSettings()->blowfishEnabled());
    EXPECT_EQ(made->channels().size(), 1);
    EXPECT_EQ(made->channelsForPersonForName(QStringLiteral("PEER")), QList<ZVAbstractChannel *>{query});
    ZVChannelMaker::setQueryClass({});
}

} // namespace

} // namespace connection_lifecycle_test
