#pragma once
// The list of all connections of the running system, one per process under
// the fixed identifier "ConnectionController", so that the two lists are
// twins. Only "connections" crosses, as "connectionDictionaries" (each
// connection's wire dictionary); the twin applies it through
// setConnectionDictionaries and the indexed operations of that key, which
// turn dictionaries into connections through
// replacementObjectsForConnectionDictionaries (nothing in the base; the front
// end makes counterparts).
//
// A connection that leaves the list, in either process, is invalidated (it
// leaves the directory); one that a replacement or a new list keeps is not.
// The list owns the connections it takes while they have no other owner; one
// that leaves is deleted on the next event-loop pass unless another holder
// took it.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QVariantList>

#include <optional>

class ZVAbstractChannel;
class ZVAbstractConnection;

class ZVAbstractConnectionController : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList connections READ connectionsValue WRITE setConnectionsValue NOTIFY connectionsChanged)

public:
    static inline const QString StaticUUID = QStringLiteral("ConnectionController");

    explicit ZVAbstractConnectionController(QObject *parent = nullptr);
    ~ZVAbstractConnectionController() override;

    const QList<ZVAbstractConnection *> &connections() const { return m_connections; }
    // A whole new list (a setting).
    void setConnections(const QList<ZVAbstractConnection *> &connections);
    void addConnection(ZVAbstractConnection *connection);
    // removeConnections with that one connection (the front end's first tells
    // it to quit).
    virtual void removeConnection(ZVAbstractConnection *connection);
    void removeConnections(const QList<ZVAbstractConnection *> &connections);
    // Indexes that do not fit, or a count that differs, change nothing.
    void insertConnections(const QList<ZVAbstractConnection *> &connections, const RBIndexSet &locations);
    void removeConnectionsAtLocations(const RBIndexSet &locations);

    // Every connection's chats in list order, then every connection's console
    // in list order.
    QList<ZVAbstractChannel *> allChannels() const;
    // The entries of allChannels whose name equals `name` ignoring case.
    QList<ZVAbstractChannel *> allChannelsForName(const QString &name) const;

    // --- the wire form -------------------------------------------------------------------
    QVariantList connectionDictionaries() const;
    // Through replacementObjectsForConnectionDictionaries: nothing here.
    void setConnectionDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfConnectionDictionaries() const { return int(m_connections.size()); }
    Q_INVOKABLE QVariantList connectionDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertConnectionDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeConnectionDictionariesAtIndexes(const RBIndexSet &indexes);
    virtual std::optional<QList<ZVAbstractConnection *>> replacementObjectsForConnectionDictionaries(const QVariantList &dictionaries);

    Q_INVOKABLE int countOfConnections() const { return int(m_connections.size()); }
    Q_INVOKABLE QVariantList connectionsAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertConnectionsAtIndexes(const QVariantList &connections, const RBIndexSet &indexes);
    Q_INVOKABLE void removeConnectionsAtIndexes(const RBIndexSet &indexes) { removeConnectionsAtLocations(indexes); }
    Q_INVOKABLE void replaceConnectionsAtIndexes(const RBIndexSet &indexes, const QVariantList &connections);

    // Only "connections" crosses (and arrives as "connectionDictionaries").
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    QString replacementKeyForWiring(const QString &key) const override;

Q_SIGNALS:
    void connectionsChanged();

protected:
    void didChangeValueForKey(const QString &key) override;
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;
    QVariant valueForUndefinedKey(const QString &key) const override;
    bool setValueForUndefinedKey(const QString &key, const QVariant &value) override;

private:
    QVariantList connectionsValue() const;
    void setConnectionsValue(const QVariantList &connections);

    QList<ZVAbstractConnection *> m_connections;
};
