// ctest-labels: threads
// The connection, identity and tool commands against a real ngircd (one
// server, plain and TLS, for the whole program) with a raw second client
// watching: the away toggle as the server sees it, a nickname change, a quit
// that is shown and not retried, a server command that opens a TLS
// connection checked against the test authority, and the raw-mode echo with
// a password masked.
#include "FakeAgent.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/TestCertificates.h"

#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/TQOutgoingToolLines.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace commands_tools_ngircd_test {

namespace {

// A chat that records what it is told to show and the lines it gets.
class WatchedChat : public ZVAbstractChannel, public ZSDisplayTarget
{
public:
    // Kept in arrival order and unfiltered, because tests search these lines, count repeats and
    // compare the size before and after an action. The raw-mode test clears the list to drop the
    // registration chatter first.
    QStringList echoes;
    // Batches are flattened: the elements of each list are appended one by one, so the size counts
    // lines and not calls to addLines.
    QVariantList shown;
    void echo(const QString &text) override { echoes.append(text); }
    void addLines(const QVariantList &lines) override { shown += lines; }
};

// The agent's connection, trusting the test authority beside the system's.
class TestCAConnection : public TQConnection
{
protected:
    // Starts from the base class's setup and replaces just the extra authorities, so every other
    // socket setting stays as the agent has it. Without the added certificate the server's test
    // certificate could not be verified, and the TLS test would not reach the connected state.
    ZVSocketSetup socketSetup() const override
    {
        ZVSocketSetup setup = TQConnection::socketSetup();
        setup.tls.extraCaCertificates = {TestCertificates::shared().caCertificate()};
        return setup;
    }
};

// The server lives as long as the suite, while the agent, the connection, both chats and the
// watcher are made anew for each test. Every test registers under the same nickname, so the
// connection of one test has to be gone before the next one connects.
class ToolsOnNgircd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TestCertificates::shared().isValid());
        NgircdOptions options;
        options.tls = true;
        // The raw-mode test logs in with this name and password, so a change here must be repeated
        // in its OPER line.
        options.operators = {{QStringLiteral("watcher"), QStringLiteral("opersecret"), QString()}};
        s_ngircd = new NgircdFixture(options);
        ASSERT_TRUE(s_ngircd->start()) << s_ngircd->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_ngircd;
        s_ngircd = nullptr;
    }

    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
        // With the manual clock a delayed call, such as a reconnect, waits until a test advances
        // the clock. That lets the quit and TLS port tests look for a retry without sitting
        // through the real delay.
        ZVDelayedCalls::setManualClock(true);
        // setShared hands back the store that was in place. It is kept so that TearDown can put it
        // back, and meanwhile the tests work on a store in memory.
        previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        server->setAddress(NgircdFixture::host());
        server->setPort(s_ngircd->port());
        connection->setServer(server);
        connection->setConsole(console);
        connection->setNickname(nickname());
        connection->setUsername(QStringLiteral("tools"));
        connection->setRealname(QStringLiteral("Tool Commands"));
        chat->setName(QStringLiteral("#tools"));
        chat->setIsChannel(true);
        chat->setConnection(connection);
        chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
        connection->addChannel(chat);
        // Commands that answer in the selected chat write to this one and not to the console. The
        // raw-mode test relies on that when it looks for "Raw mode disabled" here.
        agent.selected = chat;
        agent.connectionList = {connection};
        agent.awayMessage = QStringLiteral("out for lunch");
        agent.quitMessage = QStringLiteral("tools quit");
    }

    void TearDown() override
    {
        // Queued displays run while the connection and its chats still exist, so none is left over
        // to run against deleted objects or in the next test.
        TQAgentLine::runPendingDisplays();
        // The connection goes first, since it uses the server object. The server is invalidated by
        // hand afterwards, and the credential store is restored once nothing here needs it any
        // more.
        delete connection;
        server->invalidate();
        RBCredentialStore::setShared(std::move(previousStore));
        ZVDelayedCalls::setManualClock(false);
    }

    // Static, so that the capture-free lambdas given to the watcher can call it.
    static QString nickname() { return QStringLiteral("tooluser"); }

    // Registers the connection, joins #tools and brings the watcher in.
    void connectWithWatcher()
    {
        connection->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << console->echoes.join(QLatin1Char('\n')).toStdString();
        // The identity starts as available, which is the state the away toggle works from. It is
        // set after the registration has finished and before any command runs.
        auto *identity = new ZVSelfIdentity(connection);
        identity->setStatus(ZVStatusAvailable);
        connection->setCurrentIdentity(identity);
        ASSERT_TRUE(watcher.connectAndRegister(s_ngircd->port()));
        ASSERT_TRUE(watcher.join(QStringLiteral("#tools")));
        // The watcher is already in the channel, so the server sends it our JOIN. Waiting for that
        // line proves that we share a channel, which is what makes the server pass our later NICK
        // and QUIT on to the watcher.
        connection->writeString(QStringLiteral("JOIN #tools"));
        ASSERT_TRUE(watcher.waitForLine([](const RawIrcMessage &m) {
            return m.command == QLatin1String("JOIN") && m.nick() == nickname();
        }));
    }

    TQAgentLine *run(const QString &kind, const QVariantList &values)
    {
        // Calls the line class directly, without the matcher. The values are what a match would
        // give: the whole line first, then its captured part, as in "NICK toolnew" followed by
        // "toolnew".
        return TQAgentLine::processLineOfKind(kind, values, connection);
    }

    // The watcher's WHOIS of us: the away text (301), or "" when not away.
    QString awayTextSeenByWatcher()
    {
        // An away user's WHOIS has a 301 with the text before the closing 318. Reading on to the
        // 318 uses up the whole reply, so that no line of it is taken for the answer to the next
        // WHOIS. If the wait runs out first, the loop ends and a failure is recorded.
        watcher.sendLine(QStringLiteral("WHOIS ") + nickname());
        QString text;
        while (auto m = watcher.waitForLine([](const RawIrcMessage &m) {
            return m.command == QLatin1String("301") || m.command == QLatin1String("318");
        })) {
            if (m->command == QLatin1String("318"))
                return text;
            text = m->trailing();
        }
        ADD_FAILURE() << "no WHOIS end: " << watcher.recentLines().toStdString();
        return text;
    }
    // Our AWAY travels on our own link: ask until the server shows `expected`.
    bool watcherSeesAway(const QString &expected)
    {
        // The two clients have separate links, so the server may handle the WHOIS before our AWAY.
        // Up to 50 rounds with a 20 ms pause allow about one second, plus the time of the queries
        // themselves.
        for (int round = 0; round < 50; ++round) {
            if (awayTextSeenByWatcher() == expected)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Shared by all tests of the suite. It stays null when the certificate check fails before the
    // server is made, and deleting null in TearDownTestSuite does nothing.
    static inline NgircdFixture *s_ngircd = nullptr;
    AgentRole role;
    FakeAgent agent;
    // Takes the address of the agent, so it must be declared after it. Members are destroyed in
    // reverse order, which ends the scope while the agent still exists.
    FakeAgentScope scope{&agent};
    std::unique_ptr<RBCredentialStore> previousStore;
    // The QPointers do not own their objects; they turn null when the object is deleted elsewhere,
    // instead of dangling.
    QPointer<ZVAbstractServer> server = new ZVAbstractServer();
    QPointer<WatchedChat> console = new WatchedChat();
    QPointer<WatchedChat> chat = new WatchedChat();
    TQConnection *connection = new TestCAConnection();
    RawIrcClient watcher{QStringLiteral("watcher")};
};

// Goes through three states: available to away with the agent's default message, away to back, and
// away again with a typed reason. The status is set by hand in between, so the second command does
// not depend on when our own link delivers the server's reply.
TEST_F(ToolsOnNgircd, AwayTogglesAsTheServerSeesIt)
{
    connectWithWatcher();
    run("OutgoingAwayReasonless", {"AWAY"});
    EXPECT_TRUE(watcherSeesAway("out for lunch"));
    // The server's 306 sets the identity away; the toggle then comes back.
    connection->currentIdentity()->setStatus(ZVStatusAway);
    run("OutgoingAwayReasonless", {"AWAY"});
    EXPECT_TRUE(watcherSeesAway(""));
    // The reason holds spaces and a colon, so this also checks that the text reaches the server
    // whole and is not cut at "3:".
    run("OutgoingAwayReason", {"AWAY back at 3: really", "back at 3: really"});
    EXPECT_TRUE(watcherSeesAway("back at 3: really"));
}

TEST_F(ToolsOnNgircd, NickChangeReachesTheChannel)
{
    connectWithWatcher();
    run("OutgoingNick", {"NICK toolnew", "toolnew"});
    // A NICK message names the old nickname as its sender and carries the new one as its last
    // parameter. So the line is found by "tooluser" and then checked for "toolnew".
    const auto seen = watcher.waitForLine(
        [](const RawIrcMessage &m) { return m.command == QLatin1String("NICK") && m.nick() == nickname(); });
    ASSERT_TRUE(seen) << watcher.recentLines().toStdString();
    EXPECT_EQ(seen->trailing(), "toolnew");
}

TEST_F(ToolsOnNgircd, QuitIsShownAndNotRetried)
{
    connectWithWatcher();
    run("OutgoingQuitReason", {"QUIT done for today", "done for today"});
    const auto seen = watcher.waitForLine(
        [](const RawIrcMessage &m) { return m.command == QLatin1String("QUIT") && m.nick() == nickname(); });
    ASSERT_TRUE(seen) << watcher.recentLines().toStdString();
    // Compared with contains, because a server may put its own words or quotes around the quit
    // text.
    EXPECT_TRUE(seen->trailing().contains("done for today")) << seen->line.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusDisconnected; }, 5000));
    // The quit line is queued for display, so the queue is run by hand before the chat is checked.
    // Exactly one line must come out, of the kind for a quit with a reason.
    TQAgentLine::runPendingDisplays();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->shown.isEmpty(); }, 5000));
    ASSERT_EQ(chat->shown.size(), 1);
    EXPECT_EQ(chat->shown[0].toMap().value("msgType").toString(), "msgQuitReason");
    // A reconnect planned within this span falls due now, and the short wait lets the event loop
    // carry it out. If the status is still disconnected after both, no retry was pending.
    ZVDelayedCalls::advanceManualClock(10);
    QTest::qWait(50);
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);
    EXPECT_FALSE(console->echoes.contains("Reconnecting...")) << console->echoes.join('\n').toStdString();
}

