/*
 * Posts a notice when a new calendar day begins, using a single-shot timer aimed at the next day's
 * start, which is kept in m_target. When the timer fires on time, dayMayHaveChanged() posts and
 * resetTimer() aims at the following day; a wake from sleep takes the same path. Optional watches
 * for clock sets, zone link changes and the system's time and date service report through their
 * own slots. With power management on, it also becomes the manager's delegate and passes sleep and
 * wake on to the application delegate.
 */
#include "core/utilities/session/RBDayWatcher.h"

#include "core/utilities/system/RBApplicationDelegate.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimeZone>

#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

const QString RBDayDidChangeNotification = QStringLiteral("RBDayDidChangeNotification");

static QDateTime startOfDayLike(const QDate &day, const QDateTime &ref)
{
    if (ref.timeSpec() == Qt::TimeZone)
        return day.startOfDay(ref.timeZone());
    return day.startOfDay(ref.timeSpec(), ref.timeSpec() == Qt::OffsetFromUTC ? ref.offsetFromUtc() : 0);
}

static QDateTime atMSecsLike(qint64 msecs, const QDateTime &ref)
{
    if (ref.timeSpec() == Qt::TimeZone)
        return QDateTime::fromMSecsSinceEpoch(msecs, ref.timeZone());
    return QDateTime::fromMSecsSinceEpoch(msecs, ref.timeSpec(),
                                          ref.timeSpec() == Qt::OffsetFromUTC ? ref.offsetFromUtc() : 0);
}

QDateTime RBDayWatcher::nextDayStart(const QDateTime &now)
{
    // A zone can drop whole days (Pacific/Apia left out 30 December 2011).
    for (int days = 1; days <= 3; ++days) {
        const QDate day = now.date().addDays(days);
        QDateTime start = startOfDayLike(day, now);
        // Asked on 29 December 2011 in that zone, one day ahead is invalid and the loop goes on to
        // 31 December.
        if (!start.isValid())
            continue;
        // Where clocks fall back across midnight, 00:00 comes twice and
        // startOfDay() may give the later one; the day began at the earlier.
        const qint64 wallMidnight = QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (int hoursBefore : {3, 2, 1}) {
            const QDateTime before = atMSecsLike(start.toMSecsSinceEpoch() - hoursBefore * 3600000LL, now);
            // Say clocks go from 01:00 back to 00:00 as the offset drops from -4 to -5 hours: the
            // two midnights are 04:00 and 05:00 UTC. Seen from 05:00 UTC, the hours before still
            // have -4, and midnight less that offset gives 04:00 UTC, which becomes the start. On
            // an ordinary day the candidate equals start and is not taken.
            const QDateTime candidate = atMSecsLike(wallMidnight - before.offsetFromUtc() * 1000LL, now);
            if (candidate < start && candidate.date() == day && candidate.time() == QTime(0, 0))
                start = candidate;
        }
        return start;
    }
    return QDateTime();
}

RBDayWatcher::RBDayWatcher(QObject *parent) : RBDayWatcher(Options(), parent) {}

RBDayWatcher::RBDayWatcher(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTime(); };
    m_timer.setSingleShot(true);
    // A coarse timer may fire early by a share of a day-long interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RBDayWatcher::timerFired);

    if (m_options.watchClock)
        watchClock();
    if (!m_options.zoneLinkPath.isEmpty())
        watchZoneLink();
    if (m_options.watchTimedate) {
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.timedate1"),
                                             QStringLiteral("/org/freedesktop/timedate1"),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"), this,
                                             SLOT(systemTimeZoneDidChange()));
    }
    resetTimer();
    if (m_options.powerManagement)
        initPowerManagement();
}

RBDayWatcher::~RBDayWatcher()
{
    // The manager does not own its delegate, so leaving this one set would leave it a dangling
    // pointer. A different delegate set in the meantime stays in place.
    if (m_manager && m_manager->delegate() == this)
        m_manager->setDelegate(nullptr);
    if (m_clockFd >= 0)
        ::close(m_clockFd);
}

void RBDayWatcher::install()
{
    static QPointer<RBDayWatcher> s_watcher;
    if (!s_watcher && QCoreApplication::instance())
        s_watcher = new RBDayWatcher(QCoreApplication::instance());
}

void RBDayWatcher::resetTimer()
{
    m_timer.stop();
    const QDateTime now = m_options.clock();
    m_target = nextDayStart(now);
    if (!m_target.isValid()) {
        qWarning() << "Day watcher: no next day after" << now;
        return;
    }
    // At 23:59:30 this gives 30000 ms. A start already past becomes 0, and the upper bound keeps
    // the cast to int in range.
    const qint64 interval = qBound<qint64>(0, now.msecsTo(m_target), qint64(INT_MAX));
    m_timer.start(int(interval));
    Q_EMIT timerReset(m_target);
}

