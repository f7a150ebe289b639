#include "agent/engine/chats/ZSDisplayScheduler.h"

#include "agent/engine/threads/ZVEngineClock.h"

#include <algorithm>

namespace {
// Every live scheduler, so a chat that goes away is dropped from them.
QList<ZSDisplayScheduler *> &schedulers()
{
    static QList<ZSDisplayScheduler *> list;
    return list;
}
} // namespace

ZSDisplayTarget::~ZSDisplayTarget()
{
    for (ZSDisplayScheduler *scheduler : schedulers())
        scheduler->forget(this);
}

ZSDisplayScheduler::ZSDisplayScheduler(QObject *parent) : ZSDisplayScheduler(ZVEngineClock::system(), parent) {}

ZSDisplayScheduler::ZSDisplayScheduler(std::shared_ptr<ZVEngineClock> clock, QObject *parent)
    : RBSharedObject(parent), m_clock(clock ? std::move(clock) : ZVEngineClock::system())
{
    schedulers().append(this);
    m_lastFlush = m_clock->now();
    startTimer();
}

ZSDisplayScheduler::~ZSDisplayScheduler()
{
    schedulers().removeAll(this);
}

ZSDisplayScheduler *ZSDisplayScheduler::sharedScheduler()
{
    return sharedInstance<ZSDisplayScheduler>();
}

void ZSDisplayScheduler::scheduleLineDisplay(const QList<ZSDisplayTarget *> &chats,
                                             const QVariantMap &displayDictionary)
{
    const QVariant line(displayDictionary);
    bool full = false;
    for (ZSDisplayTarget *chat : chats) {
        if (!chat)
            continue;
        if (!m_scheduledChannels.contains(chat))
            m_scheduledChannels.append(chat);
        QVariantList &waiting = chat->scheduledDisplay();
        waiting.append(line);
        full = full || waiting.size() >= kBatchCap;
    }
    if (!m_flushing && (full || m_clock->now() - m_lastFlush >= kIntervalMs / 1000.0)) {
        fire();
        startTimer();
    } else if (!m_timer) {
        startTimer(); // it rested while nothing waited
    }
}

void ZSDisplayScheduler::startTimer()
{
    m_timer.reset();
    m_timer = m_clock->repeat(kIntervalMs / 1000.0, [this] { fire(); });
}

void ZSDisplayScheduler::fire()
{
    if (m_flushing)
        return; // a nested event loop inside addLines
    m_flushing = true;
    m_lastFlush = m_clock->now();
    m_flushList = std::exchange(m_scheduledChannels, {});
    // A tick with nothing to show stops the timer: an idle agent does not
    // wake ten times a second. The next line starts it again.
    if (m_flushList.isEmpty()) {
        m_timer.reset();
        m_flushing = false;
        return;
    }
    for (qsizetype i = 0; i < m_flushList.size(); ++i) {
        ZSDisplayTarget *chat = m_flushList.at(i);
        if (!chat)
            continue; // went away during an earlier chat's addLines
        QVariantList lines = std::exchange(chat->scheduledDisplay(), {});
        if (!lines.isEmpty())
            chat->addOwnedLines(std::move(lines));
    }
    m_flushList.clear();
    m_flushing = false;
}

void ZSDisplayScheduler::forget(ZSDisplayTarget *chat)
{
    m_scheduledChannels.removeAll(chat);
    std::replace(m_flushList.begin(), m_flushList.end(), chat, static_cast<ZSDisplayTarget *>(nullptr));
}
