/*
 * Builds the twin of a connection from the agent's nested dictionary and keeps a lookup from
 * identifier to twin. The factory sets the plain values first, then passes each nested dictionary
 * to a setter that creates the matching twin, and registers the result last. Chats and the console
 * are created with the connection as their second argument, so the connection object has to exist
 * before them.
 */
#include "gui/core/ZVConnectionUI.h"

#include "gui/core/ZVAdvancedSettingsUI.h"
#include "gui/core/ZVChannelUI.h"
#include "gui/core/ZVConsoleUI.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVProxyUI.h"
#include "gui/core/ZVSelfIdentityUI.h"
#include "gui/core/ZVServerUI.h"
#include "gui/core/ZVTransferUI.h"

#include <QHash>
#include <QPointer>

namespace {

// Holds guarded pointers and owns nothing: an entry turns null when its connection is destroyed,
// and the destructor normally takes it out.
QHash<QString, QPointer<ZVConnectionUI>> &registry()
{
    static QHash<QString, QPointer<ZVConnectionUI>> connections;
    return connections;
}

} // namespace

ZVConnectionUI::~ZVConnectionUI()
{
    // Erases the entry only if it is this object or already null. When a second twin is registered
    // under the same identifier, it replaces the first in the table, and deleting the first must
    // leave the second one's entry alone.
    auto it = registry().find(description());
    if (it != registry().end() && (it.value() == this || it.value().isNull()))
        registry().erase(it);
}

ZVConnectionUI *ZVConnectionUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVConnectionUI *connection = ZVCounterpart::forDictionary<ZVConnectionUI>(dictionary);
    if (!connection)
        return nullptr;
    const auto value = [&dictionary](const char *key) { return dictionary.value(QLatin1String(key)); };
    ZVCounterpart::setKeys(connection, dictionary,
                           {"nickname", "status", "attributes", "encoding", "index", "expanded", "focusAfterAdd",
                            "joinDelay"});
    connection->setCurrentIdentityDictionary(value("currentIdentityDictionary").toMap());
    connection->setNextIdentityDictionary(value("nextIdentityDictionary").toMap());
    connection->setServerDictionary(value("serverDictionary").toMap());
    // An empty console dictionary gives null, so the connection then has no console.
    connection->setConsole(ZVChannelUI::createCounterpartFromDictionary(value("consoleDictionary").toMap(), connection));
    connection->setAdvancedSettingsDictionary(value("advancedSettings").toMap());
    connection->setProxyDictionary(value("proxy").toMap());
    connection->setChannelDictionaries(value("channelDictionaries").toList());
    connection->setTransferDictionaries(value("transferDictionaries").toList());
    connection->setAutoexecDictionaries(value("autoexecDictionaries").toList());
    connection->setHighlightDictionaries(value("highlightDictionaries").toList());
    // Registered once filled, so until this point a lookup finds an earlier twin with that
    // identifier or null. Inserting replaces such an earlier entry without deleting its object.
    registry().insert(connection->description(), connection);
    return connection;
}

ZVConnectionUI *ZVConnectionUI::proxyWithConnectionID(const QString &identifier)
{
    // An unknown identifier gives a null pointer, as does an entry whose connection is gone, so
    // callers have to check.
    return registry().value(identifier);
}

void ZVConnectionUI::removeConnectionWithID(const QString &identifier)
{
    // Only the table entry goes; the connection object itself is not deleted.
    registry().remove(identifier);
}

void ZVConnectionUI::setServerDictionary(const QVariantMap &dictionary)
{
    setServer(ZVServerUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setCurrentIdentityDictionary(const QVariantMap &dictionary)
{
    setCurrentIdentity(ZVSelfIdentityUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setNextIdentityDictionary(const QVariantMap &dictionary)
{
    setNextIdentity(ZVSelfIdentityUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setAdvancedSettingsDictionary(const QVariantMap &dictionary)
{
    setAdvancedSettings(ZVAdvancedSettingsUI::createCounterpartFromDictionary(dictionary));
}

void ZVConnectionUI::setProxyDictionary(const QVariantMap &dictionary)
{
    setProxy(ZVProxyUI::createCounterpartFromDictionary(dictionary));
}

std::optional<QList<ZVAbstractChannel *>> ZVConnectionUI::replacementObjectsForChannelDictionaries(
    const QVariantList &dictionaries)
{
    QList<ZVAbstractChannel *> chats;
    for (const QVariant &dictionary : dictionaries) {
        // An empty dictionary gives null and is left out, so the result can be shorter than the
        // input and positions need not match.
        ZVChannelUI *chat = ZVChannelUI::createCounterpartFromDictionary(dictionary.toMap(), this);
        if (chat && !chat->isConsole())
            chats.append(chat);
    }
    return chats;
}

std::optional<QList<ZVAbstractTransfer *>> ZVConnectionUI::replacementObjectsForTransferDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractTransfer>(dictionaries, &ZVTransferUI::createCounterpartFromDictionary);
}
