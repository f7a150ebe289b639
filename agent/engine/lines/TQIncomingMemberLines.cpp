/*
 * Carries membership events into the model: joins, parts, quits, kicks and nickname changes update
 * the connection's chats, queries and persons, and a server error raises an alert. The factory
 * fills each record from the class's getParameters(), then process() runs updateModel() before
 * isVisible(), so visibility is decided after the model has changed. Most events split on whether
 * the nickname is our own, since that changes the state of the chat itself and not just its member
 * list. The last function registers the whole incoming family, including classes whose methods are
 * defined elsewhere, and has to run before the factory is given such a kind.
 */
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/people/ZVPseudoPerson.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "core/utilities/text/ZVStringTables.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"

namespace {

// Ignores letter case, so "Ann" matches our "ann". Without a connection the answer is false and
// the event is handled as somebody else's.
bool isOwn(ZVAbstractConnection *connection, const QString &nickname)
{
    return connection && connection->nickname().compare(nickname, Qt::CaseInsensitive) == 0;
}

// Visible unless the rule controller ignores that kind from the line's person.
template<class Query>
bool visibleUnless(ZVAbstractPerson *person, Query query)
{
    // A line without a person, or a time when no rule controller exists yet, counts as visible.
    // The member pointer lets joins, parts and quits share one rule while nickname changes use
    // another.
    ZVAbstractRuleController *rules = ZVAbstractRuleController::existingInstance();
    return !person || !rules || !(rules->*query)(person);
}

// Gives null both for no chat and for a chat of another class, so callers need to test only the
// result.
TQChannel *asChat(ZVAbstractChannel *chat) { return qobject_cast<TQChannel *>(chat); }

} // namespace

// ---- join --------------------------------------------------------------------------------

QStringList TQIncomingJoin::getParameters()
{
    // The order is the contract with whoever supplies the data: the fifth value lands under
    // msgChat. A record with four or six values is refused by the factory, so a key added here
    // needs a matching value there.
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgUsername"),
            QStringLiteral("msgHostname"), QStringLiteral("msgChat")};
}

bool TQIncomingJoin::isVisible()
{
    return visibleUnless(person(), &ZVAbstractRuleController::shouldIgnoreJPQMessagesFromPerson);
}

// Our own join opens or completes the chat; somebody else's only adds a member to a chat that
// already exists. We are not added as a member here: for our own join the names are requested
// separately.
void TQIncomingJoin::updateModel()
{
    ZVAbstractConnection *c = connection();
    const QString nickname = getNick();
    TQChannel *chat = asChat(channel());
    if (isOwn(c, nickname)) {
        if (!chat && c) {
            // We can be in a channel that has no chat yet. The new chat gets its joined status
            // before the connection receives it, so it is never added in another state.
            chat = TQChannel::channelWithName(IRCStringExtensions::channelName(text(MsgChat)), QString(), c);
            chat->setStatus(ZVStatusJoined);
            c->addChannel(chat);
        }
        if (chat) {
            chat->setJoinCompleted(true);
            // Names are asked for here only when the connection does not do so by itself. A
            // property that was never set reads as false, so the request is then scheduled.
            if (!c->property("requestsNamesAutomatically").toBool()) {
                // The chat can be deleted during the 1000 ms wait; the guarded pointer then turns
                // null and the call does nothing.
                QPointer<TQChannel> later(chat);
                ZVDelayedCalls::perform(chat, 1000, QStringLiteral("requestNames"), [later] {
                    if (later)
                        later->requestNamesIfNeeded();
                });
            }
        }
    } else if (chat && !nickname.isEmpty()) {
        // A join for a channel we have no chat for changes nothing, and neither does one without a
        // nickname.
        chat->addPersonWithName(nickname, text(MsgUsername), text(MsgHostname));
    }
    TQIncomingLine::updateModel();
}

QString TQIncomingJoin::plainDescriptionBody() { return QStringLiteral("%1 joined the channel").arg(getNick()); }

QStringList TQIncomingJoinProblem::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgUnused"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription")};
}

std::optional<TQAlert> TQIncomingJoinProblem::alert()
{
    // The channel's name becomes the title and the server's explanation the text. sound() keeps
    // the base's -1, so the alert comes without a sound of this line. It is posted from display(),
    // and so only if one of the line's chats does not mute.
    return TQAlert{text(MsgChat), getDescription(), channel()};
}

