#pragma once
// Lines are handed to their chats in batches: each visible line is scheduled
// for its chats, and ten times a second every chat with waiting lines gets
// them all in one addLines() call, in the order scheduled. Chats are served in
// the order they first got a waiting line since the last flush. Main thread
// only.
//
// Under a flood the main loop never idles and its timers starve, so a line
// scheduled once a flush is overdue runs the flush itself; the timer then
// starts its interval anew, keeping batches a full interval apart.
//
// A chat that has kBatchCap lines waiting is flushed at once (with every other
// waiting chat): a burst read at full speed fills ten thousand records or more
// in an interval, held in memory, and sent to the front end as one frame.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class ZVEngineClock;
class ZVRepeatingTimer;

// The chat side of the scheduler (the agent's chats implement it). The
// waiting lines live in the chat itself.
class ZSDisplayTarget
{
public:
    virtual ~ZSDisplayTarget();

    // Display dictionaries waiting for the next flush, oldest first.
    QVariantList &scheduledDisplay() { return m_scheduledDisplay; }
    const QVariantList &scheduledDisplay() const { return m_scheduledDisplay; }

    // One batch of display dictionaries, in order.
    virtual void addLines(const QVariantList &lines) = 0;
    // The same, for a batch nobody else holds (the flush's): a chat may add
    // its own keys to the records in place instead of copying them.
    virtual void addOwnedLines(QVariantList lines) { addLines(lines); }

private:
    QVariantList m_scheduledDisplay;
};

class ZSDisplayScheduler : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 100;
    static constexpr qsizetype kBatchCap = 1000;

    // Starts the repeating timer on the calling (main) thread, on the
    // system clock or on `clock` (tests move time themselves).
    explicit ZSDisplayScheduler(QObject *parent = nullptr);
    explicit ZSDisplayScheduler(std::shared_ptr<ZVEngineClock> clock, QObject *parent = nullptr);
    ~ZSDisplayScheduler() override;

    // The process-wide scheduler, made on first use.
    static ZSDisplayScheduler *sharedScheduler();

    // Appends `displayDictionary` to each chat's waiting lines and notes each
    // chat once; then flushes when the last flush is an interval or more ago,
    // or when a chat now has kBatchCap lines waiting.
    void scheduleLineDisplay(const QList<ZSDisplayTarget *> &chats, const QVariantMap &displayDictionary);
    // The flush: each noted chat gets its waiting lines. Lines scheduled while
    // a chat takes its batch wait for the next flush.
    void fire();

    QList<ZSDisplayTarget *> scheduledChannels() const { return m_scheduledChannels; }

private:
    friend class ZSDisplayTarget;
    void forget(ZSDisplayTarget *chat);
    void startTimer();

    QList<ZSDisplayTarget *> m_scheduledChannels;
    QList<ZSDisplayTarget *> m_flushList; // the chats of the flush under way
    bool m_flushing = false;
    std::shared_ptr<ZVEngineClock> m_clock;
    std::unique_ptr<ZVRepeatingTimer> m_timer;
    double m_lastFlush = 0; // on m_clock
};
