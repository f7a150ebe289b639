/*
 * Tests a watcher that posts a notification when a new local day begins. The first part checks
 * nextDayStart() against a table of days, once with explicit time zones and once through the
 * process's local time. The second part drives whole watchers on an injected clock, so midnight
 * can be put a few milliseconds ahead and clock or zone changes can be played out at will. A
 * counter records posted notifications, while the timerReset signal shows rescheduling, which must
 * happen without a post unless a day has really begun.
 */
#include "core/utilities/session/RBDayWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>

namespace day_watcher_test {

namespace {

// The offset in the text fixes the instant; the conversion then changes only the wall time and
// zone it is shown in.
QDateTime at(const char *isoWithOffset, const char *zone)
{
    return QDateTime::fromString(QString::fromLatin1(isoWithOffset), Qt::ISODateWithMs)
        .toTimeZone(QTimeZone(QByteArray(zone)));
}

struct DayCase
{
    const char *zone;
    const char *now;      // an instant, with its offset
    const char *expected; // the next day's first moment, in the zone's wall time
};

// Adding 24 hours would fail on several rows. On the 25-hour Berlin day, 00:00:30+02:00 plus 24
// hours is 23:00:30+01:00, still the same date. Where midnight is skipped, the day's first moment
// is 01:00.
const DayCase kDayCases[] = {
    {"Europe/Berlin", "2023-06-14T15:30:00+02:00", "2023-06-15T00:00:00+02:00"},
    {"Europe/Berlin", "2023-06-15T00:00:00+02:00", "2023-06-16T00:00:00+02:00"},   // at midnight: the next one
    {"Europe/Berlin", "2023-06-14T23:59:59.999+02:00", "2023-06-15T00:00:00+02:00"},
    {"Europe/Berlin", "2023-10-29T00:00:30+02:00", "2023-10-30T00:00:00+01:00"},   // 25-hour day
    {"Europe/Berlin", "2023-03-26T00:00:00+01:00", "2023-03-27T00:00:00+02:00"},   // 23-hour day
    {"America/Santiago", "2022-09-10T12:00:00-04:00", "2022-09-11T01:00:00-03:00"}, // midnight skipped
    {"America/Santiago", "2022-04-02T12:00:00-03:00", "2022-04-03T00:00:00-04:00"}, // 24:00 set back to 23:00
    {"America/Havana", "2023-03-11T20:00:00-05:00", "2023-03-12T01:00:00-04:00"},   // midnight skipped
    {"America/Havana", "2022-11-05T12:00:00-04:00", "2022-11-06T00:00:00-04:00"},   // midnight twice: the first
    {"America/Havana", "2022-11-06T00:30:00-04:00", "2022-11-07T00:00:00-05:00"},
    {"America/Havana", "2022-11-06T00:30:00-05:00", "2022-11-07T00:00:00-05:00"},
    {"Pacific/Apia", "2011-12-29T12:00:00-10:00", "2011-12-31T00:00:00+14:00"},     // 30 December never happened
};

TEST(DayWatcherNextDay, FixedZonesAcrossClockChanges)
{
    for (const DayCase &c : kDayCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now);
        const QDateTime now = at(c.now, c.zone);
        ASSERT_TRUE(now.isValid());
        const QDateTime next = RBDayWatcher::nextDayStart(now);
        // The text includes the offset, so the two midnights in Havana, -04:00 and -05:00, count
        // as different results.
        EXPECT_EQ(next.toString(Qt::ISODate).toStdString(), c.expected);
        EXPECT_EQ(next.timeSpec(), Qt::TimeZone);
    }
}

// The watcher runs on local time; the same days through the TZ variable.
TEST(DayWatcherNextDay, LocalTimeAcrossClockChanges)
{
    const QByteArray savedTz = qgetenv("TZ");
    // Kept apart from the value, because an unset variable and an empty one both read as empty but
    // must be restored differently.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const DayCase &c : kDayCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now);
        // Changing the variable is not enough: the C library takes up the new zone with the
        // tzset() call that follows.
        qputenv("TZ", c.zone);
        ::tzset();
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODateWithMs).toLocalTime();
        const QDateTime next = RBDayWatcher::nextDayStart(now);
        const QDateTime expected = QDateTime::fromString(QString::fromLatin1(c.expected), Qt::ISODate);
        // Compares instants, because the ISO text of a local time carries no offset and could not
        // tell a repeated hour apart.
        EXPECT_EQ(next.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << next.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(next.timeSpec(), Qt::LocalTime);
    }
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    ::tzset();
}

// Switches off the watcher's links to the real system, so only its timer, the given clock and
// direct calls from the test can act on it. A test can turn a single source back on.
RBDayWatcher::Options isolated(RBDayWatcher::Clock clock)
{
    RBDayWatcher::Options options;
    options.clock = std::move(clock);
    options.watchClock = false;
    options.zoneLinkPath.clear();
    options.watchTimedate = false;
    options.powerManagement = false;
    return options;
}

