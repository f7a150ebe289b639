/*
 * Holds the agent's directory of networks and servers, fills it at start-up and writes it back
 * after changes. Loading takes the saved file, else an earlier file, else the bundled list.
 * Changes of the list and of watched keys inside its objects feed one save deadline, which ends in
 * saveData. Host lookups search this directory and add a custom network when nothing fits.
 * Connection notifications move a connection to another server of its network before a reconnect
 * and back to the first one after a clean disconnect.
 */
#include "agent/services/lists/ZVNetworkController.h"

#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/connection/ZVServer.h"
#include "agent/services/lists/ZVStoredList.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/system/RBResources.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_LOGGING_CATEGORY(lcNetworks, "zerovan.networks")

namespace {

// Null when the notification carries no object or one of another class; the handlers then do
// nothing.
ZVAbstractConnection *connectionOf(const RBNotification &notification)
{
    QObject *object = notification.object.canConvert<QObject *>() ? notification.object.value<QObject *>() : nullptr;
    return qobject_cast<ZVAbstractConnection *>(object);
}

// Works on each dot-separated part: "example.NET" becomes "Example.Net". Empty parts stay empty,
// so the dots are kept as they were.
QString titleCased(const QString &text)
{
    QStringList words = text.split(QLatin1Char('.'));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char('.'));
}

// Sets the server's link to its network but does not list it there; the caller still has to call
// addServer.
ZVAbstractServer *newServer(const QString &address, ZVAbstractNetwork *network)
{
    const ZVAbstractNetwork::ServerFactory factory = ZVAbstractNetwork::serverClass();
    ZVAbstractServer *server = factory ? factory() : new ZVAbstractServer();
    server->setAddress(address);
    server->setNetwork(network);
    return server;
}

// Falls back to a plain network object when networkWithName gives none, so callers can use the
// result without a null check.
ZVAbstractNetwork *newNetwork(const QString &name)
{
    ZVAbstractNetwork *network = ZVAbstractNetwork::networkWithName(name);
    if (!network) {
        network = new ZVAbstractNetwork();
        network->setName(name);
    }
    return network;
}

} // namespace

namespace {
// A guarded pointer: it turns null when the controller is destroyed. Constructing another
// controller replaces it.
QPointer<ZVNetworkController> s_sharedZVNetworkController;
}

ZVNetworkController *ZVNetworkController::shared() { return s_sharedZVNetworkController.data(); }

ZVNetworkController::ZVNetworkController(QObject *parent)
    : ZVAbstractNetworkDirectory(parent), m_deadline([this] {
          saveData();
          return true;
      })
{
    s_sharedZVNetworkController = this;
    // The classes have to be registered before loadData, which makes networks and servers. Without
    // a server factory, newServer would make plain servers, and connectionWillReconnect could not
    // use ZVServer's own choice of the next server.
    if (!ZVAbstractNetwork::networkClass() || !ZVAbstractNetwork::serverClass())
        ZVNetwork::registerAgentClasses();
    m_deadline.suspend(); // reading the file changes nothing
    loadData();
    m_deadline.resume();
    // The first call after loading, so that later edits inside the loaded objects are followed.
    watchNetworks();
    RBNotificationCenter &center = RBNotificationCenter::defaultCenter();
    m_tokens.push_back(center.addObserver(QStringLiteral("ZVConnectionWillReconnectNotification"),
                                          [this](const RBNotification &n) {
                                              if (ZVAbstractConnection *c = connectionOf(n))
                                                  connectionWillReconnect(c);
                                          }));
    // A connect the user or the start-up asked for keeps its server.
    m_tokens.push_back(center.addObserver(QStringLiteral("ZVConnectionWillConnectNotification"),
                                          [](const RBNotification &) {}));
    m_tokens.push_back(center.addObserver(QStringLiteral("ZVConnectionDidDisconnectCleanlyNotification"),
                                          [this](const RBNotification &n) {
                                              if (ZVAbstractConnection *c = connectionOf(n))
                                                  connectionDidDisconnectCleanly(c);
                                          }));
}

// The notification handlers capture this, so their tokens are dropped before any member is
// destroyed.
ZVNetworkController::~ZVNetworkController() { m_tokens.clear(); }

QString ZVNetworkController::filePath() const { return ZVStyleExtensions::resourcePath(FileName); }

