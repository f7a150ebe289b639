/*
 * Keeps each delayed call as a single-shot QTimer owned by its target. The timer's object name
 * marks it as pending: perform() sets it, counting and cancelling search by it, and firing clears
 * it. Under the manual clock the timers are not started; g_manualCalls holds their functions, and
 * advanceManualClock() runs those whose timer still bears the name.
 */
#include "agent/engine/threads/ZVDelayedCalls.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

const char *const kTimerName = "ZVDelayedCall";
const char *const kCallNameProperty = "zvDelayedCallName";

// Each pending call is a single-shot timer child of its target: it goes away
// with the target and is found again by its object name.
QList<QTimer *> pendingTimers(const QObject *target)
{
    if (!target)
        return {};
    return target->findChildren<QTimer *>(QLatin1StringView(kTimerName), Qt::FindDirectChildrenOnly);
}

bool hasName(const QTimer *timer, const QString &name)
{
    return timer->property(kCallNameProperty).toString() == name;
}

// The manual clock of tests: the calls waiting on it, in the order made.
struct ManualCall
{
    // Becomes null when the timer is deleted, by a cancel or with its target, which is how the
    // entry is known to be dead.
    QPointer<QTimer> timer;
    double due = 0;
    std::function<void()> fire;
};
std::atomic<bool> g_manual{false};
std::atomic<double> g_manualNow{0};
std::mutex g_manualLock;
std::vector<ManualCall> g_manualCalls;

bool isPending(const QTimer *timer)
{
    return timer && timer->objectName() == QLatin1StringView(kTimerName);
}

} // namespace

namespace ZVDelayedCalls {

void perform(QObject *target, int delayMs, const QString &name, std::function<void()> call)
{
    if (!target || !call)
        return;
    auto *timer = new QTimer(target);
    timer->setObjectName(QLatin1StringView(kTimerName));
    timer->setProperty(kCallNameProperty, name);
    timer->setSingleShot(true);
    auto fire = [timer, call = std::move(call)] {
        // Out of the pending list before the call, which may cancel or add calls.
        timer->setObjectName(QString());
        // Deferred because this function runs inside the timer's own timeout signal, and the
        // connection that stores it goes with the timer.
        timer->deleteLater();
        call();
    };
    if (g_manual.load()) {
        std::lock_guard<std::mutex> locker(g_manualLock);
        // With the clock at 10 s, a delay of 250 ms falls due at 10.25; a negative delay counts as
        // zero.
        g_manualCalls.push_back(ManualCall{timer, g_manualNow.load() + std::max(0, delayMs) / 1000.0, fire});
        return;
    }
    QObject::connect(timer, &QTimer::timeout, timer, fire);
    timer->start(std::max(0, delayMs));
}

void cancelAll(QObject *target)
{
    // The list is a copy, so deleting children while walking it is fine.
    for (QTimer *timer : pendingTimers(target))
        delete timer;
}

void cancel(QObject *target, const QString &name)
{
    for (QTimer *timer : pendingTimers(target)) {
        if (hasName(timer, name))
            delete timer;
    }
}

int pendingCount(const QObject *target)
{
    return int(pendingTimers(target).size());
}

int pendingCount(const QObject *target, const QString &name)
{
    int count = 0;
    for (QTimer *timer : pendingTimers(target))
        count += hasName(timer, name) ? 1 : 0;
    return count;
}

double now()
{
    if (g_manual.load())
        return g_manualNow.load();
    // Started by the first call that gets here, so the scale begins near zero then.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.nsecsElapsed() / 1e9;
}

void setManualClock(bool manual)
{
    std::lock_guard<std::mutex> locker(g_manualLock);
    g_manualCalls.clear();
    g_manual.store(manual);
}

bool isManualClock()
{
    return g_manual.load();
}

void advanceManualClock(double seconds)
{
    const double end = g_manualNow.load() + std::max(0.0, seconds);
    // The list is searched afresh each round, since the call just run may have added or cancelled
    // others. From 0 with calls due at 0.1 and 0.3, advancing by 0.2 runs the first at 0.1 and
    // stops at 0.2.
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard<std::mutex> locker(g_manualLock);
            std::erase_if(g_manualCalls, [](const ManualCall &entry) { return !isPending(entry.timer); });
            auto next = g_manualCalls.end();
            for (auto it = g_manualCalls.begin(); it != g_manualCalls.end(); ++it) {
                // The strict comparison lets the call made first win a tie; the small margin
                // absorbs rounding in the sums.
                if (it->due <= end + 1e-9 && (next == g_manualCalls.end() || it->due < next->due))
                    next = it;
            }
            if (next == g_manualCalls.end())
                break;
            g_manualNow.store(std::max(g_manualNow.load(), next->due));
            fire = std::move(next->fire);
            g_manualCalls.erase(next);
        }
        // Run outside the lock, which perform() takes when the call asks for another one.
        fire();
    }
    g_manualNow.store(end);
}

} // namespace ZVDelayedCalls
