#pragma once
// Posts RBDayDidChangeNotification at the start of each local calendar day and
// after the machine wakes. A set of the system clock or a change of the time
// zone only moves the timer. Sleep and wake are forwarded to the application
// delegate.

#include "core/utilities/session/PDPowerManagement.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/utilities/observing/RBNotificationCenter.h"

class QFileSystemWatcher;
class QSocketNotifier;

extern const QString RBDayDidChangeNotification; // "RBDayDidChangeNotification"; no object, no user info

class RBDayWatcher : public QObject, public PDPowerManagementDelegate
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct Options
    {
        Clock clock;                                        // default: QDateTime::currentDateTime
        bool watchClock = true;                             // timerfd, cancelled when the clock is set
        QString zoneLinkPath = QStringLiteral("/etc/localtime"); // empty: not watched
        bool watchTimedate = true;                          // org.freedesktop.timedate1 property changes
        bool powerManagement = true;                        // take the shared power watcher
    };

    explicit RBDayWatcher(QObject *parent = nullptr);
    explicit RBDayWatcher(Options options, QObject *parent = nullptr);
    ~RBDayWatcher() override;

    // Creates the process's watcher (once), owned by the application object.
    static void install();

    // The first moment of the calendar day after the one `now` falls in, in
    // now's time zone (or local time). On a day whose midnight is skipped that
    // is its first existing moment; on one whose midnight comes twice, the
    // first of them; a day that does not exist at all is passed over.
    static QDateTime nextDayStart(const QDateTime &now);

    QDateTime scheduledDayStart() const { return m_target; }
    PDPowerManagement *manager() const { return m_manager; }

    bool shouldAllowIdleSleep(PDPowerManagement *) override { return true; }

public Q_SLOTS:
    void resetTimer();
    void dayMayHaveChanged();
    void systemClockDidChange() { resetTimer(); }
    void systemTimeZoneDidChange() { resetTimer(); }

Q_SIGNALS:
    void timerReset(const QDateTime &dayStart);

private:
    void timerFired();
    void initPowerManagement();
    void powerNotification(const RBNotification &note);
    void willSleep();
    void didWakeUp();
    void watchClock();
    void armClockWatch();
    void clockWatchReadable();
    void watchZoneLink();
    void zoneLinkMayHaveChanged();
    QString zoneLinkState() const;

    Options m_options;
    QTimer m_timer;
    QDateTime m_target;
    QPointer<PDPowerManagement> m_manager;
    std::unique_ptr<RBNotificationCenter::Token> m_powerToken;
    bool m_sleeping = false;
    int m_clockFd = -1;
    QSocketNotifier *m_clockNotifier = nullptr;
    QFileSystemWatcher *m_zoneWatcher = nullptr;
    QString m_zoneState;
};
