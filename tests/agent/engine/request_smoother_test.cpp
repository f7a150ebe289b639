// The channel request smoother on a manual clock: one channel's MODE and WHO
// per 10 s tick, only while connected, in queue order, skipping channels
// that are gone, and nothing after invalidate.
#include "agent/engine/ZVEngineClock.h"
#include "agent/engine/ZVRequestSmoother.h"
#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the request smoother without a socket or real waiting: the connection here appends each
// line written to it to a list, and the cases advance the clock by hand, then compare that list
// and the names still queued. A channel must be joined to the connection as well as queued, since
// a queued name that the connection no longer has yields no lines. The cases also set the
// connection's status themselves, which decides whether a tick may write.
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
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        clock = std::make_shared<ZVManualEngineClock>();
        connection = std::make_unique<RecordingConnection>();
        connection->setStatus(ZVStatusBusy); // registering
        smoother = std::make_unique<ZVRequestSmoother>(connection.get(), clock);
    }
    void TearDown() override
    {
        // The smoother was built on the raw connection pointer, so it goes first, and both are
        // gone before the role changes back.
        smoother.reset();
        connection.reset();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    ZVAbstractChannel *join(const QString &name)
    {
        auto *channel = new ZVAbstractChannel();
        channel->setName(name);
        channel->setIsChannel(true);
        channel->setConnection(connection.get());
        connection->addChannel(channel);
        return channel;
    }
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
    // The queue keeps lower-cased names, so #Alpha and #ALPHA share one entry, yet the lines sent
    // below use the channel's own spelling.
    EXPECT_EQ(smoother->channelNames(), QStringList({"#alpha", "#beta", "#gamma"}));

    // Three tick periods, enough to empty the three-name queue if ticks ignored the status.
    clock->advance(30); // still registering: the queue waits
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(smoother->channelNames().size(), 3);

    connection->setStatus(ZVStatusConnected); // 001 arrived
    clock->advance(10);
    EXPECT_EQ(written(), QStringList({"MODE #Alpha", "WHO #Alpha"}));

    connection->removeChannel(beta); // parted before its turn
    clock->advance(10);
    // A gone channel uses up its tick: #beta leaves the queue unasked, and #gamma waits for the
    // next one.
    EXPECT_EQ(written().size(), 2);
    EXPECT_EQ(smoother->channelNames(), QStringList{"#gamma"});

    clock->advance(10);
    EXPECT_EQ(written().mid(2), QStringList({"MODE #gamma", "WHO #gamma"}));
    clock->advance(30);
    EXPECT_EQ(written().size(), 4);
}

TEST_F(RequestSmoother, NothingAfterInvalidate)
{
    join("#one");
    join("#two");
    connection->setStatus(ZVStatusConnected);
    smoother->addChannel("#one");
    smoother->addChannel("#two");
    clock->advance(10);
    // #one has been asked and #two still waits, so invalidate has a queued name to drop.
    ASSERT_EQ(written().size(), 2);
    smoother->invalidate();
    EXPECT_TRUE(smoother->channelNames().isEmpty());
    EXPECT_EQ(clock->activeTimers(), 0);
    // Neither a new name nor a direct fire may revive it, even over six further periods.
    smoother->addChannel("#one");
    smoother->fire();
    clock->advance(60);
    EXPECT_EQ(written().size(), 2);
}

TEST_F(RequestSmoother, AGoneConnectionStopsNothingElse)
{
    join("#one");
    smoother->addChannel("#one");
    connection.reset();
    clock->advance(20); // the connection is not held: nothing to ask, no crash
    EXPECT_EQ(smoother->channelNames(), QStringList{"#one"});
}

} // namespace
