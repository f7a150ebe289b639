/*
 * Serves one front end over one link: it answers the front end's calls by passing them to the
 * agent's controllers and sends it the whole model at the start. registerClient() sends the
 * snapshot as a handshake, and handshakeReturned() then either sends the remaining data, has the
 * agent quit or closes the link. The connection's callbacks watch how many bytes wait unsent and
 * cut off a front end that does not keep up. The rest turns IRC URLs into a connection and a JOIN
 * or QUERY line that waits for registration.
 */
#include "agent/services/control/ZVClientController.h"

#include "agent/services/dcc/DCCSupport.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/lists/ZSHSController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/control/ZSLogController.h"
#include "agent/services/control/ZSPreferencesController.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/lists/ZVFilterList.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "agent/services/control/ZVPluginController.h"
#include "agent/services/control/ZVScriptController.h"
#include "agent/services/control/ZVServerController.h"
#include "core/link/SDLinkTrace.h"
#include "core/link/ZVLinkProtocols.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#ifndef ZV_BUNDLE_VERSION
// Used when the build defines no version; version() then reports "0" in the snapshot.
#define ZV_BUNDLE_VERSION "0"
#endif

Q_LOGGING_CATEGORY(lcClientLink, "zerovan.agent.link")

SD_LINK_METHODS(ZVClientController)
{
    // The strings are the names the front end calls over the link, with one colon for each
    // argument. They have to stay as the front end spells them, even when the C++ method is
    // renamed.
    SD_REGISTER(ZVClientController, "registerClient", registerClient);
    SD_REGISTER(ZVClientController, "unregisterClient", unregisterClient);
    SD_REGISTER(ZVClientController, "clientDidActivate", clientDidActivate);
    SD_REGISTER(ZVClientController, "clientDidDeactivate", clientDidDeactivate);
    SD_REGISTER(ZVClientController, "setCanDetach:", setCanDetach);
    SD_REGISTER(ZVClientController, "syncDisplayedChannels:", syncDisplayedChannels);
    SD_REGISTER(ZVClientController, "syncSelectedChannel:", syncSelectedChannel);
    SD_REGISTER(ZVClientController, "processOutgoingLine:connection:", processOutgoingLine);
    SD_REGISTER(ZVClientController, "setDefault:forKey:", setDefaultForKey);
    SD_REGISTER(ZVClientController, "networkDictionaries", networkDictionaries);
    SD_REGISTER(ZVClientController, "identityDictionaries", identityDictionaries);
    SD_REGISTER(ZVClientController, "saveNetworkData", saveNetworkData);
    SD_REGISTER(ZVClientController, "save", save);
    SD_REGISTER(ZVClientController, "deleteNetworksWithIDs:", deleteNetworksWithIDs);
    SD_REGISTER(ZVClientController, "removeSelfIdentity:", removeSelfIdentity);
    SD_REGISTER(ZVClientController, "absorb", absorb);
    SD_REGISTER(ZVClientController, "handleURL:", handleURL);
    SD_REGISTER(ZVClientController, "createAndConnectNewConnectionWithNetworkID:",
                createAndConnectNewConnectionWithNetworkID);
    SD_REGISTER(ZVClientController, "newSelfIdentity", newSelfIdentity);
    SD_REGISTER(ZVClientController, "newNetwork", newNetwork);
    SD_REGISTER(ZVClientController, "addNewNetwork", addNewNetwork);
    SD_REGISTER(ZVClientController, "removeConnection:", removeConnection);
    SD_REGISTER(ZVClientController, "logsEnabled", logsEnabled);
    SD_REGISTER(ZVClientController, "richLogsEnabled", richLogsEnabled);
    SD_REGISTER(ZVClientController, "saveLogs", saveLogs);
    SD_REGISTER(ZVClientController, "terminateZerovanServer:", terminateZerovanServer);
}

QString ZVClientController::version()
{
    return QStringLiteral(ZV_BUNDLE_VERSION);
}

void ZVClientController::registerProtocols()
{
    ZVLinkProtocols::registerProtocols();
}

