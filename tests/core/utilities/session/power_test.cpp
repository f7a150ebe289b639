// Sleep and wake through a stand-in logind on a private bus that
// DBUS_SYSTEM_BUS_ADDRESS names.
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/PDPowerManagement.h"
#include "core/utilities/session/RBDayWatcher.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include "tests/core/utilities/private_bus.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <gtest/gtest.h>

#include <algorithm>

namespace power_test {

namespace {

// Runs PDPowerManagement against a helper process that plays logind on a private bus, and checks
// the inhibitor locks and the notices that follow. Tests drive the helper through control calls:
// emitPrepareForSleep has it signal a sleep or a wake, and inhibitors() reads back the locks it
// holds, while PowerNotices records what the shared manager posts in this process. The signals are
// handled in the event loop, so tests wait with QTest::qWaitFor before they compare. Bus, helper
// and manager outlive a single test, so one that signals a sleep also signals the wake, and
// TearDown resets the delegate and the sleep permit.
PrivateBus *s_bus = nullptr;
QProcess *s_logind = nullptr;

// QtDBus hands back the open connection when the name is already in use, so each control call can
// go through here without a new connection. The bus must be running first.
QDBusConnection control()
{
    return QDBusConnection::connectToBus(s_bus->address(), QStringLiteral("test-control"));
}

QDBusMessage controlCall(const char *method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.zerovan.test.FakeDesktop"), QStringLiteral("/control"),
                                          QStringLiteral("org.zerovan.test.Control"), QString::fromLatin1(method));
}

// The locks the stand-in holds, as "mode|who|why".
QStringList inhibitors()
{
    // Blocks until the helper answers. An error reply yields an empty list, so a count of 0 that
    // stems from a failed call comes with a recorded failure.
    QDBusReply<QStringList> reply = control().call(controlCall("Inhibitors"));
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    return reply.value();
}

// The bar is part of the prefix, so "delay|Zerovan|..." counts for "delay" and not for "block".
// Every call asks the helper afresh, which lets a wait poll it.
int heldLocks(const QString &mode)
{
    const QStringList held = inhibitors();
    return int(std::count_if(held.begin(), held.end(),
                             [&](const QString &line) { return line.startsWith(mode + QLatin1Char('|')); }));
}

void emitPrepareForSleep(bool start)
{
    QDBusMessage call = controlCall("EmitPrepareForSleep");
    call << start;
    // The reply shows only that the helper took the call, not that the manager has handled the
    // signal. A failed ASSERT leaves this function, and the calling test runs on.
    QDBusReply<void> reply = control().call(call);
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
}

bool startLogind()
{
    // The helper is started once and then shared by later tests. While the pointer is null, each
    // call tries again.
    if (!s_logind)
        s_logind = s_bus->startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), {QStringLiteral("--logind")});
    return s_logind != nullptr;
}

// Power notices as they arrive: the message numbers in order.
struct PowerNotices
{
    QList<int> messages;
    // Runs inside the observer, after the message is stored, so a test can count locks or postpone
    // the sleep while the notice is still being delivered. It may be swapped between sleeps.
    std::function<void(int)> during;
    // The lambda keeps this, so the struct must stay where it was built. The token is declared
    // last and so destroyed first, while the list and the callback still exist.
    std::unique_ptr<RBNotificationCenter::Token> token = RBNotificationCenter::defaultCenter().addObserver(
        PDPowerManagementNotification, [this](const RBNotification &note) {
            EXPECT_EQ(note.object.value<QObject *>(), PDPowerManagement::sharedPowerManagement());
            EXPECT_EQ(note.userInfo.size(), 1);
            const int message = note.userInfo.value(PDPowerManagementMessageKey).toInt();
            messages << message;
            if (during)
                during(message);
        });
};

// Gives a fixed answer and counts the questions, so a test can tell "asked once" from "asked
// again" or "not asked".
struct CountingDelegate : PDPowerManagementDelegate
{
    bool answer = true;
    int asked = 0;
    bool shouldAllowIdleSleep(PDPowerManagement *) override
    {
        ++asked;
        return answer;
    }
};