void RBDayWatcher::timerFired()
{
    // The timer runs on the monotonic clock; a slewed wall clock can still be
    // short of the day's start. Post only once the day has begun.
    if (m_options.clock() < m_target)
        resetTimer();
    else
        dayMayHaveChanged();
}

// Posts without comparing dates, so observers can get the notice more than once on one day, for
// example after a wake.
void RBDayWatcher::dayMayHaveChanged()
{
    RBNotificationCenter::defaultCenter().post(RBDayDidChangeNotification);
    resetTimer();
}

// Clock sets: a realtime timerfd armed far ahead with TFD_TIMER_CANCEL_ON_SET
// becomes readable with ECANCELED whenever the clock is set.
void RBDayWatcher::watchClock()
{
    m_clockFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_clockFd < 0) {
        qWarning() << "Day watcher: no clock-change watch:" << strerror(errno);
        return;
    }
    armClockWatch();
    m_clockNotifier = new QSocketNotifier(m_clockFd, QSocketNotifier::Read, this);
    connect(m_clockNotifier, &QSocketNotifier::activated, this, &RBDayWatcher::clockWatchReadable);
}

void RBDayWatcher::armClockWatch()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    itimerspec deadline{};
    // Cancel-on-set needs an absolute time on the realtime clock. With the deadline ten years
    // ahead, readiness nearly always means that the clock was set.
    deadline.it_value.tv_sec = now.tv_sec + 10LL * 365 * 24 * 3600;
    if (::timerfd_settime(m_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &deadline, nullptr) != 0)
        qWarning() << "Day watcher: cannot arm the clock-change watch:" << strerror(errno);
}

void RBDayWatcher::clockWatchReadable()
{
    quint64 expirations = 0;
    const ssize_t got = ::read(m_clockFd, &expirations, sizeof expirations);
    // Taken before armClockWatch(), whose calls can change errno. An ordinary expiry arms the
    // watch again but is not reported as a clock set.
    const bool clockSet = got < 0 && errno == ECANCELED;
    if (got < 0 && errno == EAGAIN)
        return;
    armClockWatch();
    if (clockSet)
        systemClockDidChange();
}

// Zone changes: the local-time link is replaced (timedatectl renames a new
// link over it), so watch its folder and compare where it points.
void RBDayWatcher::watchZoneLink()
{
    m_zoneState = zoneLinkState();
    m_zoneWatcher = new QFileSystemWatcher(this);
    m_zoneWatcher->addPath(QFileInfo(m_options.zoneLinkPath).absolutePath());
    connect(m_zoneWatcher, &QFileSystemWatcher::directoryChanged, this, &RBDayWatcher::zoneLinkMayHaveChanged);
}

QString RBDayWatcher::zoneLinkState() const
{
    // The time below is that of the file the link leads to, and it still tells changes apart when
    // the path is a plain file with no target. A missing file or a dangling link gives an empty
    // state.
    const QFileInfo info(m_options.zoneLinkPath);
    if (!info.exists())
        return QString();
    return info.symLinkTarget() + QLatin1Char('|')
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void RBDayWatcher::zoneLinkMayHaveChanged()
{
    const QString state = zoneLinkState();
    if (state == m_zoneState)
        return;
    m_zoneState = state;
    systemTimeZoneDidChange();
}

void RBDayWatcher::initPowerManagement()
{
    m_manager = PDPowerManagement::sharedPowerManagement();
    if (!m_manager)
        return;
    m_manager->setDelegate(this);
    // This weak copy turns null if the manager is deleted, and the sender test drops notices of
    // the same name from other objects.
    QPointer<PDPowerManagement> manager = m_manager;
    m_powerToken = RBNotificationCenter::defaultCenter().addObserver(
        PDPowerManagementNotification, [this, manager](const RBNotification &note) {
            if (manager && note.object.value<QObject *>() == manager.data())
                powerNotification(note);
        });
}

void RBDayWatcher::powerNotification(const RBNotification &note)
{
    switch (note.userInfo.value(PDPowerManagementMessageKey).toInt()) {
    case PDPowerManagementWillSleep:
        willSleep();
        break;
    case PDPowerManagementPoweredOn:
        didWakeUp();
        break;
    default:
        break;
    }
}

void RBDayWatcher::willSleep()
{
    if (m_sleeping)
        return;
    m_sleeping = true;
    if (RBApplicationDelegate *delegate = RBApplicationDelegate::current())
        delegate->willSleep();
}

void RBDayWatcher::didWakeUp()
{
    // Not guarded by m_sleeping, since the manager posts the wake notice even when it withheld the
    // sleep notice. The timer must be aimed again because the monotonic clock stands still while
    // the machine is suspended, so it would fire late by the time slept.
    m_sleeping = false;
    dayMayHaveChanged();
    if (RBApplicationDelegate *delegate = RBApplicationDelegate::current())
        delegate->didWakeUp();
}