void ZVNetworkController::installList(const QList<ZVAbstractNetwork *> &networks)
{
    setNetworks(networks);
}

void ZVNetworkController::loadData()
{
    const QString path = filePath();
    const ZVStoredList::ReadResult result = ZVStoredList::read(path, QStringLiteral("networks"),
                                                                     ZVStoredList::holdsOnly<ZVAbstractNetwork>());
    // Only the status counts, not the number of networks: a file that was read with an empty list
    // stays empty and does not bring the built-in networks back.
    if (result.status == ZVStoredList::ReadStatus::Read) {
        installList(ZVStoredList::objectsOfClass<ZVAbstractNetwork>(result.root));
        return;
    }
    if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        qCWarning(lcNetworks).noquote() << QStringLiteral("Could not deserialize networks: %1").arg(result.error);
        // If the unreadable file still stands at its path, it could not be moved aside. saveData
        // then refuses to overwrite it.
        m_writeBlocked = QFileInfo::exists(path);
        return; // an empty list; the next save writes it (the old file is kept aside)
    }

    // First run.
    const QString legacy = ZVStyleExtensions::resourcePath(LegacyFileName);
    // Stays false when the earlier file is absent or unreadable; both cases end with the built-in
    // networks.
    bool imported = false;
    if (QFileInfo(legacy).isFile()) {
        qCInfo(lcNetworks) << "Importing networks";
        const ZVStoredList::ReadResult old = ZVStoredList::read(
            legacy, QStringLiteral("earlier networks"), ZVStoredList::holdsOnly<ZVAbstractNetwork>());
        if (old.status == ZVStoredList::ReadStatus::Read) {
            installList(ZVStoredList::objectsOfClass<ZVAbstractNetwork>(old.root));
            imported = true;
        }
    }
    if (!imported)
        installList(builtInNetworks());
    // Writes the result at once, so that the next start finds the file and neither imports nor
    // builds the list again.
    saveData();
}

// Each top-level key of the property list is a network name. The map is sorted by key, so the
// networks come in that order and not in the order of the file. A missing or unreadable resource
// gives an empty list and a warning.
QList<ZVAbstractNetwork *> ZVNetworkController::builtInNetworks()
{
    QList<ZVAbstractNetwork *> networks;
    const QString path = RBResources::pathForResource(QStringLiteral("servers"), QStringLiteral("plist"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcNetworks) << "The built-in network list is missing";
        return networks;
    }
    const QVariantMap list = RBPlist::read(file.readAll()).toMap();
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        ZVAbstractNetwork *network = newNetwork(it.key());
        network->setAuthService(entry.value(QStringLiteral("Services")).toMap().value(QStringLiteral("User Auth")).toInt());
        for (const QVariant &v : entry.value(QStringLiteral("Servers")).toList()) {
            const QVariantMap fields = v.toMap();
            ZVAbstractServer *server = newServer(fields.value(QStringLiteral("Address")).toString(), network);
            server->setSecure(fields.value(QStringLiteral("Secure")).toBool());
            // A missing port reads as 0, the value serversWithHostname treats as "any port" when
            // it is asked for.
            server->setPort(fields.value(QStringLiteral("Port")).toULongLong());
            const QVariant password = fields.value(QStringLiteral("Password"));
            // Only a non-empty text is set as password; other types are passed over instead of
            // being converted.
            if (password.typeId() == QMetaType::QString && !password.toString().isEmpty())
                server->setPassword(password.toString());
            network->addServer(server);
        }
        networks.append(network);
    }
    return networks;
}

void ZVNetworkController::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    // The base class handles the change first. Other keys need nothing more here, but a changed
    // network list may hold new objects, which have to be watched before their own edits can start
    // a save.
    ZVAbstractNetworkDirectory::didChangeValuesAtIndexes(kind, indexes, key);
    if (key != QLatin1String("networks"))
        return;
    watchNetworks();
    m_deadline.schedule();
}

