/*
 * Carries connections, chats and persons across the link as nested dictionaries: the agent's
 * classes write them and the front end's classes rebuild objects from them. The front end works
 * from the outside in, so a connection list makes connections, a connection makes its chats and
 * its console, and a chat makes its members. Objects are matched across the two sides by the
 * identifier under "description". A list entry whose object cannot be found or made is left out,
 * and the rest of the list still goes through.
 */
#include "ModelTwins.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/mirroring/ZVDirectory.h"

namespace ModelProtocol {
void registerSignatures()
{
    SDMethodRegistry::addSignature("ModelServerProto", "snapshot", '@', "");
    SDMethodRegistry::addSignature("ModelServerProto", "received", '@', "");
    SDMethodRegistry::addSignature("ModelServerProto", "perform:", '@', "@");
}
} // namespace ModelProtocol

namespace {
// The cast turns an object of another class into null, so callers test the result before they fill
// it.
template<class T>
T *frontTwin(const QVariantMap &dictionary)
{
    return qobject_cast<T *>(
        ZVAbstractIPC::createCounterpartWithUUID<T>(dictionary.value(QStringLiteral("description")).toString()));
}
} // namespace

AgentPerson::AgentPerson() { setIdentity(new ZVAbstractIdentity()); }

QVariantMap AgentConnection::dictionary() const
{
    QVariantMap d = ZVAbstractConnection::dictionary();
    // Inserted after the base class's entries, so these values replace any that the base stored
    // under the same keys.
    d.insert(QStringLiteral("nickname"), nickname());
    d.insert(QStringLiteral("status"), status());
    d.insert(QStringLiteral("channelDictionaries"), channelDictionaries());
    // A connection without a console gets no such key at all, rather than an empty dictionary.
    if (console())
        d.insert(QStringLiteral("consoleDictionary"), console()->dictionary());
    return d;
}

// Looks chats up in the directory and creates none, so a dictionary can reorder or drop the
// agent's chats but cannot add an unknown one.
std::optional<QList<ZVAbstractChannel *>> AgentConnection::replacementObjectsForChannelDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractChannel *> out;
    for (const QVariant &dictionary : dictionaries) {
        const QString id = dictionary.toMap().value(QStringLiteral("description")).toString();
        if (auto *channel = qobject_cast<ZVAbstractChannel *>(ZVDirectory::sharedInstance()->objectWithID(id)))
            out.append(channel);
    }
    return out;
}

FrontPerson *FrontPerson::twin(const QVariantMap &dictionary)
{
    FrontPerson *person = frontTwin<FrontPerson>(dictionary);
    if (person)
        person->initWithDictionary(dictionary);
    return person;
}

void FrontPerson::setIdentityDictionary(const QVariantMap &dictionary)
{
    ZVAbstractIdentity *identity = frontTwin<ZVAbstractIdentity>(dictionary);
    // Without a twin the person keeps the identity it already has.
    if (!identity)
        return;
    identity->initWithDictionary(dictionary);
    setIdentity(identity);
}

FrontChannel *FrontChannel::twin(const QVariantMap &snapshot, ZVAbstractConnection *connection)
{
    FrontChannel *channel = frontTwin<FrontChannel>(snapshot);
    if (!channel)
        return nullptr;
    // Set before the member dictionaries below, because replacementObjectsForUserDictionaries
    // hands this chat's connection on to each person it makes.
    channel->setConnection(connection);
    // A missing key gives an invalid QVariant, which converts to an empty string, false, 0 or an
    // empty list, so the setters below run whatever the snapshot holds.
    const auto value = [&](const char *key) { return snapshot.value(QLatin1String(key)); };
    channel->setName(value("name").toString());
    channel->setPassword(value("password").toString());
    channel->setIsConsole(value("isConsole").toBool());
    channel->setIsChannel(value("isChannel").toBool());
    channel->setIsQuery(value("isQuery").toBool());
    channel->setStatus(qint16(value("status").toInt()));
    channel->setUnreadLines(value("unreadLines").toULongLong());
    channel->setUnreadHighlights(value("unreadHighlights").toULongLong());
    channel->setIndex(value("index").toULongLong());
    channel->setAttributes(value("attributes").toMap());
    // The lines sit one level deeper: "pastcontent" holds the history and "content" the live
    // lines.
    const QVariantMap lines = value("linesDictionary").toMap();
    channel->setHistory(lines.value(QStringLiteral("pastcontent")).toList());
    channel->setContent(lines.value(QStringLiteral("content")).toList());
    channel->setUserDictionaries(value("userDictionaries").toList());
    return channel;
}

std::optional<QList<ZVAbstractPerson *>> FrontChannel::replacementObjectsForUserDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractPerson *> out;
    for (const QVariant &dictionary : dictionaries) {
        if (FrontPerson *person = FrontPerson::twin(dictionary.toMap())) {
            person->setChannel(this);
            person->setConnection(connection());
            out.append(person);
        }
    }
    return out;
}

std::optional<QList<ZVAbstractChannel *>> FrontConnection::replacementObjectsForChannelDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractChannel *> out;
    for (const QVariant &dictionary : dictionaries) {
        // The console arrives separately under "consoleDictionary"; taking it here too would list
        // it among the ordinary chats.
        if (dictionary.toMap().value(QStringLiteral("isConsole")).toBool())
            continue;
        if (FrontChannel *channel = FrontChannel::twin(dictionary.toMap(), this))
            out.append(channel);
    }
    return out;
}

bool FrontConnection::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    if (key != QLatin1String("consoleDictionary"))
        return ZVAbstractConnection::setValueForUndefinedKey(key, value);
    // If no twin can be made, this sets a null console, and the key still counts as handled.
    setConsole(FrontChannel::twin(value.toMap(), this));
    return true;
}

std::optional<QList<ZVAbstractConnection *>>
FrontConnectionList::replacementObjectsForConnectionDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractConnection *> out;
    for (const QVariant &dictionary : dictionaries) {
        auto *connection = frontTwin<FrontConnection>(dictionary.toMap());
        if (!connection)
            continue;
        connection->initWithDictionary(dictionary.toMap());
        out.append(connection);
    }
    return out;
}
