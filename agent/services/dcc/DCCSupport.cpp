/*
 * Turns incoming CTCP DCC text into file transfers and direct chats, and keeps the queues of
 * unanswered offers within their limits. requestReceived parses the text, applies the ignore
 * rules, then either creates a transfer or chat or looks up the existing one that an answer,
 * ACCEPT or RESUME belongs to. Before a new offer is queued, boundWaitingOffers or
 * boundWaitingChats makes room. The queues hold guarded pointers, so an entry destroyed elsewhere
 * reads as null and is pruned on the next pass. Chat lines are rewritten as IRC lines and fed to
 * the connection.
 */
#include "agent/services/dcc/DCCSupport.h"

#include "agent/engine/protocol/IRCObjectCore.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/protocol/ZVSocket.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/services/dcc/DCCOffer.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/lists/ZSRuleController.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "agent/services/dcc/ZVDirectChatConnection.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDCC, "zerovan.dcc")

RB_SHARED_CLASS(DCCSupport);

DCCSupport::DCCSupport() = default;

DCCSupport *DCCSupport::shared() { return sharedInstance<DCCSupport>(); }

namespace {

// A missing person matches no nick, so callers may pass a transfer's user or a chat's person
// without testing it first.
bool sameNick(const ZVPerson *person, const QString &nick)
{
    return person && person->nickname().compare(nick, Qt::CaseInsensitive) == 0;
}

// The sender's transfers of that kind, newest last.
template <class T> QList<T *> transfersFrom(ZVAbstractConnection *connection, const QString &nick)
{
    QList<T *> out;
    for (ZVAbstractTransfer *t : connection->transfers())
        if (auto *typed = dynamic_cast<T *>(t); typed && sameNick(typed->user(), nick))
            out.append(typed);
    return out;
}

// Direct chats are kept by TQConnection alone; for another kind of connection the list is empty,
// and the caller then finds neither a chat to answer nor one that waits.
QList<ZVDirectChatConnection *> chatsFrom(ZVAbstractConnection *connection, const QString &nick)
{
    QList<ZVDirectChatConnection *> out;
    if (auto *tq = dynamic_cast<TQConnection *>(connection))
        for (QObject *o : tq->directChats())
            if (auto *chat = qobject_cast<ZVDirectChatConnection *>(o); chat && sameNick(chat->person(), nick))
                out.append(chat);
    return out;
}

// Reads an address on the socket's own thread. The call blocks until the lambda has run, which is
// why it may capture the locals by reference. Without a core, a socket or a live connection the
// result is a null address.
template <class Address> QHostAddress socketAddress(ZVAbstractConnection *connection, Address which)
{
    auto *core = dynamic_cast<IRCObjectCore *>(connection);
    ZVSocket *socket = core ? core->socket() : nullptr;
    if (!socket)
        return {};
    QHostAddress out;
    ZVThreadHop::invokeAndWait(socket, [&] {
        if (socket->isConnected())
            out = which(socket);
    });
    return out;
}

} // namespace

QHostAddress DCCSupport::localAddressOf(ZVAbstractConnection *connection)
{
    return socketAddress(connection, [](ZVSocket *s) { return s->localAddress(); });
}

QHostAddress DCCSupport::serverAddressOf(ZVAbstractConnection *connection)
{
    return socketAddress(connection, [](ZVSocket *s) { return s->connectedAddress(); });
}

// Builds a person for the sender and copies user and host from the mask into its identity, so that
// the ignore rules can test more than the nick. The caller owns the result: it must delete it or
// hand it to a new transfer or chat.
ZVPerson *DCCSupport::personFromMask(const QString &mask, ZVAbstractConnection *connection) const
{
    auto *person = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(ZVMaskUtilities::maskToNick(mask), connection);
    if (ZVAbstractIdentity *identity = person->identity()) {
        const QString user = ZVMaskUtilities::maskToUser(mask);
        const QString host = ZVMaskUtilities::maskToHost(mask);
        // A mask may lack a part; an empty one leaves what the identity already holds.
        if (!user.isEmpty())
            identity->setUsername(user);
        if (!host.isEmpty())
            identity->setHostname(host);
    }
    return person;
}

