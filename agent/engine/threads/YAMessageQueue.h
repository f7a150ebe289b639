#pragma once
// Work for one particular thread, asked for from any thread: calls appended
// to a queue that runs them one after the other, in the order queued, on the
// thread the queue is bound to (deliverInCurrentThread; that thread runs a Qt
// event loop). The sender never waits and gets no result.
//
// Senders go through a proxy per target object (proxyForTarget). A proxy
// holds its target weakly: a call whose target is gone by the time it runs
// is skipped. While the socket layer is in its terminating mode
// (RBStreamSocket::isTerminating) a proxy runs each call at once on the
// sender's thread, so work asked for during shutdown is done before the
// sender goes on.
//
// A call that throws is logged ("YAMessageQueue caught "..." when invoking
// ...") and the next one runs.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

class YAMessageQueue;

class YAMessageQueueingProxy
{
public:
    YAMessageQueueingProxy(QObject *target, YAMessageQueue *queue);

    // Null once the target is gone.
    QObject *target() const { return m_target.data(); }
    YAMessageQueue *queue() const { return m_queue; }

    // Queues `call` (or runs it at once in the terminating mode). `name` is
    // what a failure log names (a selector-like text such as "_writeString:").
    void send(std::function<void()> call, const char *name = "call") const;

    // Queues a member-function call on the target, which must be a T; the
    // arguments are copied now.
    template <class T, class... Params, class... Args>
    void send(void (T::*method)(Params...), Args &&...args) const
    {
        QPointer<QObject> target = m_target;
        send(
            [target, method, ... args = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
                if (T *object = static_cast<T *>(target.data()))
                    (object->*method)(args...);
            },
            "method");
    }

private:
    QPointer<QObject> m_target;
    YAMessageQueue *m_queue;
};

class YAMessageQueue
{
public:
    YAMessageQueue();
    ~YAMessageQueue();
    YAMessageQueue(const YAMessageQueue &) = delete;
    YAMessageQueue &operator=(const YAMessageQueue &) = delete;

    // Binds the queue to the calling thread (nothing when bound to it already).
    // Calls still queued are then delivered there. The queue also becomes the
    // thread's default queue when the thread has none.
    void deliverInCurrentThread();
    // The calling thread's default queue; made and bound to the thread when
    // it has none (kept for the life of the process).
    static YAMessageQueue *defaultQueue();
    // The default queue of `thread`, or null; from any thread.
    static YAMessageQueue *defaultQueueOfThread(QThread *thread);
    // The thread the queue delivers on; null while unbound.
    QThread *boundThread() const;

    // Appends a call; from any thread. `name` is used in failure logs and
    // must outlive the call (a literal).
    void enqueue(std::function<void()> call, const char *name = "call");
    // Removes the oldest call; false when the queue is empty.
    bool dequeue(std::function<void()> &call, const char **name = nullptr);
    std::size_t pendingCount() const;

    // Null for null. Otherwise the proxy made for `target` (made on first
    // use, reused after). The cache does not keep targets alive. From any
    // thread. The proxy stays valid while the caller holds it, its calls run
    // while the queue exists.
    std::shared_ptr<YAMessageQueueingProxy> proxyForTarget(QObject *target);

private:
    class Source;
    friend class Source;
    struct Pending
    {
        std::function<void()> call;
        const char *name;
    };
    void signalLocked();
    void deliver();

    mutable std::mutex m_lock; // guards the calls, the binding and the cache
    std::list<Pending> m_queue; // a call's storage goes when it is delivered
    Source *m_source = nullptr; // lives in the bound thread
    QThread *m_runLoop = nullptr;
    bool m_signalled = false;
    std::unordered_map<const QObject *, std::shared_ptr<YAMessageQueueingProxy>> m_targetCache;
};
