/*
 * Serves one front end over a connection it owns. The constructor makes this object both the
 * delegate and the local object of the connection, so incoming selectors reach the methods
 * registered below. registerClient() makes the link the target of model changes, starts queueing
 * and sends the snapshot; handshakeReturned() then opens the link, ends the agent or closes the
 * link. Most other operations pass their arguments on to a shared controller, and those that need
 * one from ZVAgentGlobals cope with its absence.
 */
#include "agent/services/ZVClientController.h"

#include "agent/engine/TQMatcher.h"

#include "agent/services/TQConnectionController.h"
#include "agent/services/ZSController.h"
#include "agent/services/ZSIdentityController.h"
#include "agent/services/ZSPreferencesController.h"
#include "agent/services/ZVAgentGlobals.h"
#include "agent/services/ZVBuddyList.h"
#include "agent/services/ZVFilterList.h"
#include "agent/services/ZVNetworkController.h"
#include "agent/services/ZVServerController.h"
#include "core/model/ZVAbstractChannel.h"
#include "core/utilities/RBUserDefaults.h"

#include <QLoggingCategory>
#include <QTimer>

#ifndef ZV_BUNDLE_VERSION
// Used when the build defines no version; version() and the snapshot then carry "0".
#define ZV_BUNDLE_VERSION "0"
#endif

Q_LOGGING_CATEGORY(lcClientLink, "zerovan.agent.link")

SD_LINK_METHODS(ZVClientController)
{
    // These selectors match the server table in registerProtocols() one for one, so a new
    // operation needs an entry in both. Each colon stands for one argument: "setDefault:forKey:"
    // takes two, "absorb" none.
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
    SD_REGISTER(ZVClientController, "deleteNetworksWithIDs:", deleteNetworksWithIDs);
    SD_REGISTER(ZVClientController, "removeSelfIdentity:", removeSelfIdentity);
    SD_REGISTER(ZVClientController, "absorb", absorb);
}

QString ZVClientController::version()
{
    return QStringLiteral(ZV_BUNDLE_VERSION);
}

void ZVClientController::registerProtocols()
{
    // The initializer of a local static runs once, even with several threads, so the constructor
    // can call this for every link without registering anything twice.
    static const bool done = [] {
        // What the agent calls on the front end's link object.
        SDMethodRegistry::addSignature(ClientProtocol, "handshakeFromAgent:", '@', "@");
        // The single character describes the result and the string holds one character per
        // argument. In the server table 'v' goes with methods that return nothing, '@' with those
        // that return a QVariant, and "c" with the bool of setCanDetach().
        SDMethodRegistry::addSignature(ClientProtocol, "agentDidFinishSendingData", 'v', "");
        SDMethodRegistry::addSignature(ClientProtocol, "makeViewVisibleAndOrderFront:", 'v', "@");
        SDMethodRegistry::addSignature(ClientProtocol, "quitClientOnly", 'v', "");
        SDMethodRegistry::addSignature(ClientProtocol, "quitClientAndAgent", 'v', "");
        // What the front end calls on this object (for the front end's proxy).
        const struct { const char *selector; char result; const char *arguments; } server[] = {
            {"registerClient", 'v', ""},
            {"unregisterClient", 'v', ""},
            {"clientDidActivate", 'v', ""},
            {"clientDidDeactivate", 'v', ""},
            {"setCanDetach:", 'v', "c"},
            {"syncDisplayedChannels:", 'v', "@"},
            {"syncSelectedChannel:", 'v', "@"},
            {"processOutgoingLine:connection:", 'v', "@@"},
            {"setDefault:forKey:", 'v', "@@"},
            {"networkDictionaries", '@', ""},
            {"identityDictionaries", '@', ""},
            {"saveNetworkData", 'v', ""},
            {"deleteNetworksWithIDs:", 'v', "@"},
            {"removeSelfIdentity:", 'v', "@"},
            {"absorb", 'v', ""},
        };
        for (const auto &m : server)
            SDMethodRegistry::addSignature(ServerProtocol, m.selector, m.result, m.arguments);
        ZVLinkDispatcher::installRoutedSignatureLookup();
        return true;
    }();
    Q_UNUSED(done);
}