// Takes ownership of the connection and becomes both its delegate, for the callbacks at the end,
// and the object that answers the front end's calls. The protocols are registered before one is
// named for the remote object.
ZVClientController::ZVClientController(std::unique_ptr<SDConnection> connection, QObject *parent)
    : ZVLinkDispatcher(parent), m_connection(std::move(connection))
{
    registerProtocols();
    m_connection->setDelegate(this);
    m_connection->setLocalObject(this);
    m_connection->setProtocolForRemoteObject(ClientProtocol);
    // A front end that reads slowly, or not at all, must not make the agent
    // hold everything it would send, nor keep it from its servers (which
    // drop a client that stops answering): past the limit it is cut off.
    m_connection->setBacklogLimit(BacklogLimit);
}

// The connection is a member and outlives this body, so it must lose its delegate here or it could
// call back into a half-destroyed object.
ZVClientController::~ZVClientController()
{
    if (m_connection)
        m_connection->setDelegate(nullptr);
}

// Builds the handshake's contents as ordered key and value pairs. A controller that does not exist
// gives an empty list, so its key is still present.
QList<QPair<QString, QVariant>> ZVClientController::snapshot()
{
    // Members come as compact records (the same bytes on the link without a
    // map per person to build and free), made only while the snapshot is
    // written, on the writer's threads, each list freed once written: fresh
    // memory for every record of a large model at once costs more than
    // making them. The caller writes the snapshot at once.
    const ZVAbstractIPC::SnapshotScope scope(ZVAbstractIPC::SnapshotScope::DeferLists);
    QList<QPair<QString, QVariant>> out;
    out.append({QStringLiteral("version"), version()});
    ZVNetworkController *networks = ZVAgentGlobals::networkDirectory();
    out.append({QStringLiteral("networks"), networks ? networks->networkDictionaries() : QVariantList()});
    ZSIdentityController *identities = ZVAgentGlobals::identityController();
    out.append({QStringLiteral("identities"), identities ? identities->identityDictionaries() : QVariantList()});
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    out.append({QStringLiteral("connections"), connections ? connections->connectionDictionaries() : QVariantList()});
    out.append({QStringLiteral("buddies"), ZVBuddyList::sharedBuddyList()->pseudoPersonDictionaries()});
    out.append({QStringLiteral("filters"), ZVFilterList::sharedFilterList()->pseudoPersonDictionaries()});

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QVariantMap initial = defaults->registeredDefaults();
    QVariantMap values;
    // Only keys with a registered default are sent. "defaults" carries the registered values and
    // "values" what is in force now; a key without a valid value is left out of the latter.
    for (auto it = initial.constBegin(); it != initial.constEnd(); ++it) {
        const QVariant value = defaults->value(it.key());
        if (value.isValid())
            values.insert(it.key(), value);
    }
    out.append({QStringLiteral("defaults"), initial});
    out.append({QStringLiteral("values"), values});
    out.append({QStringLiteral("transfers"), DCCController::allTransferDictionaries()});
    const QStringList mnemonics = TQMatcher::shared()->allMnemonics();
    out.append({QStringLiteral("mnemonics"), QVariantList(mnemonics.cbegin(), mnemonics.cend())});
    return out;
}

