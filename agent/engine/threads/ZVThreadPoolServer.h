#pragma once
// Threads with their own event loops for socket I/O: three for IRC
// connections (ZVThreadPoolServer), two for DCC transfers and chats
// (ZVDCCThreadPoolServer). A socket is moved to the thread nextRunLoop() names
// before it connects or listens, and stays there.
//
// The agent's main() starts both pools; nothing starts them at load time, so
// other programs linking the library get no threads. nextRunLoop() starts a
// pool that was not started yet and waits until every thread of it runs its
// event loop. The shared pools stop (quit and join) when the application
// object goes away.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QThread>

#include <condition_variable>
#include <mutex>

class ZVSocketThreadPool : public RBSharedObject
{
    Q_OBJECT
public:
    explicit ZVSocketThreadPool(int size, const QString &name, QObject *parent = nullptr);
    ~ZVSocketThreadPool() override;

    int size() const { return m_size; }
    // Starts the threads (once; later calls do nothing).
    void start();
    bool isStarted() const;
    // Quits every thread's event loop and joins it. Final: the pool is not
    // started again.
    void stop();

    // The thread with the fewest sockets handed out so far (ties to the lowest
    // index, in the order the threads registered); counts it. Counts never
    // decrease. Safe from any thread; null only after stop().
    QThread *nextRunLoop();

    // Per thread, in registration order.
    QList<QThread *> runLoops() const;
    QList<quint32> loads() const;

private:
    class PoolThread;
    void registerThread(QThread *thread);
    void waitForRegistrations();

    const int m_size;
    const QString m_name;
    mutable std::mutex m_lock; // guards the two lists and the state
    std::condition_variable m_registered;
    QList<QThread *> m_runLoops;
    QList<quint32> m_runLoopsLoad;
    QList<PoolThread *> m_threads;
    bool m_started = false;
    bool m_stopped = false;
};

class ZVThreadPoolServer : public ZVSocketThreadPool
{
    Q_OBJECT
public:
    ZVThreadPoolServer();
    static ZVThreadPoolServer *sharedInstance();
};

class ZVDCCThreadPoolServer : public ZVSocketThreadPool
{
    Q_OBJECT
public:
    ZVDCCThreadPoolServer();
    static ZVDCCThreadPoolServer *sharedInstance();
};