ZVClientController::ZVClientController(std::unique_ptr<SDConnection> connection, QObject *parent)
    : ZVLinkDispatcher(parent), m_connection(std::move(connection))
{
    // The signatures are registered first, so the protocol name given to the connection below
    // already has its methods.
    registerProtocols();
    m_connection->setDelegate(this);
    m_connection->setLocalObject(this);
    m_connection->setProtocolForRemoteObject(ClientProtocol);
}

ZVClientController::~ZVClientController()
{
    // Members are destroyed after this body. Clearing the delegate here keeps the connection from
    // calling back into a half-destroyed controller while it is torn down itself.
    if (m_connection)
        m_connection->setDelegate(nullptr);
}

QList<QPair<QString, QVariant>> ZVClientController::snapshot()
{
    QList<QPair<QString, QVariant>> out;
    out.append({QStringLiteral("version"), version()});
    // A controller that does not exist contributes an empty list, so the key is present in every
    // snapshot.
    ZVNetworkController *networks = ZVAgentGlobals::networkDirectory();
    out.append({QStringLiteral("networks"), networks ? networks->networkDictionaries() : QVariantList()});
    ZSIdentityController *identities = ZVAgentGlobals::identityController();
    out.append({QStringLiteral("identities"), identities ? identities->identityDictionaries() : QVariantList()});
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    out.append({QStringLiteral("connections"), connections ? connections->connectionDictionaries() : QVariantList()});
    out.append({QStringLiteral("buddies"), ZVBuddyList::sharedBuddyList()->pseudoPersonDictionaries()});
    out.append({QStringLiteral("filters"), ZVFilterList::sharedFilterList()->pseudoPersonDictionaries()});

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // "defaults" carries the registered defaults as they are, and "values" what is in force now
    // for the same keys. Keys without a valid value are left out of "values", and settings that
    // were never registered do not appear in either.
    const QVariantMap initial = defaults->registeredDefaults();
    QVariantMap values;
    for (auto it = initial.constBegin(); it != initial.constEnd(); ++it) {
        const QVariant value = defaults->value(it.key());
        if (value.isValid())
            values.insert(it.key(), value);
    }
    out.append({QStringLiteral("defaults"), initial});
    out.append({QStringLiteral("values"), values});
    // No file transfers exist in this agent yet.
    out.append({QStringLiteral("transfers"), QVariantList()});
    // The command words the front end completes.
    QVariantList mnemonics;
    for (const QString &word : TQMatcher::shared()->allMnemonics())
        mnemonics.append(word);
    out.append({QStringLiteral("mnemonics"), mnemonics});
    return out;
}

void ZVClientController::registerClient()
{
    // Nothing in this class resets m_registered, so a link registers once in its life, even after
    // unregisterClient().
    if (m_registered) {
        qCWarning(lcClientLink) << "registerClient repeated on the same link; ignored";
        return;
    }
    m_registered = true;
    // Only an authenticated, registered link becomes the target of model changes.
    ZVAgentGlobals::setClient(remoteClient());
    const QList<QPair<QString, QVariant>> entries = snapshot();
    // Built in the fixed key order; a dictionary carries no order on the wire.
    QVariantMap dictionary;
    for (const auto &entry : entries)
        dictionary.insert(entry.first, entry.second);
    qCInfo(lcClientLink) << "Will shake hands with UI";
    // Queueing begins before the handshake goes out and ends when the front end answers Accepted.
    // The other answers leave it on, as those links are not used further.
    m_connection->startQueueing();
    // The answer arrives later, when this controller may already be gone. The guarded pointer
    // turns such a late answer into a no-op.
    QPointer<ZVClientController> self(this);
    try {
        remoteClient()->call("handshakeFromAgent:", {dictionary}, [self](const QVariant &answer) {
            if (self)
                self->handshakeReturned(answer);
        });
    } catch (const std::exception &e) {
        qCWarning(lcClientLink) << "handshake could not be sent:" << e.what();
    }
}