void ZVClientController::registerClient()
{
    // The snapshot goes out once per link. The flag is not cleared again, so a front end that
    // wants a fresh snapshot has to open a new link.
    if (m_registered) {
        qCWarning(lcClientLink) << "registerClient repeated on the same link; ignored";
        return;
    }
    m_registered = true;
    // Only an authenticated, registered link becomes the target of model changes.
    ZVAgentGlobals::setClient(remoteClient());
    QList<QPair<QString, QVariant>> entries = snapshot();
    SDLinkTrace::mark("snapshot");
    // Built in the fixed key order; a dictionary carries no order on the wire.
    QVariantMap dictionary;
    for (const auto &entry : entries)
        dictionary.insert(entry.first, entry.second);
    qCInfo(lcClientLink) << "Will shake hands with UI";
    // Queueing spans the handshake: it starts before the snapshot is sent and ends in
    // handshakeReturned() when the front end accepts.
    m_connection->startQueueing();
    // A large model's snapshot alone may pass the limit: the limit counts
    // what comes after it.
    m_connection->setBacklogLimit(0);
    // The answer comes later, when this object may already be gone with its link, so the callback
    // holds a guarded pointer.
    QPointer<ZVClientController> self(this);
    // A failed send is caught here so that the backlog limit below is set again in any case.
    try {
        remoteClient()->call("handshakeFromAgent:", {dictionary}, [self](const QVariant &answer) {
            if (self)
                self->handshakeReturned(answer);
        });
    } catch (const std::exception &e) {
        qCWarning(lcClientLink) << "handshake could not be sent:" << e.what();
    }
    // What is still unsent now becomes the base of the limit. If 8 MB of the snapshot wait, the
    // limit is 8 MB plus BacklogLimit, so a slow start alone does not count as falling behind.
    m_connection->setBacklogLimit(m_connection->bytesHeld() + BacklogLimit);
    // The sent snapshot is released on a worker thread: freeing the large tree
    // would otherwise hold up the front end's answer here. Its containers and
    // strings are implicitly shared (atomic counts), so dropping the last
    // references elsewhere is safe once nothing here refers to them.
    QThreadPool::globalInstance()->start([entries = std::move(entries), dictionary = std::move(dictionary)]() mutable {
        entries = {};
        dictionary = {};
    });
}

// Acts on the front end's verdict on the snapshot. Only Accepted continues the setup;
// VersionDiffers ends the whole agent, and any other answer closes just this link.
void ZVClientController::handshakeReturned(const QVariant &answer)
{
    qCInfo(lcClientLink).noquote() << "Handshake returned" << answer.toString();
    const int value = answer.toInt();
    if (value == Accepted) {
        // Queueing ends before the scripts, plugins and global messages are sent.
        // agentDidFinishSendingData comes last because it tells the front end that this first load
        // is complete.
        m_connection->stopQueueing();
        ZVScriptController::shared()->sendAllScriptsToClient();
        ZVPluginController::shared()->sendAllPluginsToClient();
        if (auto *hs = qobject_cast<ZSHSController *>(ZVAgentGlobals::hsController()))
            hs->sendAllGlobalMessagesToClient();
        remoteClient()->call("agentDidFinishSendingData");
    } else if (value == VersionDiffers) {
        // The front end relaunches a fresh agent: quit as for an update.
        QTimer::singleShot(0, ZVServerController::shared(),
                           [] { ZVServerController::shared()->terminateServer(QStringLiteral("2")); });
    } else {
        qCCritical(lcClientLink) << "RegisterFailure 1: Failed to establish link with client.";
        closeLink();
    }
}

// Writing is switched off first, so nothing more is sent while the socket goes down. The socket
// may already be missing.
void ZVClientController::closeLink()
{
    m_connection->setAllowWriting(false);
    if (RBStreamSocket *socket = m_connection->socket())
        socket->disconnect();
}

// m_registered stays set, so a later registerClient on this link is ignored.
void ZVClientController::unregisterClient()
{
    qCInfo(lcClientLink) << "unregisterClient: the link is kept; writing on it stops";
    m_connection->setAllowWriting(false);
}

// Marks the agent active and starts the line counts of the chats on display afresh. The list can
// hold null entries, which are skipped.
void ZVClientController::clientDidActivate()
{
    ZSController *agent = ZSController::shared();
    agent->setIsActive(true);
    for (ZVAbstractChannel *chat : agent->displayedChannels())
        if (chat)
            chat->resetLineCount();
}

void ZVClientController::clientDidDeactivate()
{
    ZSController::shared()->setIsActive(false);
}

// Replaces the whole set of displayed chats, so an empty list means that none is shown. Without a
// connection controller the set is emptied as well.
void ZVClientController::syncDisplayedChannels(const QStringList &identifiers)
{
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    if (identifiers.isEmpty() || !connections) {
        ZSController::shared()->setDisplayedChannels({});
        return;
    }
    ZSController::shared()->setDisplayedChannels(connections->channelsWithDescriptions(identifiers));
}

// An empty or unknown identifier clears the selection. openURL() relies on the selected chat to
// find the connection for a query.
void ZVClientController::syncSelectedChannel(const QString &identifier)
{
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    ZVAbstractChannel *chat = nullptr;
    if (!identifier.isEmpty() && connections) {
        const QList<ZVAbstractChannel *> found = connections->channelsWithDescriptions({identifier});
        if (!found.isEmpty())
            chat = found.last();
    }
    ZSController::shared()->setSelectedChannel(chat);
}

