/*
 * Models an IRC network as a name, a services login kind, a custom flag and an ordered list of
 * servers held by weak pointers. Edits given as objects or as dictionaries meet in insertServers,
 * removeServersAtLocations or setServers; the first two announce indexes, the last announces a
 * changed list. A destroyed server leaves an empty slot, which position-based methods keep and
 * servers() leaves out. Dictionaries become servers through a replaceable hook, while process-wide
 * factories, guarded by one mutex, supply the concrete network and server classes.
 */
#include "core/model/directory/ZVAbstractNetwork.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVListLocations_p.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcNetwork, "zerovan.model.network")

SD_LINK_METHODS(ZVAbstractNetwork)
{
    // The strings are the names under which the methods are called over the link, and they are
    // independent of the C++ names, so renaming a method here must leave its string alone.
    SD_REGISTER(ZVAbstractNetwork, "newServer", newServer);
    SD_REGISTER(ZVAbstractNetwork, "setServerDictionaries:", setServerDictionaries);
    SD_REGISTER(ZVAbstractNetwork, "insertServerDictionaries:atIndexes:", insertServerDictionariesAtIndexes);
    SD_REGISTER(ZVAbstractNetwork, "removeServerDictionariesAtIndexes:", removeServerDictionariesAtIndexes);
}

namespace {

const QString kServers = QStringLiteral("servers");
const QString kServerDictionaries = QStringLiteral("serverDictionaries");
const QString kName = QStringLiteral("name");
const QString kAuthService = QStringLiteral("authService");
const QString kIsCustom = QStringLiteral("isCustom");
const QString kPassword = QStringLiteral("password");

// The mutex covers both factories, which are shared by all networks of the process.
struct Classes
{
    QMutex mutex;
    ZVAbstractNetwork::NetworkFactory network;
    ZVAbstractNetwork::ServerFactory server;
};

// A function-local static is built on first use, so a factory can be registered even while other
// static objects are still being initialized.
Classes &classes()
{
    static Classes c;
    return c;
}

// Walks nested values: a map is filtered by withoutPasswords, which calls back here for each value
// it keeps, and a list is rebuilt element by element. Values of other types come back unchanged.
QVariant withoutPasswordsIn(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return ZVAbstractNetwork::withoutPasswords(value.toMap());
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = withoutPasswordsIn(element);
        return list;
    }
    return value;
}

} // namespace

ZVAbstractNetwork::ZVAbstractNetwork(QObject *parent) : ZVAbstractIPC(parent), m_name(QStringLiteral(""))
{
    setRetainedByDirectory();
}

ZVAbstractNetwork::~ZVAbstractNetwork() = default;

// --- class operations --------------------------------------------------------------

void ZVAbstractNetwork::setNetworkClass(NetworkFactory factory)
{
    QMutexLocker lock(&classes().mutex);
    classes().network = std::move(factory);
}

void ZVAbstractNetwork::setServerClass(ServerFactory factory)
{
    QMutexLocker lock(&classes().mutex);
    classes().server = std::move(factory);
}

// Returns a copy taken under the lock, so the caller can run the factory after the lock is
// released.
ZVAbstractNetwork::NetworkFactory ZVAbstractNetwork::networkClass()
{
    QMutexLocker lock(&classes().mutex);
    return classes().network;
}

ZVAbstractNetwork::ServerFactory ZVAbstractNetwork::serverClass()
{
    QMutexLocker lock(&classes().mutex);
    return classes().server;
}

// The factory runs without the mutex held; it may therefore call the class operations above, which
// would deadlock on this non-recursive mutex otherwise. Without a registered factory, or when it
// makes nothing, the result is null.
ZVAbstractNetwork *ZVAbstractNetwork::networkWithName(const QString &name)
{
    const NetworkFactory factory = networkClass();
    ZVAbstractNetwork *network = factory ? factory() : nullptr;
    if (network)
        network->setName(name);
    return network;
}

