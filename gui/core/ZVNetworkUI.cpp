/*
 * Builds a network twin and, from the list nested in its dictionary, the twins of its servers.
 */
#include "gui/core/ZVNetworkUI.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVServerUI.h"

ZVNetworkUI *ZVNetworkUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVNetworkUI *network = ZVCounterpart::forDictionary<ZVNetworkUI>(dictionary);
    if (!network)
        return nullptr;
    // A missing key gives an empty list, so the setter still runs.
    network->setServerDictionaries(dictionary.value(QStringLiteral("serverDictionaries")).toList());
    ZVCounterpart::setKeys(network, dictionary, {"name", "authService", "isCustom"});
    return network;
}

std::optional<QList<ZVAbstractServer *>> ZVNetworkUI::replacementObjectsForServerDictionaries(
    const QVariantList &dictionaries)
{
    // Every server is created with this network's identifier, whatever "networkUUID" its own
    // dictionary carries.
    const QString networkID = networkUUID();
    return ZVCounterpart::twins<ZVAbstractServer>(dictionaries, [&networkID](const QVariantMap &dictionary) {
        return ZVServerUI::createCounterpartFromDictionary(dictionary, networkID);
    });
}
