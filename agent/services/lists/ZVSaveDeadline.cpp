/*
 * Turns changes into writes through one single-shot timer. schedule() starts it, fire() runs the
 * writer, and noteWrite() takes the outcome of a write and starts the timer again after a failure.
 * watch() connects an object's change signals to schedule(). The first deadline and both kinds of
 * retry share the timer, so a change during a retry wait simply joins that retry.
 */
#include "agent/services/lists/ZVSaveDeadline.h"

#include "core/utilities/observing/RBChange.h"
#include "core/utilities/observing/RBObservable.h"

#include <QMetaMethod>
#include <QMetaProperty>

ZVSaveDeadline::ZVSaveDeadline(Writer writer, QObject *parent) : QObject(parent), m_writer(std::move(writer))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ZVSaveDeadline::fire);
}

void ZVSaveDeadline::schedule()
{
    // A change made while suspended is dropped, not put off: resume() starts no timer.
    if (m_suspended > 0 || m_timer.isActive())
        return;
    m_timer.start(m_delayMs);
}

bool ZVSaveDeadline::noteWrite(bool written)
{
    const bool first = !written && !m_failing;
    m_failing = !written;
    if (!written && !m_timer.isActive())
        m_timer.start(FailedRetryMs);
    return first;
}

void ZVSaveDeadline::flush()
{
    if (!m_timer.isActive())
        return;
    // Stopped first, so that a retry armed by the writer stays armed.
    m_timer.stop();
    fire();
}

void ZVSaveDeadline::fire()
{
    if (m_writer && !m_writer())
        m_timer.start(BusyRetryMs);
}

void ZVSaveDeadline::watch(RBObservable *object, const QStringList &keys, const QStringList &ignored)
{
    if (!object || m_watched.contains(object))
        return;
    m_watched.insert(object);
    // The pointer is only a set key here; removing it lets a new object at the same address be
    // watched.
    connect(object, &QObject::destroyed, this, [this, object] { m_watched.remove(object); });
    const QMetaMethod scheduleSlot = metaObject()->method(metaObject()->indexOfSlot("schedule()"));
    auto follows = [keys, ignored](const QString &key) {
        return keys.isEmpty() ? !ignored.contains(key) : keys.contains(key);
    };
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && follows(QLatin1String(property.name())))
            connect(object, property.notifySignal(), this, scheduleSlot);
    }
    connect(object, &RBObservable::valuesChangedAtIndexes, this, [this, follows](const QString &key, const RBChange &) {
        if (follows(key))
            schedule();
    });
}
