/*
 * Turns the agent's network dictionaries into front-end twins through ZVCounterpart, and on a lost
 * link invalidates the servers, then the networks, before emptying the list.
 */
#include "gui/core/controllers/ZCNetworkDirectory.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/counterparts/ZVNetworkUI.h"

#include <QPointer>
#include <QSet>

ZCNetworkDirectory::ZCNetworkDirectory(QObject *parent) : ZVAbstractNetworkDirectory(parent) {}

std::optional<QList<ZVAbstractNetwork *>> ZCNetworkDirectory::replacementObjectsForNetworkDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractNetwork>(dictionaries, &ZVNetworkUI::createCounterpartFromDictionary);
}

void ZCNetworkDirectory::prune()
{
    const QList<ZVAbstractNetwork *> all = networks();
    // Everything is gathered before the first invalidate(), so the loops do not walk lists that
    // call may change. QPointer lets an object deleted along the way read as null and be skipped;
    // the set enters a server found under two networks once.
    QList<QPointer<ZVAbstractServer>> servers;
    QSet<ZVAbstractServer *> seen;
    for (ZVAbstractNetwork *network : all)
        for (ZVAbstractServer *server : network->servers())
            if (server && !seen.contains(server)) {
                seen.insert(server);
                servers.append(server);
            }
    QList<QPointer<ZVAbstractNetwork>> guarded(all.cbegin(), all.cend());
    for (const QPointer<ZVAbstractServer> &server : servers)
        if (server)
            server->invalidate();
    for (const QPointer<ZVAbstractNetwork> &network : guarded)
        if (network)
            network->invalidate();
    setNetworks({});
}