// Handles one request from start to end. After personFromMask, each path must either delete the
// sender or give it to the new transfer or chat, so a return added here needs the same care.
void DCCSupport::requestReceived(const QString &argument, const QString &fromMask, ZVAbstractConnection *connection)
{
    DCCSupportPreferencesController *settings = DCCSupportPreferencesController::shared();
    if (!connection || !settings->dccEnabled())
        return;
    const std::optional<DCCOffer::Request> parsed = DCCOffer::parse(argument);
    const QString nick = ZVMaskUtilities::maskToNick(fromMask);
    // A refused file offer is said in the console, not dropped unseen. The
    // peer's text is shown as text only.
    auto refuseOffer = [&](const QString &why) {
        qCInfo(lcDCC).noquote() << "Refused a DCC SEND offer from" << nick;
        if (ZVAbstractChannel *console = connection->console())
            console->echo(QStringLiteral("Refused a file offer from %1: %2").arg(nick, why));
    };
    if (!parsed) {
        // Text that cannot be parsed is dropped silently unless it is a SEND, because only a lost
        // file offer is worth a console line.
        if (nick.isEmpty() || !argument.trimmed().startsWith(QLatin1String("SEND "), Qt::CaseInsensitive))
            return;
        ZVPerson *sender = personFromMask(fromMask, connection);
        // The ignore rules come before the message, so an ignored peer cannot make the console
        // speak.
        if (!ZSRuleController::shared()->shouldIgnoreDCCMessagesFromPerson(sender))
            refuseOffer(QStringLiteral("the offer could not be read (a file name with a tab or a bad address)."));
        delete sender;
        return;
    }
    const DCCOffer::Request &r = *parsed;
    if (nick.isEmpty())
        return;
    ZVPerson *sender = personFromMask(fromMask, connection);
    if (ZSRuleController::shared()->shouldIgnoreDCCMessagesFromPerson(sender)) {
        delete sender;
        return;
    }
    qCInfo(lcDCC).noquote() << "Received DCC" << r.typeWord.toUpper();
    const QHostAddress peer(r.address);

    switch (r.type) {
    case DCCOffer::Type::Send: {
        // A token together with a real port means the peer now listens for an upload that we
        // offered passively. It must be told apart first, or it would be queued as a new download.
        if (r.token && r.port > 0) {
            // The answer to a passive offer of ours.
            delete sender;
            if (DCCOffer::isRefusedPeer(peer, r.port))
                return;
            const auto uploads = transfersFrom<ZVIRCUploadFileTransfer>(connection, nick);
            // Searched from the newest back, so the latest upload wins if two carry the same
            // token. The Waiting test keeps a repeated answer from redirecting an upload that has
            // already left that state.
            for (auto it = uploads.crbegin(); it != uploads.crend(); ++it) {
                ZVIRCUploadFileTransfer *t = *it;
                if (t->passive() && t->passiveID() == *r.token && t->status() == ZVTransfer::Waiting) {
                    // Host and port must be set before the start, since a passive upload had no
                    // peer address until this answer.
                    t->setHost(r.address);
                    t->setPort(quint16(r.port));
                    t->setupAndStart();
                    return;
                }
            }
            return;
        }
        const bool passive = r.isPassiveOffer();
        // The name comes from the peer, so it is checked before a transfer exists. At most 100
        // characters of a refused name are shown in the console.
        if (!DCCOffer::safeFileName(r.name)) {
            refuseOffer(QStringLiteral("\u201C%1\u201D cannot be used as a file name.").arg(r.name.left(100)));
            delete sender;
            return;
        }
        // A passive offer skips the address test, as its host and port are not used for the
        // download below.
        if (!passive && DCCOffer::isRefusedPeer(peer, r.port)) {
            qCInfo(lcDCC).noquote() << "Refused a DCC SEND offer from" << nick;
            delete sender;
            return;
        }
        // The sender now goes with the transfer, so this path no longer deletes it.
        auto *t = new ZVIRCDownloadFileTransfer(sender);
        t->setPassive(passive);
        if (passive) {
            t->setPassiveID(*r.token);
        } else {
            t->setHost(r.address);
            t->setPort(quint16(r.port));
        }
        t->setTurbo(r.turbo);
        t->setOriginalFileName(r.name);
        t->setFileNameQuoted(r.quoted);
        t->setFinalSize(r.size);
        // An empty file's size sets nothing: the offer's texts are made here.
        t->recalculateAttributes(true);
        // Room is made before the new offer joins the list, so the counts cover earlier offers
        // only. With 10 waiting from this sender, one is dropped and the new one brings the number
        // back to 10.
        boundWaitingOffers(nick, connection);
        connection->addTransfer(t);
        m_offers.append(t);
        // An offer that fails one of these tests is not lost: it stays in the list as a waiting
        // offer. The transfer is already registered here, but mayStartAnother skips downloads that
        // isWaitingOffer still accepts.
        if (settings->autoReceive() && (passive || DCCOffer::mayConnectUnasked(peer, serverAddressOf(connection)))
            && mayStartAnother(nick))
            t->setupAndStart();
        return;
    }
    case DCCOffer::Type::Accept: {
        delete sender;
        const auto downloads = transfersFrom<ZVIRCDownloadFileTransfer>(connection, nick);
        for (auto it = downloads.crbegin(); it != downloads.crend(); ++it) {
            ZVIRCDownloadFileTransfer *t = *it;
            // A passive download is recognised by its token, a normal one by the port it was
            // offered on: an ACCEPT without a token for port 5000 fits a non-passive download from
            // port 5000.
            const bool fits = r.token ? (t->passive() && t->passiveID() == *r.token)
                                      : (!t->passive() && t->port() == r.port);
            // Only a download for which we asked to resume has a position. One that fits without
            // it is passed over and the search goes on to older ones.
            if (fits && t->resumePosition()) {
                // In ACCEPT and RESUME the size field carries the byte position to continue from,
                // not the file's length.
                t->acceptedResumeAt(r.size);
                return;
            }
        }
        return;
    }
    case DCCOffer::Type::Resume: {
        const auto uploads = transfersFrom<ZVIRCUploadFileTransfer>(connection, nick);
        for (auto it = uploads.crbegin(); it != uploads.crend(); ++it) {
            ZVIRCUploadFileTransfer *t = *it;
            const bool fits = r.token ? (t->passive() && t->passiveID() == *r.token)
                                      : (!t->passive() && t->port() == r.port);
            if (!fits)
                continue;
            // The peer's own arguments are sent back unchanged, so it can match the ACCEPT to its
            // request. If the upload cannot resume at that position, nothing is sent.
            if (t->resumeAt(r.size))
                t->user()->sendSubcodeRequest(QStringLiteral("DCC ACCEPT"), r.arguments);
            // The newest upload that fits settles the matter, even when it declined; older ones
            // are not tried.
            break;
        }
        delete sender;
        return;
    }
    case DCCOffer::Type::Chat: {
        if (!r.isChatName()) {
            delete sender;
            return;
        }
        const QList<ZVDirectChatConnection *> chats = chatsFrom(connection, nick);
        // As with SEND, a token with a real port answers a passive chat offer of ours. Only a chat
        // that we began, that is passive and still waiting may take the address.
        if (r.token && r.port > 0) {
            delete sender;
            if (DCCOffer::isRefusedPeer(peer, r.port))
                return;
            for (auto it = chats.crbegin(); it != chats.crend(); ++it) {
                ZVDirectChatConnection *chat = *it;
                if (chat->initiatedLocally() && chat->passive() && chat->passiveID() == *r.token
                    && chat->status() == ZVDirectChatConnection::Waiting) {
                    chat->setHost(r.address);
                    chat->setPort(quint16(r.port));
                    chat->initiate();
                    return;
                }
            }
            return;
        }
        const bool passive = r.isPassiveOffer();
        // One unanswered chat per sender: a second offer is refused and the first one stays,
        // unlike file offers, where the oldest gives way to the new one.
        bool waiting = false;
        for (ZVDirectChatConnection *chat : chats)
            waiting = waiting || (!chat->initiatedLocally() && chat->status() == ZVDirectChatConnection::Waiting);
        if (waiting || (!passive && DCCOffer::isRefusedPeer(peer, r.port))) {
            qCInfo(lcDCC).noquote() << "Refused a DCC CHAT offer from" << nick;
            delete sender;
            return;
        }
        // Called before the append, so that the queue holds at most ChatsWaitingInAll entries
        // afterwards.
        boundWaitingChats(connection);
        auto *chat = new ZVDirectChatConnection(sender, connection);
        m_chatOffers.append(chat);
        chat->setPassive(passive);
        if (passive) {
            chat->setPassiveID(*r.token);
        } else {
            chat->setHost(r.address);
            chat->setPort(quint16(r.port));
        }
        if (auto *tq = dynamic_cast<TQConnection *>(connection))
            tq->addDirectChat(chat);
        // Auto-chat skips the prompt. An active offer must also pass the address test; otherwise
        // the user is asked below.
        if (settings->autoChat() && (passive || DCCOffer::mayConnectUnasked(peer, serverAddressOf(connection)))) {
            chat->initiate();
            return;
        }
        SDConnectionRemoteProxy *client = ZVAgentGlobals::client();
        // With no client there is nobody to ask; the chat stays queued as waiting.
        if (!client)
            return;
        // The answer can come much later, after boundWaitingChats has dropped this chat, so the
        // callback checks the guard before it touches it.
        QPointer<ZVDirectChatConnection> guard(chat);
        try {
            client->call("promptDCCChat:", {nick}, [guard](const QVariant &answer) {
                if (!guard)
                    return;
                // 1 accepts, 0 disconnects and -1 rejects the chat; another number leaves it
                // waiting.
                switch (RBNumberValue::integerValue(answer)) {
                case 1:
                    guard->initiate();
                    break;
                case 0:
                    guard->disconnect();
                    break;
                case -1:
                    guard->reject();
                    break;
                default:
                    break;
                }
            });
        } catch (const std::exception &e) {
            qCWarning(lcDCC) << "promptDCCChat: could not be sent:" << e.what();
        }
        return;
    }
    }
}