// Gives the raw IRC line for one kind of services login, without a line ending. The nickname is
// used by the SrvAuth form alone. An unknown kind gives a null string, which callers must not take
// for a line to send.
QString ZVAbstractNetwork::servicesLoginLine(qint32 authService, const QString &nickname, const QString &password)
{
    switch (authService) {
    case ZVAuthServiceNickServMessage:
        return QStringLiteral("PRIVMSG NickServ :IDENTIFY %1").arg(password);
    case ZVAuthServiceNickOP:
        return QStringLiteral("NickOP IDENTIFY %1").arg(password);
    case ZVAuthServiceSrvAuth:
        // Both texts are put in by one arg call, so a nickname that contains "%2" stays as typed;
        // two chained calls would replace that part with the password.
        return QStringLiteral("PRIVMSG SrvAuth :AUTH %1 %2").arg(nickname, password);
    case ZVAuthServiceAuthServ:
        return QStringLiteral("AuthServ IDENTIFY %1").arg(password);
    case ZVAuthServiceG:
        return QStringLiteral("G IDENTIFY %1").arg(password);
    case ZVAuthServiceNickServCommand:
        return QStringLiteral("NickServ IDENTIFY %1").arg(password);
    default:
        return QString();
    }
}

// --- the server list -----------------------------------------------------------------

QList<ZVAbstractServer *> ZVAbstractNetwork::servers() const
{
    QList<ZVAbstractServer *> out;
    out.reserve(m_servers.size());
    for (const QPointer<ZVAbstractServer> &server : m_servers) {
        if (server)
            out.append(server.data());
    }
    return out;
}

// Unlike servers(), this keeps a null object for a destroyed server, so that positions agree with
// the indexes in the change notices.
QVariantList ZVAbstractNetwork::serverObjects() const
{
    QVariantList out;
    out.reserve(m_servers.size());
    for (const QPointer<ZVAbstractServer> &server : m_servers)
        out.append(QVariant::fromValue(static_cast<QObject *>(server.data())));
    return out;
}

void ZVAbstractNetwork::setServerObjects(const QVariantList &values)
{
    QList<ZVAbstractServer *> list;
    for (const QVariant &value : values) {
        // The flag is set for a pointer to any QObject subclass, and only then can the variant's
        // data be read as a QObject pointer. Anything else counts as null and is refused below.
        QObject *object = (value.metaType().flags() & QMetaType::PointerToQObject)
                              ? *static_cast<QObject *const *>(value.constData())
                              : nullptr;
        auto *server = qobject_cast<ZVAbstractServer *>(object);
        // One unsuitable element refuses the whole list. The servers are gathered in a local list,
        // so the present one is still untouched here.
        if (!server) {
            qCWarning(lcNetwork).noquote() << QStringLiteral("[%1] Refused a server list holding a %2")
                                                  .arg(description(), QString::fromLatin1(value.typeName()));
            return;
        }
        list.append(server);
    }
    setServers(list);
}

void ZVAbstractNetwork::setServers(const QList<ZVAbstractServer *> &servers)
{
    // The size is compared as well because servers() hides empty slots: with three slots, one of
    // them empty, the same two live servers compare equal, but 2 is not 3, so the list is rebuilt
    // without the empty slot.
    if (servers == this->servers() && servers.size() == m_servers.size())
        return;
    m_servers.clear();
    for (ZVAbstractServer *server : servers)
        m_servers.append(server);
    Q_EMIT serversChanged();
}

void ZVAbstractNetwork::addServer(ZVAbstractServer *server)
{
    // The position is the number of slots, empty ones included, so the server is appended after
    // all of them.
    if (server)
        insertServers({server}, RBIndexSet(quint64(m_servers.size())));
}

void ZVAbstractNetwork::removeServer(const ZVAbstractServer *server)
{
    if (!server)
        return;
    // Equality is decided by the given server's isEqual, so several slots can match; they leave in
    // one removal with one notice. Empty slots are passed over.
    RBIndexSet equal;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i) && server->isEqual(m_servers.at(i).data()))
            equal.addIndex(quint64(i));
    }
    if (!equal.isEmpty())
        removeServersAtLocations(equal);
}

