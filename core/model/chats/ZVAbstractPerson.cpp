/*
 * Implements what the kinds of person share: naming, learning from namesakes, holding an identity
 * and packing the person for its twin. The identity has to exist before the init methods run,
 * since they write the nickname into it and learn through it. Afterwards nickname, masks and
 * status are read through m_identity, and a rename goes out to each chat in m_indexingChats. An
 * identity can have several holders, so setIdentity, nilify and the destructor settle whether this
 * person owns it before they stop holding it.
 */
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVIPCProxy.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVModelLists_p.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QCoreApplication>

SD_LINK_METHODS(ZVAbstractPerson)
{
    SD_REGISTER(ZVAbstractPerson, "scheduleAuthCheckPrioritizing:", scheduleAuthCheckPrioritizing);
    SD_REGISTER(ZVAbstractPerson, "resetWhois", resetWhois);
    SD_REGISTER(ZVAbstractPerson, "sendFileAtPath:", sendFileAtPath);
    SD_REGISTER(ZVAbstractPerson, "addToFilters", addToFilters);
    SD_REGISTER(ZVAbstractPerson, "removeFromFilters", removeFromFilters);
    SD_REGISTER(ZVAbstractPerson, "addToFriends", addToFriends);
    SD_REGISTER(ZVAbstractPerson, "removeFromFriends", removeFromFriends);
}

// A channel of thousands makes as many people at once; each is sent whole
// when it first crosses.
ZVAbstractPerson::ZVAbstractPerson(QObject *parent) : ZVAbstractIPC(HeldUntilWired, parent) {}

ZVAbstractPerson::~ZVAbstractPerson()
{
    // Cleared first, so that code reached while the identity goes finds none here. With true, an
    // identity owned as first holder is deleted at once; one that is a child is left to QObject,
    // which deletes children after this body.
    ZVAbstractIdentity *identity = m_identity;
    m_identity = nullptr;
    dropIdentity(identity, true);
    // The chats are told last, when nickname() is already null, so memberDestroyed has to find its
    // entry without the name.
    const auto chats = m_indexingChats.toArray();
    for (ZVAbstractChannel *chat : chats)
        chat->memberDestroyed(this);
}

// Takes m_bits through its three states: 0 for no chat, a bare chat address for one, a list
// address plus 1 for more. With a chat at 0x1000 and a list made at 0x2000, m_bits goes from 0 to
// 0x1000 to 0x2001. The lowest bit is free as a mark because both objects are aligned to even
// addresses. Duplicates are not filtered out.
void ZVAbstractPerson::IndexingChats::append(ZVAbstractChannel *chat)
{
    if (List *more = list()) {
        more->append(chat);
    } else if (m_bits) {
        auto *made = new List{reinterpret_cast<ZVAbstractChannel *>(m_bits), chat};
        m_bits = reinterpret_cast<quintptr>(made) | 1;
    } else {
        m_bits = reinterpret_cast<quintptr>(chat);
    }
}

void ZVAbstractPerson::IndexingChats::removeOne(ZVAbstractChannel *chat)
{
    // A list, once made, stays until the destructor, even when one chat or none is left in it. A
    // chat that is not held changes nothing.
    if (List *more = list())
        more->removeOne(chat);
    else if (m_bits == reinterpret_cast<quintptr>(chat))
        m_bits = 0;
}

QVarLengthArray<ZVAbstractChannel *, 2> ZVAbstractPerson::IndexingChats::toArray() const
{
    if (const List *more = list())
        return *more;
    List one;
    if (m_bits)
        one.append(reinterpret_cast<ZVAbstractChannel *>(m_bits));
    return one;
}

QObject *ZVAbstractPerson::queryPartyHolder()
{
    // Deliberately never destroyed: a query's party lives as long as the process.
    static QObject *holder = new QObject();
    return holder;
}

// --- making ---------------------------------------------------------------------------------

void ZVAbstractPerson::initWithNickname(const QString &nickname)
{
    // Without an identity the nickname is dropped, not kept for later.
    if (m_identity)
        m_identity->setNickname(nickname);
}

