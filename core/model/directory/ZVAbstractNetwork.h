#pragma once
// An IRC network: a name, the services login the agent performs after
// registration, and an ordered list of servers.
//
// The server list is changed only through the indexed operations below, so
// that each insertion and removal crosses to the twin; it crosses as
// "serverDictionaries" (each server's wire dictionary), and the twin turns
// the dictionaries back into server objects through
// replacementObjectsForServerDictionaries (empty in the base; the agent's and
// the front end's classes build their own servers). "name", "authService" and
// "isCustom" cross as they are.
//
// Each process names its concrete network and server classes once at start
// (setNetworkClass / setServerClass); networkWithName makes networks of it.
// Networks are kept alive by the directory while registered.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

class ZVAbstractServer;

// Which services login the agent sends once a connection is registered.
enum ZVAuthService : qint32 {
    ZVAuthServiceNone = 0,
    ZVAuthServiceNickServMessage = 1, // "PRIVMSG NickServ :IDENTIFY %@"
    ZVAuthServiceNickOP = 2,          // "NickOP IDENTIFY %@"
    ZVAuthServiceSrvAuth = 3,         // "PRIVMSG SrvAuth :AUTH %@ %@" (nickname, password)
    ZVAuthServiceAuthServ = 4,        // "AuthServ IDENTIFY %@"
    ZVAuthServiceG = 5,               // "G IDENTIFY %@"
    ZVAuthServiceXLogin = 6,          // LOGIN to the channel service X at its fixed address
    ZVAuthServiceQAuth = 7,           // AUTH to the service Q at its fixed address
    ZVAuthServiceNickServCommand = 8, // "NickServ IDENTIFY %@"
};

class ZVAbstractNetwork : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList servers READ serverObjects WRITE setServerObjects NOTIFY serversChanged)
    Q_PROPERTY(QVariantList serverDictionaries READ serverDictionaries WRITE setServerDictionaries)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qint32 authService READ authService WRITE setAuthService NOTIFY authServiceChanged)
    Q_PROPERTY(bool isCustom READ isCustom WRITE setIsCustom NOTIFY isCustomChanged)
    Q_PROPERTY(QString networkUUID READ networkUUID)

public:
    // indexOfServerWithAddress: nothing found.
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    using NetworkFactory = std::function<ZVAbstractNetwork *()>;
    using ServerFactory = std::function<ZVAbstractServer *()>;

    Q_INVOKABLE explicit ZVAbstractNetwork(QObject *parent = nullptr);
    ~ZVAbstractNetwork() override;

    // --- class operations ----------------------------------------------------------
    // The concrete classes of this process (unset in the base).
    static void setNetworkClass(NetworkFactory factory);
    static void setServerClass(ServerFactory factory);
    static NetworkFactory networkClass();
    static ServerFactory serverClass();
    template<class T>
    static void registerNetworkClass()
    {
        setNetworkClass([]() -> ZVAbstractNetwork * { return new T(); });
    }
    template<class T>
    static void registerServerClass()
    {
        setServerClass([]() -> ZVAbstractServer * { return new T(); });
    }
    // A new network of the process's network class with that name; null
    // when the process has no network class.
    static ZVAbstractNetwork *networkWithName(const QString &name);

    // The IRC line of services logins 1-5 and 8 for the password (and the
    // nickname in use, for 3); empty for 0, for 6 and 7 (the agent's self
    // identity sends those to their fixed addresses) and for unknown codes.
    static QString servicesLoginLine(qint32 authService, const QString &nickname, const QString &password);

    // --- keys ----------------------------------------------------------------------------
    QString name() const { return m_name; }
    void setName(const QString &name) { setKeyValue(m_name, name, &ZVAbstractNetwork::nameChanged); }
    qint32 authService() const { return m_authService; }
    void setAuthService(qint32 kind) { setKeyValue(m_authService, kind, &ZVAbstractNetwork::authServiceChanged); }
    bool isCustom() const { return m_isCustom; }
    void setIsCustom(bool custom) { setKeyValue(m_isCustom, custom, &ZVAbstractNetwork::isCustomChanged); }
    // The network's identifier.
    QString networkUUID() const { return description(); }

    // --- the server list -------------------------------------------------------------
    // Live servers in list order.
    QList<ZVAbstractServer *> servers() const;
    qsizetype countOfServers() const { return m_servers.size(); }
    // Replaces the whole list (a setting change).
    void setServers(const QList<ZVAbstractServer *> &servers);
    // Appends (an insertion at the end).
    void addServer(ZVAbstractServer *server);
    // Removes every server equal to `server` (isEqual).
    void removeServer(const ZVAbstractServer *server);
    // The index of the first server whose address equals `address` ignoring
    // case and whose effective port is `port`; NotFound when there is none.
    qsizetype indexOfServerWithAddress(const QString &address, quint64 port) const;
    // Insert or remove at the indexes (ascending, as in the list after an
    // insertion / before a removal). Indexes that do not fit the list, or a
    // count that differs from the servers', change nothing (logged).
    bool insertServers(const QList<ZVAbstractServer *> &servers, const RBIndexSet &locations);
    bool removeServersAtLocations(const RBIndexSet &locations);

    // --- the wire form of the list -------------------------------------------------
    QVariantList serverDictionaries() const;
    // Through replacementObjectsForServerDictionaries; nothing changes while
    // that gives no result.
    void setServerDictionaries(const QVariantList &dictionaries);
    Q_INVOKABLE int countOfServerDictionaries() const { return int(m_servers.size()); }
    Q_INVOKABLE QVariantList serverDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertServerDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeServerDictionariesAtIndexes(const RBIndexSet &indexes);
    // One server per dictionary, in order; nothing in the base.
    virtual std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(
        const QVariantList &dictionaries);

    // The agent's network makes a server of its class, appends it and
    // returns its wire dictionary; the base returns an empty dictionary.
    virtual QVariantMap newServer();

    // Logs the update without any password, then sets every key of the
    // dictionary on the network.
    void updateFromDictionary(const QVariantMap &dictionary);

    // Identity in the base; the agent's network compares names and servers.
    virtual bool isEqual(const QObject *other) const;

    QVariantMap dictionary() const override;
    QString replacementKeyForWiring(const QString &key) const override;

    // Archive keys: "name", "servers", "authService" (int), "isCustom" (BOOL).
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

    void nilify() override;

    // A copy of a wire or archive dictionary with every "password" entry
    // (also inside nested lists and dictionaries) left out, for logs.
    static QVariantMap withoutPasswords(const QVariantMap &dictionary);

Q_SIGNALS:
    void serversChanged();
    void nameChanged();
    void authServiceChanged();
    void isCustomChanged();

private:
    QVariantList serverObjects() const;
    void setServerObjects(const QVariantList &servers);

    QList<QPointer<ZVAbstractServer>> m_servers;
    QString m_name;
    qint32 m_authService = ZVAuthServiceNone;
    bool m_isCustom = false;
};
