// Display scheduler: one batch per chat per tick, in first-scheduled order.
#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/threads/ZVEngineClock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace display_scheduler_test {

namespace {

QStringList *g_log = nullptr;

class TestChat : public ZSDisplayTarget
{
public:
    explicit TestChat(QString name) : m_name(std::move(name)) {}
    void addLines(const QVariantList &lines) override
    {
        QStringList texts;
        for (const QVariant &line : lines)
            texts << line.toMap().value(QStringLiteral("msgID")).toString();
        batches << texts;
        if (g_log)
            g_log->append(m_name + QLatin1Char(':') + texts.join(QLatin1Char(',')));
        if (onAdd)
            onAdd();
    }
    QList<QStringList> batches;
    std::function<void()> onAdd;

private:
    QString m_name;
};

QVariantMap line(const char *id)
{
    return {{QStringLiteral("msgID"), QString::fromUtf8(id)}};
}

// A clock whose timers never fire, as under a flood that never lets the
// main loop idle; time moves only when a test sets it.
class StarvedClock : public ZVEngineClock
{
public:
    double now() const override { return time; }
    std::unique_ptr<ZVRepeatingTimer> repeat(double, std::function<void()>) override
    {
        ++timersStarted;
        return std::make_unique<ZVRepeatingTimer>();
    }
    double time = 0;
    int timersStarted = 0;
};

TEST(ZSDisplayScheduler, ChatsGetOneBatchEachInTheOrderTheyFirstWaited)
{
    QStringList log;
    g_log = &log;
    ZSDisplayScheduler scheduler(std::make_shared<StarvedClock>());
    TestChat a(QStringLiteral("A")), b(QStringLiteral("B"));
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.scheduleLineDisplay({&b}, line("L2"));
    scheduler.scheduleLineDisplay({&a}, line("L3"));
    scheduler.fire();
    EXPECT_EQ(log, QStringList({"A:L1,L3", "B:L2"}));
    EXPECT_TRUE(a.scheduledDisplay().isEmpty());

    log.clear();
    scheduler.fire(); // nothing waiting
    EXPECT_TRUE(log.isEmpty());

    scheduler.scheduleLineDisplay({&b, &a}, line("L4")); // one line shown in two chats
    scheduler.scheduleLineDisplay({&a}, line("L5"));
    scheduler.fire();
    EXPECT_EQ(log, QStringList({"B:L4", "A:L4,L5"}));
    g_log = nullptr;
}

TEST(ZSDisplayScheduler, LinesScheduledDuringABatchWaitForTheNextFlush)
{
    ZSDisplayScheduler scheduler(std::make_shared<StarvedClock>());
    TestChat a(QStringLiteral("A"));
    bool first = true;
    a.onAdd = [&] {
        if (std::exchange(first, false))
            scheduler.scheduleLineDisplay({&a}, line("L2"));
    };
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.fire();
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}}));
    scheduler.fire();
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}, {"L2"}}));
}

TEST(ZSDisplayScheduler, AChatThatGoesAwayIsForgotten)
{
    ZSDisplayScheduler scheduler(std::make_shared<StarvedClock>());
    auto *gone = new TestChat(QStringLiteral("gone"));
    TestChat a(QStringLiteral("A"));
    a.onAdd = [&] { delete gone; }; // during the flush, before its turn
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.scheduleLineDisplay({gone}, line("L2"));
    scheduler.fire();
    EXPECT_EQ(a.batches.size(), 1);
    EXPECT_TRUE(scheduler.scheduledChannels().isEmpty());
}

