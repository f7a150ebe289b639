// The connection's stored form (the connection list's file) and its snapshot
// dictionary for the front end.
#include "agent/engine/connection/TQConnection.h"

#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/model/mirroring/ZVDirectory.h"

#include <QLoggingCategory>

#include <algorithm>

// Saves a connection through a keyed coder, rebuilds it from one, and flattens the live object
// into nested dictionaries. Server and identities are stored as identifiers and looked up again in
// shared directories on reading, while chats, console, proxy and advanced settings are stored as
// objects. Reading runs in a fixed order: the preferred address, port and network come before the
// server search that uses them, and the decision to connect comes last. Files without the newer
// keys take separate branches that carry older values over. A failed coder ends the reading before
// any attempt to connect.
Q_LOGGING_CATEGORY(lcConnectionArchive, "zerovan.connection.archive")

ZV_CODING_CLASS(TQConnection);

namespace {

const QString kChannels = QStringLiteral("channels");
const QString kSettings = QStringLiteral("settings");
const QString kServerUUID = QStringLiteral("serverUUID");
const QString kCurrentIdentityUUID = QStringLiteral("currentIdentityUUID");
const QString kNextIdentityUUID = QStringLiteral("nextIdentityUUID");
const QString kPreferredNetworkUUID = QStringLiteral("preferredNetworkUUID");
const QString kPreferredAddress = QStringLiteral("preferredAddress");
const QString kPreferredPort = QStringLiteral("preferredPort");
const QString kAutoexec = QStringLiteral("autoexec");
const QString kDescription = QStringLiteral("description");
const QString kEncoding = QStringLiteral("encoding");
const QString kIMode = QStringLiteral("shouldHaveIMode");
const QString kWMode = QStringLiteral("shouldHaveWMode");
const QString kSMode = QStringLiteral("shouldHaveSMode");
const QString kExpanded = QStringLiteral("expanded");
const QString kTimeout = QStringLiteral("timeout");
const QString kConsole = QStringLiteral("console");
const QString kProxy = QStringLiteral("proxy");
const QString kAdvancedSettings = QStringLiteral("Advanced settings");
// Earlier files.
const QString kLegacyServer = QStringLiteral("server");
const QString kLegacyNextIdentity = QStringLiteral("nextIdentity");
// A key of the coder itself, unlike "autoReconnect" below, which setSettings looks for inside the
// settings map.
const QString kLegacyAutoConnect = QStringLiteral("autoConnect");
// Differs from kProxy only in its capital letter, and sits in the settings map, not at the top
// level of the coder.
const QString kLegacyProxy = QStringLiteral("Proxy");
const QString kLegacyAutoReconnect = QStringLiteral("autoReconnect");

// Floor in seconds for a time-out read from a file; setTimeout itself does not apply it.
constexpr unsigned kMinimumTimeout = 10;

// The type must match exactly: a QStringList, which toList() could convert, gives an empty list
// here, as does a missing value.
QVariantList listOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// Coded objects may arrive as RBCoding pointers or as plain QObject pointers, so both are tried in
// that order. A null pointer or an object of another class gives null, so callers must test the
// result.
template<class T>
T *decodedObject(const QVariant &value)
{
    if (value.canConvert<RBCoding *>())
        return dynamic_cast<T *>(value.value<RBCoding *>());
    if (value.canConvert<QObject *>())
        return qobject_cast<T *>(value.value<QObject *>());
    return nullptr;
}

QString identityUUIDOf(const ZVAbstractSelfIdentity *identity)
{
    return identity ? ZSIdentityController::identityUUIDOf(identity) : QString();
}

} // namespace

// --- stored form -----------------------------------------------------------------------------

QVariantMap TQConnection::settings() const
{
    QVariantList words;
    // Highlights are held in memory as QObject pointers but handed to the coder as RBCoding
    // pointers; setSettings turns them back. Entries that are not a ZVHighlight are left out.
    for (const QVariant &entry : highlights())
        if (auto *word = qobject_cast<ZVHighlight *>(entry.value<QObject *>()))
            words.append(QVariant::fromValue<RBCoding *>(word));
    return {
        {QStringLiteral("Index"), quint32(index())},
        {QStringLiteral("Highlights"), words},
        {QStringLiteral("joinDelay"), joinDelay()},
        {QStringLiteral("Nickname"), nickname()},
    };
}

