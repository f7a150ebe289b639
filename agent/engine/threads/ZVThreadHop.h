#pragma once
// Calls handed to the thread a QObject lives in, run on a later pass of that
// thread's event loop; dropped when the object goes away first.
//
// Qt's event queue is not built with ThreadSanitizer, so the checker cannot
// see that handing a call over orders everything before the post before the
// call. In sanitizer builds the call object itself carries that edge (and the
// one back to whichever thread frees it); elsewhere these are plain
// QMetaObject::invokeMethod calls.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define ZV_TSAN_RELEASE(address) __tsan_release(address)
#define ZV_TSAN_ACQUIRE(address) __tsan_acquire(address)
#else
#define ZV_TSAN_RELEASE(address) ((void)(address))
#define ZV_TSAN_ACQUIRE(address) ((void)(address))
#endif

namespace ZVThreadHop {

// A call object that orders its own construction before its call and its
// call before its destruction, on whichever threads these happen.
template <class Function> class HandedCall
{
public:
    explicit HandedCall(Function &&function) : m_function(std::move(function)) { ZV_TSAN_RELEASE(this); }
    explicit HandedCall(const Function &function) : m_function(function) { ZV_TSAN_RELEASE(this); }
    HandedCall(HandedCall &&other) noexcept
        : m_function((ZV_TSAN_ACQUIRE(&other), std::move(other.m_function)))
    {
        ZV_TSAN_RELEASE(this);
    }
    HandedCall(const HandedCall &other) : m_function((ZV_TSAN_ACQUIRE(&other), other.m_function))
    {
        ZV_TSAN_RELEASE(this);
    }
    ~HandedCall() { ZV_TSAN_ACQUIRE(this); }
    void operator()()
    {
        ZV_TSAN_ACQUIRE(this);
        m_function();
        ZV_TSAN_RELEASE(this);
    }

private:
    Function m_function;
};

template <class Function> void post(QObject *context, Function &&function)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, HandedCall<std::decay_t<Function>>(std::forward<Function>(function)),
                              Qt::QueuedConnection);
}

// Runs `function` on `context`'s thread and waits for it (directly when that
// is the calling thread, or when that thread no longer runs). The other
// thread must never wait for this one.
template <class Function> void invokeAndWait(QObject *context, Function &&function)
{
    if (!context)
        return;
    QThread *thread = context->thread();
    if (!thread || thread == QThread::currentThread() || !thread->isRunning()) {
        function();
        return;
    }
    // A queued call and a std wait rather than Qt's blocking call: Qt reads
    // the waiting thread's argument array after the call and wakes it
    // through a lock the checker cannot see. The call object tells the
    // waiter when it is destroyed, after the call, or unrun when the
    // context went away first.
    struct Waiter
    {
        std::mutex lock;
        std::condition_variable woken;
        bool done = false;
    } waiter;
    struct Call
    {
        std::remove_reference_t<Function> *function;
        Waiter *waiter;
        Call(std::remove_reference_t<Function> *f, Waiter *w) : function(f), waiter(w) {}
        Call(Call &&other) noexcept : function(other.function), waiter(std::exchange(other.waiter, nullptr)) {}
        Call(const Call &) = delete;
        void operator()() { (*function)(); }
        ~Call()
        {
            if (!waiter)
                return;
            std::lock_guard<std::mutex> locker(waiter->lock);
            waiter->done = true;
            waiter->woken.notify_all();
        }
    };
    QMetaObject::invokeMethod(context, HandedCall<Call>(Call(&function, &waiter)), Qt::QueuedConnection);
    std::unique_lock<std::mutex> locker(waiter.lock);
    waiter.woken.wait(locker, [&] { return waiter.done; });
}

} // namespace ZVThreadHop