void ZVNetworkController::watchNetworks()
{
    // Edits inside a network or server do not pass through didChangeValuesAtIndexes with the key
    // "networks"; these key lists catch them. A newly stored field has to be added here, or
    // changing it alone will not schedule a save.
    static const QStringList networkKeys{QStringLiteral("servers"), QStringLiteral("name"),
                                         QStringLiteral("authService"), QStringLiteral("isCustom")};
    static const QStringList serverKeys{QStringLiteral("address"), QStringLiteral("password"),
                                        QStringLiteral("port"),    QStringLiteral("secure"),
                                        QStringLiteral("trust"),   QStringLiteral("trustedCertificateSha256")};
    for (ZVAbstractNetwork *network : networks()) {
        m_deadline.watch(network, networkKeys);
        for (ZVAbstractServer *server : network->servers())
            m_deadline.watch(server, serverKeys);
    }
}

void ZVNetworkController::saveData()
{
    // This write takes every change so far (servers added meanwhile too).
    m_deadline.cancel();
    // A server added to a listed network changes that network's "servers" key, which leads to a
    // save but not to a new watch. Watching again here picks such servers up.
    watchNetworks();
    const QString path = filePath();
    // The block lasts only while the unreadable file is in place. Once it is gone there is nothing
    // left to protect, so the flag is cleared and the write goes ahead.
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(QStringLiteral("Networks not saved: the unreadable file %1 could not be moved aside").arg(path));
        return;
    }
    m_writeBlocked = false;
    QString error;
    if (m_deadline.noteWrite(ZVStoredList::write(path, ZVStoredList::rootList(networks()), &error)))
        qCWarning(lcNetworks).noquote() << QStringLiteral("Could not save networks: %1").arg(error);
}

// Follows the order of networks and of servers within them. A server listed more than once appears
// at its first place only, compared by pointer and not by address.
QList<ZVAbstractServer *> ZVNetworkController::servers() const
{
    QList<ZVAbstractServer *> out;
    QSet<ZVAbstractServer *> seen;
    for (ZVAbstractNetwork *network : networks())
        for (ZVAbstractServer *server : network->servers())
            if (server && !seen.contains(server)) {
                seen.insert(server);
                out.append(server);
            }
    return out;
}

QString ZVNetworkController::customNetworkName(const QString &host)
{
    // An address has no domain to name the network after: 127.0.0.1 would
    // give "0.1".
    if (!QHostAddress(host).isNull())
        return host;
    // The last two labels name the network: "irc.example.net" gives "Example.Net". A single label
    // such as "localhost" is returned unchanged.
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return host;
    return titleCased(labels.mid(labels.size() - 2).join(QLatin1Char('.')));
}

// Tries three ways in turn: a network of that name, then servers with that address, then a new
// custom network. The last step means the answer is never empty, and that a mere lookup can change
// the directory and so cause a save.
QList<ZVAbstractServer *> ZVNetworkController::serversWithHostname(const QString &hostname, quint64 port)
{
    const QString host = hostname.toLower();
    QList<ZVAbstractServer *> answer;
    bool byName = false;
    for (ZVAbstractNetwork *network : networks()) {
        if (network->name().compare(host, Qt::CaseInsensitive) == 0) {
            // A port given with the name is the port used: that network's
            // first server on it, else the search goes on by address (and
            // may make a server for that port).
            const QList<ZVAbstractServer *> list = network->servers();
            for (ZVAbstractServer *server : list) {
                if (server && (port == 0 || server->port() == port)) {
                    answer.append(server);
                    break;
                }
            }
            // A network without servers also counts as found by name, which skips the address
            // search and goes straight to making a server. If it has servers but none on the
            // wanted port, the address search still runs.
            byName = !answer.isEmpty() || list.isEmpty();
            break;
        }
    }
    if (!byName) {
        for (ZVAbstractServer *server : servers()) {
            if (!ZVAbstractServer::addressesEqual(server->address(), host))
                continue;
            ZVAbstractNetwork *network = server->network();
            if (!network)
                continue;
            // The address comparison only selects the network; the port is settled here. With no
            // server for this host and port, the network adds nothing to the answer.
            const qsizetype index = network->indexOfServerWithAddress(host, port);
            if (index != ZVAbstractNetwork::NotFound) {
                ZVAbstractServer *match = network->servers().value(index);
                if (match)
                    answer.append(match);
            }
        }
    }
    if (!answer.isEmpty())
        return answer;

    // Built completely, with its server and port, before it is offered to the directory, so that
    // whoever hears of the new network sees it whole.
    ZVAbstractNetwork *network = newNetwork(customNetworkName(host));
    network->setIsCustom(true);
    ZVAbstractServer *server = newServer(host, network);
    server->setPort(port);
    network->addServer(server);
    bool known = false;
    for (ZVAbstractNetwork *existing : networks())
        known = known || existing->isEqual(network);
    if (!known) {
        addNetwork(network);
        qCInfo(lcNetworks) << "Custom network added in agent - needs to propagate to UI";
    }
    return {server};
}