TEST_F(ToolsOnNgircd, ServerCommandOpensATLSConnection)
{
    ZVNetwork::registerAgentClasses();
    // The server command makes its connection through the maker. Registering the test class here
    // gives that new connection the test authority too, not just the fixture's own connection.
    ZVConnectionMaker::registerConnectionClass<TestCAConnection>();
    auto directory = std::make_unique<ZVNetworkController>();
    auto list = std::make_unique<ZVAbstractConnectionController>();
    // The plus sign before the port asks for TLS. It is not part of the number: the server object
    // must end up secure and with the bare port.
    const QString address = QStringLiteral("%1:+%2").arg(NgircdFixture::host()).arg(s_ngircd->tlsPort());

    run("OutgoingServerArg", {"SERVER " + address, address});
    ASSERT_EQ(list->connections().size(), 1);
    auto *made = dynamic_cast<TQConnection *>(list->connections().first());
    ASSERT_NE(made, nullptr);
    // The command has already made the connection, so its names are filled in at once, before the
    // wait in which registration needs them.
    made->setNickname(QStringLiteral("tlsuser"));
    made->setUsername(QStringLiteral("tls"));
    made->setRealname(QStringLiteral("TLS User"));
    ASSERT_NE(made->server(), nullptr);
    EXPECT_TRUE(made->server()->secure());
    EXPECT_EQ(made->server()->port(), s_ngircd->tlsPort());
    EXPECT_TRUE(QTest::qWaitFor([&] { return made->status() == ZVStatusConnected; }, 10000))
        << "status " << made->status();
    EXPECT_TRUE(made->server()->trustedCertificateSha256().isEmpty()) << "verified, not pinned";

    // Quitting a TLS link closes it cleanly.
    made->quitWithMessage(QStringLiteral("tls bye"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return made->status() == ZVStatusDisconnected; }, 10000))
        << "status " << made->status();
    // Gives events left over from closing the link a chance to run before the list and the
    // directory are destroyed.
    QTest::qWait(100);

    // The registered class outlasts the test object, so it is cleared for the tests that follow.
    // The list is destroyed before the directory, the reverse of how they were made.
    ZVConnectionMaker::setConnectionClass(nullptr);
    list.reset();
    directory.reset();
}

