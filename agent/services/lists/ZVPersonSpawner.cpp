/*
 * Runs the ISON presence poll and matches replies to requests by their order alone. spawnNow()
 * hands each registered connection to spawnConnection(), which gathers the names, splits them into
 * lines and queues one Pending per line in m_pending. typedQuery() queues a marker for a typed
 * ISON in the same list, and parseReply() and refused() take the oldest item off. Items must
 * therefore be queued in the order their lines are sent, or a reply would switch the wrong
 * entries.
 */
#include "agent/services/lists/ZVPersonSpawner.h"

#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/people/ZVPseudoPerson.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPresence, "zerovan.agent.presence")

RB_SHARED_CLASS(ZVPersonSpawner);

namespace {
constexpr qint16 kSpawnerStatusDisconnected = 3;
// IRC's longest line, CR LF included.
constexpr quint32 IrcLineMax = 512;

// Queries and buddies share no common on/off interface here, so the type is tried at run time; an
// object of another type is left alone.
void switchEntry(QObject *entry, bool on)
{
    if (auto *query = qobject_cast<TQQuery *>(entry))
        on ? query->setIsOn() : query->setIsOff();
    else if (auto *buddy = qobject_cast<ZVPseudoPerson *>(entry))
        on ? buddy->setIsOn() : buddy->setIsOff();
}

ZVAbstractNetwork *spawnerNetworkOf(const ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection->server();
    return server ? server->network() : nullptr;
}
} // namespace

ZVPersonSpawner::ZVPersonSpawner(QObject *parent) : RBSharedObject(parent), m_clock(ZVEngineClock::system()) {}

ZVPersonSpawner::~ZVPersonSpawner() = default;

ZVPersonSpawner *ZVPersonSpawner::shared()
{
    return sharedInstance<ZVPersonSpawner>();
}

void ZVPersonSpawner::schedule()
{
    // Assigning the new timer destroys the previous one, so calling this again replaces the poll
    // and does not run two side by side.
    m_timer = m_clock->repeat(PollInterval, [this] { spawnNow(); });
}

void ZVPersonSpawner::setClock(std::shared_ptr<ZVEngineClock> clock)
{
    m_clock = std::move(clock);
    // Only a poll that was already started is moved; otherwise the new clock just waits for
    // schedule().
    if (m_timer)
        schedule();
}

void ZVPersonSpawner::spawnNow()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (!agent || agent->isTerminating())
        return;
    for (ZVAbstractConnection *connection : agent->connections()) {
        auto *c = qobject_cast<TQConnection *>(connection);
        if (c && c->isRegistered())
            spawnConnection(c);
    }
}