// Takes the last of several matches. As serversWithHostname makes a server when it finds none,
// this can add a custom network too.
ZVAbstractServer *ZVNetworkController::serverWithHostname(const QString &host, quint64 port)
{
    const QList<ZVAbstractServer *> list = serversWithHostname(host, port);
    return list.isEmpty() ? nullptr : list.last();
}

// The password is set on the found server itself and not on a copy, so later users of that server
// get it as well. An empty password leaves the present one alone.
ZVAbstractServer *ZVNetworkController::serverWithHostname(const QString &host, quint64 port, const QString &password)
{
    ZVAbstractServer *server = serverWithHostname(host, port);
    if (server && !password.isEmpty())
        server->setPassword(password);
    return server;
}

// Null when no description matches; with duplicates the last network wins.
ZVAbstractNetwork *ZVNetworkController::existingNetworkWithDescription(const QString &identifier) const
{
    ZVAbstractNetwork *found = nullptr;
    for (ZVAbstractNetwork *network : networks())
        if (network->description() == identifier)
            found = network;
    return found;
}

// Compares exactly, including case, unlike the name search in serversWithHostname.
ZVAbstractNetwork *ZVNetworkController::existingNetworkWithName(const QString &name) const
{
    ZVAbstractNetwork *found = nullptr;
    for (ZVAbstractNetwork *network : networks())
        if (network->name() == name)
            found = network;
    return found;
}

void ZVNetworkController::deleteNetworksWithIDs(const QStringList &identifiers)
{
    // Positions are gathered first and removed in one step, so no removal shifts an index still to
    // be used. Unknown identifiers are ignored.
    RBIndexSet doomed;
    const QList<ZVAbstractNetwork *> list = networks();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (identifiers.contains(list.at(i)->description()))
            doomed.addIndex(quint64(i));
    if (doomed.isEmpty())
        return;
    // The front end removed them from its copy already: nothing crosses.
    const bool sending = enableInterProcessKVO();
    setEnableInterProcessKVO(false);
    removeNetworksAtLocations(doomed);
    // Restores the earlier setting instead of switching it on, since it may have been off before
    // the call.
    setEnableInterProcessKVO(sending);
}

// Makes one fresh network per dictionary, in the same order, without adding it to the directory.
// The optional always holds a list, which is empty for empty input.
std::optional<QList<ZVAbstractNetwork *>> ZVNetworkController::replacementObjectsForNetworkDictionaries(
    const QVariantList &dictionaries)
{
    QList<ZVAbstractNetwork *> out;
    for (const QVariant &v : dictionaries) {
        const ZVAbstractNetwork::NetworkFactory factory = ZVAbstractNetwork::networkClass();
        ZVAbstractNetwork *network = factory ? factory() : new ZVAbstractNetwork();
        network->initWithDictionary(v.toMap());
        out.append(network);
    }
    return out;
}

void ZVNetworkController::connectionWillReconnect(ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection->server();
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    if (!network)
        return;
    const QList<ZVAbstractServer *> list = network->servers();
    if (list.isEmpty())
        return;
    // The agent's server class chooses its own successor; the rotation below serves other server
    // classes.
    if (auto *agentServer = qobject_cast<ZVServer *>(server)) {
        connection->setServer(agentServer->nextServerInNetwork());
        return;
    }
    // Wraps round: of three servers, index 2 leads to (2 + 1) % 3 = 0. A lone server follows
    // itself, and one no longer listed is replaced by the first. The list was checked as non-empty
    // above, so the division by its size is defined.
    const qsizetype at = list.indexOf(server);
    connection->setServer(list.at(at < 0 ? 0 : (at + 1) % list.size()));
}

void ZVNetworkController::connectionDidDisconnectCleanly(ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection->server();
    ZVAbstractNetwork *network = server ? server->network() : nullptr;
    if (!network || network->servers().isEmpty())
        return;
    // Undoes the rotation of earlier reconnects, so the next connect starts at the head of the
    // list again.
    connection->setServer(network->servers().first());
}