void ZVAbstractPerson::initWithNicknameOnConnection(const QString &nickname, ZVAbstractConnection *connection)
{
    initWithNickname(nickname);
    setOnline(true);
    setConnection(connection);
    // Needs the nickname and connection set above, as it returns early without a connection or an
    // identity. The agent is told after it, and so sees what was learnt.
    induceProperties();
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->processPersonDidAppear(this);
}

void ZVAbstractPerson::initWithNicknameOnChannel(const QString &nickname, ZVAbstractChannel *channel)
{
    // The agent is told inside this call, before the chat and the query flag are set below.
    initWithNicknameOnConnection(nickname, channel ? channel->connection() : nullptr);
    setChannel(channel);
    setIsQueryParty(channel && channel->isQuery());
}

void ZVAbstractPerson::induceProperties()
{
    ZVAbstractConnection *connection = m_connection.data();
    ZVAbstractIdentity *identity = m_identity;
    if (!connection || !identity)
        return;
    const QString nickname = identity->nickname();
    // Suppose the own user name is empty and the namesakes have none, "bob" and "rob": the second
    // gives its user and host name, and the third is then passed over because the own one is
    // filled. Authentication can come from a different namesake, and is only ever turned on here.
    for (ZVAbstractPerson *other : connection->personsWithName(nickname)) {
        if (!other || other == this)
            continue;
        ZVAbstractIdentity *theirs = other->identity();
        if (theirs && identity->username().isEmpty() && !theirs->username().isEmpty()) {
            // Host and user name are taken as a pair from one person, so a host name set earlier
            // is overwritten.
            identity->setHostname(theirs->hostname());
            identity->setUsername(theirs->username());
        }
        if (!m_authenticated && other->authenticated())
            setAuthenticated(true);
    }
    // Case counts here, unlike in isMe: on a connection named "Bob", a person named "bob" is me
    // but does not take the status.
    if (!nickname.isEmpty() && nickname == connection->nickname()) {
        if (ZVAbstractSelfIdentity *own = connection->currentIdentity())
            identity->setStatus(own->status());
    }
}

// --- actions ------------------------------------------------------------------------------------

void ZVAbstractPerson::scheduleAuthCheckPrioritizing(bool) {}
void ZVAbstractPerson::resetWhois() {}
void ZVAbstractPerson::sendFileAtPath(const QString &) {}
void ZVAbstractPerson::addToFilters() {}
void ZVAbstractPerson::removeFromFilters() {}
void ZVAbstractPerson::addToFriends() {}
void ZVAbstractPerson::removeFromFriends() {}

// --- keys ----------------------------------------------------------------------------------------

void ZVAbstractPerson::setChannel(ZVAbstractChannel *channel)
{
    // The guarded pointer reads null once its chat is destroyed, so setting null after that is no
    // change and emits nothing.
    if (m_channel.data() == channel)
        return;
    ensureKeyHooks();
    m_channel = channel;
    notifyKey(&ZVAbstractPerson::channelChanged);
}

void ZVAbstractPerson::setConnection(ZVAbstractConnection *connection)
{
    if (m_connection.data() == connection)
        return;
    ensureKeyHooks();
    m_connection = connection;
    notifyKey(&ZVAbstractPerson::connectionChanged);
}

ZVAbstractNetwork *ZVAbstractPerson::network() const
{
    ZVAbstractServer *server = m_connection ? m_connection->server() : nullptr;
    return server ? server->network() : nullptr;
}

