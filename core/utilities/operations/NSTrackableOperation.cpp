/*
 * Runs units of work on a thread pool while other threads read their progress, texts and state.
 * The queue lists an operation, hands it to its pool and drops it once start() returns; start()
 * wraps main() in the state changes and signals. Each operation's mutex guards its own state, and
 * the queue's mutex guards the list. Cancelling sets a flag and wakes waiters, so running work
 * ends early only when main() heeds it.
 */
#include "core/utilities/operations/NSTrackableOperation.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>

NSTrackableOperation::NSTrackableOperation(QObject *parent) : QObject(parent) {}

NSTrackableOperation::~NSTrackableOperation() = default;

// Stores under the lock, signals outside it (a receiver may read back).
template<class V, class S>
void NSTrackableOperation::store(V &field, const V &value, S signal)
{
    {
        std::lock_guard lock(m_mutex);
        if (field == value)
            return;
        field = value;
    }
    Q_EMIT(this->*signal)(value);
}

double NSTrackableOperation::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

void NSTrackableOperation::setProgress(double progress)
{
    store(m_progress, progress, &NSTrackableOperation::progressChanged);
}

bool NSTrackableOperation::isIndeterminate() const
{
    std::lock_guard lock(m_mutex);
    return m_indeterminate;
}

void NSTrackableOperation::setIndeterminate(bool indeterminate)
{
    store(m_indeterminate, indeterminate, &NSTrackableOperation::isIndeterminateChanged);
}

QString NSTrackableOperation::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

void NSTrackableOperation::setText(const QString &text) { store(m_text, text, &NSTrackableOperation::textChanged); }

QString NSTrackableOperation::subtext() const
{
    std::lock_guard lock(m_mutex);
    return m_subtext;
}

void NSTrackableOperation::setSubtext(const QString &subtext)
{
    store(m_subtext, subtext, &NSTrackableOperation::subtextChanged);
}

QImage NSTrackableOperation::image() const
{
    std::lock_guard lock(m_mutex);
    return m_image;
}

void NSTrackableOperation::setImage(const QImage &image)
{
    store(m_image, image, &NSTrackableOperation::imageChanged);
}

bool NSTrackableOperation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_isCancelled;
}

bool NSTrackableOperation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_isExecuting;
}

bool NSTrackableOperation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_isFinished;
}

void NSTrackableOperation::cancel()
{
    std::lock_guard lock(m_mutex);
    // Set under the same lock that the waiter tests it with, so the wake-up cannot fall between
    // that test and the start of the wait.
    m_isCancelled = true;
    m_cancelled.notify_all();
}

bool NSTrackableOperation::waitUntilCancelled(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.remainingTime());
    // A forever deadline reports -1 ms left, which would put the end time in the past, so it needs
    // the wait without a limit. Both waits test the flag first and return at once if it is already
    // set.
    if (deadline.isForever())
        m_cancelled.wait(lock, [this] { return m_isCancelled; });
    else
        m_cancelled.wait_until(lock, until, [this] { return m_isCancelled; });
    return m_isCancelled;
}

void NSTrackableOperation::start()
{
    {
        std::lock_guard lock(m_mutex);
        // Claimed under the lock, so a second start() returns while the first runs or after it
        // ended. An earlier cancel leaves m_isExecuting false: started() and main() are skipped,
        // but finished() is still emitted.
        if (m_isExecuting || m_isFinished)
            return;
        m_isExecuting = !m_isCancelled;
    }
    if (isExecuting()) {
        Q_EMIT started();
        main();
    }
    {
        std::lock_guard lock(m_mutex);
        m_isExecuting = false;
        m_isFinished = true;
    }
    Q_EMIT finished();
}

NSSleepOperation::NSSleepOperation(double seconds, QObject *parent)
    : NSTrackableOperation(parent), m_duration(seconds)
{
    m_tick.setSingleShot(true);
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, &NSSleepOperation::updateProgress);
}

QSharedPointer<NSSleepOperation> NSSleepOperation::operationWithDuration(double seconds)
{
    return create<NSSleepOperation>(seconds);
}

double NSSleepOperation::duration() const { return m_duration.load(); }

void NSSleepOperation::setDuration(double seconds) { m_duration.store(seconds); }

void NSSleepOperation::main()
{
    // main() runs on a pool thread, but m_tick must be started on the thread it lives on, so the
    // first step is queued there. Progress moves only while that thread runs an event loop.
    QMetaObject::invokeMethod(this, "updateProgress", Qt::QueuedConnection);
    waitUntilCancelled(QDeadlineTimer(qint64(duration() * 1000)));
}

void NSSleepOperation::updateProgress()
{
    const double seconds = duration();
    // With 2 s and progress 0.5 this is (1.0 + 0.1) / 2 = 0.55. Once it reaches 1 the operation
    // shows as indeterminate until the wait ends.
    const double next = (progress() * seconds + 0.1) / seconds;
    setIndeterminate(next <= 0 || next >= 1);
    setProgress(next);
    if (!isFinished())
        m_tick.start();
}

RBOperationQueue::RBOperationQueue(QObject *parent) : QObject(parent) {}

RBOperationQueue::~RBOperationQueue()
{
    // Pool tasks hold a bare pointer to this queue, so they must end before its members go.
    // Cancelling first shortens the wait.
    cancelAllOperations();
    m_pool.waitForDone();
}

void RBOperationQueue::addOperation(const QSharedPointer<NSTrackableOperation> &operation)
{
    if (!operation || operation->isFinished())
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_operations.contains(operation))
            return;
        // Listed before the pool gets it, so operationDidFinish() cannot run ahead of the append
        // and leave a finished entry behind.
        m_operations.append(operation);
    }
    Q_EMIT operationsChanged();
    m_pool.start([this, operation] {
        operation->start();
        operationDidFinish(operation);
    });
}

void RBOperationQueue::operationDidFinish(const QSharedPointer<NSTrackableOperation> &operation)
{
    {
        QMutexLocker lock(&m_mutex);
        m_operations.removeOne(operation);
    }
    Q_EMIT operationsChanged();
}

QList<QSharedPointer<NSTrackableOperation>> RBOperationQueue::operations() const
{
    QMutexLocker lock(&m_mutex);
    return m_operations;
}

void RBOperationQueue::cancelAllOperations()
{
    for (const auto &operation : operations())
        operation->cancel();
}

bool RBOperationQueue::waitForDone(int msecs) { return m_pool.waitForDone(msecs); }