// The port typed with the host is the port used, also when an earlier
// server command made a network of that name with another port: a refused
// port first, then the server's own.
TEST_F(ToolsOnNgircd, ServerCommandConnectsToTheTypedPort)
{
    ZVNetwork::registerAgentClasses();
    ZVConnectionMaker::registerConnectionClass<TestCAConnection>();
    auto directory = std::make_unique<ZVNetworkController>();
    auto list = std::make_unique<ZVAbstractConnectionController>();
    const quint16 refused = AgentProgram::freePort(); // nothing listens there
    ASSERT_NE(refused, 0);

    // The first round leaves a network for this host with the refused port. The second must still
    // use the server's own port, and the third repeats it to show that the server object is
    // reused.
    const quint16 ports[] = {refused, s_ngircd->port(), s_ngircd->port()};
    for (qsizetype i = 0; i < qsizetype(std::size(ports)); ++i) {
        SCOPED_TRACE(ports[i]);
        const QString address = QStringLiteral("%1:%2").arg(NgircdFixture::host()).arg(ports[i]);
        run("OutgoingServerArg", {"SERVER " + address, address});
        ASSERT_EQ(list->connections().size(), i + 1);
        auto *made = dynamic_cast<TQConnection *>(list->connections().last());
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->server(), nullptr);
        EXPECT_EQ(made->server()->port(), ports[i]);
        if (ports[i] == refused)
            continue;
        // The index keeps the nicknames apart: rounds 1 and 2 register as "port1" and "port2", and
        // both are online together. Round 0 has left the loop body by now, as nobody answers on
        // its port.
        made->setNickname(QStringLiteral("port%1").arg(i));
        made->setUsername(QStringLiteral("port"));
        made->setRealname(QStringLiteral("Port User"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return made->status() == ZVStatusConnected; }, 10000))
            << "status " << made->status();
    }
    // Once made, a server of that host and port is found again, not made anew.
    EXPECT_EQ(list->connections().at(1)->server(), list->connections().at(2)->server());

    // Typed with no connection selected (an empty window): the line comes to
    // the matcher without one and still makes and connects a connection.
    const QString address = QStringLiteral("%1:%2").arg(NgircdFixture::host()).arg(s_ngircd->port());
    // Unlike run(), this hands over the raw text, so the matcher itself has to recognise the
    // command. It adds the fourth connection after the three from the loop.
    TQMatcher::shared()->processOutgoingLine(QStringLiteral("SERVER ") + address, nullptr);
    ASSERT_EQ(list->connections().size(), 4);
    auto *typed = dynamic_cast<TQConnection *>(list->connections().last());
    ASSERT_NE(typed, nullptr);
    typed->setNickname(QStringLiteral("typed"));
    typed->setUsername(QStringLiteral("port"));
    typed->setRealname(QStringLiteral("Port User"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return typed->status() == ZVStatusConnected; }, 10000));

    // All four are told to disconnect, the refused one included, so that none is still active when
    // the list goes away.
    for (ZVAbstractConnection *c : list->connections())
        c->disconnectWithReason(ZVDisconnectByUser);
    QTest::qWait(100);
    ZVConnectionMaker::setConnectionClass(nullptr);
    list.reset();
    directory.reset();
}

