/*
 * Builds connections through a factory registered for the whole process. Each maker narrows its
 * input down to a server, and newConnectionWithServer() does the real work: check, create, fill
 * in, add to the list. A lookup that finds nothing passes a null server on, so those failures all
 * end in the same null-server error. The factory must be registered before the first connection is
 * made.
 */
#include "agent/engine/connection/ZVConnectionMaker.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNetworkDirectory.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcConnectionMaker, "zerovan.engine.connectionmaker")

RB_SHARED_CLASS(ZVConnectionMaker);

namespace {

struct ConnectionClasses
{
    QMutex mutex;
    ZVConnectionMaker::ConnectionFactory connection;
};

ConnectionClasses &classes()
{
    // Built on first use, so a factory can be registered even during static initialization.
    static ConnectionClasses c;
    return c;
}

ZVConnectionMaker::Result failure(const QString &error)
{
    // Every failed result passes through here, so each one is also logged.
    qCWarning(lcConnectionMaker).noquote() << error;
    return ZVConnectionMaker::Result{nullptr, error};
}

} // namespace

ZVConnectionMaker::ZVConnectionMaker(QObject *parent) : RBSharedObject(parent) {}

ZVConnectionMaker::~ZVConnectionMaker() = default;

// The leading :: selects the global template; without it the name would find this member function
// instead.
ZVConnectionMaker *ZVConnectionMaker::sharedInstance() { return ::sharedInstance<ZVConnectionMaker>(); }

void ZVConnectionMaker::setConnectionClass(ConnectionFactory factory)
{
    QMutexLocker lock(&classes().mutex);
    classes().connection = std::move(factory);
}

ZVConnectionMaker::ConnectionFactory ZVConnectionMaker::connectionClass()
{
    QMutexLocker lock(&classes().mutex);
    // Returns a copy made under the lock, so the factory itself runs with the mutex released and
    // may use these accessors without deadlocking.
    return classes().connection;
}

ZVAbstractNetworkDirectory *ZVConnectionMaker::networkDirectory()
{
    // Null when nothing is registered under the ID or the object has another type; callers must
    // check.
    return qobject_cast<ZVAbstractNetworkDirectory *>(
        ZVDirectory::sharedInstance()->objectWithID(ZVAbstractNetworkDirectory::StaticUUID));
}

ZVAbstractConnectionController *ZVConnectionMaker::connectionController()
{
    return qobject_cast<ZVAbstractConnectionController *>(
        ZVDirectory::sharedInstance()->objectWithID(ZVAbstractConnectionController::StaticUUID));
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnectionWithServer(ZVAbstractServer *server)
{
    // The server and its network are checked before the factory runs, so these failures leave no
    // half-made connection behind.
    if (!server)
        return failure(NullServerError);
    ZVAbstractNetwork *network = server->network();
    if (!network)
        return failure(NoNetworkError);
    const ConnectionFactory factory = connectionClass();
    ZVAbstractConnection *connection = factory ? factory() : nullptr;
    if (!connection)
        return failure(NoConnectionClassError);

    // Everything is set before addConnection(), so the list receives a connection that is already
    // filled in, including its expand and focus flags.
    connection->setPreferredNetworkUUID(network->networkUUID());
    connection->setPreferredAddress(server->address());
    connection->setPreferredPort(server->port());
    connection->setServer(server);
    connection->setExpanded(true);
    connection->setFocusAfterAdd(true);

    // A missing list is not a failure: the result still holds the connection and no error, and the
    // caller then has to take care of it.
    if (ZVAbstractConnectionController *list = connectionController())
        list->addConnection(connection);
    else
        qCWarning(lcConnectionMaker) << "No connection list: the new connection is left to its caller";
    return Result{connection, QString()};
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnectionWithNetwork(ZVAbstractNetwork *network)
{
    const QList<ZVAbstractServer *> servers = network ? network->servers() : QList<ZVAbstractServer *>();
    // A null network and a network without servers both end as NullServerError, not
    // NoNetworkError.
    return newConnectionWithServer(servers.isEmpty() ? nullptr : servers.first());
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnectionWithNetworkID(const QString &identifier)
{
    ZVAbstractNetworkDirectory *directory = networkDirectory();
    return newConnectionWithNetwork(directory ? directory->existingNetworkWithDescription(identifier) : nullptr);
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnectionWithHostnamePort(const QString &host, quint64 port)
{
    ZVAbstractNetworkDirectory *directory = networkDirectory();
    return newConnectionWithServer(directory ? directory->serverWithHostname(host, port) : nullptr);
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnectionWithHostnamePortPassword(const QString &host, quint64 port,
                                                                                  const QString &password)
{
    ZVAbstractNetworkDirectory *directory = networkDirectory();
    return newConnectionWithServer(directory ? directory->serverWithHostname(host, port, password) : nullptr);
}

ZVConnectionMaker::Result ZVConnectionMaker::newConnection()
{
    // The network's name goes in as the host, leaving it to the directory to turn it into a
    // server.
    return newConnectionWithHostnamePort(HomeNetworkName, 0);
}
