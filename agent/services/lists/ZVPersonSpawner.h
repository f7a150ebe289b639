#pragma once
// The presence poll: every 30 s each registered connection asks its server
// with ISON which of its queries' peers and its network's buddies are
// online, and marks them on or off from the 303 replies.
//
// The names go out in as many ISON lines as it takes for each line, CR LF
// included, to stay below the flood settings' budget (and within IRC's 512
// bytes): a longer line would be refused. Each line is one pending call; a
// reply answers the oldest pending call of its connection (the entries it
// names on, the call's other entries off). A typed ISON takes its place in
// the same order, and its reply (like one nobody asked for) only turns the
// named entries on. An error reply to ISON answers the oldest call with
// nothing. A connection with calls still pending is skipped by the poll
// until the oldest has waited `ReplyTimeout`: then they are dropped and the
// poll goes on. A disconnect drops its calls.
// The entries "*away" and "*status" and names with a blank are never sent.

#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/services/lists/ZVISONCall.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>

class ZVAbstractConnection;

class ZVPersonSpawner : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr double PollInterval = 30.0;
    // How long a sent ISON may go unanswered before the poll gives up on it.
    static constexpr double ReplyTimeout = 2 * PollInterval;

    Q_INVOKABLE explicit ZVPersonSpawner(QObject *parent = nullptr);
    ~ZVPersonSpawner() override;
    static ZVPersonSpawner *shared();

    // Starts the repeating poll (once; again on a new clock).
    void schedule();
    // The time the poll runs on; a running poll moves to the new clock.
    void setClock(std::shared_ptr<ZVEngineClock> clock);

    // One poll of every registered connection (nothing while terminating).
    void spawnNow();
    void spawnConnection(ZVAbstractConnection *connection);
    void parseReply(const QStringList &names, ZVAbstractConnection *connection);
    // A typed ISON went out on the connection.
    void typedQuery(ZVAbstractConnection *connection);
    // The server refused an ISON: the oldest one pending is answered; true
    // when it was the poll's.
    bool refused(ZVAbstractConnection *connection);

    // The ISON lines for these names within `limit` bytes each, CR LF
    // included (each line below the limit).
    static QStringList isonLines(const QStringList &names, quint32 limit);
    // Calls sent on the connection and not yet answered, oldest first.
    QList<ZVISONCall> pendingCalls(ZVAbstractConnection *connection) const;

private:
    void watch(ZVAbstractConnection *connection);

    std::shared_ptr<ZVEngineClock> m_clock;
    std::unique_ptr<ZVRepeatingTimer> m_timer;
    struct Pending
    {
        ZVISONCall call;
        bool typed = false;
        double sentAt = 0;
    };
    void turnOn(const QStringList &names, ZVAbstractConnection *connection);

    QHash<const QObject *, QList<Pending>> m_pending;
    QSet<const QObject *> m_watched;
};
