// Delayed calls per target and the localized string tables.
#include "agent/engine/ZVDelayedCalls.h"
#include "agent/engine/ZVStringTables.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ZVDelayedCalls, CallsAreKeptPerTargetAndCancellable)
{
    QObject target, other;
    QStringList ran;
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("resetCycle"), [&] { ran << "reset"; });
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("other"), [&] { ran << "other"; });
    // Same name on another target: the cancel below must leave this one alone, as calls are
    // matched by target and name together.
    ZVDelayedCalls::perform(&other, 0, QStringLiteral("resetCycle"), [&] { ran << "elsewhere"; });
    // Even with a delay of 0 nothing has run yet; the calls wait for the event loop.
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target), 2);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target, QStringLiteral("resetCycle")), 1);

    ZVDelayedCalls::cancel(&target, QStringLiteral("resetCycle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }));
    // Gives the cancelled call time to show up if it were still alive, since the wait above ends
    // as soon as two have run.
    QTest::qWait(10);
    // Sorted so that the check doesn't depend on the order in which the two targets' calls ran.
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
    // The 30 ms delay outlasts the 10 ms and 0 ms ones above, so once the marker is set, a
    // cancelled call or one of the deleted object would already have added to ran.
    ZVDelayedCalls::perform(&other, 30, QString(), [&] { marker = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker; }));
    EXPECT_TRUE(ran.isEmpty());
}

TEST(ZVDelayedCalls, ACallMayScheduleAndCancelCallsOfItsTarget)
{
    QObject target;
    int runs = 0;
    // Held in a named std::function so the body can schedule itself again. Runs 1 and 2 cancel
    // everything on the target and then reschedule; run 3 only cancels, which leaves nothing
    // pending.
    std::function<void()> again = [&] {
        ++runs;
        ZVDelayedCalls::cancelAll(&target);
        if (runs < 3)
            ZVDelayedCalls::perform(&target, 0, QStringLiteral("again"), again);
    };
    ZVDelayedCalls::perform(&target, 0, QStringLiteral("again"), again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }));
    EXPECT_EQ(ZVDelayedCalls::pendingCount(&target), 0);
}

TEST(ZVStringTables, LookUpWithTheEmptyStringAsFallback)
{
    for (const char *key : {"FLOOD_PROTECTION_ON", "FLOOD_PROTECTION_OFF", "MSG_TOO_LARGE", "NO_COMMENT",
                            "CONNECTING", "COULD_NOT_CONNECT", "ERROR", "INVITE_MESSAGE", "KILLED_OFF"})
        EXPECT_FALSE(ZVStringTables::components(QString::fromUtf8(key)).isEmpty()) << key;
    for (int i = 1; i <= 28; ++i)
        EXPECT_FALSE(ZVStringTables::alerts(QStringLiteral("ALERT%1").arg(i)).isEmpty()) << i;

    const QString missing = ZVStringTables::components(QStringLiteral("NO_SUCH_KEY"));
    EXPECT_TRUE(missing.isEmpty());
    // isEmpty is true for a null QString too, so this second check pins down that a missing key
    // gives an empty string that isn't null.
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(
        ZVStringTables::localizedString(QStringLiteral("NoSuchTable"), QStringLiteral("X")).isEmpty());
}

TEST(ZVStringTables, FormatsFillTheirArgumentsInOnePass)
{
    // The first argument itself contains "%2". Chained arg() calls would put 6667 into it, giving
    // "6667.example"; filling both in one pass keeps it whole.
    const QString text =
        ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("CONNECTING"),
                                        {QStringLiteral("%2.example"), QStringLiteral("6667")});
    EXPECT_TRUE(text.contains(QStringLiteral("%2.example"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("6667")));
    EXPECT_FALSE(text.contains(QStringLiteral("%1")));
}

} // namespace
