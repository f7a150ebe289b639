// ctest-labels: threads
// The channel request smoother on a manual clock: one channel's WHO per
// 10 s tick, only while connected, in queue order, skipping channels
// that are gone, and nothing after invalidate.
#include "FakeAgent.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/chats/ZVRequestSmoother.h"
#include "agent/engine/people/ZVNickservController.h"
#include "agent/engine/protocol/IRCObject.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace request_smoother_test {

namespace {

// Runs a ZVRequestSmoother against a recording connection and a manual clock, so time moves only
// in clock->advance() and each line sent lands in written. The fixture tests queue names with
// addChannel, change the connection's status, advance the clock and compare the recorded lines
// with the remaining queue. The last test swaps the recorder for an IRCObject on a real socket to
// a scripted server, with a ZVNickservController on the same clock. There the ticks are still
// manual, but delivery takes real time and has to be waited for.
class RecordingConnection : public ZVAbstractConnection
{
public:
    void writeString(const QString &line) override { written.append(line); }
    QStringList written;
};

class RequestSmoother : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role is process-wide, so TearDown sets it back to FrontEnd for the tests that
        // follow.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        clock = std::make_shared<ZVManualEngineClock>();
        connection = std::make_unique<RecordingConnection>();
        connection->setStatus(ZVStatusBusy); // registering
        // The smoother gets a plain pointer; the fixture stays the owner of the connection.
        smoother = std::make_unique<ZVRequestSmoother>(connection.get(), clock);
    }
    void TearDown() override
    {
        // The smoother goes before the connection it points to. A test may already have reset the
        // connection, and a second reset does nothing.
        smoother.reset();
        connection.reset();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    // Makes the channel known to the connection but queues no request; a test calls addChannel on
    // the smoother for that.
    ZVAbstractChannel *join(const QString &name)
    {
        auto *channel = new ZVAbstractChannel();
        channel->setName(name);
        channel->setIsChannel(true);
        channel->setConnection(connection.get());
        connection->addChannel(channel);
        return channel;
    }
    // Refers to the live list, so each call shows what the last advance added. It goes through
    // connection, so it must not be called once a test has reset that.
    QStringList &written() { return connection->written; }

    std::shared_ptr<ZVManualEngineClock> clock;
    std::unique_ptr<RecordingConnection> connection;
    std::unique_ptr<ZVRequestSmoother> smoother;
};

TEST_F(RequestSmoother, QueuedWhileRegisteringThenOneChannelPerTick)
{
    join("#Alpha");
    ZVAbstractChannel *beta = join("#beta");
    join("#gamma");
    smoother->addChannel("#Alpha");
    smoother->addChannel("#ALPHA"); // same channel in other letters
    smoother->addChannel("#beta");
    smoother->addChannel("#Gamma");
    // Four calls leave three entries: names are held in lower case, a repeat adds nothing, and the
    // order is that of the first calls.
    EXPECT_EQ(smoother->channelNames(), QStringList({"#alpha", "#beta", "#gamma"}));

    clock->advance(30); // still registering: the queue waits
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(smoother->channelNames().size(), 3);

    connection->setStatus(ZVStatusConnected); // 001 arrived
    clock->advance(10);
    // The queue holds "#alpha", yet the line carries "#Alpha", the spelling the channel was joined
    // with.
    EXPECT_EQ(written(), QStringList({"WHO #Alpha"}));

    connection->removeChannel(beta); // parted before its turn
    clock->advance(10);
    // The vanished channel uses up its tick: #beta leaves the queue, nothing is written, and
    // #gamma waits for the next tick.
    EXPECT_EQ(written().size(), 1);
    EXPECT_EQ(smoother->channelNames(), QStringList{"#gamma"});

    clock->advance(10);
    EXPECT_EQ(written().mid(1), QStringList({"WHO #gamma"}));
    // Three more ticks on an empty queue write nothing.
    clock->advance(30);
    EXPECT_EQ(written().size(), 2);
}

TEST_F(RequestSmoother, NothingAfterInvalidate)
{
    join("#one");
    join("#two");
    connection->setStatus(ZVStatusConnected);
    smoother->addChannel("#one");
    smoother->addChannel("#two");
    clock->advance(10);
    // One WHO is out and #two is still queued, so invalidate has pending work to drop.
    ASSERT_EQ(written().size(), 1);
    smoother->invalidate();
    EXPECT_TRUE(smoother->channelNames().isEmpty());
    EXPECT_EQ(clock->activeTimers(), 0);
    // Neither a new name, a direct fire() nor six more ticks may write a line now.
    smoother->addChannel("#one");
    smoother->fire();
    clock->advance(60);
    EXPECT_EQ(written().size(), 1);
}

