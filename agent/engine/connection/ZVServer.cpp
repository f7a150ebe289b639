/*
 * Defines when two servers count as the same and uses that to step through a network's server
 * list. nextServerInNetwork() finds its place with isEqual() rather than by pointer, so the fields
 * compared there also steer the rotation.
 */
#include "agent/engine/connection/ZVServer.h"

#include "core/model/directory/ZVAbstractNetwork.h"

ZV_CODING_CLASS(ZVServer);

ZVServer::ZVServer(QObject *parent) : ZVAbstractServer(parent) {}

ZVServer::~ZVServer() = default;

ZVServer *ZVServer::setWithAddress(const QString &address, ZVAbstractNetwork *network)
{
    auto *server = new ZVServer();
    server->setAddress(address);
    server->setNetwork(network);
    return server;
}

bool ZVServer::isEqual(const QObject *other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // Must come before the static_cast below, which does no checking of its own.
    if (!other->metaObject()->inherits(metaObject()))
        return false;
    const auto *server = static_cast<const ZVAbstractServer *>(other);
    return addressesEqual(address(), server->address()) && port() == server->port() && secure() == server->secure();
}

ZVAbstractServer *ZVServer::nextServerInNetwork()
{
    ZVAbstractNetwork *owner = network();
    if (!owner)
        return this;
    const QList<ZVAbstractServer *> list = owner->servers();
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The first equal entry counts, so this also works for a server that is an equal copy of a
        // listed one.
        if (isEqual(list.at(i))) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return this;
    // With three servers, index 2 gives 3 < 3, which is false, so the first one follows. A lone
    // server is followed by itself.
    return index + 1 < list.size() ? list.at(index + 1) : list.first();
}
