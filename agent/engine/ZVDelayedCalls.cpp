#include "agent/engine/ZVDelayedCalls.h"

#include <QTimer>
#include <QVariant>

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
    QObject::connect(timer, &QTimer::timeout, timer, [timer, call = std::move(call)] {
        // Out of the pending list before the call, which may cancel or add calls.
        timer->setObjectName(QString());
        timer->deleteLater();
        call();
    });
    timer->start(std::max(0, delayMs));
}

void cancelAll(QObject *target)
{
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

} // namespace ZVDelayedCalls
