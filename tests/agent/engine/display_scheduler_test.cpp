// Display scheduler: one batch per chat per tick, in first-scheduled order.
#include "agent/engine/ZSDisplayScheduler.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Shared by the TestChats so a test can see the order between chats, which each chat's own batches
// can't show. It points at a test's local, so it must be null again before that local goes away.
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
        // Comes last, so the batch is already recorded when the callback schedules lines or
        // deletes another chat.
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

TEST(ZSDisplayScheduler, ChatsGetOneBatchEachInTheOrderTheyFirstWaited)
{
    QStringList log;
    g_log = &log;
    ZSDisplayScheduler scheduler;
    TestChat a(QStringLiteral("A")), b(QStringLiteral("B"));
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.scheduleLineDisplay({&b}, line("L2"));
    scheduler.scheduleLineDisplay({&a}, line("L3"));
    scheduler.scheduleLineDisplay({&a, &b}, line("L4")); // a line shown in two chats
    scheduler.fire();
    // A first waited with L1, before B with L2, so A goes first; L3 and L4 join the batch A
    // already has waiting.
    EXPECT_EQ(log, QStringList({"A:L1,L3,L4", "B:L2,L4"}));
    EXPECT_TRUE(a.scheduledDisplay().isEmpty());

    log.clear();
    scheduler.fire(); // nothing waiting
    // Even an empty batch would log "A:", so an empty log shows addLines wasn't called.
    EXPECT_TRUE(log.isEmpty());
    g_log = nullptr;
}

TEST(ZSDisplayScheduler, LinesScheduledDuringABatchWaitForTheNextFlush)
{
    ZSDisplayScheduler scheduler;
    TestChat a(QStringLiteral("A"));
    a.onAdd = [&] {
        a.onAdd = nullptr;
        scheduler.scheduleLineDisplay({&a}, line("L2"));
    };
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.fire();
    // L2 was scheduled from inside addLines, yet this fire delivers L1 alone; L2 needs a second
    // fire and gets its own batch.
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}}));
    scheduler.fire();
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1"}, {"L2"}}));
}

TEST(ZSDisplayScheduler, AChatThatGoesAwayIsForgotten)
{
    ZSDisplayScheduler scheduler;
    auto *gone = new TestChat(QStringLiteral("gone"));
    TestChat a(QStringLiteral("A"));
    a.onAdd = [&] { delete gone; }; // during the flush, before its turn
    // A must wait first: its batch then deletes the other chat while L2 is still pending for it.
    scheduler.scheduleLineDisplay({&a}, line("L1"));
    scheduler.scheduleLineDisplay({gone}, line("L2"));
    scheduler.fire();
    EXPECT_EQ(a.batches.size(), 1);
    EXPECT_TRUE(scheduler.scheduledChannels().isEmpty());
}

TEST(ZSDisplayScheduler, TheTimerFlushesTenTimesASecond)
{
    ZSDisplayScheduler *scheduler = ZSDisplayScheduler::sharedScheduler();
    EXPECT_EQ(scheduler, ZSDisplayScheduler::sharedScheduler());
    TestChat a(QStringLiteral("A"));
    scheduler->scheduleLineDisplay({&a}, line("L1"));
    scheduler->scheduleLineDisplay({&a}, line("L2"));
    scheduler->scheduleLineDisplay({&a}, line("L3"));
    // Nothing calls fire here: the wait runs the event loop. It didn't run between the three calls
    // above, so no tick could split them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.batches.isEmpty(); }, 2000));
    EXPECT_EQ(a.batches, QList<QStringList>({{"L1", "L2", "L3"}}));
}

} // namespace