// The two legacy keys act only when present. The four current ones are read without a check, so a
// map lacking them sets index and join delay to 0 and empties the highlights and the nickname.
void TQConnection::setSettings(const QVariantMap &settings)
{
    if (settings.contains(kLegacyProxy)) {
        qCInfo(lcConnectionArchive) << "Reading legacy proxy";
        if (auto *proxy = decodedObject<ZVAbstractProxy>(settings.value(kLegacyProxy)))
            setProxy(proxy);
    }
    if (settings.contains(kLegacyAutoReconnect)) {
        qCInfo(lcConnectionArchive) << "Reading legacy settings";
        // Changes the advanced settings the connection holds at this moment. initWithCoder calls
        // this before it reads a stored advanced settings object, so such an object takes
        // precedence.
        if (ZVAbstractAdvancedSettings *advanced = advancedSettings())
            advanced->setAutoRejoin(settings.value(kLegacyAutoReconnect).toBool());
    }
    // Only the low 32 bits count, matching the width settings() writes: 4294967297 would become 1.
    setIndex(quint64(quint32(settings.value(QStringLiteral("Index")).toULongLong())));
    QVariantList words;
    for (const QVariant &entry : listOf(settings.value(QStringLiteral("Highlights")))) {
        if (auto *word = decodedObject<ZVHighlight>(entry)) {
            // A word without a parent is adopted and then deleted along with the connection; one
            // that already has a parent keeps that owner.
            if (!word->parent())
                word->setParent(this);
            // The cast to QObject matters: settings() reads the entries back with value<QObject
            // *>().
            words.append(QVariant::fromValue(static_cast<QObject *>(word)));
        }
    }
    setHighlights(words);
    setJoinDelay(settings.value(QStringLiteral("joinDelay")).toDouble());
    setNickname(settings.value(QStringLiteral("Nickname")).toString());
}

void TQConnection::restoreChannels(const QList<ZVAbstractChannel *> &chats)
{
    // The back pointers are set first, so the list never receives a chat that still points
    // elsewhere.
    for (ZVAbstractChannel *chat : chats)
        chat->setConnection(this);
    setChannels(chats);
}

void TQConnection::encodeWithCoder(RBCoder &coder) const
{
    IRCObject::encodeWithCoder(coder);
    QVariantList chats;
    // A chat that does not implement RBCoding is silently left out of the file.
    for (ZVAbstractChannel *chat : channels())
        if (auto *coding = dynamic_cast<RBCoding *>(chat))
            chats.append(QVariant::fromValue(coding));
    coder.encodeValue(chats, kChannels);
    coder.encodeValue(settings(), kSettings);
    // The server's description serves as its identifier; decodeServerUsingCoder passes it to the
    // directory's objectWithID. Address and password are not copied here.
    coder.encodeValue(server() ? QVariant(server()->description()) : QVariant(), kServerUUID);
    coder.encodeValue(currentIdentity() ? QVariant(identityUUIDOf(currentIdentity())) : QVariant(), kCurrentIdentityUUID);
    coder.encodeValue(nextIdentity() ? QVariant(identityUUIDOf(nextIdentity())) : QVariant(), kNextIdentityUUID);
    // Tests for null, not for empty: an empty but non-null string is still written as a string.
    coder.encodeValue(preferredNetworkUUID().isNull() ? QVariant() : QVariant(preferredNetworkUUID()), kPreferredNetworkUUID);
    coder.encodeValue(preferredAddress().isNull() ? QVariant() : QVariant(preferredAddress()), kPreferredAddress);
    coder.encodeInteger(qint64(preferredPort()), kPreferredPort);
    coder.encodeValue(autoexec(), kAutoexec);
    coder.encodeValue(description(), kDescription);
    // Written as a signed 32-bit number, so an encoding above 2147483647 becomes negative in the
    // file: 2147483904 is stored as -2147483392. The reader has to undo this.
    coder.encodeInt(qint32(encoding()), kEncoding);
    coder.encodeBool(shouldHaveIMode(), kIMode);
    coder.encodeBool(shouldHaveWMode(), kWMode);
    coder.encodeBool(shouldHaveSMode(), kSMode);
    coder.encodeBool(expanded(), kExpanded);
    coder.encodeInt(qint32(timeout()), kTimeout);
    coder.encodeObject(dynamic_cast<const RBCoding *>(console()), kConsole);
    coder.encodeObject(proxy(), kProxy);
    coder.encodeObject(advancedSettings(), kAdvancedSettings);
}

