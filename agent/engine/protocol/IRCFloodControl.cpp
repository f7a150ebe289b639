/*
 * Supplies monotonic time with interruptible sleep, and a byte count over a sliding window that
 * drops expired entries when it is asked for the sum.
 */
#include "agent/engine/protocol/IRCFloodControl.h"

#include <chrono>

IRCClock::~IRCClock() = default;

double IRCClock::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void IRCClock::sleepFor(double seconds, const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> locker(m_lock);
    // The condition is tested before waiting, so a stop that already holds returns at once. With
    // an empty `stop`, wake() does not shorten the sleep.
    m_changed.wait_for(locker, std::chrono::duration<double>(seconds), [&] { return stop && stop(); });
}

void IRCClock::wake()
{
    // Holding the lock keeps a wake from falling between a sleeper's test of its condition and its
    // wait.
    std::lock_guard<std::mutex> locker(m_lock);
    m_changed.notify_all();
}

std::shared_ptr<IRCClock> IRCClock::system()
{
    static const std::shared_ptr<IRCClock> clock = std::make_shared<IRCClock>();
    return clock;
}

IRCFloodAccountant::IRCFloodAccountant(std::shared_ptr<IRCClock> clock) : m_clock(std::move(clock)) {}

void IRCFloodAccountant::setClock(std::shared_ptr<IRCClock> clock)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_clock = std::move(clock);
    // Times taken from the old clock cannot be compared with the new one's.
    m_sent.clear();
    m_total = 0;
}

std::shared_ptr<IRCClock> IRCFloodAccountant::clock() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_clock;
}

quint64 IRCFloodAccountant::bytesWithin(double windowSeconds)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const double oldest = m_clock->now() - windowSeconds;
    // With a window of 10 at time 100, an entry stamped 90 goes.
    while (!m_sent.empty() && m_sent.front().first <= oldest) {
        m_total -= m_sent.front().second;
        m_sent.pop_front();
    }
    return m_total;
}

void IRCFloodAccountant::add(quint32 bytes)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_sent.emplace_back(m_clock->now(), bytes);
    m_total += bytes;
}

void IRCFloodAccountant::reset()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_sent.clear();
    m_total = 0;
}
