#pragma once
// Calls to run later on a target object's thread, kept per target so that an
// object can cancel everything it asked for (a connection going down cancels
// its pending calls). A call whose target is gone never runs. Use from the
// target's thread, which runs an event loop.

#include <QObject>
#include <QString>

#include <functional>

namespace ZVDelayedCalls {

// Runs `call` after `delayMs` milliseconds, unless cancelled. `name` lets a
// single kind of call be cancelled ("resetCycle").
void perform(QObject *target, int delayMs, const QString &name, std::function<void()> call);

// Cancels every pending call of `target`.
void cancelAll(QObject *target);
// Cancels the pending calls of `target` with that name.
void cancel(QObject *target, const QString &name);

// Pending calls of `target` (all, or those with that name).
int pendingCount(const QObject *target);
int pendingCount(const QObject *target, const QString &name);

// Time of the delayed calls, in seconds: a monotonic clock, or the manual
// clock while that is on. Safe from any thread.
double now();
// Tests: while on, calls made with perform() wait on a manual clock that only
// advanceManualClock() moves, instead of the event loop's timers. Turning it
// on or off forgets the calls waiting on it.
void setManualClock(bool manual);
bool isManualClock();
// Moves the manual clock forward by `seconds`, running every call that falls
// due on the way in time order (calls made by those calls included), each
// with the clock at its due time.
void advanceManualClock(double seconds);

} // namespace ZVDelayedCalls