void ZVClientController::processOutgoingLine(const QString &line, const QString &connectionID)
{
    ZSController::shared()->processOutgoingLine(line, connectionID);
}

// An invalid or null value removes the key instead of storing a null. Each call synchronizes the
// defaults before it returns.
void ZVClientController::setDefaultForKey(const QVariant &value, const QString &key)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    if (value.isValid() && !value.isNull())
        defaults->setValue(key, value);
    else
        defaults->removeValue(key);
    defaults->synchronize();
}

QVariant ZVClientController::networkDictionaries()
{
    ZVNetworkController *networks = ZVAgentGlobals::networkDirectory();
    return networks ? networks->networkDictionaries() : QVariantList();
}

QVariant ZVClientController::identityDictionaries()
{
    ZSIdentityController *identities = ZVAgentGlobals::identityController();
    return identities ? identities->identityDictionaries() : QVariantList();
}

void ZVClientController::saveNetworkData()
{
    if (ZVNetworkController *networks = ZVAgentGlobals::networkDirectory())
        networks->saveData();
}

void ZVClientController::save()
{
    ZSController::shared()->save();
}

void ZVClientController::deleteNetworksWithIDs(const QStringList &identifiers)
{
    if (ZVNetworkController *networks = ZVAgentGlobals::networkDirectory())
        networks->deleteNetworksWithIDs(identifiers);
}

void ZVClientController::removeSelfIdentity(const QString &identifier)
{
    if (ZSIdentityController *identities = ZVAgentGlobals::identityController())
        identities->removeIdentityWithDescription(identifier);
}

// The string is passed on as it came and is copied into the callback, because the caller's
// reference does not last until the timer fires.
void ZVClientController::terminateZerovanServer(const QString &object)
{
    // The termination notice for front ends that reach no session bus; the
    // link's answer goes out before the agent quits.
    QTimer::singleShot(0, ZVServerController::shared(),
                       [object] { ZVServerController::shared()->terminateServer(object); });
}

// Only leaves a line in the log; nothing in the agent changes.
void ZVClientController::absorb()
{
    qCInfo(lcClientLink) << "*** Absorbed";
}

// ---- agent operations with results ------------------------------------------------------

QVariant ZVClientController::createAndConnectNewConnectionWithNetworkID(const QString &networkID)
{
    // The result holds either a connection or the reason there is none, and has to be tested
    // before the connection is used.
    const ZVConnectionMaker::Result made = ZVConnectionMaker::sharedInstance()->newConnectionWithNetworkID(networkID);
    if (!made) {
        qCWarning(lcClientLink).noquote() << "no connection for network" << networkID << ":" << made.error;
        return false;
    }
    // True means that a connection was made and told to connect, not that the server has answered.
    made.connection->connect();
    return true;
}

// The controller is checked before the identity is made, since it alone takes the new object. The
// front end gets the identity's dictionary, or an empty map when there is no controller.
QVariant ZVClientController::newSelfIdentity()
{
    ZSIdentityController *identities = ZVAgentGlobals::identityController();
    if (!identities)
        return QVariantMap();
    auto *identity = new ZVSelfIdentity();
    identities->addIdentity(identity);
    return identity->dictionary();
}

// Makes a network through the registered factory and adds it to the directory; null when either is
// missing. Name and custom mark are set before addNetwork(), so the directory receives a finished
// network. An empty name leaves the one the factory gave.
static ZVAbstractNetwork *addCustomNetwork(const QString &name)
{
    ZVNetworkController *networks = ZVAgentGlobals::networkDirectory();
    const ZVAbstractNetwork::NetworkFactory make = ZVAbstractNetwork::networkClass();
    if (!networks || !make)
        return nullptr;
    ZVAbstractNetwork *network = make();
    if (!name.isEmpty())
        network->setName(name);
    network->setIsCustom(true);
    networks->addNetwork(network);
    return network;
}