void ZVAbstractPerson::setIdentity(ZVAbstractIdentity *identity)
{
    ZVAbstractIdentity *old = m_identity;
    if (old == identity)
        return;
    ensureKeyHooks();
    // Both are read before the swap, so that the signals below go out only for text that really
    // differs.
    const QString oldNickname = nickname();
    const QString oldStatus = statusSource();
    // Let go of first, so that it is not taken for a holder's own below.
    const bool ownedOld = ownsAsHolder(old);
    if (ownedOld)
        old->m_ownedByHolder = false;
    if (old)
        old->removeHolder(this);
    m_identity = identity;
    if (identity) {
        // Must come before takeIdentity, which asks whether this person is the first holder.
        identity->addHolder(this);
        takeIdentity(identity);
    }
    notifyKey(&ZVAbstractPerson::identityChanged);
    // A null and an empty QString compare equal, so the second test catches a change between no
    // identity (null) and an identity whose nickname is empty but not null.
    if (nickname() != oldNickname || nickname().isNull() != oldNickname.isNull())
        nicknameDidChange();
    if (statusSource() != oldStatus)
        notifyKey(&ZVAbstractPerson::statusStringChanged);
    // Done after the signals, whose receivers may still look at the old identity or take it over;
    // hence the parent and flag are tested again before it is disposed of.
    if (!ownedOld)
        ZVModelLists::release(this, old);
    else if (!old->parent() && !old->m_ownedByHolder) // nothing took it meanwhile
        ZVModelSupport::disposeLater(QList<ZVAbstractIdentity *>{old});
}

void ZVAbstractPerson::takeIdentity(ZVAbstractIdentity *identity)
{
    // An identity with a parent or a set flag already has an owner, so a further person holding it
    // claims nothing.
    if (!identity || identity->parent() || identity->m_ownedByHolder)
        return;
    if (identity->firstHolder() == this)
        identity->m_ownedByHolder = true;
    else
        ZVModelLists::adopt(this, identity);
}

bool ZVAbstractPerson::ownsAsHolder(const ZVAbstractIdentity *identity) const
{
    // The flag says only that some holder owns the identity; being first says which one. The flag
    // therefore has to be cleared before the first holder leaves, or the next in line could pass
    // for the owner.
    return identity && identity->m_ownedByHolder && identity->firstHolder() == this;
}

void ZVAbstractPerson::dropIdentity(ZVAbstractIdentity *identity, bool now)
{
    if (!identity)
        return;
    // Has to be asked before removeHolder, after which this person no longer counts as a holder.
    const bool owned = ownsAsHolder(identity);
    if (owned)
        identity->m_ownedByHolder = false;
    identity->removeHolder(this);
    // One that something took as its child meanwhile is that owner's.
    if (owned && !identity->parent()) {
        if (now)
            delete identity;
        else
            ZVModelSupport::disposeLater(QList<ZVAbstractIdentity *>{identity});
    } else if (!now) {
        // Reached from nilify for an identity not owned as first holder, or one that got a parent
        // meanwhile. The destructor skips it, since a child of this person is deleted along with
        // it.
        ZVModelLists::release(this, identity);
    }
}

void ZVAbstractPerson::nicknameDidChange()
{
    notifyKey(&ZVAbstractPerson::displayNicknameChanged);
    // Walks a copy, because a chat may change m_indexingChats while it files the person under the
    // new name.
    const auto chats = m_indexingChats.toArray();
    for (ZVAbstractChannel *chat : chats)
        chat->memberRenamed(this);
}

QVariantMap ZVAbstractPerson::identityDictionary() const { return m_identity ? m_identity->dictionary() : QVariantMap(); }

void ZVAbstractPerson::setIdentityDictionary(const QVariantMap &) {}

void ZVAbstractPerson::setIsQueryParty(bool v)
{
    // Clearing the flag later does not undo this: the holder stays the parent.
    if (v && parent() != queryPartyHolder())
        setParent(queryPartyHolder());
    setKeyValue(m_isQueryParty, v, &ZVAbstractPerson::isQueryPartyChanged);
}

bool ZVAbstractPerson::isMe() const
{
    if (!m_connection || !m_identity)
        return false;
    const QString mine = m_connection->nickname();
    const QString theirs = m_identity->nickname();
    // The empty test keeps an unnamed connection from matching a person without a nickname.
    return !mine.isEmpty() && mine.compare(theirs, Qt::CaseInsensitive) == 0;
}

