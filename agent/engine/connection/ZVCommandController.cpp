/*
 * Keeps, for each connection, the lower-cased channel names whose NAMES or WHO replies the user is
 * waiting for, each with an expiry time. The public NAMES and WHO methods are thin pairs over
 * add(), remove() and live(), where the Kind picks one of two lists in the connection's Pending
 * record. The first request on a connection creates that record together with two signal watches,
 * and forgetConnection() takes all of it down again. Expired entries have no timer: they are
 * dropped when a list is next read.
 */
#include "agent/engine/connection/ZVCommandController.h"

#include "core/model/chats/ZVAbstractConnection.h"

#include <QElapsedTimer>

RB_SHARED_CLASS(ZVCommandController);

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

ZVCommandController::ZVCommandController(QObject *parent) : RBSharedObject(parent), m_clock(&monotonicMs) {}

ZVCommandController::~ZVCommandController()
{
    // The watch lambdas reach into m_pending, which is destroyed before QObject's own destructor
    // would cut them off, so they are disconnected here first.
    for (Pending &pending : m_pending) {
        QObject::disconnect(pending.statusWatch);
        QObject::disconnect(pending.destroyedWatch);
    }
}

void ZVCommandController::setClock(std::function<qint64()> clock)
{
    // An empty function falls back to the default clock, since calling an empty std::function
    // throws. Expiry times already stored are not converted to the new clock.
    m_clock = clock ? std::move(clock) : std::function<qint64()>(&monotonicMs);
}

void ZVCommandController::addNamesRequest(const QString &channel, ZVAbstractConnection *connection)
{
    add(Names, channel, connection);
}

void ZVCommandController::addWhoRequest(const QString &channel, ZVAbstractConnection *connection)
{
    add(Who, channel, connection);
}

void ZVCommandController::removeNamesRequest(const QString &channel, ZVAbstractConnection *connection)
{
    remove(Names, channel, connection);
}

void ZVCommandController::removeWhoRequest(const QString &channel, ZVAbstractConnection *connection)
{
    remove(Who, channel, connection);
}

bool ZVCommandController::shouldProcessNamesReply(const QString &channel, ZVAbstractConnection *connection)
{
    // Stored names are lower case, so the argument must be lowered too. An unknown or null
    // connection has no names and gives true, as does a request that has expired.
    return !names(connection).contains(channel.toLower());
}

bool ZVCommandController::shouldProcessWhoReply(const QString &channel, ZVAbstractConnection *connection)
{
    return !who(connection).contains(channel.toLower());
}

QStringList ZVCommandController::names(ZVAbstractConnection *connection)
{
    QStringList result;
    if (const QList<Request> *requests = live(Names, connection))
        for (const Request &request : *requests)
            result.append(request.name);
    return result;
}

QStringList ZVCommandController::who(ZVAbstractConnection *connection)
{
    QStringList result;
    if (const QList<Request> *requests = live(Who, connection))
        for (const Request &request : *requests)
            result.append(request.name);
    return result;
}

void ZVCommandController::forgetConnection(ZVAbstractConnection *connection)
{
    const auto found = m_pending.find(connection);
    if (found == m_pending.end())
        return;
    QObject::disconnect(found->statusWatch);
    QObject::disconnect(found->destroyedWatch);
    m_pending.erase(found);
}

void ZVCommandController::add(Kind kind, const QString &channel, ZVAbstractConnection *connection)
{
    if (!connection || channel.isEmpty())
        return;
    auto found = m_pending.find(connection);
    if (found == m_pending.end()) {
        Pending pending;
        // The requests of a connection that went down can have no reply.
        pending.statusWatch =
            QObject::connect(connection, &ZVAbstractConnection::statusChanged, this, [this, connection] {
                if (connection->status() == ZVStatusDisconnected)
                    forgetConnection(connection);
            });
        // The object is already being destroyed when this fires, so the pointer may serve only as
        // a hash key here.
        pending.destroyedWatch = QObject::connect(connection, &QObject::destroyed, this, [this, connection] {
            forgetConnection(connection);
        });
        // The stored copies of the two handles still refer to the same signal connections, so
        // disconnecting through them works.
        found = m_pending.insert(connection, pending);
    }
    QList<Request> &requests = kind == Names ? found->names : found->who;
    requests.append(Request{channel.toLower(), m_clock() + kRequestLifetimeMs});
}

void ZVCommandController::remove(Kind kind, const QString &channel, ZVAbstractConnection *connection)
{
    const auto found = m_pending.find(connection);
    if (found == m_pending.end())
        return;
    const QString name = channel.toLower();
    QList<Request> &requests = kind == Names ? found->names : found->who;
    // The record and its watches stay even when both lists become empty; only forgetConnection()
    // erases them.
    requests.removeIf([&](const Request &request) { return request.name == name; });
}

QList<ZVCommandController::Request> *ZVCommandController::live(Kind kind, ZVAbstractConnection *connection)
{
    const auto found = m_pending.find(connection);
    if (found == m_pending.end())
        return nullptr;
    const qint64 now = m_clock();
    QList<Request> &requests = kind == Names ? found->names : found->who;
    // A request made at 5000 expires at 65000: it is still live at 64999 and gone at 65000.
    requests.removeIf([now](const Request &request) { return request.expires <= now; });
    // Points into m_pending, so use it before anything is added to or erased from the hash.
    return &requests;
}