void ZVClientController::handshakeReturned(const QVariant &answer)
{
    qCInfo(lcClientLink).noquote() << "Handshake returned" << answer.toString();
    // An answer that is not a number converts to 0, which is no HandshakeAnswer, and is refused in
    // the last branch. CountsDiffer (2) ends there too.
    const int value = answer.toInt();
    if (value == Accepted) {
        // Queueing stops before the closing message is sent, so agentDidFinishSendingData is an
        // ordinary call on an open link.
        m_connection->stopQueueing();
        // Scripts, plug-ins and highlights are sent here once they exist.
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

void ZVClientController::closeLink()
{
    // Writing is barred before the socket is dropped, so nothing more is sent on a refused link.
    m_connection->setAllowWriting(false);
    if (RBStreamSocket *socket = m_connection->socket())
        socket->disconnect();
}

void ZVClientController::unregisterClient()
{
    qCInfo(lcClientLink) << "unregisterClient: the link is kept; writing on it stops";
    // Neither m_registered nor the client set in registerClient() changes here; the only effect is
    // on writing.
    m_connection->setAllowWriting(false);
}

void ZVClientController::clientDidActivate()
{
    ZSController *agent = ZSController::shared();
    // The agent is marked active before the line counts of the displayed channels are reset. The
    // list may hold null entries, which are skipped.
    agent->setIsActive(true);
    for (ZVAbstractChannel *chat : agent->displayedChannels())
        if (chat)
            chat->resetLineCount();
}

void ZVClientController::clientDidDeactivate()
{
    ZSController::shared()->setIsActive(false);
}

void ZVClientController::syncDisplayedChannels(const QStringList &identifiers)
{
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    // An empty list means that nothing is displayed. Without a connection controller no identifier
    // can be resolved, so the displayed set is cleared as well.
    if (identifiers.isEmpty() || !connections) {
        ZSController::shared()->setDisplayedChannels({});
        return;
    }
    ZSController::shared()->setDisplayedChannels(connections->channelsWithDescriptions(identifiers));
}

void ZVClientController::syncSelectedChannel(const QString &identifier)
{
    TQConnectionController *connections = ZVAgentGlobals::connectionController();
    ZVAbstractChannel *chat = nullptr;
    if (!identifier.isEmpty() && connections) {
        // The lookup works on lists, so a single identifier is wrapped in one. If several channels
        // match, the last is taken; if none does, chat stays null and the selection is cleared.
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

void ZVClientController::setDefaultForKey(const QVariant &value, const QString &key)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // An invalid or null value is a request to remove the key, so no null is ever stored from
    // here. Both cases are synchronized at once.
    if (value.isValid() && !value.isNull())
        defaults->setValue(key, value);
    else
        defaults->removeValue(key);
    defaults->synchronize();
}

QVariant ZVClientController::networkDictionaries()
{
    ZVNetworkController *networks = ZVAgentGlobals::networkDirectory();
    // Gives the same list as the "networks" entry of the snapshot, with the same empty fallback,
    // so the front end can refresh it without a new handshake.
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

void ZVClientController::deleteNetworksWithIDs(const QStringList &identifiers)
{
    if (ZVNetworkController *networks = ZVAgentGlobals::networkDirectory())
        networks->deleteNetworksWithIDs(identifiers);
}

void ZVClientController::removeSelfIdentity(const QString &identifier)
{
    // The identifier is compared with each identity's description, and one that matches nothing
    // changes nothing.
    if (ZSIdentityController *identities = ZVAgentGlobals::identityController())
        identities->removeIdentityWithDescription(identifier);
}

void ZVClientController::absorb()
{
    // Only leaves a trace in the log; the state of the link stays as it was.
    qCInfo(lcClientLink) << "*** Absorbed";
}

void ZVClientController::onConnectionDidAuthenticate(SDConnection *)
{
    qCInfo(lcClientLink) << "front-end link authenticated";
}

void ZVClientController::onSocketDidDisconnect(SDConnection *)
{
    qCInfo(lcClientLink) << "onSocketDidDisconnect";
    // This runs inside a callback of the connection that this object owns. A receiver should
    // delete the controller later, not directly in its slot, or the connection would be destroyed
    // during its own call.
    emit disconnected(this);
}
