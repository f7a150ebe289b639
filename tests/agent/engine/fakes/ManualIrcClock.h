#pragma once
// A clock that moves only when the test says so. Sleepers (the drain thread)
// block until the time passes their wake time or their stop condition holds;
// the test can wait until a sleeper has gone back to sleep, so each step of
// the test sees one whole pass of the drain thread.

#include "agent/engine/protocol/IRCFloodControl.h"

#include <chrono>
#include <thread>

class ManualIrcClock : public IRCClock
{
public:
    explicit ManualIrcClock(double start = 1000.0) : m_now(start) {}

    double now() const override
    {
        std::lock_guard<std::mutex> locker(const_cast<std::mutex &>(m_lock));
        return m_now;
    }

    void sleepFor(double seconds, const std::function<bool()> &stop) override
    {
        std::unique_lock<std::mutex> locker(m_lock);
        const double wake = m_now + seconds;
        ++m_sleeps;
        ++m_sleeping;
        m_changed.notify_all();
        m_changed.wait(locker, [&] { return m_now >= wake - 1e-9 || (stop && stop()); });
        --m_sleeping;
        m_changed.notify_all();
    }

    void advance(double seconds)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_now += seconds;
        m_changed.notify_all();
    }

    // How many times a sleeper has gone to sleep so far.
    quint64 sleeps() const
    {
        std::lock_guard<std::mutex> locker(const_cast<std::mutex &>(m_lock));
        return m_sleeps;
    }

    // Waits until a sleeper went to sleep again after `count` sleeps, or
    // until `done` holds (the sleeper ended).
    template <class Done> bool waitForSleepsAbove(quint64 count, Done done, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> locker(m_lock);
                if (m_sleeps > count && m_sleeping > 0)
                    return true;
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    double m_now;
    quint64 m_sleeps = 0;
    int m_sleeping = 0;
};
