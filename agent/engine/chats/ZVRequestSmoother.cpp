/*
 * Turns a queue of channel names into at most one WHO request per timer tick: addChannel() fills
 * it, fire() takes from the front, and invalidate() ends it for good, since only the constructor
 * makes the timer.
 */
#include "agent/engine/chats/ZVRequestSmoother.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

ZVRequestSmoother::ZVRequestSmoother(ZVAbstractConnection *connection, std::shared_ptr<ZVEngineClock> clock,
                                     QObject *parent)
    : QObject(parent), m_connection(connection), m_clock(clock ? std::move(clock) : ZVEngineClock::system())
{
    m_timer = m_clock->repeat(Interval, [this] { fire(); });
}

ZVRequestSmoother::~ZVRequestSmoother() { invalidate(); }

void ZVRequestSmoother::addChannel(const QString &name)
{
    if (!m_timer || name.isEmpty())
        return;
    const QString lowered = name.toLower();
    if (!m_channelNames.contains(lowered))
        m_channelNames.append(lowered);
}

void ZVRequestSmoother::fire()
{
    ZVAbstractConnection *connection = m_connection.data();
    if (!connection || connection->status() != ZVStatusConnected || m_channelNames.isEmpty())
        return;
    // Taken out before the lookup, so a channel that has gone meanwhile costs this tick but does
    // not block the names behind it.
    const QString name = m_channelNames.takeFirst();
    if (ZVAbstractChannel *channel = connection->channelWithName(name))
        channel->askWho();
}

void ZVRequestSmoother::invalidate()
{
    m_timer.reset();
    m_connection.clear();
    m_channelNames.clear();
}
