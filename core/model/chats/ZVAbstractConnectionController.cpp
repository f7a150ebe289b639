/*
 * Keeps an ordered list of connections, changes it through whole-list and indexed operations, and
 * mirrors it to a twin as dictionaries. Changes made by connection or by position end in one
 * insertion or one removal method, while replacement and setting a whole list have their own
 * paths. These follow a common order: update the list, announce the change, then release what
 * dropped out. An observer on the list's own key invalidates departing connections, so
 * invalidation hangs on the announcement. Incoming dictionaries are first turned into connections
 * by an overridable method and then take the same paths as local changes.
 */
#include "core/model/chats/ZVAbstractConnectionController.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVModelLists_p.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcConnectionList, "zerovan.model.connections")

using namespace ZVModelLists;

namespace {
const QString kConnections = QStringLiteral("connections");
const QString kConnectionDictionaries = QStringLiteral("connectionDictionaries");
} // namespace

ZVAbstractConnectionController::ZVAbstractConnectionController(QObject *parent)
    : ZVAbstractIPC(StaticUUID, parent)
{
    // Connections that leave the list leave the directory.
    observeSelf(kConnections, SDKVO::New | SDKVO::Old, [](RBObservable *, const RBChange &change) {
        // Both old and new values are requested above because a connection counts as departing
        // only by comparing them; one that merely changes position must stay valid.
        for (ZVAbstractConnection *connection : departing<ZVAbstractConnection>(change))
            connection->invalidate();
    });
    ensureKeyHooks();
}

// Runs before the list member and the base class are destroyed, so the observer from the
// constructor cannot fire on a half-destroyed object.
ZVAbstractConnectionController::~ZVAbstractConnectionController() { removeAllObservations(); }

QVariantList ZVAbstractConnectionController::connectionsValue() const { return objectValues(m_connections); }

void ZVAbstractConnectionController::setConnectionsValue(const QVariantList &connections)
{
    // All or nothing: a single element of another type rejects the whole list and leaves the
    // current one as it was.
    if (const auto objects = objectsOf<ZVAbstractConnection>(connections))
        setConnections(*objects);
    else
        qCWarning(lcConnectionList) << "Ignored a connection list with an element that is no connection";
}

void ZVAbstractConnectionController::setConnections(const QList<ZVAbstractConnection *> &connections)
{
    ensureKeyHooks();
    // An equal list in the same order announces nothing; the same connections in another order
    // count as a change.
    if (connections == m_connections)
        return;
    // The copy is needed after the assignment, to work out which connections the new list no
    // longer holds.
    const QList<ZVAbstractConnection *> old = m_connections;
    m_connections = connections;
    adoptAll(this, m_connections);
    Q_EMIT connectionsChanged();
    release(this, departed(old, m_connections));
}

void ZVAbstractConnectionController::addConnection(ZVAbstractConnection *connection)
{
    // Appends: with three connections in the list the new one goes in at index 3, one past the
    // last. Null is ignored without a warning.
    if (connection)
        insertConnections({connection}, RBIndexSet(quint64(m_connections.size())));
}

void ZVAbstractConnectionController::removeConnection(ZVAbstractConnection *connection)
{
    removeConnections({connection});
}

void ZVAbstractConnectionController::removeConnections(const QList<ZVAbstractConnection *> &connections)
{
    // Works by membership, so each occurrence goes: removing A from A, B, A yields indexes 0 and
    // 2. Connections not in the list add no index, and an empty set is then ignored silently.
    const QSet<ZVAbstractConnection *> leaving(connections.cbegin(), connections.cend());
    RBIndexSet locations;
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        if (leaving.contains(m_connections.at(i)))
            locations.addIndex(quint64(i));
    }
    removeConnectionsAtLocations(locations);
}

void ZVAbstractConnectionController::insertConnections(const QList<ZVAbstractConnection *> &connections,
                                                       const RBIndexSet &locations)
{
    // Each connection needs its own index. The last argument of fit marks an insertion, where the
    // position just past the end is valid, as appending relies on.
    if (connections.isEmpty() || connections.size() != locations.count() || connections.contains(nullptr)
        || !fit(locations, m_connections.size(), true)) {
        qCWarning(lcConnectionList) << "Ignored an insertion of" << connections.size() << "connections that does not fit";
        return;
    }
    ensureKeyHooks();
    insertAt(m_connections, connections, locations);
    adoptAll(this, connections);
    didInsert(kConnections, locations, objectValues(connections));
}

void ZVAbstractConnectionController::removeConnectionsAtLocations(const RBIndexSet &locations)
{
    // An empty index set is a normal case and stays quiet; only indexes beyond the list are
    // logged.
    if (locations.isEmpty() || !fit(locations, m_connections.size(), false)) {
        if (!locations.isEmpty())
            qCWarning(lcConnectionList) << "Ignored a removal of connections at indexes beyond the list";
        return;
    }
    ensureKeyHooks();
    const QList<ZVAbstractConnection *> removed = removeAt(m_connections, locations);
    didRemove(kConnections, locations, objectValues(removed));
    // Compared with the list as it is after the removal, so a connection that still occurs at
    // another index is not released. It comes after the announcement, whose observer still works
    // on the removed objects.
    release(this, departed(removed, m_connections));
}