class Power : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bus = new PrivateBus;
        // The variable must be set before a test first asks for the manager, since it decides
        // which system bus is reached. A failed start is reported by SetUp, test by test.
        if (s_bus->start())
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", s_bus->address().toUtf8());
    }

    static void TearDownTestSuite()
    {
        delete s_bus; // stops the stand-in and the daemon
        s_bus = nullptr;
        // The helper went with the bus object, so the pointer is only cleared; left set, it would
        // make startLogind() skip the start.
        s_logind = nullptr;
    }

    void SetUp() override { ASSERT_FALSE(s_bus->address().isEmpty()) << s_bus->error().toStdString(); }

    // The helper has to run first, because sharedPowerManagement() gives null without logind. A
    // function that returns a value can't use ASSERT, so callers check for null themselves.
    PDPowerManagement *manager()
    {
        EXPECT_TRUE(startLogind()) << s_bus->error().toStdString();
        PDPowerManagement *manager = PDPowerManagement::sharedPowerManagement();
        EXPECT_NE(manager, nullptr);
        return manager;
    }

    void TearDown() override
    {
        if (PDPowerManagement *shared = PDPowerManagement::sharedPowerManagement()) {
            // Delegates are locals of the tests, so the shared manager must not keep a pointer to
            // one into the next test.
            shared->setDelegate(nullptr);
            shared->setPermitSleep(true);
        }
    }
};

TEST_F(Power, NoLogindGivesNullAndTheNextCallTriesAgain)
{
    // In a shuffled run another test may have started the helper already, and then the null result
    // can't be reached.
    if (s_logind)
        GTEST_SKIP() << "logind already started in this process";
    EXPECT_EQ(PDPowerManagement::sharedPowerManagement(), nullptr);
    EXPECT_EQ(PDPowerManagement::sharedPowerManagement(), nullptr);

    ASSERT_TRUE(startLogind()) << s_bus->error().toStdString();
    // A pointer after two nulls shows that the failed attempts were not remembered.
    PDPowerManagement *shared = PDPowerManagement::sharedPowerManagement();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(PDPowerManagement::sharedPowerManagement(), shared);
    EXPECT_TRUE(shared->holdsDelayInhibitor());
    EXPECT_EQ(inhibitors(), QStringList{QStringLiteral("delay|Zerovan|Finishing work before the system sleeps")});
}

TEST_F(Power, SleepPostsOnceAndReleasesTheLockOnlyAfterTheObserversReturned)
{
    PDPowerManagement *shared = manager();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(heldLocks(QStringLiteral("delay")), 1);
    CountingDelegate delegate;
    shared->setDelegate(&delegate);

    PowerNotices notices;
    // -1 marks a callback that never ran, which a count of 0 would not reveal.
    int locksDuringObserver = -1;
    notices.during = [&](int message) {
        if (message == PDPowerManagementWillSleep)
            locksDuringObserver = heldLocks(QStringLiteral("delay"));
    };

    emitPrepareForSleep(true);
    emitPrepareForSleep(true); // a repeated notice of the same sleep
    // Both conditions are needed: the notice comes while the lock is still held, so the notice
    // alone would end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.messages.isEmpty() && heldLocks(QStringLiteral("delay")) == 0; },
                                10000));
    EXPECT_EQ(locksDuringObserver, 1);
    EXPECT_FALSE(shared->holdsDelayInhibitor());

    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.messages.size() >= 2; }, 10000));
    EXPECT_EQ(notices.messages, (QList<int>{PDPowerManagementWillSleep, PDPowerManagementPoweredOn}));
    // Two sleep signals led to one question, so the repeat was dropped before the delegate as well
    // as before the observers.
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1); // a fresh lock for the next sleep
    EXPECT_TRUE(shared->holdsDelayInhibitor());
}

TEST_F(Power, AnObserverMayHoldTheSleepBrieflyAndAWakeKeepsTheOneLock)
{
    PDPowerManagement *shared = manager();
    ASSERT_NE(shared, nullptr);
    PowerNotices notices;
    // Outside a will-sleep notice the request means nothing.
    shared->postponeSleep(60000);
    notices.during = [&](int message) {
        if (message == PDPowerManagementWillSleep)
            shared->postponeSleep(2000);
    };

    // Held past the notice, released by the timer.
    emitPrepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.messages.isEmpty(); }, 10000));
    // The notice has only just arrived and the postponement of 2000 is still running. It ends well
    // within the 10000 ms of the next wait.
    EXPECT_TRUE(shared->holdsDelayInhibitor());
    EXPECT_TRUE(QTest::qWaitFor([&] { return heldLocks(QStringLiteral("delay")) == 0; }, 10000));
    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.messages.size() >= 2; }, 10000));
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1);

    // A wake before the release: the lock stays, and stays the only one.
    notices.during = [&](int message) {
        if (message == PDPowerManagementWillSleep)
            shared->postponeSleep(60000);
    };
    emitPrepareForSleep(true);
    // The list keeps growing over the test: two notices from the first sleep and wake, so the
    // second pair brings it to 3 and 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.messages.size() >= 3; }, 10000));
    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.messages.size() >= 4; }, 10000));
    EXPECT_TRUE(shared->holdsDelayInhibitor());
    // Taking a new lock on wake without regard to the one still held would show 2 here.
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1);
}