namespace {

// An offer no one has acted on: not started, not being resumed, not ended.
bool isWaitingOffer(const ZVIRCDownloadFileTransfer *t)
{
    // Null yields false, so boundWaitingOffers also prunes entries whose transfer is gone.
    return t && t->status() == ZVTransfer::Waiting && t->destination().isEmpty() && !t->resumePosition();
}

// Counts a download as active from the moment it is acted on, not just when bytes flow: a waiting
// one with a destination or a resume position is included. Uploads do not count.
bool isUnderWay(const ZVTransfer *t)
{
    if (!t || !t->isDownload())
        return false;
    if (t->status() == ZVTransfer::Running)
        return true;
    auto *download = dynamic_cast<const ZVIRCDownloadFileTransfer *>(t);
    return t->status() == ZVTransfer::Waiting && download && !isWaitingOffer(download);
}

} // namespace

// Prunes the queue, then drops at most one offer. The sender's own limit is tested first, so a
// peer with 10 waiting offers loses its own oldest one and not somebody else's. Only when the
// sender is below its limit does a full queue of 200 cost the oldest offer overall.
void DCCSupport::boundWaitingOffers(const QString &nick, ZVAbstractConnection *connection)
{
    // Pruning only forgets the entry; the transfer itself remains with its connection. It must
    // come first, because the lambda below dereferences each remaining pointer.
    m_offers.removeIf([](const QPointer<ZVIRCDownloadFileTransfer> &t) { return !isWaitingOffer(t); });
    const auto fromNick = [&nick](const QPointer<ZVIRCDownloadFileTransfer> &t) { return sameNick(t->user(), nick); };
    const qsizetype ofSender = std::count_if(m_offers.cbegin(), m_offers.cend(), fromNick);
    ZVIRCDownloadFileTransfer *dropped = nullptr;
    if (ofSender >= WaitingPerSender)
        dropped = *std::find_if(m_offers.cbegin(), m_offers.cend(), fromNick);
    else if (m_offers.size() >= WaitingInAll)
        dropped = m_offers.first();
    if (!dropped) {
        // Room without a drop ends the run, so the next drop is announced again. If one sender's
        // 11th and 12th offers arrive in a row, the 11th writes the console line and the 12th is
        // only logged.
        m_droppingOffers = false;
        return;
    }
    m_offers.removeOne(dropped);
    // Name and sender are copied out while the transfer still exists, since remove() comes last. A
    // name that is not safe becomes an empty string in the message.
    const QString name = DCCOffer::safeFileName(dropped->originalFileName()).value_or(QString());
    const QString sender = dropped->user() ? dropped->user()->nickname() : QString();
    qCInfo(lcDCC).noquote() << "Dropped the oldest waiting DCC offer, from" << sender;
    if (!m_droppingOffers) {
        m_droppingOffers = true;
        if (ZVAbstractChannel *console = connection->console())
            console->echo(QStringLiteral("Too many DCC file offers are waiting: the oldest are dropped, "
                                         "starting with %1 from %2.")
                              .arg(name, sender));
    }
    dropped->remove();
}