// Keep the order of the steps. The settings map precedes the stored proxy and advanced settings,
// which replace what its legacy keys set, and the server precedes the legacy identity branch,
// which logs its network's name.
void TQConnection::initWithCoder(RBCoder &coder)
{
    IRCObject::initWithCoder(coder);
    QList<ZVAbstractChannel *> chats;
    for (const QVariant &entry : listOf(coder.decodeValue(kChannels)))
        if (auto *chat = decodedObject<ZVAbstractChannel>(entry))
            chats.append(chat);
    restoreChannels(chats);
    setSettings(coder.decodeValue(kSettings).toMap());
    setPreferredNetworkUUID(coder.decodeString(kPreferredNetworkUUID));
    setPreferredAddress(coder.decodeString(kPreferredAddress));
    setPreferredPort(quint64(coder.decodeInteger(kPreferredPort)));
    // Needs the preferred network, address and port set above: they narrow the search when the
    // server's identifier leads nowhere or several servers share a host.
    decodeServerUsingCoder(coder);
    // Values read so far stay in place, but the status is not set and no connection is started.
    if (coder.hasFailed())
        return;

    ZSIdentityController *identities = ZSIdentityController::shared();
    // One of the two keys is enough to mark the newer form. Both identities are then assigned, so
    // one whose lookup finds nothing is set to null.
    if (coder.containsValue(kCurrentIdentityUUID) || coder.containsValue(kNextIdentityUUID)) {
        setCurrentIdentity(identities ? identities->identityWithIdentityUUID(coder.decodeString(kCurrentIdentityUUID)) : nullptr);
        setNextIdentity(identities ? identities->identityWithIdentityUUID(coder.decodeString(kNextIdentityUUID)) : nullptr);
    } else {
        qCInfo(lcConnectionArchive) << "Reading legacy identity";
        const QString networkName = server() && server()->network() ? server()->network()->name() : QString();
        // Older files name a single identity, which becomes both the current and the next one.
        // When it cannot be found, both keep the values they had.
        if (coder.containsValue(kLegacyNextIdentity)) {
            const QString wanted = coder.decodeString(kLegacyNextIdentity);
            qCInfo(lcConnectionArchive).noquote() << QStringLiteral("%1 is tied to %2").arg(networkName, wanted);
            ZVAbstractSelfIdentity *identity = identities ? identities->identityForID(wanted) : nullptr;
            if (identity) {
                qCInfo(lcConnectionArchive).noquote() << QStringLiteral("Matches identity %1").arg(identity->realname());
                setCurrentIdentity(identity);
                setNextIdentity(identity);
            } else {
                qCInfo(lcConnectionArchive).noquote() << QStringLiteral("Could not find identity %1").arg(wanted);
            }
        } else {
            qCInfo(lcConnectionArchive).noquote() << QStringLiteral("%1 isn't tied to any identity").arg(networkName);
        }
    }

    setAutoexec(listOf(coder.decodeValue(kAutoexec)));
    // The step through quint32 restores large encodings: -2147483392 gives 2147483904 again.
    // Widening the signed number directly would fill the upper 32 bits with ones.
    setEncoding(quint64(quint32(coder.decodeInt(kEncoding))));
    setShouldHaveIMode(coder.decodeBool(kIMode));
    setShouldHaveWMode(coder.decodeBool(kWMode));
    setShouldHaveSMode(coder.decodeBool(kSMode));
    setExpanded(coder.decodeBool(kExpanded));
    // The comparison is signed, so a negative number is raised to the floor too, not turned into a
    // huge unsigned one: -1 and 3 give 10, while 15 stays 15.
    setTimeout(unsigned(std::max<qint32>(coder.decodeInt(kTimeout), kMinimumTimeout)));
    // A stored proxy replaces one taken from the legacy settings key; if it cannot be decoded, the
    // earlier one stays.
    if (coder.containsValue(kProxy))
        if (auto *stored = coder.decodeObjectOfClass<ZVAbstractProxy>(kProxy))
            setProxy(stored);
    if (coder.containsValue(kAdvancedSettings))
        if (auto *stored = coder.decodeObjectOfClass<ZVAbstractAdvancedSettings>(kAdvancedSettings))
            setAdvancedSettings(stored);
    if (coder.containsValue(kConsole))
        if (auto *stored = coder.decodeObjectOfClass<ZVAbstractChannel>(kConsole))
            setConsole(stored);
    // Checked again because the objects above may have failed to decode; a half-read connection
    // must not go on to connect.
    if (coder.hasFailed())
        return;
    // Has to follow the decoding of the advanced settings, otherwise the stored object would
    // replace the one changed here.
    if (coder.containsValue(kLegacyAutoConnect) && advancedSettings())
        advancedSettings()->setAutoJoin(coder.decodeBool(kLegacyAutoConnect));

    // Comes last because an attempt draws on the server, proxy, time-out and identity restored
    // above. Here connect() is the connection's own method, not QObject's signal function.
    if (advancedSettings() && advancedSettings()->autoJoin())
        connect();
    else
        setStatus(ZVStatusDisconnected);
}