QString ZVAbstractPerson::statusSource() const
{
    // A person without an identity counts as available.
    const qint16 status = m_identity ? m_identity->status() : qint16(ZVStatusAvailable);
    if (status == ZVStatusAvailable)
        return QStringLiteral("AVAILABLE");
    const QString away = m_identity ? m_identity->awayMessage() : QString();
    // The quote mark keeps a message apart from the table's keys: a user whose away message is
    // AWAY gives "AWAY with a leading quote, which statusString shows as typed instead of
    // translating it.
    return away.isEmpty() ? QStringLiteral("AWAY") : QLatin1Char('"') + away;
}

QString ZVAbstractPerson::statusString() const
{
    const QString source = statusSource();
    // Only the first quote mark is cut off, so a message that itself begins with one keeps its
    // own.
    if (source.startsWith(QLatin1Char('"')))
        return source.mid(1);
    return ZVStringTables::localizable(source == QLatin1String("AWAY") ? QStringLiteral("AWAY") : QStringLiteral("AVAILABLE"));
}

QString ZVAbstractPerson::userhost() const { return m_identity ? m_identity->userhost() : QString(); }
QString ZVAbstractPerson::nuh() const { return m_identity ? m_identity->nuh() : QString(); }
QString ZVAbstractPerson::mask() const { return m_identity ? m_identity->mask() : QString(); }
QString ZVAbstractPerson::banMask() const { return m_identity ? m_identity->banMask() : QString(); }
// Null, not merely empty, when there is no identity; setIdentity relies on the difference.
QString ZVAbstractPerson::nickname() const { return m_identity ? m_identity->nickname() : QString(); }

// --- mirroring --------------------------------------------------------------------------------------

// dictionary() and snapshotDictionary() from one list of keys.
template<class Fields>
static void fillPersonDictionary(Fields &d, const QString &description, const ZVAbstractIdentity *identity,
                                 const ZVAbstractConnection *connection, bool authenticated, bool compact)
{
    d.insert(QStringLiteral("description"), description);
    // The key is left out without an identity, as is connectionUUID without a connection, while
    // description and authenticated are always there. Both arms of the choice must have one type,
    // hence the QVariant around the map.
    if (identity)
        d.insert(QStringLiteral("identityDictionary"),
                 compact ? identity->snapshotDictionary() : QVariant(identity->dictionary()));
    if (connection)
        d.insert(QStringLiteral("connectionUUID"), connection->connectionUUID());
    d.insert(QStringLiteral("authenticated"), authenticated);
}

QVariantMap ZVAbstractPerson::dictionary() const
{
    // Runs in both forms, so calling either one just to look at the values has this effect too.
    noteWired();
    ZVModelLists::WireFields d(false);
    fillPersonDictionary(d, description(), m_identity, m_connection.data(), m_authenticated, false);
    return d.map();
}

QVariant ZVAbstractPerson::snapshotDictionary() const
{
    noteWired();
    ZVModelLists::WireFields d(true);
    fillPersonDictionary(d, description(), m_identity, m_connection.data(), m_authenticated, true);
    return d.record();
}

bool ZVAbstractPerson::announcesKey(const QString &) const { return false; }

void ZVAbstractPerson::didChangeValueForKey(const QString &key)
{
    // A change reaches the base class only if the subclass names the key and the lists are linked.
    // With announcesKey as it stands here, none does.
    if (announcesKey(key) && ZVModelLists::linked())
        ZVAbstractIPC::didChangeValueForKey(key);
}

void ZVAbstractPerson::nilify()
{
    // The members are cleared directly instead of through the setters, so their change signals are
    // not emitted. The identity goes on a later pass, not at once as in the destructor.
    ZVAbstractIdentity *identity = m_identity;
    m_connection.clear();
    m_channel.clear();
    m_identity = nullptr;
    dropIdentity(identity, false);
    ZVAbstractIPC::nilify();
}

ZVAbstractChannel *ZVAbstractPerson::channel() const { return m_channel.data(); }
ZVAbstractConnection *ZVAbstractPerson::connection() const { return m_connection.data(); }
ZVAbstractIdentity *ZVAbstractPerson::identity() const { return m_identity; }

