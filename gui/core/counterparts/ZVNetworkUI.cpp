/*
 * Builds a network's front-end twin along with its server twins, derives the texts and weight that
 * describe it, and handles edits to its name and service. The descriptions are worked out from the
 * current servers on each call, so there is no cached text to refresh. Both observable setters
 * wrap the plain setter in a start/stop directing pair; a new name also schedules a delayed pass
 * over the connections.
 */
#include "gui/core/counterparts/ZVNetworkUI.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/text/RBExtensions.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVLocalKeys.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/counterparts/ZVServerUI.h"


namespace {

// Every connection asks the agent to rehash its network (the agent does so
// only for a disconnected one).
void rehashNetworksIfPossible()
{
    ZCConnectionController *controller = ZVUIGlobals::connectionController();
    if (!controller)
        return;
    for (ZVAbstractConnection *connection : controller->connections())
        if (ZVIPCProxy *twin = connection ? connection->counterpart() : nullptr)
            twin->call("rehashNetworkIfPossible");
}

} // namespace

ZVNetworkUI::~ZVNetworkUI() = default;

ZVNetworkUI *ZVNetworkUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVNetworkUI *network = ZVCounterpart::forDictionary<ZVNetworkUI>(dictionary);
    if (!network)
        return nullptr;
    // The servers are nested dictionaries that need twins of their own, so they are set apart from
    // the plain keys below.
    network->setServerDictionaries(dictionary.value(QStringLiteral("serverDictionaries")).toList());
    ZVCounterpart::setKeys(network, dictionary, {"name", "authService", "isCustom"});
    return network;
}

std::optional<QList<ZVAbstractServer *>> ZVNetworkUI::replacementObjectsForServerDictionaries(
    const QVariantList &dictionaries)
{
    // Capturing this local by reference is sound because twins runs the lambda before the function
    // returns.
    const QString networkID = networkUUID();
    return ZVCounterpart::twins<ZVAbstractServer>(dictionaries, [&networkID](const QVariantMap &dictionary) {
        return ZVServerUI::createCounterpartFromDictionary(dictionary, networkID);
    });
}

// The order of the tests decides: a custom network gets 9999 even under the favoured name, and the
// favoured one gets 3 whatever its server count. Others weigh as many as they have servers, 0 for
// none.
quint64 ZVNetworkUI::importance() const
{
    if (m_isNew)
        return 10000;
    if (isCustom())
        return 9999;
    if (name() == FavouredNetworkName)
        return 3;
    return quint64(servers().size());
}

QString ZVNetworkUI::shortDescription() const
{
    if (m_isNew)
        return QStringLiteral("Click here to manually setup a new network");
    QStringList addresses;
    for (const ZVAbstractServer *server : servers())
        if (server && !server->address().isEmpty())
            addresses.append(server->address());
    // Duplicates go before the counting, so the "other servers" figure counts distinct addresses.
    RBExtensions::removeDuplicates(addresses);
    if (addresses.isEmpty())
        return QStringLiteral("No servers");
    if (addresses.size() > 2) {
        // Taken before the list is cut to two. Five addresses give 3 and "... and 3 other
        // servers"; three give 1 and no "s".
        const qsizetype others = addresses.size() - 2;
        addresses = addresses.mid(0, 2);
        addresses.append(QStringLiteral("... and %1 other server%2")
                             .arg(others)
                             .arg(others < 2 ? QString() : QStringLiteral("s")));
    }
    return addresses.join(QLatin1Char('\n'));
}

QString ZVNetworkUI::oneLineShortDescription() const
{
    // Three addresses a, b and c read "a, b, ... and 1 other server".
    return shortDescription().replace(QLatin1Char('\n'), QStringLiteral(", "));
}

QString ZVNetworkUI::topText() const { return m_isNew ? QStringLiteral("New Network") : name(); }

bool ZVNetworkUI::hasServerAddress() const
{
    for (const ZVAbstractServer *server : servers())
        if (server && !server->address().isEmpty())
            return true;
    return false;
}

// Either part is enough here, while isFullyEdited needs both: a name without an address is partial
// only.
bool ZVNetworkUI::isPartiallyEdited() const { return hasServerAddress() || !name().isEmpty(); }

bool ZVNetworkUI::isFullyEdited() const { return hasServerAddress() && !name().isEmpty(); }

void ZVNetworkUI::setObservableName(const QString &name)
{
    // The setter must stay between the start and stop calls, which have to remain balanced.
    startDirectingKVOCommunication();
    setName(name);
    stopDirectingKVOCommunication();
    ZVDelayScheduler::shared()->schedule(this, RehashDelaySeconds, QStringLiteral("rehashNetworksIfPossible"),
                                         &rehashNetworksIfPossible);
}

// Unlike a new name, a new service schedules no rehash.
void ZVNetworkUI::setObservableAuthService(qint32 service)
{
    startDirectingKVOCommunication();
    setAuthService(service);
    stopDirectingKVOCommunication();
}

bool ZVNetworkUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The base class is asked only about keys that pass the first test, so this override can
    // narrow what the base propagates but never widen it.
    return ZVLocalKeys::isModelKey(ZVAbstractNetwork::staticMetaObject, key)
        && ZVAbstractNetwork::shouldPropagateValueChangesForKey(key);
}