TEST_F(Power, ARefusingDelegateGetsNoPostAndTheLockStays)
{
    PDPowerManagement *shared = manager();
    ASSERT_NE(shared, nullptr);
    CountingDelegate delegate;
    delegate.answer = false;
    shared->setDelegate(&delegate);
    PowerNotices notices;

    emitPrepareForSleep(true);
    // The absence of a notice can't be waited for, so the wait is for the question that would come
    // before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.asked == 1; }, 10000));
    EXPECT_TRUE(notices.messages.isEmpty());
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1);

    // The machine slept at logind's limit all the same; waking is told, and
    // the lock still held serves the next sleep.
    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.messages.isEmpty(); }, 10000));
    EXPECT_EQ(notices.messages, QList<int>{PDPowerManagementPoweredOn});
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1);
}

TEST_F(Power, WithSleepNotPermittedABlockIsHeldAndTheDelegateIsNotAsked)
{
    PDPowerManagement *shared = manager();
    ASSERT_NE(shared, nullptr);
    CountingDelegate delegate;
    shared->setDelegate(&delegate);
    PowerNotices notices;

    shared->setPermitSleep(false);
    // The repeated call must not add a second block lock; the count below stays 1.
    shared->setPermitSleep(false);
    EXPECT_EQ(heldLocks(QStringLiteral("block")), 1);
    EXPECT_TRUE(shared->holdsBlockInhibitor());

    emitPrepareForSleep(true); // a forced sleep
    emitPrepareForSleep(false);
    // Signals from one sender arrive in order, so the wake notice proves that the sleep signal was
    // handled too. Only then does a count of 0 questions mean something.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.messages.isEmpty(); }, 10000));
    EXPECT_EQ(notices.messages, QList<int>{PDPowerManagementPoweredOn});
    EXPECT_EQ(delegate.asked, 0);

    shared->setPermitSleep(true);
    EXPECT_EQ(heldLocks(QStringLiteral("block")), 0);
    EXPECT_EQ(heldLocks(QStringLiteral("delay")), 1);
}

// Is the current application delegate for as long as it lives. The list belongs to the test and
// must outlive it.
struct RecordingAppDelegate : RBApplicationDelegate
{
    QStringList *events;
    explicit RecordingAppDelegate(QStringList *events) : events(events) { setCurrent(this); }
    ~RecordingAppDelegate() override { setCurrent(nullptr); }
    void willSleep() override { *events << QStringLiteral("willSleep"); }
    void didWakeUp() override { *events << QStringLiteral("didWakeUp"); }
};

TEST_F(Power, TheDayWatcherForwardsSleepOncePerSleepAndPostsTheDayOnWake)
{
    PDPowerManagement *shared = manager();
    ASSERT_NE(shared, nullptr);
    QStringList events;
    RecordingAppDelegate appDelegate(&events);
    auto dayToken = RBNotificationCenter::defaultCenter().addObserver(
        RBDayDidChangeNotification, [&](const RBNotification &) { events << QStringLiteral("day"); });

    RBDayWatcher::Options options;
    // With the clock, zone link and timedate sources off, a "day" entry can be put down to the
    // wake alone.
    options.watchClock = false;
    options.zoneLinkPath.clear();
    options.watchTimedate = false;
    {
        RBDayWatcher watcher(options);
        ASSERT_EQ(watcher.manager(), shared);
        // The watcher takes the manager's delegate slot; the inner scope ends its life early so
        // that the release can be checked after it.
        EXPECT_EQ(shared->delegate(), &watcher);

        emitPrepareForSleep(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
        // The agent observes the notice too and posts nothing itself, but a
        // second notice of the same sleep must not reach the delegate again.
        RBNotificationCenter::defaultCenter().post(PDPowerManagementNotification, QVariant::fromValue<QObject *>(shared),
                                                   {{PDPowerManagementMessageKey, 1}});
        // Notices from anything but the power watcher are not ours.
        QObject stranger;
        RBNotificationCenter::defaultCenter().post(PDPowerManagementNotification,
                                                   QVariant::fromValue<QObject *>(&stranger),
                                                   {{PDPowerManagementMessageKey, 3}});
        EXPECT_EQ(events, QStringList{QStringLiteral("willSleep")});

        emitPrepareForSleep(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 10000));
        // The order counts as well: the day change is posted before the application hears of the
        // wake.
        EXPECT_EQ(events, (QStringList{QStringLiteral("willSleep"), QStringLiteral("day"), QStringLiteral("didWakeUp")}));
    }
    EXPECT_EQ(shared->delegate(), nullptr); // the watcher let go when it went
}

} // namespace

} // namespace power_test