QVariant ZVClientController::newNetwork()
{
    ZVAbstractNetwork *network = addCustomNetwork(QStringLiteral("My Network"));
    return network ? network->dictionary() : QVariantMap();
}

// Differs from newNetwork() in two ways: the network keeps the factory's name, and the answer is
// its description string instead of its dictionary. The string is empty when no network could be
// made.
QVariant ZVClientController::addNewNetwork()
{
    ZVAbstractNetwork *network = addCustomNetwork(QString());
    return network ? network->description() : QString();
}

// The directory may know the identifier for something else or not at all; the cast then gives null
// and the call does nothing.
void ZVClientController::removeConnection(const QString &connectionID)
{
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    auto *connection = qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->connectionWithID(connectionID));
    if (connections && connection)
        connections->removeConnection(connection);
}

// True when the main switch and at least one kind of log are on. With the log controller's initial
// values (logs on, rich on, plain off) the answer is true; turning rich logs off makes it false.
QVariant ZVClientController::logsEnabled()
{
    const ZSLogController *logs = ZSLogController::shared();
    return logs->logsEnabled() && (logs->richLogsEnabled() || logs->plainLogsEnabled());
}

// Reports the rich switch alone, so it can be true while logsEnabled() is false.
QVariant ZVClientController::richLogsEnabled()
{
    return ZSLogController::shared()->richLogsEnabled();
}

// Waiting lines are committed before the answer goes out. False means that the store refused some,
// so what the front end then reads may lack them.
QVariant ZVClientController::saveLogs()
{
    // The front end waits for this before it reads the store.
    return ZSLogController::shared()->saveLogs();
}

// ---- URLs -----------------------------------------------------------------------------------

namespace {

// The text ends up in a command line, where a space would start another argument and a line break
// another command. NUL is tested by itself because isSpace() does not cover it. An empty text
// passes, so callers that need a name test for that themselves.
bool isSingleToken(const QString &text)
{
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == QChar(0) || c.isSpace())
            return false;
    return true;
}

// A comma would make one JOIN name several channels, and "JOIN 0" leaves every channel in the IRC
// protocol. The character 7 (BEL) is not allowed in channel names.
bool isChannelToken(const QString &text)
{
    return isSingleToken(text) && text != QLatin1String("0") && !text.contains(u',') && !text.contains(QChar(7));
}

// Percent escapes decoded as UTF-8; null when they do not form UTF-8.
std::optional<QString> decoded(const QString &text)
{
    // The stateless decoder reports a sequence cut short at the end as an error instead of waiting
    // for more. So "%C3%A9" gives one letter, while "%C3" alone gives null.
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return out;
}

} // namespace