// Works in two stages: it finds a candidate, by identifier or as an object embedded in an older
// file, then searches the network list by host and port and decides whether a listed server should
// take its place. The result may be null when neither stage finds one.
void TQConnection::decodeServerUsingCoder(RBCoder &coder)
{
    ZVNetworkController *directory = ZVNetworkController::shared();
    ZVAbstractServer *candidate = nullptr;
    const bool legacy = !coder.containsValue(kServerUUID);
    QString storedPassword;
    bool storedSecure = false;
    QString storedNetworkName;
    if (!legacy) {
        // An unknown identifier, or one that belongs to something other than a server, leaves the
        // candidate null; the search by host then decides.
        candidate = qobject_cast<ZVAbstractServer *>(
            ZVDirectory::sharedInstance()->objectWithID(coder.decodeString(kServerUUID)));
    } else {
        qCInfo(lcConnectionArchive) << "Reading legacy server";
        candidate = coder.decodeObjectOfClass<ZVAbstractServer>(kLegacyServer);
        ZVAbstractNetwork *network = candidate ? candidate->network() : nullptr;
        qCInfo(lcConnectionArchive).noquote()
            << QStringLiteral("-- in network %1 (%2)")
                   .arg(network ? network->name() : QString(), network ? network->description() : QString());
        // The embedded server overrides the preferred address and port read earlier. Its password
        // and secure flag are kept aside, to be copied to a listed server further down.
        if (candidate) {
            setPreferredAddress(candidate->address());
            setPreferredPort(candidate->port());
            storedPassword = candidate->password();
            storedSecure = candidate->secure();
        }
        if (network) {
            storedNetworkName = network->name();
            // An embedded network joins the list only if no network there has its name, which
            // avoids a second entry for the same name.
            if (directory && !directory->existingNetworkWithName(network->name()))
                directory->addNetwork(network);
            setPreferredNetworkUUID(network->networkUUID());
        }
    }

    // Address and port fall back separately: a candidate with an address but port 0 is searched
    // for under its own address and the preferred port.
    const QString host = candidate && !candidate->address().isEmpty() ? candidate->address() : preferredAddress();
    const quint64 port = candidate && candidate->port() != 0 ? candidate->port() : preferredPort();
    // No host at all names no server (a custom network without a name would be made).
    const QList<ZVAbstractServer *> found =
        directory && !host.isEmpty() ? directory->serversWithHostname(host, port) : QList<ZVAbstractServer *>();

    ZVAbstractServer *chosen = candidate;
    if (legacy) {
        ZVAbstractServer *last = found.isEmpty() ? nullptr : found.last();
        // The listed server is used only if its network has the stored name. The null test is
        // needed because Qt treats null and empty strings as equal, so without it a file with no
        // network would match an unnamed one. On a match the stored details overwrite those of the
        // listed server; otherwise the embedded object stays.
        if (last && last->network() && !storedNetworkName.isNull() && last->network()->name() == storedNetworkName) {
            chosen = last;
            chosen->setAddress(preferredAddress());
            chosen->setPort(preferredPort());
            chosen->setPassword(storedPassword);
            chosen->setSecure(storedSecure);
        }
    } else {
        ZVAbstractServer *preferred = nullptr;
        // With several matches the preferred network decides. For servers on networks N1, N2 and
        // N3 and a preference for N2, the second is taken; with no preference, or an unlisted one,
        // the last. Should two lie on the preferred network, the later wins, as the loop does not
        // stop early.
        if (found.size() > 1 && !preferredNetworkUUID().isEmpty())
            for (ZVAbstractServer *s : found)
                if (s->networkUUID() == preferredNetworkUUID())
                    preferred = s;
        if (!preferred && !found.isEmpty())
            preferred = found.last();
        // A server found by its identifier gives way only to a listed one that has the same
        // password and compares equal, so one that differs is not swapped for a mere namesake of
        // its host.
        if (!candidate)
            chosen = preferred;
        else if (preferred && candidate->password() == preferred->password() && candidate->isEqual(preferred))
            chosen = preferred;
    }
    setServer(chosen);
}