// Limits the chats over all connections; the limit of one per sender is kept by requestReceived.
void DCCSupport::boundWaitingChats(ZVAbstractConnection *connection)
{
    // Waiting: neither answered nor connected yet (auto-chat connecting counts).
    m_chatOffers.removeIf([](const QPointer<ZVDirectChatConnection> &c) {
        return !c || c->status() != ZVDirectChatConnection::Waiting;
    });
    if (m_chatOffers.size() < ChatsWaitingInAll) {
        m_droppingChats = false;
        return;
    }
    // The pruning above left no null entries, so the first one is a live chat, and the oldest.
    ZVDirectChatConnection *dropped = m_chatOffers.takeFirst();
    const QString sender = dropped->description();
    qCInfo(lcDCC).noquote() << "Dropped the oldest waiting DCC CHAT offer, from" << sender;
    if (!m_droppingChats) {
        m_droppingChats = true;
        if (ZVAbstractChannel *console = connection->console())
            console->echo(QStringLiteral("Too many DCC chat offers are waiting: the oldest are dropped, "
                                         "starting with the one from %1.")
                              .arg(sender));
    }
    dropped->disconnect();
    // The queue spans connections, so the chat is taken off its own connection, which may differ
    // from the one the new offer came in on.
    if (auto *tq = dynamic_cast<TQConnection *>(dropped->ircConnection()))
        tq->removeDirectChat(dropped);
    // Deletion waits for the event loop, so code of the chat that is still running can return
    // first.
    dropped->deleteLater();
}

