/*
 * Creates server twins from dictionaries and decides whether their edits cross to the agent. The
 * network identifier is set after the other keys, and it is what the crossing test compares with
 * the network under edit.
 */
#include "gui/core/counterparts/ZVServerUI.h"

#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVCounterpart.h"

ZVServerUI *ZVServerUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    return createCounterpartFromDictionary(dictionary, dictionary.value(QStringLiteral("networkUUID")).toString());
}

ZVServerUI *ZVServerUI::createCounterpartFromDictionary(const QVariantMap &dictionary, const QString &networkID)
{
    ZVServerUI *server = ZVCounterpart::forDictionary<ZVServerUI>(dictionary);
    if (!server)
        return nullptr;
    ZVCounterpart::setKeys(server, dictionary, {"address", "password", "port", "secure", "trust"});
    server->setNetworkUUID(networkID);
    return server;
}

bool ZVServerUI::enableInterProcessKVO() const
{
    const auto *edited = qobject_cast<const ZVAbstractNetwork *>(
        ZCWindowServices::shared()->editedObject(QStringLiteral("ZVNewConnectionEditor")));
    const QString mine = networkUUID();
    // An empty identifier matches nothing, so a server without a network is not taken for part of
    // an edited network that has no identifier either.
    return edited && !mine.isEmpty() && mine == edited->networkUUID();
}