// Accepts two forms after the scheme: "//" with a host, which becomes a Join, and a single "/"
// with a name, which becomes a Query. Anything unknown, malformed or unfit for a command line
// gives null, never a partly filled result.
std::optional<ZVIrcURL> ZVIrcURL::parse(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    // Zero is refused along with -1, because a leading colon means an empty scheme.
    if (colon <= 0)
        return std::nullopt;
    ZVIrcURL url;
    url.scheme = text.left(colon).toLower();
    static const QStringList schemes = {QStringLiteral("irc"), QStringLiteral("ircs"), QStringLiteral("zerovan"),
                                        QStringLiteral("zerovans")};
    if (!schemes.contains(url.scheme))
        return std::nullopt;
    url.secure = url.scheme == QLatin1String("ircs") || url.scheme == QLatin1String("zerovans");
    const QString remainder = text.mid(colon + 1);

    if (remainder.startsWith(QLatin1String("//"))) {
        // Escapes are decoded here, once, as UTF-8.
        const QUrl parsed(text, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty())
            return std::nullopt;
        url.kind = Join;
        url.host = parsed.host();
        // QUrl gives -1 when the URL names no port; 0 stands for that from here on.
        url.port = parsed.port() > 0 ? quint16(parsed.port()) : 0;
        // The parts are taken still encoded and decoded once after the split. An escaped ":" or
        // "@" therefore stays inside its part, and "%2523" becomes "%23", not "#".
        const auto user = decoded(parsed.userName(QUrl::FullyEncoded));
        const auto password = decoded(parsed.password(QUrl::FullyEncoded));
        if (!user || !password || !isSingleToken(*user) || !isSingleToken(*password))
            return std::nullopt;
        url.user = *user;
        url.password = *password;
        // The last path component, else the fragment: "#name" is a fragment
        // to URL syntax, so a channel written that way gets its "#" back.
        const QString path = parsed.path(QUrl::FullyEncoded);
        // With the path "/%23chat" this leaves "%23chat", which decodes to "#chat". An empty path
        // with the fragment "chat" leads to the same name. The cut comes before the decoding, so
        // an escaped slash stays part of the name.
        QString target = path.mid(path.lastIndexOf(u'/') + 1);
        if (target.isEmpty() && parsed.hasFragment() && !parsed.fragment(QUrl::FullyEncoded).isEmpty())
            target = QLatin1Char('#') + parsed.fragment(QUrl::FullyEncoded);
        const auto name = decoded(target);
        if (!name)
            return std::nullopt;
        // A name equal to the host counts as no channel, as does an empty one. The URL is still
        // valid then and only asks for a connection.
        if (!name->isEmpty() && name->compare(url.host, Qt::CaseInsensitive) != 0) {
            if (!isChannelToken(*name))
                return std::nullopt;
            url.target = *name;
        }
        return url;
    }
    if (remainder.startsWith(u'/')) {
        // This form has no host, so the query goes to whichever connection the selected chat
        // belongs to. Unlike the form above, it is refused without a name.
        url.kind = Query;
        const auto name = decoded(remainder.mid(1));
        if (!name || name->isEmpty() || !isSingleToken(*name) || *name == QLatin1String("0"))
            return std::nullopt;
        url.target = *name;
        return url;
    }
    return std::nullopt;
}

// Gives, for example, "JOIN #chat" or "QUERY name", and an empty string when the URL only asks for
// a connection.
QString ZVIrcURL::line() const
{
    if (target.isEmpty())
        return QString();
    // Both values go into one arg() call, which fills the places in a single pass. A "%1" or "%2"
    // inside the target is thus left as it is.
    return QStringLiteral("%1 %2").arg(kind == Join ? QStringLiteral("JOIN") : QStringLiteral("QUERY"), target);
}

void ZVClientController::handleURL(const QString &url)
{
    openURL(url);
}

namespace {

// Sends the URL's line on the connection once it is registered: half a
// second after the connect was asked for, or when registration completes
// later than that (a JOIN before registration would be refused).
void sendWhenRegistered(ZVAbstractConnection *connection, const QString &line)
{
    const QPointer<ZVAbstractConnection> target(connection);
    // The watcher ties the status handler below to the life of this one line: deleting it removes
    // the handler. As a child of the connection it also goes when the connection does.
    auto *watcher = new QObject(connection);
    auto send = [target, line, watcher] {
        if (target)
            target->processOutgoingLine(line);
        // The watcher is deleted later, not at once, because this can run inside the handler that
        // belongs to it.
        watcher->deleteLater();
    };
    ZSController::shared()->performLater(ZVClientController::URLLineDelayMs, [target, watcher, send] {
        // The watcher went with its parent, so nothing is left to clean up.
        if (!target)
            return;
        if (target->status() == ZVStatusConnected) {
            send();
            return;
        }
        // Registration is still under way, so the line waits for the status to change. States
        // other than connected and disconnected leave the watcher in place.
        QObject::connect(target.data(), &ZVAbstractConnection::statusChanged, watcher, [target, watcher, send] {
            if (!target)
                return;
            if (target->status() == ZVStatusConnected)
                send();
            else if (target->status() == ZVStatusDisconnected)
                watcher->deleteLater(); // the line is dropped with the attempt
        });
    });
}

} // namespace