TEST_F(RequestSmoother, AGoneConnectionStopsNothingElse)
{
    join("#one");
    smoother->addChannel("#one");
    connection.reset();
    clock->advance(20); // the connection is not held: nothing to ask, no crash
    // Two ticks without a connection leave the name queued.
    EXPECT_EQ(smoother->channelNames(), QStringList{"#one"});
}

// A live connection: registered (status 5) when the server's 001 arrives, as
// the agent's connection does.
class LiveConnection : public IRCObject
{
public:
    void registeredWithServer() override
    {
        // The base class handles the 001 first; only then does the status let the smoother send.
        IRCObject::registeredWithServer();
        setStatus(ZVStatusConnected);
    }
};

TEST(RequestSmootherLive, RequestsQueuedWhileRegisteringReachTheServerAfter001)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    FakeAgent agent;
    FakeAgentScope scope(&agent);
    ZVThreadPoolServer::sharedInstance()->start();
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());

    auto clock = std::make_shared<ZVManualEngineClock>();
    auto *connection = new LiveConnection();
    // A QPointer turns null when its object is destroyed, so the cleanup can test server, and
    // deleting a null identity does nothing.
    QPointer<ZVAbstractServer> server = new ZVAbstractServer();
    QPointer<ZVAbstractSelfIdentity> identity = new ZVAbstractSelfIdentity();
    identity->setUsername("u");
    identity->setRealname("r");
    connection->setServer(server);
    connection->setNickname("me");
    connection->setNextIdentity(identity);
    connection->setStatus(ZVStatusBusy);
    ZVRequestSmoother smoother(connection, clock);
    ZVNickservController nickserv(connection, clock);
    QPointer<ZVAbstractChannel> parted;
    for (const char *name : {"#Alpha", "#beta", "#gamma"}) {
        auto *channel = new ZVAbstractChannel();
        channel->setName(name);
        channel->setConnection(connection);
        connection->addChannel(channel);
        smoother.addChannel(name);
        if (QString(name) == "#beta")
            parted = channel;
    }

    QString error;
    ASSERT_TRUE(connection->openSocket(ScriptedIrcServer::host(), irc.port(), 5000, &error)) << error.toStdString();
    // The two lines are the client's registration. The script answers only at sendNow, so the
    // connection stays busy until then.
    ASSERT_TRUE(irc.waitForReceivedCount(2)) << irc.report().toStdString();
    clock->advance(30); // registering: nothing goes out
    // The socket needs real time, which the manual clock does not give. A WHO sent too early would
    // be counted in registration, and the check for "WHO #Alpha" would then fail.
    QTest::qWait(50);
    auto texts = [&] {
        QStringList out;
        for (const auto &line : irc.received())
            out.append(line.text);
        return out;
    };
    const qsizetype registration = texts().size();

    irc.sendNow(":srv 001 me :Welcome");
    // The status changes only once the 001 has crossed the socket; a tick before that would still
    // find the connection busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 5000));
    clock->advance(10);
    ASSERT_TRUE(irc.waitForReceivedCount(int(registration) + 1)) << irc.report().toStdString();
    EXPECT_EQ(texts().mid(registration), QStringList({"WHO #Alpha"}));

    connection->removeChannel(parted); // parted before its turn
    nickserv.addHighPriorityRequestForNickname("alice");
    nickserv.addLowPriorityRequestForNickname("bob");
    clock->advance(10); // #beta is skipped; the 5 s tick asks NickServ
    clock->advance(10); // #gamma
    // Three lines after registration: WHO #Alpha, one STATUS request naming both nicknames with
    // the high-priority one first, and WHO #gamma.
    ASSERT_TRUE(irc.waitForReceivedCount(int(registration) + 3)) << irc.report().toStdString();
    EXPECT_EQ(texts().mid(registration + 1), QStringList({"PRIVMSG NickServ :STATUS alice bob", "WHO #gamma"}));

    // The smoother is a local that outlives the connection deleted next, so it is stopped first.
    smoother.invalidate();
    delete connection;
    if (server)
        server->invalidate();
    delete identity.data();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
}

} // namespace

} // namespace request_smoother_test