QStringList ZVPersonSpawner::isonLines(const QStringList &names, quint32 limit)
{
    // The tests below demand a size strictly under the limit, so a cap of 513 allows lines of up
    // to 512 bytes.
    limit = std::min(limit, IrcLineMax + 1);
    const QString command = QStringLiteral("ISON");
    QStringList lines;
    QString line;
    qsizetype bytes = 0; // of `line`
    for (const QString &name : names) {
        // Sizes are counted in UTF-8 bytes, since a name can take more bytes than it has
        // characters. With a limit of 20, "alice" and "bob" give 14 bytes, 16 with CR LF, and fit;
        // adding "carol" would give 22, so "ISON alice bob" is closed and "ISON carol" begins.
        const qsizetype size = name.toUtf8().size();
        // "ISON" + " name" ... + CR LF stays below the limit.
        if (!line.isEmpty() && bytes + 1 + size + 2 >= limit) {
            lines.append(line);
            line.clear();
        }
        if (line.isEmpty()) {
            // A name that does not fit even on a line of its own is left out; the names after it
            // are still handled.
            if (command.size() + 1 + size + 2 >= limit) {
                qCWarning(lcPresence).noquote() << "Nickname too long to poll:" << name;
                continue;
            }
            line = command;
            bytes = command.size();
        }
        line += QLatin1Char(' ') + name;
        bytes += 1 + size;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

void ZVPersonSpawner::spawnConnection(ZVAbstractConnection *connection)
{
    auto *c = qobject_cast<TQConnection *>(connection);
    if (!c)
        return;
    if (QList<Pending> &waiting = m_pending[c]; !waiting.isEmpty()) {
        // The oldest item decides for the whole queue. A line sent at 0 s makes the poll at 30 s
        // skip, and at 60 s the queue is emptied, typed markers included. A queue of typed markers
        // alone does not hold the poll back; its lines are queued behind them.
        if (m_clock->now() - waiting.first().sentAt >= ReplyTimeout) {
            qCInfo(lcPresence) << "No reply to" << waiting.size() << "ISON lines: polling afresh";
            waiting.clear();
        } else if (std::any_of(waiting.cbegin(), waiting.cend(), [](const Pending &p) { return !p.typed; })) {
            qCDebug(lcPresence) << "Presence poll skipped: earlier replies are still missing";
            return;
        }
    }
    QList<QObject *> queue;
    for (ZVAbstractChannel *chat : c->channels())
        if (chat && chat->isQuery())
            queue.append(chat);
    for (ZVAbstractPseudoPerson *buddy : ZVBuddyList::sharedBuddyList()->allBuddiesOnNetwork(spawnerNetworkOf(c)))
        queue.append(buddy);
    c->setQueue(queue);

    QStringList names;
    QHash<QString, QList<QPointer<QObject>>> entriesByName;
    for (QObject *entry : std::as_const(queue)) {
        const QString name = ZVISONCall::nameOf(entry);
        if (name.isEmpty() || name == QLatin1String("*away") || name == QLatin1String("*status") ||
            name.contains(QLatin1Char(' ')))
            continue;
        // A query and a buddy of the same name are asked for once, and the reply then switches
        // both. The guarded pointers allow an entry to be deleted while its reply is on the way.
        if (!entriesByName.contains(name))
            names.append(name);
        entriesByName[name].append(entry);
    }
    if (names.isEmpty())
        return;

    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    const quint32 budget = agent ? agent->floodSettings().bufferMax : ZVFloodSettings().bufferMax;
    // Must be in place once calls are pending: it is what drops them on a disconnect, so that
    // replies on a later session are not matched to old lines.
    watch(c);
    QList<Pending> &pending = m_pending[c];
    for (const QString &line : isonLines(names, budget)) {
        // Names with a blank were left out above, so splitting the line gives back exactly the
        // names it carries, after the command itself.
        const QStringList sent = line.split(QLatin1Char(' ')).mid(1);
        QList<QPointer<QObject>> entries;
        for (const QString &name : sent)
            entries += entriesByName.value(name);
        // Queued before the line is written, so the call is already waiting when its answer comes.
        pending.append({ZVISONCall(sent, entries), false, m_clock->now()});
        c->writeString(line);
    }
}

void ZVPersonSpawner::watch(ZVAbstractConnection *connection)
{
    if (m_watched.contains(connection))
        return;
    m_watched.insert(connection);
    // By the time destroyed is emitted the connection part of the object is gone, so the pointer
    // serves only as a lookup key. Forgetting it also lets a new connection at the same address be
    // watched.
    const QObject *key = connection;
    connect(connection, &ZVAbstractConnection::statusChanged, this, [this, connection] {
        if (connection->status() == kSpawnerStatusDisconnected)
            m_pending.remove(connection);
    });
    connect(connection, &QObject::destroyed, this, [this, key] {
        m_pending.remove(key);
        m_watched.remove(key);
    });
}

QList<ZVISONCall> ZVPersonSpawner::pendingCalls(ZVAbstractConnection *connection) const
{
    QList<ZVISONCall> calls;
    // value() works on a copy and adds no empty queue for an unknown connection, as operator[]
    // would.
    for (const Pending &p : m_pending.value(connection))
        if (!p.typed)
            calls.append(p.call);
    return calls;
}

void ZVPersonSpawner::typedQuery(ZVAbstractConnection *connection)
{
    auto *c = qobject_cast<TQConnection *>(connection);
    if (!c)
        return;
    watch(c);
    m_pending[c].append({ZVISONCall(), true, m_clock->now()});
}

bool ZVPersonSpawner::refused(ZVAbstractConnection *connection)
{
    auto found = m_pending.find(connection);
    if (found == m_pending.end() || found->isEmpty())
        return false;
    // A typed ISON's refusal uses up its marker as well, which keeps the later replies aligned;
    // the result tells the caller whose it was.
    const bool typed = found->takeFirst().typed;
    if (!typed)
        qCInfo(lcPresence) << "The server refused the presence poll's ISON";
    return !typed;
}

void ZVPersonSpawner::parseReply(const QStringList &names, ZVAbstractConnection *connection)
{
    auto *c = qobject_cast<TQConnection *>(connection);
    if (!c)
        return;
    auto found = m_pending.find(c);
    if (found != m_pending.end() && !found->isEmpty()) {
        // Taken off before the entries are switched, so code that reacts to a switch no longer
        // sees this call as pending.
        Pending answered = found->takeFirst();
        if (answered.typed) {
            turnOn(names, c);
            return;
        }
        ZVISONCall &call = answered.call;
        call.parseReply(names);
        for (const QPointer<QObject> &entry : call.off())
            if (entry)
                switchEntry(entry, false);
        for (const QPointer<QObject> &entry : call.on())
            if (entry)
                switchEntry(entry, true);
        return;
    }
    // A reply nobody here asked for: only what it names turns on.
    turnOn(names, c);
}

void ZVPersonSpawner::turnOn(const QStringList &names, ZVAbstractConnection *connection)
{
    auto *c = qobject_cast<TQConnection *>(connection);
    if (!c)
        return;
    // Null for a connection without a server; the buddy lookup then gets no network, while the
    // queries are still found through the connection.
    ZVAbstractNetwork *network = spawnerNetworkOf(c);
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        if (ZVAbstractPseudoPerson *buddy = ZVBuddyList::sharedBuddyList()->buddyWithName(name, network))
            switchEntry(buddy, true);
        if (ZVAbstractChannel *query = c->queryWithName(name))
            switchEntry(query, true);
    }
}