// ---- part ----------------------------------------------------------------------------------

QStringList TQIncomingPart0::getParameters()
{
    // A part with a reason has four values and one without has three. The factory accepts just one
    // count per kind, which is why there are two classes over one shared behaviour; quits are
    // split the same way.
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgDescription")};
}

QStringList TQIncomingPart1::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat")};
}

bool TQIncomingPart::isVisible()
{
    return visibleUnless(person(), &ZVAbstractRuleController::shouldIgnoreJPQMessagesFromPerson);
}

// When somebody else parts, only that member goes. When we part, the chat stays with the
// connection, marked as parted and with its activity cleared.
void TQIncomingPart::updateModel()
{
    TQIncomingLine::updateModel();
    TQChannel *chat = asChat(channel());
    if (!chat)
        return;
    if (!isOwn(connection(), getNick())) {
        chat->removePersonWithName(getNick());
    } else {
        chat->setStatus(ZVStatusParted);
        chat->clearActivity();
    }
}

QString TQIncomingPart::plainDescriptionBody()
{
    // Both values go in with one arg() call, which does not look for markers in inserted text.
    // With chained calls, a reason containing "%1" or "%2" could be taken for a marker. The quit
    // and kick sentences rely on this too.
    return QStringLiteral("%1 left the channel (%2)").arg(getNick(), text(MsgDescription));
}

// ---- quit ------------------------------------------------------------------------------------

QStringList TQIncomingQuit0::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgDescription")};
}

QStringList TQIncomingQuit1::getParameters() { return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname")}; }

bool TQIncomingQuit::isVisible()
{
    return visibleUnless(person(), &ZVAbstractRuleController::shouldIgnoreJPQMessagesFromPerson);
}

// A quit names no channel, so the nickname is looked up across the whole connection: first in
// queries, then among the pseudo buddies, and last among the persons in chats.
void TQIncomingQuit::updateModel()
{
    TQIncomingLine::updateModel();
    ZVAbstractConnection *c = connection();
    const QString nickname = getNick();
    if (!c || nickname.isEmpty())
        return;
    for (ZVAbstractChannel *chat : c->channels()) {
        // This has to come before the removal at the end: the test looks for the person inside the
        // query, and once that person has been removed the query would no longer be marked as off.
        if (auto *query = qobject_cast<TQQuery *>(chat); query && query->personWithName(nickname))
            query->setIsOff();
    }
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent()) {
        ZVAbstractServer *server = c->server();
        // The network narrows the search, since the same nickname on another network can be
        // somebody else. It is null when the connection has no server.
        for (QObject *entry : agent->pseudoBuddiesWithName(nickname, server ? server->network() : nullptr))
            if (auto *buddy = qobject_cast<ZVPseudoPerson *>(entry))
                buddy->setIsOff();
    }
    for (ZVAbstractPerson *gone : c->personsWithName(nickname)) {
        // A person of no chat, such as one identify() made for an unknown sender, has nothing to
        // be removed from.
        if (ZVAbstractChannel *chat = gone->channel())
            chat->removePerson(gone);
    }
}

QString TQIncomingQuit::plainDescriptionBody()
{
    return QStringLiteral("%1 quit IRC (%2)").arg(getNick(), text(MsgDescription));
}

// ---- kick ----------------------------------------------------------------------------------------

QStringList TQIncomingKick::getParameters()
{
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
            QStringLiteral("msgExtra"), QStringLiteral("msgDescription")};
}

// Two people are involved: when ann kicks bob, getNick() is "ann" and msgExtra holds "bob". Only
// bob leaves the member list. If bob is us, the chat is also told, after the removal, that we were
// kicked.
void TQIncomingKick::updateModel()
{
    const QString kicked = text(MsgExtra);
    if (TQChannel *chat = asChat(channel())) {
        chat->removePersonWithName(kicked);
        if (isOwn(connection(), kicked))
            chat->wasKicked();
    }
    TQIncomingLine::updateModel();
}

QString TQIncomingKick::plainDescriptionBody()
{
    return QStringLiteral("%1 kicked %2 from the channel (%3)").arg(getNick(), text(MsgExtra), text(MsgDescription));
}

