#pragma once
// Time and repeating timers for the engine's periodic helpers (the NickServ
// status checker, the channel request smoother). The system clock runs its
// timers on the main run loop; tests install a manual clock and move time
// themselves, so a 20 s cycle takes no wall time.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// A running repeating timer; destroying it stops the timer (also from
// inside its own tick).
class ZVRepeatingTimer
{
public:
    virtual ~ZVRepeatingTimer();
};

class ZVEngineClock
{
public:
    virtual ~ZVEngineClock();
    // Seconds on a monotonic scale (only differences mean anything).
    virtual double now() const = 0;
    // Calls `tick` every `interval` seconds, the first time one interval
    // from now, until the answer is destroyed. Ticks run on the thread that
    // asked (the main thread), one at a time.
    virtual std::unique_ptr<ZVRepeatingTimer> repeat(double interval, std::function<void()> tick) = 0;

    // The process's clock: steady time and Qt timers.
    static std::shared_ptr<ZVEngineClock> system();
};

// Time moves only through advance(), which runs every tick that falls due,
// in time order (ties in the order the timers were made).
class ZVManualEngineClock : public ZVEngineClock
{
public:
    explicit ZVManualEngineClock(double start = 1000.0) : m_now(start) {}
    ~ZVManualEngineClock() override;

    double now() const override { return m_now; }
    std::unique_ptr<ZVRepeatingTimer> repeat(double interval, std::function<void()> tick) override;

    void advance(double seconds);
    // Timers still running.
    int activeTimers() const;

private:
    struct Entry;
    class Handle;
    double m_now;
    quint64 m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