// Gives the first slot whose address and port both match, or NotFound. The index counts empty
// slots, so it fits removeServersAtLocations.
qsizetype ZVAbstractNetwork::indexOfServerWithAddress(const QString &address, quint64 port) const
{
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        const ZVAbstractServer *server = m_servers.at(i).data();
        if (server && ZVAbstractServer::addressesEqual(server->address(), address) && server->port() == port)
            return i;
    }
    return NotFound;
}

bool ZVAbstractNetwork::insertServers(const QList<ZVAbstractServer *> &servers, const RBIndexSet &locations)
{
    // All conditions are tested before the first insertion, so a false result means that nothing
    // was changed.
    if (servers.size() != locations.count() || !ZVListLocations::fit(locations, m_servers.size(), true)
        || servers.contains(nullptr)) {
        qCWarning(lcNetwork).noquote() << QStringLiteral("[%1] Cannot insert %2 servers at %3 locations of %4")
                                              .arg(description())
                                              .arg(servers.size())
                                              .arg(locations.count())
                                              .arg(m_servers.size());
        return false;
    }
    // Nothing to insert counts as success but causes no notice.
    if (servers.isEmpty())
        return true;
    QVariantList inserted;
    qsizetype next = 0;
    // Each index is a position in the list as it stands after the earlier insertions: x and y at 0
    // and 2 in [a, b] give [x, a, y, b].
    for (quint64 index : locations.indexes()) {
        ZVAbstractServer *server = servers.at(next++);
        m_servers.insert(qsizetype(index), server);
        inserted.append(QVariant::fromValue(static_cast<QObject *>(server)));
    }
    didInsert(kServers, locations, inserted);
    return true;
}

bool ZVAbstractNetwork::removeServersAtLocations(const RBIndexSet &locations)
{
    if (!ZVListLocations::fit(locations, m_servers.size(), false)) {
        qCWarning(lcNetwork).noquote() << QStringLiteral("[%1] Cannot remove servers at %2 locations of %3")
                                              .arg(description())
                                              .arg(locations.count())
                                              .arg(m_servers.size());
        return false;
    }
    if (locations.isEmpty())
        return true;
    // Read before the slots go. An empty slot adds a null object, which keeps one entry per
    // removed index.
    QVariantList removed;
    for (quint64 index : locations.indexes())
        removed.append(QVariant::fromValue(static_cast<QObject *>(m_servers.at(qsizetype(index)).data())));
    // Works from the back, because removing a low index first would shift the higher ones: for 0
    // and 2 in [a, b, c], c goes and then a, leaving b.
    const auto &all = locations.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        m_servers.removeAt(qsizetype(*it));
    // Removal only drops the weak pointers; the servers themselves are not deleted here.
    didRemove(kServers, locations, removed);
    return true;
}

// --- the wire form of the list --------------------------------------------------------

QVariantList ZVAbstractNetwork::serverDictionaries() const
{
    QVariantList out;
    out.reserve(m_servers.size());
    for (const QPointer<ZVAbstractServer> &server : m_servers)
        out.append(server ? server->dictionary() : QVariantMap());
    return out;
}

QVariantList ZVAbstractNetwork::serverDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    QVariantList out;
    for (quint64 index : indexes.indexes()) {
        // An index past the end adds nothing, whereas an empty slot within the range adds an empty
        // map. The unsigned comparison comes before the cast, so a very large index cannot become
        // negative.
        if (index < quint64(m_servers.size())) {
            const ZVAbstractServer *server = m_servers.at(qsizetype(index)).data();
            out.append(server ? server->dictionary() : QVariantMap());
        }
    }
    return out;
}

void ZVAbstractNetwork::setServerDictionaries(const QVariantList &dictionaries)
{
    const std::optional<QList<ZVAbstractServer *>> servers = replacementObjectsForServerDictionaries(dictionaries);
    // Without a value the list stays as it is; an empty list is a real answer and clears it.
    if (servers)
        setServers(*servers);
}