// Counts over all connections and compares nicks alone, so the same nick on two networks shares
// one allowance. With one download from the nick and nine in all the answer is yes; a second from
// the nick or a tenth in all makes it no.
bool DCCSupport::mayStartAnother(const QString &nick) const
{
    int ofSender = 0;
    int inAll = 0;
    for (ZVAbstractTransfer *t : DCCController::allTransfers()) {
        auto *transfer = dynamic_cast<ZVTransfer *>(t);
        if (!isUnderWay(transfer))
            continue;
        ++inAll;
        if (sameNick(transfer->user(), nick))
            ++ofSender;
    }
    return ofSender < ActivePerSender && inAll < ActiveInAll;
}

// Does nothing for a person that is not a ZVPerson, or while DCC is off. Whether the offer is
// passive follows the preference, whereas startChat is told by its caller.
void DCCSupport::sendFile(const QString &path, ZVAbstractPerson *person)
{
    auto *peer = dynamic_cast<ZVPerson *>(person);
    if (!peer || !DCCSupportPreferencesController::shared()->dccEnabled())
        return;
    // The command's person stays with the command; the transfer gets its own.
    auto *own = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(peer->nickname(), peer->connection());
    ZVIRCUploadFileTransfer::transferWithSourceFile(path, own, DCCSupportPreferencesController::shared()->passiveMode());
}