// ---- nick -----------------------------------------------------------------------------------------

QStringList TQIncomingNick::getParameters()
{
    // The new nickname travels under msgDescription, so getDescription() gives the new name and
    // getNick() the old one throughout this class.
    return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgDescription")};
}

bool TQIncomingNick::isVisible()
{
    // The comparison is exact: "ann" to "Ann" is still shown, while a change to the very same name
    // is hidden whatever the rules say.
    if (getNick() == getDescription())
        return false;
    return visibleUnless(person(), &ZVAbstractRuleController::shouldIgnoreOtherMessagesFromPerson);
}

void TQIncomingNick::updateModel()
{
    ZVAbstractConnection *c = connection();
    const QString oldNick = getNick();
    const QString newNick = getDescription();
    if (c && !oldNick.isEmpty() && !newNick.isEmpty()) {
        // Looked up before anything is renamed, while the query can still be found under its old
        // name.
        ZVAbstractChannel *oldQuery = c->queryWithName(oldNick);
        // For bob becoming rob there are three cases. With queries for both, rob's is kept and
        // bob's removed, so no two queries share a name. With only bob's, it is renamed to rob.
        // With only rob's, it stays. The query that remains is marked as joined.
        if (oldNick.compare(newNick, Qt::CaseInsensitive) != 0) {
            ZVAbstractChannel *newQuery = c->queryWithName(newNick);
            if (newQuery)
                newQuery->setStatus(ZVStatusJoined);
            if (oldQuery) {
                if (newQuery) {
                    c->removeChannel(oldQuery);
                } else {
                    oldQuery->setName(newNick);
                    oldQuery->setStatus(ZVStatusJoined);
                }
            }
            // Renames the person in each chat through the identity. The search uses the old name,
            // so it must come before any other step that changes those identities.
            for (ZVAbstractPerson *renamed : c->personsWithName(oldNick))
                if (ZVAbstractIdentity *identity = renamed->identity())
                    identity->setNickname(newNick);
        } else if (oldQuery) {
            // Only the letter case differs, as in "ann" to "Ann". This is one nickname, so there
            // is no second query to merge with and the open one takes the new spelling.
            oldQuery->setName(newNick);
            oldQuery->setStatus(ZVStatusJoined);
        }
    }
    TQIncomingLine::updateModel();
}

QString TQIncomingNick::plainDescriptionBody()
{
    return QStringLiteral("%1 is now known as %2").arg(getNick(), getDescription());
}

// ---- error ------------------------------------------------------------------------------------------

QStringList TQIncomingError::getParameters() { return {QStringLiteral("msgRaw"), QStringLiteral("msgDescription")}; }

void TQIncomingError::updateModel()
{
    ZVAbstractConnection *c = connection();
    // Posted from here and not through alert(), because the line is invisible: display() does not
    // run for it, and an alert() would not be asked for.
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->notifyWithTitle(ZVStringTables::alerts(QStringLiteral("ALERT7")), getDescription(), c);
    TQIncomingLine::updateModel();
    // The text is lowered first, so "Detaching" matches as well, anywhere in the message.
    // Disconnecting comes last, when the alert and the base's model step are done.
    if (c && getDescription().toLower().contains(QLatin1String("detaching")))
        c->disconnectWithReason(ZVDisconnectQuit);
}

// ---- WHO (no producer) ---------------------------------------------------------------------------------

QStringList TQIncomingWhoReply::getParameters()
{
    // Unlike the other lists here, this one starts with msgChat and has no msgRaw, so its seven
    // values begin directly with the channel.
    return {QStringLiteral("msgChat"), QStringLiteral("msgUsername"), QStringLiteral("msgHostname"),
            QStringLiteral("msgUnused"), QStringLiteral("msgNickname"), QStringLiteral("msgStatus"),
            QStringLiteral("msgRealname")};
}

QStringList TQIncomingWhoReplyEnd::getParameters() { return {QStringLiteral("msgRaw"), QStringLiteral("msgChat")}; }

// ---- registration ---------------------------------------------------------------------------------------

