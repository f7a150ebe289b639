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

} // namespace ZVDelayedCalls
