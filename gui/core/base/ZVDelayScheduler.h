#pragma once
// Delayed work of the front end (the nick commands, rehashes, coalesced row
// refreshes): everything waits through one scheduler, so tests can replace
// the main loop's timers with a scheduler they step by hand.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ZVDelayScheduler
{
public:
    virtual ~ZVDelayScheduler();

    // Runs `work` on the main thread `seconds` later (0: on the next pass of
    // the loop), unless `context` is gone by then. `label` names the work
    // for tests and logs.
    virtual void schedule(QObject *context, double seconds, const QString &label, std::function<void()> work) = 0;

    // Work that gathers requests: nothing while `*pending` is set; else sets
    // it, and clears it just before the work runs.
    void scheduleOnce(QObject *context, bool *pending, const QString &label, std::function<void()> work,
                      double seconds = 0);

    // The scheduler in use: the one installed, else the main loop's timers.
    static ZVDelayScheduler *shared();
    // Installs a scheduler (not owned); null goes back to the timers.
    static void setShared(ZVDelayScheduler *scheduler);
};

// Timers of the main loop.
class ZVLoopScheduler : public ZVDelayScheduler
{
public:
    void schedule(QObject *context, double seconds, const QString &label, std::function<void()> work) override;
};

// Keeps the work until the test runs it; installs itself while it lives.
class ZVManualScheduler : public ZVDelayScheduler
{
public:
    struct Entry
    {
        QPointer<QObject> context;
        double seconds = 0;
        QString label;
        std::function<void()> work;
        double due = 0;
    };

    ZVManualScheduler();
    ~ZVManualScheduler() override;

    void schedule(QObject *context, double seconds, const QString &label, std::function<void()> work) override;

    // What waits, in the order it was scheduled.
    const QList<Entry> &pending() const { return m_pending; }
    QStringList pendingLabels() const;
    // Moves the clock on and runs what falls due, earliest first (work that
    // schedules more work within the step runs in the same step).
    // Returns how many ran.
    int advance(double seconds);
    // Runs everything that waits, whatever its delay.
    int runAll();

private:
    QList<Entry> m_pending;
    double m_now = 0;
};
