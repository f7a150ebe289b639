#pragma once
// Holds back the reading of IRC servers while something downstream cannot
// take what reading makes: a front end whose link has fallen behind. What the
// servers send meanwhile waits in the sockets (and at the servers), not in
// the agent, and every line is still read, in order, once the gate opens.
//
// Holders close the gate; it opens when the last holder lets go. A reader
// that finds it closed leaves a resume call, run on its context's thread
// once the gate opens (dropped when the context goes away first). Any
// thread may ask; holders close and open it on the main thread.

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>

class ZVServerReadGate
{
public:
    static ZVServerReadGate &shared();

    bool isOpen() const { return m_open.load(std::memory_order_acquire); }
    void hold(const void *holder);
    void release(const void *holder);
    // `resume` at once (on the calling thread) when open, else once it opens.
    void whenOpen(QObject *context, std::function<void()> resume);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> resume;
    };

    std::atomic<bool> m_open{true};
    std::mutex m_lock;
    QList<const void *> m_holders;
    QList<Waiter> m_waiters;
};