TEST(ZSDisplayScheduler, AFloodThatStarvesTheTimerFlushesOnceAnIntervalHasPassed)
{
    auto clock = std::make_shared<StarvedClock>();
    ZSDisplayScheduler scheduler(clock);
    TestChat a(QStringLiteral("A"));
    // One line every 30 ms: a batch closes with the first line at or past
    // 100 ms after the previous flush, and holds every line before it.
    const char *ids[] = {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"};
    for (int i = 0; i < 9; ++i) {
        clock->time = 0.03 * i;
        scheduler.scheduleLineDisplay({&a}, line(ids[i]));
    }
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1", "L2", "L3", "L4", "L5"}, {"L6", "L7", "L8", "L9"}}));
    EXPECT_EQ(clock->timersStarted, 3); // the interval starts anew at each such flush
    EXPECT_TRUE(scheduler.scheduledChannels().isEmpty());
}

TEST(ZSDisplayScheduler, ABurstIsFlushedEachTimeAChatHasAFullBatch)
{
    auto clock = std::make_shared<StarvedClock>(); // time stands still: only a full batch flushes
    ZSDisplayScheduler scheduler(clock);
    TestChat a(QStringLiteral("A")), b(QStringLiteral("B"));
    const qsizetype cap = ZSDisplayScheduler::kBatchCap;
    QStringList ids;
    for (qsizetype i = 0; i < 2 * cap + cap / 2; ++i)
        ids << QStringLiteral("L%1").arg(i);
    scheduler.scheduleLineDisplay({&b}, line("B1"));
    bool first = true;
    a.onAdd = [&] {
        // Lines scheduled while a batch is taken never flush inside it.
        if (!std::exchange(first, false))
            return;
        for (qsizetype i = 0; i < cap; ++i)
            scheduler.scheduleLineDisplay({&b}, line("N"));
        EXPECT_EQ(b.batches, QList<QStringList>({{"B1"}}));
    };
    for (const QString &id : ids)
        scheduler.scheduleLineDisplay({&a}, {{QStringLiteral("msgID"), id}});

    // Whole batches, in order; every waiting chat goes with each flush.
    EXPECT_EQ(a.batches, QList<QStringList>({ids.mid(0, cap), ids.mid(cap, cap)}));
    EXPECT_EQ(b.batches, QList<QStringList>({{"B1"}, QStringList(cap, QStringLiteral("N"))}));
    EXPECT_EQ(a.scheduledDisplay().size(), cap / 2);
    EXPECT_EQ(clock->timersStarted, 3); // the interval starts anew at each such flush

    scheduler.fire();
    EXPECT_EQ(a.batches.last(), ids.mid(2 * cap));
    EXPECT_TRUE(scheduler.scheduledChannels().isEmpty());
}

TEST(ZSDisplayScheduler, AnIdleTickStopsTheTimerAndTheNextLineStartsIt)
{
    auto clock = std::make_shared<ZVManualEngineClock>();
    ZSDisplayScheduler scheduler(clock);
    TestChat a(QStringLiteral("A"));
    scheduler.scheduleLineDisplay({&a}, line("L1")); // within the first interval: waits for the tick
    EXPECT_TRUE(a.batches.isEmpty());
    clock->advance(0.11);
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}}));
    EXPECT_EQ(clock->activeTimers(), 1);
    clock->advance(0.11); // nothing waited
    EXPECT_EQ(clock->activeTimers(), 0);

    clock->advance(5);
    scheduler.scheduleLineDisplay({&a}, line("L2")); // long after the last flush: at once
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}, {"L2"}}));
    scheduler.scheduleLineDisplay({&a}, line("L3"));
    EXPECT_EQ(clock->activeTimers(), 1);
    clock->advance(0.11);
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}, {"L2"}, {"L3"}}));

    clock->advance(0.11);
    EXPECT_EQ(clock->activeTimers(), 0);
    scheduler.fire(); // asked with nothing waiting: nothing
    scheduler.scheduleLineDisplay({&a}, line("L4")); // within the interval of the last flush
    EXPECT_EQ(clock->activeTimers(), 1);
    clock->advance(0.11);
    EXPECT_EQ(a.batches.last(), QStringList({"L4"}));
}

TEST(ZSDisplayScheduler, TheTimerFlushesTenTimesASecond)
{
    ZSDisplayScheduler *scheduler = ZSDisplayScheduler::sharedScheduler();
    EXPECT_EQ(scheduler, ZSDisplayScheduler::sharedScheduler());
    TestChat a(QStringLiteral("A"));
    scheduler->scheduleLineDisplay({&a}, line("L1"));
    scheduler->scheduleLineDisplay({&a}, line("L2"));
    scheduler->scheduleLineDisplay({&a}, line("L3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.batches.isEmpty(); }, 2000));
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1", "L2", "L3"}}));
}

} // namespace

} // namespace display_scheduler_test
