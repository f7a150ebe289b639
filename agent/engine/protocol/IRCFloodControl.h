#pragma once
// The pieces of a connection's flood control that do not depend on the
// connection: the clock it reads and sleeps on (replaceable in tests) and the
// byte budget, a sliding window of the (time, bytes) of every counted line.
// The window is shared by the main thread's writes and the drain thread and
// guarded by its own mutex.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <QtGlobal>

class IRCClock
{
public:
    virtual ~IRCClock();
    // Seconds on a monotonic clock.
    virtual double now() const;
    // Blocks for `seconds`, or until wake() is called while `stop` answers
    // true (checked under the clock's lock).
    virtual void sleepFor(double seconds, const std::function<bool()> &stop);
    // Wakes every sleeper to check its stop condition.
    virtual void wake();

    // The process-wide steady clock.
    static std::shared_ptr<IRCClock> system();

protected:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

class IRCFloodAccountant
{
public:
    explicit IRCFloodAccountant(std::shared_ptr<IRCClock> clock = IRCClock::system());

    void setClock(std::shared_ptr<IRCClock> clock);
    std::shared_ptr<IRCClock> clock() const;

    // Bytes counted within the last `windowSeconds` seconds.
    quint64 bytesWithin(double windowSeconds);
    // Counts a line of `bytes` bytes now.
    void add(quint32 bytes);
    // Forgets everything counted.
    void reset();

private:
    mutable std::mutex m_lock;
    std::shared_ptr<IRCClock> m_clock;
    std::deque<std::pair<double, quint32>> m_sent; // oldest first
    quint64 m_total = 0;
};
