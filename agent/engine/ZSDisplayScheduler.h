#pragma once
// Lines are handed to their chats in batches: each visible line is scheduled
// for its chats, and ten times a second every chat with waiting lines gets
// them all in one addLines() call, in the order scheduled. Chats are served in
// the order they first got a waiting line since the last flush. Main thread
// only.

#include "core/utilities/RBSharedObject.h"

#include <QList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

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

    // Starts the repeating timer on the calling (main) thread.
    explicit ZSDisplayScheduler(QObject *parent = nullptr);
    ~ZSDisplayScheduler() override;

    // The process-wide scheduler, made on first use.
    static ZSDisplayScheduler *sharedScheduler();

    // Appends `displayDictionary` to each chat's waiting lines and notes each
    // chat once.
    void scheduleLineDisplay(const QList<ZSDisplayTarget *> &chats, const QVariantMap &displayDictionary);
    // The flush: each noted chat gets its waiting lines. Lines scheduled while
    // a chat takes its batch wait for the next flush.
    void fire();

    QList<ZSDisplayTarget *> scheduledChannels() const { return m_scheduledChannels; }

private:
    friend class ZSDisplayTarget;
    void forget(ZSDisplayTarget *chat);

    QList<ZSDisplayTarget *> m_scheduledChannels;
    QList<ZSDisplayTarget *> m_flushList; // the chats of the flush under way
    bool m_flushing = false;
    QTimer m_timer;
};
