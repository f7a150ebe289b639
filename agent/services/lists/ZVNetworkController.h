#pragma once
// The agent's network directory: every known IRC network with its servers,
// kept in "Networks.zvrData". The first run takes the network archive
// "Networks" of an earlier version when there is one, else the built-in list
// (resource "servers.plist"). It finds or makes the server for a host and
// port, and moves a connection along its network's servers when it retries.
// The list is saved when asked and at most two seconds after a change of the
// list or of a network's or server's stored keys.

#include "agent/services/lists/ZVSaveDeadline.h"
#include "core/model/directory/ZVAbstractNetworkDirectory.h"
#include "core/utilities/observing/RBNotificationCenter.h"

#include <memory>
#include <vector>

class ZVAbstractConnection;
class ZVAbstractServer;

class ZVNetworkController : public ZVAbstractNetworkDirectory
{
    Q_OBJECT

public:
    static inline const QString FileName = QStringLiteral("Networks.zvrData");
    static inline const QString LegacyFileName = QStringLiteral("Networks");

    // Reads the file (or makes the first list) and starts watching the
    // connection notices.
    explicit ZVNetworkController(QObject *parent = nullptr);
    ~ZVNetworkController() override;

    // The one made last (the process's), or null.
    static ZVNetworkController *shared();

    void loadData();
    void saveData() override;
    QString filePath() const;

    // Every server of every network, each once, in list order.
    QList<ZVAbstractServer *> servers() const;
    // The servers standing for host and port; a custom network and server are
    // made when none exists.
    QList<ZVAbstractServer *> serversWithHostname(const QString &host, quint64 port);
    ZVAbstractServer *serverWithHostname(const QString &host, quint64 port) override;
    ZVAbstractServer *serverWithHostname(const QString &host, quint64 port, const QString &password) override;
    ZVAbstractNetwork *existingNetworkWithDescription(const QString &identifier) const override;
    ZVAbstractNetwork *existingNetworkWithName(const QString &name) const;
    // Drops the networks from the list without a change notice (the front end
    // removed them from its copy already and saves separately).
    Q_INVOKABLE void deleteNetworksWithIDs(const QStringList &identifiers);

    std::optional<QList<ZVAbstractNetwork *>> replacementObjectsForNetworkDictionaries(
        const QVariantList &dictionaries) override;

    // Rotation: a retry moves to the next server of the network (wrapping),
    // a clean disconnect goes back to the first.
    void connectionWillReconnect(ZVAbstractConnection *connection);
    void connectionDidDisconnectCleanly(ZVAbstractConnection *connection);

    // The name of a custom network made for a host: the host itself when it
    // has one label, else its last two labels, each title-cased.
    static QString customNetworkName(const QString &host);
    // The built-in list (resource "servers.plist"); empty when it is missing.
    static QList<ZVAbstractNetwork *> builtInNetworks();

    // Whether the file could not be read nor moved aside: nothing is then
    // written over it.
    bool isWriteBlocked() const { return m_writeBlocked; }

    // The deadline of the save after a change (tests shorten it).
    ZVSaveDeadline &saveDeadline() { return m_deadline; }

protected:
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

private:
    void installList(const QList<ZVAbstractNetwork *> &networks);
    // Follows the stored keys of every network and server.
    void watchNetworks();

    ZVSaveDeadline m_deadline;

    std::vector<std::unique_ptr<RBNotificationCenter::Token>> m_tokens;
    bool m_writeBlocked = false;
};
