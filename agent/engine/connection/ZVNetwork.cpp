/*
 * Turns server dictionaries from the front end into ZVServer objects, creates default servers on
 * request, and compares networks by value. Servers are matched to existing objects through the
 * object directory, using the identifier under the "description" key. Network equality relies on
 * each server's own isEqual(), so a change there also changes which networks count as equal.
 */
#include "agent/engine/connection/ZVNetwork.h"

#include "agent/engine/connection/ZVServer.h"
#include "core/model/mirroring/ZVDirectory.h"

ZV_CODING_CLASS(ZVNetwork);

ZVNetwork::ZVNetwork(QObject *parent) : ZVAbstractNetwork(parent) {}

ZVNetwork::~ZVNetwork() = default;

void ZVNetwork::registerAgentClasses()
{
    registerNetworkClass<ZVNetwork>();
    registerServerClass<ZVServer>();
}

std::optional<QList<ZVAbstractServer *>> ZVNetwork::replacementObjectsForServerDictionaries(
    const QVariantList &dictionaries)
{
    const QString descriptionKey = QStringLiteral("description");
    QList<ZVAbstractServer *> out;
    out.reserve(dictionaries.size());
    for (const QVariant &value : dictionaries) {
        // A value that is not a map becomes an empty one, and so yields a new server with default
        // values.
        const QVariantMap dictionary = value.toMap();
        const QString identifier = dictionary.value(descriptionKey).toString();
        ZVAbstractServer *server = nullptr;
        if (!identifier.isEmpty()) {
            // An object of another class under this identifier counts as not found.
            server = qobject_cast<ZVServer *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
            // A fresh object made under the peer's identifier: re-keying a
            // registered server would hand it to deferred deletion.
            if (!server)
                server = ZVAbstractIPC::createDecoded<ZVServer>(identifier);
        } else {
            server = new ZVServer();
        }
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            // The identifier has already chosen the object, so it is not applied as a property.
            if (it.key() != descriptionKey)
                server->setValueForKey(it.key(), it.value());
        }
        // A reused server that already belongs to a network keeps it; only servers without one are
        // attached here.
        if (!server->network())
            server->setNetwork(this);
        out.append(server);
    }
    return out;
}

QVariantMap ZVNetwork::newServer()
{
    auto *server = new ZVServer();
    server->setNetwork(this);
    addServer(server);
    return server->dictionary();
}

bool ZVNetwork::isEqual(const QObject *other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // One-sided: a subclass instance passes as the argument, but comparing from the subclass
    // instance to a plain ZVNetwork fails.
    if (!other->metaObject()->inherits(metaObject()))
        return false;
    const auto *network = static_cast<const ZVAbstractNetwork *>(other);
    if (name() != network->name())
        return false;
    const QList<ZVAbstractServer *> mine = servers();
    const QList<ZVAbstractServer *> theirs = network->servers();
    if (mine.size() != theirs.size())
        return false;
    // Compared by position, so the lists A, B and B, A are unequal. The sizes already match, which
    // keeps the index valid for both.
    for (qsizetype i = 0; i < mine.size(); ++i) {
        if (!mine.at(i)->isEqual(theirs.at(i)))
            return false;
    }
    return true;
}

bool ZVNetwork::shouldPropagateValueChangesForKey(const QString &key) const
{
    // Handled before the base class is asked, so changes to this key stay in the agent.
    if (key == QLatin1String("maxTopicLength"))
        return false;
    return ZVAbstractNetwork::shouldPropagateValueChangesForKey(key);
}
