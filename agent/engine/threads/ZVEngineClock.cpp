/*
 * Supplies two clocks whose repeating timers last as long as the object handed back. The system
 * clock wraps one QTimer per request. The manual clock shares an Entry between its list and the
 * caller's Handle: destroying the handle only marks the entry dead, and advance() drops it later.
 */
#include "agent/engine/threads/ZVEngineClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>

ZVRepeatingTimer::~ZVRepeatingTimer() = default;
ZVEngineClock::~ZVEngineClock() = default;

namespace {

class QtRepeatingTimer final : public ZVRepeatingTimer
{
public:
    QtRepeatingTimer(double interval, std::function<void()> tick)
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        // Rounded to whole milliseconds: 0.25 s becomes 250.
        m_timer.setInterval(int(std::lround(interval * 1000.0)));
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class SystemClock final : public ZVEngineClock
{
public:
    SystemClock() { m_elapsed.start(); }
    double now() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }
    std::unique_ptr<ZVRepeatingTimer> repeat(double interval, std::function<void()> tick) override
    {
        return std::make_unique<QtRepeatingTimer>(interval, std::move(tick));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

std::shared_ptr<ZVEngineClock> ZVEngineClock::system()
{
    static const std::shared_ptr<ZVEngineClock> clock = std::make_shared<SystemClock>();
    return clock;
}

// --- manual clock ---------------------------------------------------------------------

struct ZVManualEngineClock::Entry
{
    double interval = 0;
    double due = 0;
    quint64 order = 0;
    bool alive = true;
    std::function<void()> tick;
};

class ZVManualEngineClock::Handle final : public ZVRepeatingTimer
{
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Handle() override
    {
        m_entry->alive = false;
        // Frees what the function captured at once, though the entry stays listed until the next
        // pass of advance().
        m_entry->tick = nullptr;
    }

private:
    std::shared_ptr<Entry> m_entry;
};

ZVManualEngineClock::~ZVManualEngineClock() = default;

std::unique_ptr<ZVRepeatingTimer> ZVManualEngineClock::repeat(double interval, std::function<void()> tick)
{
    auto entry = std::make_shared<Entry>();
    // The floor makes each tick move `due` forward; with an interval of zero advance() would never
    // finish.
    entry->interval = std::max(interval, 1e-6);
    entry->due = m_now + entry->interval;
    entry->order = m_sequence++;
    entry->tick = std::move(tick);
    m_entries.push_back(entry);
    return std::make_unique<Handle>(entry);
}

void ZVManualEngineClock::advance(double seconds)
{
    const double target = m_now + std::max(seconds, 0.0);
    // Timers of 2 s and 3 s made at 1000 and advanced by 6 tick at 1002, 1003, 1004 and twice at
    // 1006, where the lower `order` goes first.
    for (;;) {
        std::erase_if(m_entries, [](const std::shared_ptr<Entry> &e) { return !e->alive; });
        std::shared_ptr<Entry> next;
        for (const std::shared_ptr<Entry> &e : m_entries) {
            if (e->due <= target + 1e-9 && (!next || e->due < next->due || (e->due == next->due && e->order < next->order)))
                next = e;
        }
        if (!next)
            break;
        m_now = std::max(m_now, next->due);
        // Moved on from the due time before the tick runs, so the cycle does not drift.
        next->due += next->interval;
        // The tick may destroy its own timer (and with it the function).
        const std::function<void()> tick = next->tick;
        if (tick)
            tick();
    }
    m_now = target;
}

int ZVManualEngineClock::activeTimers() const
{
    // Dead entries may still be listed, so the size of the list would count too many.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const std::shared_ptr<Entry> &e) { return e->alive; }));
}
