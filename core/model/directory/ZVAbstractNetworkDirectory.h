#pragma once
// The one list of all networks of a process (fixed identifier
// "NetworkDirectory"). The list crosses as "networkDictionaries"; the twin
// turns the dictionaries back into networks through
// replacementObjectsForNetworkDictionaries (empty in the base).
//
// addNetwork saves the list at once (saveData, which the agent's directory
// implements); removals and other edits are saved by the agent's own save
// paths.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QPointer>

#include <optional>

class ZVAbstractNetwork;
class ZVAbstractServer;

class ZVAbstractNetworkDirectory : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList networks READ networkObjects WRITE setNetworkObjects NOTIFY networksChanged)
    Q_PROPERTY(QVariantList networkDictionaries READ networkDictionaries WRITE setNetworkDictionaries)

public:
    static inline const QString StaticUUID = QStringLiteral("NetworkDirectory");

    explicit ZVAbstractNetworkDirectory(QObject *parent = nullptr);
    ~ZVAbstractNetworkDirectory() override;

    // Live networks in list order.
    QList<ZVAbstractNetwork *> networks() const;
    qsizetype countOfNetworks() const { return m_networks.size(); }
    // Replaces the whole list (a setting change).
    void setNetworks(const QList<ZVAbstractNetwork *> &networks);

    // Appends (an insertion at the end), then saveData.
    void addNetwork(ZVAbstractNetwork *network);
    // Removes every network equal to `network` (its isEqual); does not save.
    void removeNetwork(const ZVAbstractNetwork *network);
    // Removes every network equal to one of `networks`.
    void removeNetworks(const QList<ZVAbstractNetwork *> &networks);
    // Insert or remove at the indexes (logged). Indexes that do not fit the
    // list, or a count that differs from the networks', change nothing.
    bool insertNetworks(const QList<ZVAbstractNetwork *> &networks, const RBIndexSet &locations);
    bool removeNetworksAtLocations(const RBIndexSet &locations);

    // Writes the stored network list (the agent's directory); nothing here.
    virtual void saveData();

    // --- the wire form of the list -------------------------------------------------
    QVariantList networkDictionaries() const;
    void setNetworkDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfNetworkDictionaries() const { return int(m_networks.size()); }
    Q_INVOKABLE QVariantList networkDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertNetworkDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeNetworkDictionariesAtIndexes(const RBIndexSet &indexes);
    // One network per dictionary, in order; nothing in the base.
    virtual std::optional<QList<ZVAbstractNetwork *>> replacementObjectsForNetworkDictionaries(
        const QVariantList &dictionaries);

    // --- look-ups of the connection factory ------------------------------------------
    // The last network whose identifier equals `identifier`; null for none.
    virtual ZVAbstractNetwork *existingNetworkWithDescription(const QString &identifier) const;
    // The server that stands for host and port, found or made (the agent's
    // directory); null here.
    virtual ZVAbstractServer *serverWithHostname(const QString &host, quint64 port);
    // serverWithHostname; a non-empty password is then set on that server.
    virtual ZVAbstractServer *serverWithHostname(const QString &host, quint64 port, const QString &password);

    QString replacementKeyForWiring(const QString &key) const override;
    void nilify() override;

Q_SIGNALS:
    void networksChanged();

private:
    QVariantList networkObjects() const;
    void setNetworkObjects(const QVariantList &networks);

    QList<QPointer<ZVAbstractNetwork>> m_networks;
};
