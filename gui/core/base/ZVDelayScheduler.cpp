/*
 * Delayed work goes through one scheduler pointer: shared() gives the installed scheduler, or a
 * timer-based one when none is installed. The loop version hands work to Qt's single-shot timer,
 * while the manual version installs itself on construction, queues entries against its own clock
 * in seconds and runs them when advance() moves that clock.
 */
#include "gui/core/base/ZVDelayScheduler.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

ZVDelayScheduler *s_installedScheduler = nullptr;

} // namespace

ZVDelayScheduler::~ZVDelayScheduler() = default;

void ZVDelayScheduler::scheduleOnce(QObject *context, bool *pending, const QString &label, std::function<void()> work,
                                    double seconds)
{
    if (*pending)
        return;
    *pending = true;
    // The lambda keeps the raw flag pointer, so the flag must outlive the wait. Clearing it early
    // cancels the run; clearing it before work() lets the work schedule itself again.
    schedule(context, seconds, label, [pending, work = std::move(work)] {
        if (!*pending)
            return;
        *pending = false;
        work();
    });
}

ZVDelayScheduler *ZVDelayScheduler::shared()
{
    static ZVLoopScheduler loop;
    return s_installedScheduler ? s_installedScheduler : &loop;
}

void ZVDelayScheduler::setShared(ZVDelayScheduler *scheduler) { s_installedScheduler = scheduler; }

void ZVLoopScheduler::schedule(QObject *context, double seconds, const QString &, std::function<void()> work)
{
    if (!context || !work)
        return;
    const int ms = seconds > 0 ? int(std::lround(seconds * 1000.0)) : 0;
    QTimer::singleShot(ms, context, std::move(work));
}

ZVManualScheduler::ZVManualScheduler() { ZVDelayScheduler::setShared(this); }

ZVManualScheduler::~ZVManualScheduler()
{
    if (ZVDelayScheduler::shared() == this)
        ZVDelayScheduler::setShared(nullptr);
}

void ZVManualScheduler::schedule(QObject *context, double seconds, const QString &label, std::function<void()> work)
{
    if (!context || !work)
        return;
    m_pending.append(Entry{context, seconds, label, std::move(work), m_now + std::max(0.0, seconds)});
}

QStringList ZVManualScheduler::pendingLabels() const
{
    QStringList labels;
    for (const Entry &entry : m_pending)
        labels.append(entry.label);
    return labels;
}

int ZVManualScheduler::advance(double seconds)
{
    const double until = m_now + std::max(0.0, seconds);
    int ran = 0;
    for (;;) {
        // The whole list is searched each round, because work just run may have added entries.
        // Strict < keeps the first scheduled of equal due times, and 1e-9 absorbs rounding.
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->due <= until + 1e-9 && (next == m_pending.end() || it->due < next->due))
                next = it;
        if (next == m_pending.end())
            break;
        // Taken out before it runs: the work may append to the list, which would invalidate the
        // iterator.
        Entry entry = std::move(*next);
        m_pending.erase(next);
        m_now = std::max(m_now, entry.due);
        if (entry.context) {
            entry.work();
            ++ran;
        }
    }
    m_now = until;
    return ran;
}

int ZVManualScheduler::runAll()
{
    int ran = 0;
    while (!m_pending.isEmpty()) {
        // Entries due 1 s and 5 s from now give one step of 5 s; work added beyond that takes
        // another round.
        double latest = 0;
        for (const Entry &entry : m_pending)
            latest = std::max(latest, entry.due - m_now);
        ran += advance(latest);
    }
    return ran;
}