// Parses the URL, finds or makes the connection, and leaves the line to sendWhenRegistered().
// Returns null when the URL is not understood or no connection can be had; otherwise it returns
// the connection, which need not be up yet.
ZVAbstractConnection *ZVClientController::openURL(const QString &text)
{
    const std::optional<ZVIrcURL> url = ZVIrcURL::parse(text);
    if (!url) {
        qCInfo(lcClientLink) << "URL not handled";
        return nullptr;
    }
    ZVAbstractConnection *connection = nullptr;
    if (url->kind == ZVIrcURL::Join) {
        TQConnectionController *connections = ZVAgentGlobals::connectionController();
        // An existing connection to the host is reused as it is: the port, password, user and
        // secure mark of the URL apply only to a new one.
        connection = connections ? connections->connectionWithHostname(url->host) : nullptr;
        if (!connection) {
            const ZVConnectionMaker::Result made =
                ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePortPassword(url->host, url->port,
                                                                                           url->password);
            if (!made) {
                qCWarning(lcClientLink).noquote() << "no connection for the URL:" << made.error;
                return nullptr;
            }
            connection = made.connection;
            // The nickname and the secure mark have to be set before connect() below, which starts
            // the attempt with them.
            if (!url->user.isEmpty())
                connection->setNickname(url->user);
            if (url->secure && connection->server())
                connection->server()->setSecure(true);
        }
        connection->connect();
    } else {
        // A query makes no connection of its own and does not call connect(); without a selected
        // chat it has nowhere to go.
        ZVAbstractChannel *selected = ZSController::shared()->selectedChannel();
        connection = selected ? selected->connection() : nullptr;
        if (!connection)
            return nullptr;
    }
    const QString line = url->line();
    if (!line.isEmpty())
        sendWhenRegistered(connection, line);
    return connection;
}

void ZVClientController::onConnectionDidAuthenticate(SDConnection *)
{
    qCInfo(lcClientLink) << "front-end link authenticated";
}

// Decides what to do when the link passes its limit. A backlog beyond limit plus burst is cut off
// at once; a smaller one gets BacklogCheckMs to shrink. With a limit of 10 and a burst of 5, for
// instance, 16 held ends the link and 12 starts a check.
void ZVClientController::onConnectionBacklogDidChange(SDConnection *connection, bool behind)
{
    // One check runs at a time, and a second timer would overwrite the amount it compares with.
    // After a cut-off nothing is left to decide.
    if (!behind || m_checkingBacklog || m_cutOff)
        return;
    if (connection->bytesHeld() > connection->backlogLimit() + BacklogBurst) {
        cutOff();
        return;
    }
    m_checkingBacklog = true;
    m_heldAtCheck = connection->bytesHeld();
    QTimer::singleShot(BacklogCheckMs, this, [this] { checkBacklog(); });
}

// Looks again after the wait. A link that has caught up is left alone, and the next time it falls
// behind starts a new round.
void ZVClientController::checkBacklog()
{
    m_checkingBacklog = false;
    if (!m_connection || !m_connection->isBehind() || m_cutOff)
        return;
    const qint64 held = m_connection->bytesHeld();
    // An equal amount counts as no progress, since the front end took no more than was added
    // meanwhile. With 12 held at the last look, 12 now ends the link and 11 earns another wait.
    if (held >= m_heldAtCheck || held > m_connection->backlogLimit() + BacklogBurst) {
        cutOff();
        return;
    }
    // Still taking what it is sent: look again.
    m_checkingBacklog = true;
    // The new amount becomes the mark to beat, so the backlog has to shrink in every period until
    // the link is no longer behind.
    m_heldAtCheck = held;
    QTimer::singleShot(BacklogCheckMs, this, [this] { checkBacklog(); });
}

void ZVClientController::cutOff()
{
    // Set first, so that a backlog callback or a check arriving during the steps below returns
    // without acting.
    m_cutOff = true;
    // Every line still goes to the logs; the front end gets the whole model
    // again when it links again.
    qCInfo(lcClientLink) << "front end behind:" << m_connection->bytesHeld()
                         << "bytes waiting; cut off until it links again";
    // Possibly heard inside a write of some model change: nothing more is
    // written, and the link closes once that change is done.
    m_connection->setAllowWriting(false);
    // The timer is bound to this object and does not fire if the object is deleted first.
    QTimer::singleShot(0, this, [this] { closeLink(); });
}

// The link does not delete itself; whoever listens to the signal decides what becomes of it.
// Nothing here is used after the signal.
void ZVClientController::onSocketDidDisconnect(SDConnection *)
{
    qCInfo(lcClientLink) << "onSocketDidDisconnect";
    emit disconnected(this);
}