// --- snapshot ------------------------------------------------------------------------------------

QVariantMap TQConnection::dictionary() const
{
    // Unlike the stored form, this embeds server and identities as full dictionaries. The reader
    // must expect missing keys: empty texts, empty attributes and absent objects are left out,
    // whereas numbers, flags and lists are present even when 0 or empty.
    QVariantMap d;
    d.insert(QStringLiteral("status"), QVariant::fromValue<qint16>(status()));
    d.insert(QStringLiteral("encoding"), QVariant::fromValue<quint64>(encoding()));
    // Narrowed to a signed 32-bit number, while settings() writes the same index unsigned.
    d.insert(QStringLiteral("index"), QVariant::fromValue<qint32>(qint32(index())));
    d.insert(QStringLiteral("expanded"), expanded());
    d.insert(QStringLiteral("focusAfterAdd"), focusAfterAdd());
    d.insert(QStringLiteral("joinDelay"), joinDelay());
    d.insert(QStringLiteral("channelDictionaries"), channelDictionaries());
    d.insert(QStringLiteral("transferDictionaries"), transferDictionaries());
    if (!description().isEmpty())
        d.insert(QStringLiteral("description"), description());
    if (!nickname().isEmpty())
        d.insert(QStringLiteral("nickname"), nickname());
    if (!attributes().isEmpty())
        d.insert(QStringLiteral("attributes"), attributes());
    if (ZVAbstractChannel *chat = console())
        d.insert(QStringLiteral("consoleDictionary"), chat->dictionary());
    if (server())
        d.insert(QStringLiteral("serverDictionary"), server()->dictionary());
    if (currentIdentity())
        d.insert(QStringLiteral("currentIdentityDictionary"), currentIdentity()->dictionary());
    if (nextIdentity())
        d.insert(QStringLiteral("nextIdentityDictionary"), nextIdentity()->dictionary());
    d.insert(QStringLiteral("autoexecDictionaries"), autoexec());
    d.insert(QStringLiteral("highlightDictionaries"), highlightDictionaries());
    if (advancedSettings())
        d.insert(QStringLiteral("advancedSettings"), advancedSettings()->dictionary());
    if (proxy())
        d.insert(QStringLiteral("proxy"), proxy()->dictionary());
    return d;
}

namespace {

// Matches on the identity's description, the same value its own dictionary is looked up by here;
// other entries are ignored. The first match wins.
ZVAbstractSelfIdentity *listedIdentity(const QVariantMap &dictionary)
{
    const QString identifier = dictionary.value(QStringLiteral("description")).toString();
    ZSIdentityController *identities = ZSIdentityController::shared();
    // An empty identifier is refused up front, as it could otherwise match an identity whose
    // description is empty.
    if (identities && !identifier.isEmpty())
        for (ZVAbstractSelfIdentity *identity : identities->identities())
            if (identity->description() == identifier)
                return identity;
    // Also reached when there is no identity controller, so the warning does not prove that the
    // list was searched.
    qCWarning(lcConnectionArchive).noquote()
        << QStringLiteral("No identity \"%1\" in the list: the connection keeps its own").arg(identifier);
    return nullptr;
}

} // namespace

// Switches to the listed object itself; edited fields in the dictionary are not applied to it.
void TQConnection::setCurrentIdentityDictionary(const QVariantMap &dictionary)
{
    if (ZVAbstractSelfIdentity *identity = listedIdentity(dictionary))
        setCurrentIdentity(identity);
}

// Leaves the current identity alone, unlike the legacy branch of initWithCoder, which sets both.
void TQConnection::setNextIdentityDictionary(const QVariantMap &dictionary)
{
    if (ZVAbstractSelfIdentity *identity = listedIdentity(dictionary))
        setNextIdentity(identity);
}
