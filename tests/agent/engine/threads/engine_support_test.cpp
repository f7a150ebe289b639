// Delayed calls per target; the gate that holds server reads back.
#include "FakeAgent.h"

#include "agent/engine/threads/ZVDelayedCalls.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include "support/TestPaths.h"

namespace engine_support_test {

namespace {

// Checks delayed calls on real event loop timers: calls are counted or dropped by target alone or
// by target and name. The callbacks record their runs in locals captured by reference, and the
// cases let the event loop run until those change before comparing.
TEST(ZVDelayedCalls, CallsAreKeptPerTargetAndCancellable)
{
    QObject target, other;
    QStringList ran;
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("resetCycle"), [&] { ran << "reset"; });
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("other"), [&] { ran << "other"; });
    ZVDelayedCalls::perform(&other, 0, QStringLiteral("resetCycle"), [&] { ran << "elsewhere"; });
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target), 2);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target, QStringLiteral("resetCycle")), 1);

    ZVDelayedCalls::cancel(&target, QStringLiteral("resetCycle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }));
    // Gives a cancelled call that was wrongly kept 10 ms more to show itself.
    QTest::qWait(10);
    ran.sort();
    EXPECT_EQ(ran, QStringList({"elsewhere", "other"}));
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target), 0);

    ran.clear();
    ZVDelayedCalls::perform(&target, 10, QStringLiteral("a"), [&] { ran << "a"; });
    ZVDelayedCalls::perform(&target, 10, QStringLiteral("b"), [&] { ran << "b"; });
    ZVDelayedCalls::cancelAll(&target);
    auto *dying = new QObject;
    ZVDelayedCalls::perform(dying, 0, QStringLiteral("c"), [&] { ran << "c"; });
    delete dying;
    bool marker = false;
    // At 30 ms this falls due after the 10 ms and 0 ms calls above, so once it has run, a
    // surviving one would have left its letter in the list.
    ZVDelayedCalls::perform(&other, 30, QString(), [&] { marker = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker; }));
    EXPECT_TRUE(ran.isEmpty());
}

TEST(ZVDelayedCalls, ACallMayScheduleAndCancelCallsOfItsTarget)
{
    QObject target;
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        // Cancels from inside the running callback, which still reads its captures afterwards.
        // Runs 1 and 2 schedule again and run 3 does not, leaving nothing pending.
        ZVDelayedCalls::cancelAll(&target);
        if (runs < 3)
            ZVDelayedCalls::perform(&target, 0, QStringLiteral("again"), again);
    };
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("again"), again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }));
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target), 0);
}

} // namespace

} // namespace engine_support_test