struct DayCounter
{
    // Declared before the token, so the count is initialised before the observer exists. The
    // observer captures this, so the counter has to stay where it was created.
    int posts = 0;
    std::unique_ptr<RBNotificationCenter::Token> token = RBNotificationCenter::defaultCenter().addObserver(
        RBDayDidChangeNotification, [this](const RBNotification &note) {
            EXPECT_FALSE(note.object.isValid());
            EXPECT_TRUE(note.userInfo.isEmpty());
            ++posts;
        });
};

TEST(DayWatcherTimer, FiresAtTheInjectedClocksMidnightAndMovesOnOneDay)
{
    // A clock that runs from 150 ms before midnight: the real timer gets that interval.
    const QDateTime base = at("2024-03-09T23:59:59.850+01:00", "Europe/Berlin");
    QElapsedTimer elapsed;
    elapsed.start();
    DayCounter counter;
    // The clock reads base and elapsed by reference, so both are declared first and outlive the
    // watcher.
    RBDayWatcher watcher(isolated([&] { return base.addMSecs(elapsed.elapsed()); }));
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-03-10T00:00:00+01:00"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.posts > 0; }, 10000));
    // Lets anything still pending run, so a second post for the same midnight would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.posts, 1);
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-03-11T00:00:00+01:00"));
}

TEST(DayWatcherTimer, AnEarlyFireBeforeTheDayBeganReschedulesWithoutPosting)
{
    // A wall clock that does not move (slewed behind the monotonic timer).
    const QDateTime frozen = at("2024-03-09T23:59:59.950+01:00", "Europe/Berlin");
    DayCounter counter;
    RBDayWatcher watcher(isolated([&] { return frozen; }));
    QSignalSpy resets(&watcher, &RBDayWatcher::timerReset);
    // The spy is attached after the constructor has done the first scheduling, so these resets
    // come from timer fires. Two of them show that an early fire does not end the cycle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() >= 2; }, 10000));
    EXPECT_EQ(counter.posts, 0);
    EXPECT_EQ(resets.last().at(0).toDateTime(), at("2024-03-10T00:00:00+01:00", "Europe/Berlin"));
}

TEST(DayWatcherTimer, ClockAndZoneChangesRescheduleWithoutPosting)
{
    QDateTime now = at("2024-06-01T10:00:00+02:00", "Europe/Berlin");
    DayCounter counter;
    // Captures now by reference, so assigning to it below is what moves the clock.
    RBDayWatcher watcher(isolated([&] { return now; }));
    QSignalSpy resets(&watcher, &RBDayWatcher::timerReset);
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-06-02T00:00:00+02:00"));

    now = at("2024-06-05T23:00:00+02:00", "Europe/Berlin"); // the clock is set forward
    // Called by hand, because isolated() has turned off the sources that would report the change.
    watcher.systemClockDidChange();
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-06-06T00:00:00+02:00"));

    // The instant stays the same: 23:00+02:00 on 5 June is 06:00+09:00 on 6 June, so the next day
    // to begin is 7 June.
    now = now.toTimeZone(QTimeZone("Asia/Tokyo")); // the zone changes: 06:00 next morning there
    watcher.systemTimeZoneDidChange();
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-06-07T00:00:00+09:00"));

    // One reset for each change. The wait that follows leaves time for a wrongly queued
    // notification to arrive.
    EXPECT_EQ(resets.count(), 2);
    QTest::qWait(50);
    EXPECT_EQ(counter.posts, 0);
}

TEST(DayWatcherTimer, ReplacingTheLocalTimeLinkReschedulesWithoutPosting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"), link));

    QDateTime now = at("2024-06-01T10:00:00+02:00", "Europe/Berlin");
    DayCounter counter;
    RBDayWatcher::Options options = isolated([&] { return now; });
    // The only system source turned back on, pointed at a link in the test's own folder.
    options.zoneLinkPath = link;
    RBDayWatcher watcher(options);
    QSignalSpy resets(&watcher, &RBDayWatcher::timerReset);

    // An unrelated file in the same folder changes nothing.
    QFile other(dir.filePath(QStringLiteral("hostname")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Time for a folder change to be reported, so that a zero count means it was ignored.
    QTest::qWait(100);
    EXPECT_EQ(resets.count(), 0);

    // Switched the way timedatectl does it: a new link renamed over the old.
    now = now.toTimeZone(QTimeZone("Asia/Tokyo"));
    // The clock already shows Tokyo time before the link is replaced, so the watcher finds the new
    // zone when it reacts. Here 10:00+02:00 becomes 17:00+09:00 on 1 June, which makes 2 June the
    // next day.
    const QString fresh = dir.filePath(QStringLiteral(".localtime.new"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), fresh));
    // The C function replaces an existing target in one step, whereas QFile::rename() refuses when
    // the target exists.
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 5000));
    EXPECT_EQ(watcher.scheduledDayStart().toString(Qt::ISODate), QStringLiteral("2024-06-02T00:00:00+09:00"));
    EXPECT_EQ(counter.posts, 0);
}

} // namespace

} // namespace day_watcher_test
