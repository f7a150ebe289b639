/*
 * Hands calls from any thread to one bound thread through a locked list and a posted Qt event.
 * enqueue() appends and signalLocked() posts an event to the Source living in the bound thread;
 * its handler calls deliver(), which runs calls until the list is empty. m_signalled records that
 * such an event is on its way or being worked off, so further calls post no other. A second lock
 * guards the map of default queues, and the two locks are never held together.
 */
#include "agent/engine/threads/YAMessageQueue.h"

#include "agent/engine/threads/ZVThreadHop.h"

#include "core/link/RBStreamSocket.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <map>

Q_LOGGING_CATEGORY(lcMessageQueue, "zerovan.engine.queue")

namespace {

const QEvent::Type kDeliverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Default queue of each thread (the "defaultYAMessageQueue" of the thread).
std::mutex s_defaultsLock;
// Callers hold s_defaultsLock for as long as they use the map or an iterator into it.
std::map<QThread *, YAMessageQueue *> &defaultQueues()
{
    static std::map<QThread *, YAMessageQueue *> queues;
    return queues;
}

void logFailure(const QString &what, const char *name)
{
    qCWarning(lcMessageQueue).noquote()
        << QStringLiteral("YAMessageQueue caught \"%1\" when invoking %2").arg(what, QLatin1StringView(name));
}

} // namespace

// The queue's presence in its bound thread: a delivery event posted to it
// runs the queue there.
class YAMessageQueue::Source : public QObject
{
public:
    explicit Source(YAMessageQueue *queue) : m_queue(queue) {}
    // Events already posted to this object then find no queue and do nothing.
    void detach() { m_queue.store(nullptr); }

protected:
    bool event(QEvent *event) override
    {
        ZV_TSAN_ACQUIRE(event); // made on the enqueuing thread
        if (event->type() != kDeliverEvent)
            return QObject::event(event);
        if (YAMessageQueue *queue = m_queue.load())
            queue->deliver();
        return true;
    }

private:
    std::atomic<YAMessageQueue *> m_queue;
};

YAMessageQueueingProxy::YAMessageQueueingProxy(QObject *target, YAMessageQueue *queue)
    : m_target(target), m_queue(queue)
{}

void YAMessageQueueingProxy::send(std::function<void()> call, const char *name) const
{
    // The queued lambda gets its own weak pointer, so it does not depend on this proxy still
    // existing when it runs.
    QPointer<QObject> target = m_target;
    // Here the call bypasses the queue and the catch blocks of deliver(), so an exception it
    // throws reaches the sender.
    if (RBStreamSocket::isTerminating()) {
        if (target)
            call();
        return;
    }
    m_queue->enqueue(
        [target, call = std::move(call)] {
            if (target)
                call();
        },
        name);
}

YAMessageQueue::YAMessageQueue() = default;

namespace {
// A thread that has ended (or whose QThread is gone) runs no deferred delete
// any more: its presence is deleted here instead.
void discardSource(QObject *source)
{
    // deleteLater() needs a live event loop in the object's home thread. On that thread itself, or
    // once it has ended, a direct delete is used instead.
    QThread *home = source->thread();
    if (home == QThread::currentThread() || !home || home->isFinished())
        delete source;
    else
        source->deleteLater();
}
} // namespace

YAMessageQueue::~YAMessageQueue()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_source) {
            // Detached before it is discarded, since with deleteLater() the object can outlive
            // this queue and still receive events.
            m_source->detach();
            discardSource(m_source);
            m_source = nullptr;
        }
        m_runLoop = nullptr;
        m_queue.clear();
    }
    std::lock_guard<std::mutex> locker(s_defaultsLock);
    auto &defaults = defaultQueues();
    // The whole map is scanned because a queue that was rebound can be the default of several
    // threads: binding adds an entry but does not remove the earlier one.
    for (auto it = defaults.begin(); it != defaults.end();) {
        if (it->second == this)
            it = defaults.erase(it);
        else
            ++it;
    }
}

