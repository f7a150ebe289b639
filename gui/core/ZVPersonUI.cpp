/*
 * Builds a person twin with its own identity twin, and ties it to a chat and a connection.
 */
#include "gui/core/ZVPersonUI.h"

#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/model/ZVDirectory.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVIdentityUI.h"

ZVPersonUI *ZVPersonUI::createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractChannel *channel)
{
    ZVPersonUI *person = ZVCounterpart::forDictionary<ZVPersonUI>(dictionary);
    if (!person)
        return nullptr;
    ZVCounterpart::setKeys(person, dictionary, {"authenticated"});
    person->setIdentityDictionary(dictionary.value(QStringLiteral("identityDictionary")).toMap());
    person->setChannel(channel);
    const QString connectionID = dictionary.value(QStringLiteral("connectionUUID")).toString();
    // The key's presence decides, not its value: an identifier that resolves to no connection sets
    // null and does not fall back to the chat's. With neither key nor chat, setConnection is not
    // called.
    if (dictionary.contains(QStringLiteral("connectionUUID")))
        person->setConnection(qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->objectWithID(connectionID)));
    else if (channel)
        person->setConnection(channel->connection());
    return person;
}

void ZVPersonUI::setIdentityDictionary(const QVariantMap &dictionary)
{
    // An empty dictionary, as when the key was absent, passes a null identity on.
    setIdentity(ZVIdentityUI::createCounterpartFromDictionary(dictionary));
}