QVariantList ZVAbstractConnectionController::connectionsAtIndexes(const RBIndexSet &indexes) const
{
    return objectValues(atIndexes(m_connections, indexes));
}

void ZVAbstractConnectionController::insertConnectionsAtIndexes(const QVariantList &connections, const RBIndexSet &indexes)
{
    if (const auto objects = objectsOf<ZVAbstractConnection>(connections))
        insertConnections(*objects, indexes);
}

void ZVAbstractConnectionController::replaceConnectionsAtIndexes(const RBIndexSet &indexes, const QVariantList &connections)
{
    const auto objects = objectsOf<ZVAbstractConnection>(connections);
    // The null test must come first, since the later ones read the converted list. A mismatch is
    // dropped without a warning, unlike in insertConnections.
    if (!objects || objects->size() != indexes.count() || indexes.isEmpty()
        || !fit(indexes, m_connections.size(), false))
        return;
    ensureKeyHooks();
    const QList<ZVAbstractConnection *> old = replaceAt(m_connections, indexes, *objects);
    adoptAll(this, *objects);
    didReplace(kConnections, indexes, objectValues(old), connections);
    release(this, departed(old, m_connections));
}

QList<ZVAbstractChannel *> ZVAbstractConnectionController::allChannels() const
{
    QList<ZVAbstractChannel *> out;
    for (ZVAbstractConnection *connection : m_connections)
        out.append(connection->channels());
    // A second pass keeps consoles behind the chats. Two connections with two and one chats, both
    // with a console, give chats at 0 to 2 and consoles at 3 and 4.
    for (ZVAbstractConnection *connection : m_connections) {
        if (ZVAbstractChannel *console = connection->console())
            out.append(console);
    }
    return out;
}

QList<ZVAbstractChannel *> ZVAbstractConnectionController::allChannelsForName(const QString &name) const
{
    QList<ZVAbstractChannel *> out;
    for (ZVAbstractChannel *channel : allChannels()) {
        if (channel->name().compare(name, Qt::CaseInsensitive) == 0)
            out.append(channel);
    }
    return out;
}

// --- the wire form ----------------------------------------------------------------------------

QVariantList ZVAbstractConnectionController::connectionDictionaries() const { return dictionaries(m_connections); }

void ZVAbstractConnectionController::setConnectionDictionaries(const QVariantList &dictionaries)
{
    // No result leaves the list alone, whereas an empty result is a valid new list and clears it.
    if (const auto connections = replacementObjectsForConnectionDictionaries(dictionaries))
        setConnections(*connections);
}

QVariantList ZVAbstractConnectionController::connectionDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    return dictionaries(atIndexes(m_connections, indexes));
}

void ZVAbstractConnectionController::insertConnectionDictionariesAtIndexes(const QVariantList &dictionaries,
                                                                           const RBIndexSet &indexes)
{
    const auto connections = replacementObjectsForConnectionDictionaries(dictionaries);
    if (!connections || connections->isEmpty())
        return;
    RBIndexSet locations = indexes;
    // The conversion may return a different number of connections than there are indexes. They
    // then go in as one block from the first index, capped at the list's end: two connections for
    // index 5 in a list of three land at 3 and 4.
    if (connections->size() != indexes.count()) {
        const quint64 first = indexes.isEmpty() ? quint64(m_connections.size())
                                                : qMin(indexes.firstIndex(), quint64(m_connections.size()));
        locations = RBIndexSet::range(first, quint64(connections->size()));
    }
    insertConnections(*connections, locations);
}

void ZVAbstractConnectionController::removeConnectionDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeConnectionsAtLocations(indexes);
}

std::optional<QList<ZVAbstractConnection *>>
ZVAbstractConnectionController::replacementObjectsForConnectionDictionaries(const QVariantList &)
{
    return std::nullopt;
}

bool ZVAbstractConnectionController::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The wire key is no property, so nothing announces it here; accepting it
    // lets the twin's changes of the list in.
    return key == kConnections || key == kConnectionDictionaries;
}

QString ZVAbstractConnectionController::replacementKeyForWiring(const QString &key) const
{
    return key == kConnections ? kConnectionDictionaries : key;
}

void ZVAbstractConnectionController::didChangeValueForKey(const QString &key)
{
    // The list has already changed by now; without a link only the base class's handling is
    // skipped.
    if (ZVModelLists::linked())
        ZVAbstractIPC::didChangeValueForKey(key);
}

void ZVAbstractConnectionController::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    if (ZVModelLists::linked())
        ZVAbstractIPC::didChangeValuesAtIndexes(kind, indexes, key);
}

QVariant ZVAbstractConnectionController::valueForUndefinedKey(const QString &key) const
{
    if (key == kConnectionDictionaries)
        return connectionDictionaries();
    return ZVAbstractIPC::valueForUndefinedKey(key);
}

bool ZVAbstractConnectionController::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    if (key != kConnectionDictionaries)
        return ZVAbstractIPC::setValueForUndefinedKey(key, value);
    // The key counts as handled even if the conversion gives nothing and the list stays unchanged.
    setConnectionDictionaries(value.toList());
    return true;
}