void YAMessageQueue::deliverInCurrentThread()
{
    QThread *current = QThread::currentThread();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_runLoop == current)
            return;
        if (m_source) {
            // A QObject moves only from its own thread: make a new presence here.
            m_source->detach();
            discardSource(m_source);
        }
        m_source = new Source(this);
        m_runLoop = current;
        // The flag spoke for an event sent to the old presence, which is now detached. Left set,
        // it would make signalLocked() return early and the calls still queued would not be
        // delivered here.
        m_signalled = false;
        if (!m_queue.empty())
            signalLocked();
    }
    std::lock_guard<std::mutex> locker(s_defaultsLock);
    // try_emplace leaves a default queue the thread already has in place.
    defaultQueues().try_emplace(current, this);
}

YAMessageQueue *YAMessageQueue::defaultQueue()
{
    QThread *current = QThread::currentThread();
    {
        std::lock_guard<std::mutex> locker(s_defaultsLock);
        auto it = defaultQueues().find(current);
        if (it != defaultQueues().end())
            return it->second;
    }
    // The lock is released by now because deliverInCurrentThread() takes it again and std::mutex
    // is not recursive. Only the thread itself adds its own entry, so none can have appeared in
    // between.
    auto *queue = new YAMessageQueue; // kept for the life of the process
    queue->deliverInCurrentThread();
    return queue;
}

YAMessageQueue *YAMessageQueue::defaultQueueOfThread(QThread *thread)
{
    std::lock_guard<std::mutex> locker(s_defaultsLock);
    const auto it = defaultQueues().find(thread);
    return it == defaultQueues().end() ? nullptr : it->second;
}

QThread *YAMessageQueue::boundThread() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_runLoop;
}

void YAMessageQueue::signalLocked()
{
    // An unbound queue just collects calls until it is bound. On a bound one, three calls queued
    // before the thread gets round to them cost a single event.
    if (m_signalled || !m_source)
        return;
    m_signalled = true;
    auto *event = new QEvent(kDeliverEvent);
    ZV_TSAN_RELEASE(event);
    QCoreApplication::postEvent(m_source, event);
}

void YAMessageQueue::enqueue(std::function<void()> call, const char *name)
{
    if (!call)
        return;
    std::lock_guard<std::mutex> locker(m_lock);
    m_queue.push_back(Pending{std::move(call), name ? name : "call"});
    signalLocked();
}

bool YAMessageQueue::dequeue(std::function<void()> &call, const char **name)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_queue.empty()) {
        // Cleared under the same lock as the test for empty. A call appended after this posts a
        // new event, and one appended before it is still found by the running loop, so none is
        // stranded.
        m_signalled = false;
        return false;
    }
    Pending pending = std::move(m_queue.front());
    m_queue.pop_front();
    call = std::move(pending.call);
    if (name)
        *name = pending.name;
    return true;
}

std::size_t YAMessageQueue::pendingCount() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_queue.size();
}

void YAMessageQueue::deliver()
{
    // Everything queued up to the moment the queue is found empty, including
    // calls queued while delivering.
    for (;;) {
        std::function<void()> call;
        const char *name = "dequeueInvocation";
        try {
            if (!dequeue(call, &name))
                return;
        } catch (const std::exception &e) {
            logFailure(QString::fromUtf8(e.what()), "dequeueInvocation");
            return;
        }
        // The call runs without m_lock, so it may queue more work here. An exception leaving the
        // loop would keep m_signalled set with no event under way, and later calls would not wake
        // the thread.
        try {
            call();
        } catch (const std::exception &e) {
            logFailure(QString::fromUtf8(e.what()), name);
        } catch (...) {
            logFailure(QStringLiteral("unknown exception"), name);
        }
    }
}

std::shared_ptr<YAMessageQueueingProxy> YAMessageQueue::proxyForTarget(QObject *target)
{
    if (!target)
        return nullptr;
    std::lock_guard<std::mutex> locker(m_lock);
    // operator[] makes an empty slot for a target not seen before, which the next test treats like
    // a stale one.
    auto &slot = m_targetCache[target];
    // An entry whose target died belongs to an earlier object at this address.
    if (!slot || slot->target() != target) {
        slot = std::make_shared<YAMessageQueueingProxy>(target, this);
        // Dead entries are swept only when a proxy is made. Erasing other elements of an
        // unordered_map leaves the `slot` reference valid.
        for (auto it = m_targetCache.begin(); it != m_targetCache.end();) {
            if (!it->second->target())
                it = m_targetCache.erase(it);
            else
                ++it;
        }
    }
    return slot;
}