void DCCSupport::startChat(ZVAbstractPerson *person, bool passively)
{
    auto *peer = dynamic_cast<ZVPerson *>(person);
    if (!peer || !DCCSupportPreferencesController::shared()->dccEnabled())
        return;
    // As in sendFile, the chat gets a person of its own, because the caller keeps the one passed
    // in.
    auto *own = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(peer->nickname(), peer->connection());
    ZVDirectChatConnection::directChatConnectionWithUser(own, passively);
}

// An object that is null or not a direct chat is ignored.
void DCCSupport::sendChatMessage(QObject *chat, const QString &text, quint64, bool asAction)
{
    if (auto *c = qobject_cast<ZVDirectChatConnection *>(chat))
        c->sendMessage(text, asAction);
}

// Passes a chat line through the normal IRC parser, so it is treated like a private message from
// the server. A chat without a person or a TQConnection has nowhere to deliver it, and the line is
// dropped.
void DCCSupport::chatGotMessage(ZVDirectChatConnection *chat, const QByteArray &message, bool action)
{
    ZVPerson *person = chat ? chat->person() : nullptr;
    auto *connection = dynamic_cast<TQConnection *>(person ? person->connection() : nullptr);
    if (!connection)
        return;
    // The connection's encoding is the fallback; an open query with the peer overrides it with its
    // own.
    quint64 encoding = connection->encoding();
    if (auto *query = dynamic_cast<TQQuery *>(connection->queryWithName(person->nickname()))) {
        // Ties the query to this chat if it was tied to another or to none.
        if (query->dcc() != chat)
            query->startDirectConnection(chat);
        encoding = query->encoding();
    }
    const QString text = RBEncodingExtensions::bestGuessString(message, quint32(encoding));
    // An action takes the CTCP form that IRC uses: "waves" becomes ACTION waves between two \001
    // characters.
    const QString body = action ? QStringLiteral("\001ACTION %1\001").arg(text) : text;
    const QString line = QStringLiteral(":%1 PRIVMSG %2 :%3").arg(person->nuh(), connection->nickname(), body);
    // A line that the parser rejects costs only that line; the exception does not reach the chat's
    // caller.
    try {
        connection->processIncomingLine(line);
    } catch (const std::exception &e) {
        qCWarning(lcDCC) << "A direct chat line could not be processed:" << e.what();
    }
}

// Collected anew at each call; before the agent exists the list is empty.
QList<ZVAbstractTransfer *> DCCController::allTransfers()
{
    QList<ZVAbstractTransfer *> out;
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        for (ZVAbstractConnection *c : agent->connections())
            out.append(c->transfers());
    return out;
}

QVariantList DCCController::allTransferDictionaries()
{
    QVariantList out;
    for (ZVAbstractTransfer *t : allTransfers())
        out.append(t->dictionary());
    return out;
}
