#pragma once
// Spreads the WHO requests a connection makes after joining channels: names
// wait in a queue and one channel is asked about per 10 s tick, and only
// while the connection is connected (status 5), so joining many channels
// does not flood the server with member rows. (A channel asks for its modes
// at once: one short reply each.)
//
// The connection owns its smoother and replaces it after every disconnection
// (invalidating the old one); a channel queues its name once its member list
// is known and small enough.

#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>


class ZVRequestSmoother : public QObject
{
    Q_OBJECT
public:
    static constexpr double Interval = 10.0;

    // Starts the 10 s timer. The connection is not owned.
    explicit ZVRequestSmoother(ZVAbstractConnection *connection,
                               std::shared_ptr<ZVEngineClock> clock = ZVEngineClock::system(),
                               QObject *parent = nullptr);
    ~ZVRequestSmoother() override;

    // Queues the lower-cased name unless it is queued already.
    void addChannel(const QString &name);
    // Timer action: at status 5, asks WHO for the first queued channel that
    // still exists, and drops that name either way.
    void fire();
    // Stops the timer, forgets the connection and empties the queue.
    void invalidate();

    QStringList channelNames() const { return m_channelNames; }
    bool isValid() const { return bool(m_timer); }

private:
    QPointer<ZVAbstractConnection> m_connection;
    std::shared_ptr<ZVEngineClock> m_clock;
    std::unique_ptr<ZVRepeatingTimer> m_timer;
    QStringList m_channelNames;
};
