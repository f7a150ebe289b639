/*
 * Tracks holders and waiting readers under one mutex, with an atomic flag that lets readers test
 * the gate without locking. The last release() opens it and posts the waiting calls.
 */
#include "agent/engine/threads/ZVServerReadGate.h"

#include "agent/engine/threads/ZVThreadHop.h"

ZVServerReadGate &ZVServerReadGate::shared()
{
    static ZVServerReadGate gate;
    return gate;
}

void ZVServerReadGate::hold(const void *holder)
{
    std::lock_guard locker(m_lock);
    // A holder is listed once, so one release() undoes repeated holds.
    if (!m_holders.contains(holder))
        m_holders.append(holder);
    m_open.store(false, std::memory_order_release);
}

void ZVServerReadGate::release(const void *holder)
{
    QList<Waiter> waiters;
    {
        std::lock_guard locker(m_lock);
        if (!m_holders.removeOne(holder) || !m_holders.isEmpty())
            return;
        m_open.store(true, std::memory_order_release);
        waiters = std::exchange(m_waiters, {});
    }
    // Posted, not called: a holder lets go from inside its link's callbacks.
    for (Waiter &waiter : waiters)
        if (QObject *context = waiter.context.data())
            ZVThreadHop::post(context, std::move(waiter.resume));
}

void ZVServerReadGate::whenOpen(QObject *context, std::function<void()> resume)
{
    if (!isOpen()) {
        std::lock_guard locker(m_lock);
        // Checked again under the lock: release() may have just emptied the list, and a waiter
        // added after that would miss the opening.
        if (!m_open.load(std::memory_order_relaxed)) {
            m_waiters.append({QPointer<QObject>(context), std::move(resume)});
            return;
        }
    }
    resume();
}
