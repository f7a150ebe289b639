/*
 * Runs groups of threads that each spin a Qt event loop, and hands them out so that sockets spread
 * evenly. start() creates the threads, each one registers itself from its own run() before
 * entering its loop, and nextRunLoop() waits for all of them, then picks the one with the lowest
 * count. A single mutex guards the lists and the two state flags. stop() is final: it wakes
 * waiting callers, then quits and joins the threads with the mutex released. The two shared pools
 * are also stopped by a routine that runs when the application object is destroyed.
 */
#include "agent/engine/threads/ZVThreadPoolServer.h"

#include "agent/engine/threads/ZVThreadHop.h"
#include "core/utilities/system/RBHeap.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>

class ZVSocketThreadPool::PoolThread : public QThread
{
public:
    explicit PoolThread(ZVSocketThreadPool *pool) : m_pool(pool) {}

    // Set by stop() once it has asked the loop to quit.
    std::atomic<bool> quitPosted{false};

protected:
    // Leaving exec() does not end the thread by itself: it sleeps in 1 ms steps until stop() sets
    // quitPosted.
    void run() override
    {
        m_pool->registerThread(this);
        exec();
        // stop()'s wake-up is written before this loop's descriptors close
        // (Qt orders the two with locks a thread checker cannot see).
        while (!quitPosted.load())
            QThread::msleep(1);
        ZV_TSAN_RELEASE(this); // joined in stop()
    }

private:
    ZVSocketThreadPool *m_pool;
};

// A size below 1 becomes 1, so nextRunLoop() has at least one thread to wait for and choose.
ZVSocketThreadPool::ZVSocketThreadPool(int size, const QString &name, QObject *parent)
    : RBSharedObject(parent), m_size(std::max(1, size)), m_name(name)
{
    m_runLoops.reserve(m_size);
    m_runLoopsLoad.reserve(m_size);
}

// The threads hold a plain pointer to this pool, so they must be joined before its members go.
ZVSocketThreadPool::~ZVSocketThreadPool()
{
    stop();
}

void ZVSocketThreadPool::start()
{
    std::unique_lock<std::mutex> locker(m_lock);
    if (m_started || m_stopped)
        return;
    m_started = true;
    // The lock is held throughout, so new threads block in registerThread() until the loop is
    // done. Their order there may differ from the number in their names.
    for (int i = 0; i < m_size; ++i) {
        auto *thread = new PoolThread(this);
        thread->setObjectName(QStringLiteral("%1 %2").arg(m_name).arg(i));
        m_threads.append(thread);
        thread->start();
    }
}

bool ZVSocketThreadPool::isStarted() const
{
    std::unique_lock<std::mutex> locker(m_lock);
    return m_started && !m_stopped;
}

void ZVSocketThreadPool::stop()
{
    QList<PoolThread *> threads;
    {
        std::unique_lock<std::mutex> locker(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        // The list is taken out so that the joins happen without the lock: a thread still on its
        // way into registerThread() needs it, and waiting for that thread with the lock held would
        // deadlock.
        threads = m_threads;
        m_threads.clear();
        m_registered.notify_all();
    }
    for (PoolThread *thread : threads) {
        thread->quit();
        thread->quitPosted.store(true);
        thread->wait();
        ZV_TSAN_ACQUIRE(thread);
        delete thread;
    }
    std::unique_lock<std::mutex> locker(m_lock);
    m_runLoops.clear();
}

void ZVSocketThreadPool::registerThread(QThread *thread)
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_runLoops.append(thread);
    m_runLoopsLoad.append(0);
    m_registered.notify_all();
}

QThread *ZVSocketThreadPool::nextRunLoop()
{
    // start() takes the same non-recursive mutex, so it must be called before the lock below.
    start();
    std::unique_lock<std::mutex> locker(m_lock);
    m_registered.wait(locker, [this] { return m_stopped || m_runLoops.size() >= m_size; });
    if (m_stopped || m_runLoops.isEmpty())
        return nullptr;
    // The strict comparison keeps the lowest index on a tie: loads 1, 0, 0 choose index 1 and
    // become 1, 1, 0.
    qsizetype candidate = 0;
    quint32 minimum = m_runLoopsLoad.at(0);
    for (qsizetype i = 1; i < m_runLoops.size(); ++i) {
        if (m_runLoopsLoad.at(i) < minimum) {
            candidate = i;
            minimum = m_runLoopsLoad.at(i);
        }
    }
    m_runLoopsLoad[candidate] = minimum + 1;
    QThread *chosen = m_runLoops.at(candidate);
    locker.unlock();
    // From its first socket on the loop moves bytes: it keeps a cache of free
    // blocks as the main thread does (a loop that never serves one has none).
    if (minimum == 0)
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance(chosen))
            QMetaObject::invokeMethod(loop, [] { RBHeap::useThreadCache(); }, Qt::QueuedConnection);
    return chosen;
}

QList<QThread *> ZVSocketThreadPool::runLoops() const
{
    std::unique_lock<std::mutex> locker(m_lock);
    return m_runLoops;
}

QList<quint32> ZVSocketThreadPool::loads() const
{
    std::unique_lock<std::mutex> locker(m_lock);
    return m_runLoopsLoad;
}

namespace {
// The shared pools' threads must be joined before the application object
// (and with it the event dispatchers' shared state) goes away.
void stopSharedPools()
{
    if (auto *pool = RBSharedObjectController::instanceForClassName(QLatin1StringView("ZVThreadPoolServer")))
        static_cast<ZVSocketThreadPool *>(pool)->stop();
    if (auto *pool =
            RBSharedObjectController::instanceForClassName(QLatin1StringView("ZVDCCThreadPoolServer")))
        static_cast<ZVSocketThreadPool *>(pool)->stop();
}

void watchApplicationEnd()
{
    // Without an application object the flag stays false, so a later call can still register the
    // routine, and it is registered once.
    static bool added = false;
    if (added || !QCoreApplication::instance())
        return;
    added = true;
    qAddPostRoutine(stopSharedPools);
}
} // namespace

ZVThreadPoolServer::ZVThreadPoolServer() : ZVSocketThreadPool(3, QStringLiteral("IRC socket thread")) {}

ZVThreadPoolServer *ZVThreadPoolServer::sharedInstance()
{
    watchApplicationEnd();
    return ::sharedInstance<ZVThreadPoolServer>();
}

ZVDCCThreadPoolServer::ZVDCCThreadPoolServer() : ZVSocketThreadPool(2, QStringLiteral("DCC socket thread")) {}

ZVDCCThreadPoolServer *ZVDCCThreadPoolServer::sharedInstance()
{
    watchApplicationEnd();
    return ::sharedInstance<ZVDCCThreadPoolServer>();
}