// A plain connection to the TLS port: the server answers the registration
// with a TLS record and hangs up. The console says why, once, and the
// connection does not retry.
TEST_F(ToolsOnNgircd, APlainConnectionToTheTLSPortSaysWhyAndStops)
{
    server->setPort(s_ngircd->tlsPort());
    connection->connect();
    // This line shows that the TCP link came up, so what follows is a failure during registration
    // and not a refused connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->echoes.contains("Connected to host."); }, 10000))
        << console->echoes.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusDisconnected; }, 10000));
    const QString why = QStringLiteral("The server closed the connection during registration; is this a TLS port?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->echoes.contains(why); }, 5000))
        << console->echoes.join('\n').toStdString();
    // Moves well past the point where a retry could be due, then lets the event loop run. A second
    // attempt would show up as another "Connected to host.", which is why that line is counted
    // below.
    ZVDelayedCalls::advanceManualClock(60);
    QTest::qWait(200);
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);
    EXPECT_EQ(console->echoes.count(why), 1);
    EXPECT_EQ(console->echoes.count("Connected to host."), 1) << console->echoes.join('\n').toStdString();
    EXPECT_FALSE(console->echoes.contains("Reconnecting...")) << console->echoes.join('\n').toStdString();

    // The same connection on the plain port registers as usual.
    server->setPort(s_ngircd->port());
    connection->connect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
        << console->echoes.join('\n').toStdString();
}

TEST_F(ToolsOnNgircd, RawModeEchoesTheTrafficWithPasswordsMasked)
{
    connectWithWatcher();
    // The same command switches raw mode on and later off. The second time it is typed in lower
    // case, so the argument is matched without regard to case.
    run("OutgoingDebug", {"DEBUG RAW", "RAW"});
    ASSERT_TRUE(connection->debug());
    // Drops what was echoed so far, so that the checks below see just the traffic of the OPER
    // command.
    console->echoes.clear();
    run("OutgoingLine", {"OPER watcher opersecret"});
    // 381 is the server's reply to a successful OPER. It proves that the real password went out on
    // the wire while the echo showed "OPER *".
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->echoes.join('\n').contains("381"); }, 5000))
        << console->echoes.join('\n').toStdString();
    const QString echoed = console->echoes.join('\n');
    EXPECT_TRUE(echoed.contains("OPER *")) << echoed.toStdString();
    EXPECT_FALSE(echoed.contains("opersecret")) << echoed.toStdString();

    run("OutgoingDebug", {"DEBUG raw", "raw"});
    EXPECT_FALSE(connection->debug());
    const qsizetype before = console->echoes.size();
    connection->writeString(QStringLiteral("PRIVMSG #tools :quiet now"));
    // Once the watcher has the message, the line has surely been sent. An unchanged echo count
    // then means that it was not echoed, and not merely that it was still on its way.
    ASSERT_TRUE(watcher.waitForLine([](const RawIrcMessage &m) { return m.trailing() == QLatin1String("quiet now"); }));
    EXPECT_EQ(console->echoes.size(), before);
    EXPECT_EQ(chat->echoes.last(), "Raw mode disabled");
}

} // namespace

} // namespace commands_tools_ngircd_test