void ZVAbstractNetwork::insertServerDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
{
    // Tested before the hook is asked, so no servers are made for positions that do not fit.
    if (dictionaries.size() != indexes.count() || !ZVListLocations::fit(indexes, m_servers.size(), true)) {
        qCWarning(lcNetwork).noquote() << QStringLiteral("[%1] Cannot insert %2 server dictionaries at %3 locations of %4")
                                              .arg(description())
                                              .arg(dictionaries.size())
                                              .arg(indexes.count())
                                              .arg(m_servers.size());
        return;
    }
    const std::optional<QList<ZVAbstractServer *>> servers = replacementObjectsForServerDictionaries(dictionaries);
    // insertServers checks again, since the hook may return a different number of servers than it
    // got dictionaries, or null ones.
    if (servers)
        insertServers(*servers, indexes);
}

void ZVAbstractNetwork::removeServerDictionariesAtIndexes(const RBIndexSet &indexes)
{
    removeServersAtLocations(indexes);
}

// The base makes no servers, so the two callers above change nothing until a subclass overrides
// this.
std::optional<QList<ZVAbstractServer *>> ZVAbstractNetwork::replacementObjectsForServerDictionaries(const QVariantList &)
{
    return std::nullopt;
}

QVariantMap ZVAbstractNetwork::newServer() { return {}; }

// --- the rest --------------------------------------------------------------------------

QVariantMap ZVAbstractNetwork::withoutPasswords(const QVariantMap &dictionary)
{
    QVariantMap out;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key() != kPassword)
            out.insert(it.key(), withoutPasswordsIn(it.value()));
    }
    return out;
}

void ZVAbstractNetwork::updateFromDictionary(const QVariantMap &dictionary)
{
    // Only the logged text comes from the filtered copy; the loop below applies the original, so a
    // password still reaches its key.
    QString shown;
    QDebug(&shown).noquote() << withoutPasswords(dictionary);
    qCInfo(lcNetwork).noquote() << QStringLiteral("Update %1 from dictionary %2").arg(description(), shown);
    // A QVariantMap is iterated in ascending key order, so "isCustom" is set before "name",
    // whatever order the sender used.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        setValueForKey(it.key(), it.value());
}

bool ZVAbstractNetwork::isEqual(const QObject *other) const { return other == this; }

// Extends the base class's dictionary. A null name gets no entry, while the other three keys are
// present every time.
QVariantMap ZVAbstractNetwork::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    if (!m_name.isNull())
        d.insert(kName, m_name);
    d.insert(kServerDictionaries, serverDictionaries());
    d.insert(kAuthService, m_authService);
    d.insert(kIsCustom, m_isCustom);
    return d;
}

// The server list crosses as dictionaries under its own wire key, since object pointers mean
// nothing in another process.
QString ZVAbstractNetwork::replacementKeyForWiring(const QString &key) const
{
    if (key == kServers)
        return kServerDictionaries;
    return ZVAbstractIPC::replacementKeyForWiring(key);
}

void ZVAbstractNetwork::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    coder.encodeValue(m_name, kName);
    // Built from servers(), so slots of destroyed servers are not archived. The elements are
    // stored as RBCoding pointers, the interface type named for the coder.
    QVariantList list;
    for (ZVAbstractServer *server : servers())
        list.append(QVariant::fromValue<RBCoding *>(server));
    coder.encodeValue(list, kServers);
    coder.encodeInt(m_authService, kAuthService);
    coder.encodeBool(m_isCustom, kIsCustom);
}

// Reads back the same four keys that encodeWithCoder writes, after the base class's part; a key
// renamed in one method must be renamed in the other. Values go through the setters rather than
// straight into the fields.
void ZVAbstractNetwork::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    setName(coder.decodeString(kName));
    setServers(coder.decodeObjectsOfClass<ZVAbstractServer>(kServers));
    setAuthService(coder.decodeInt(kAuthService));
    setIsCustom(coder.decodeBool(kIsCustom));
}

// Empties the list before the base class's own cleanup. No serversChanged is emitted here, and the
// servers live on, as the list held weak pointers only.
void ZVAbstractNetwork::nilify()
{
    m_servers.clear();
    ZVAbstractIPC::nilify();
}