void registerIncomingLineKinds()
{
    // The string is what processLineOfKind() looks up. A class left out here is an unknown kind to
    // the factory, which logs it and drops the event. The key list is taken from the exact type
    // named in the template argument, since getParameters() is static and not virtual.
    TQAgentLine::registerKind<TQIncomingMessage>(QStringLiteral("IncomingMessage"));
    TQAgentLine::registerKind<TQIncomingAction>(QStringLiteral("IncomingAction"));
    TQAgentLine::registerKind<TQIncomingCTCPRequest>(QStringLiteral("IncomingCTCPRequest"));
    TQAgentLine::registerKind<TQIncomingCTCP>(QStringLiteral("IncomingCTCP"));
    TQAgentLine::registerKind<TQIncomingCTCPReply>(QStringLiteral("IncomingCTCPReply"));
    TQAgentLine::registerKind<TQIncomingNotice>(QStringLiteral("IncomingNotice"));
    TQAgentLine::registerKind<TQIncomingNotice0>(QStringLiteral("IncomingNotice0"));
    TQAgentLine::registerKind<TQIncomingNotice1>(QStringLiteral("IncomingNotice1"));
    TQAgentLine::registerKind<TQIncomingNoticeAuth>(QStringLiteral("IncomingNoticeAuth"));
    TQAgentLine::registerKind<TQIncomingRaw>(QStringLiteral("IncomingRaw"));
    TQAgentLine::registerKind<TQIncomingJoin>(QStringLiteral("IncomingJoin"));
    // The numbered joins add no keys of their own; they inherit the five of TQIncomingJoin and
    // differ only in their kind.
    TQAgentLine::registerKind<TQIncomingJoin0>(QStringLiteral("IncomingJoin0"));
    TQAgentLine::registerKind<TQIncomingJoin1>(QStringLiteral("IncomingJoin1"));
    TQAgentLine::registerKind<TQIncomingJoinProblem>(QStringLiteral("IncomingJoinProblem"));
    // TQIncomingPart itself is not registered, as only its two subclasses declare a key list. The
    // same holds for TQIncomingQuit.
    TQAgentLine::registerKind<TQIncomingPart0>(QStringLiteral("IncomingPart0"));
    TQAgentLine::registerKind<TQIncomingPart1>(QStringLiteral("IncomingPart1"));
    TQAgentLine::registerKind<TQIncomingQuit0>(QStringLiteral("IncomingQuit0"));
    TQAgentLine::registerKind<TQIncomingQuit1>(QStringLiteral("IncomingQuit1"));
    TQAgentLine::registerKind<TQIncomingKick>(QStringLiteral("IncomingKick"));
    TQAgentLine::registerKind<TQIncomingNick>(QStringLiteral("IncomingNick"));
    TQAgentLine::registerKind<TQIncomingError>(QStringLiteral("IncomingError"));
    TQAgentLine::registerKind<TQIncomingWho>(QStringLiteral("IncomingWho"));
    TQAgentLine::registerKind<TQIncomingWhoReply>(QStringLiteral("IncomingWhoReply"));
    TQAgentLine::registerKind<TQIncomingWhoReply0>(QStringLiteral("IncomingWhoReply0"));
    TQAgentLine::registerKind<TQIncomingWhoReply1>(QStringLiteral("IncomingWhoReply1"));
    TQAgentLine::registerKind<TQIncomingWhoReplyEnd>(QStringLiteral("IncomingWhoReplyEnd"));
    // The shared bases TQIncomingMode and TQIncomingTopic are likewise absent; only their concrete
    // subclasses are kinds.
    TQAgentLine::registerKind<TQIncomingModeChange>(QStringLiteral("IncomingModeChange"));
    TQAgentLine::registerKind<TQIncomingModeReply>(QStringLiteral("IncomingModeReply"));
    TQAgentLine::registerKind<TQIncomingChanInfo>(QStringLiteral("IncomingChanInfo"));
    TQAgentLine::registerKind<TQIncomingTopicReply>(QStringLiteral("IncomingTopicReply"));
    TQAgentLine::registerKind<TQIncomingTopicDetailsReply>(QStringLiteral("IncomingTopicDetailsReply"));
    TQAgentLine::registerKind<TQIncomingTopicChange>(QStringLiteral("IncomingTopicChange"));
}
