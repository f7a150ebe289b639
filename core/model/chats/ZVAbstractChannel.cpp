/*
 * Holds the state of one chat: its lines, highlights and stars, members, bans and settings, and
 * reports changes to them so that a twin object can follow over the link. The list editors check
 * their indexes, call ensureKeyHooks(), change the list, and then announce the change; objects
 * that drop out are released last, so listeners still find them alive. Members are tracked by a
 * record per person, a nickname index and a lazily built slot numbering, which have to change
 * together with m_users. The chat actions such as join() have empty bodies here, and so does the
 * step that would turn wire dictionaries into person objects.
 */
#include "core/model/chats/ZVAbstractChannel.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/model/mirroring/ZVModelLists_p.h"
#include "core/utilities/system/RBHeap.h"

#include <QLoggingCategory>
#include <QSet>

#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <limits>

Q_LOGGING_CATEGORY(lcChannelModel, "zerovan.model.channel")

using namespace ZVModelLists;

// The texts are the names by which the other end calls these methods, so they must match the
// sender's spelling: resetLineCount() calls its twin by such a text. A name ends in a colon where
// the method takes one argument and has none where it takes none.
SD_LINK_METHODS(ZVAbstractChannel)
{
    SD_REGISTER(ZVAbstractChannel, "join", join);
    SD_REGISTER(ZVAbstractChannel, "part", part);
    SD_REGISTER(ZVAbstractChannel, "cycle", cycle);
    SD_REGISTER(ZVAbstractChannel, "echo:", echo);
    SD_REGISTER(ZVAbstractChannel, "clear", clear);
    SD_REGISTER(ZVAbstractChannel, "mark", mark);
    SD_REGISTER(ZVAbstractChannel, "startDCCChat", startDCCChat);
    SD_REGISTER(ZVAbstractChannel, "endDCCChat", endDCCChat);
    SD_REGISTER(ZVAbstractChannel, "didAddLines:", didAddLines);
    SD_REGISTER(ZVAbstractChannel, "resetLineCount", resetLineCount);
    SD_REGISTER(ZVAbstractChannel, "addStarOccurenceWithUUID:", addStarOccurenceWithUUID);
    SD_REGISTER(ZVAbstractChannel, "removeStarOccurenceWithUUID:", removeStarOccurenceWithUUID);
    SD_REGISTER(ZVAbstractChannel, "askBans", askBans);
    SD_REGISTER(ZVAbstractChannel, "quietlyAskTopic", quietlyAskTopic);
}

namespace {

// The key is compared as well as sent: replacementKeyForWiring() and announcesKey() both test for
// it, so a member change announced under another text would skip the switch to dictionaries.
const QString kUsers = QStringLiteral("users");

// A holder of some of a chat's own members (see m_shelf).
class MemberShelf final : public QObject
{
public:
    using QObject::QObject;
    bool listed = false; // among the chat's shelves with room
};
// Most children a shelf takes. QObject searches its parent's child list when a child leaves, so
// spreading members over shelves of 256 keeps that search short even in a very large channel.
constexpr qsizetype kShelfSize = 256;
// The slots of neighbouring members when numbered afresh are this far apart,
// and at least this many are left free after the last.
constexpr quint64 kSlotGap = 2;
constexpr quint64 kSlotRoom = 256;
const QString kBanlist = QStringLiteral("banlist");
const QString kMsgID = QStringLiteral("msgID");

// The wire form of one highlight entry: a dictionary as it is, an object
// through its invokable `dictionary`.
QVariant entryDictionary(const QVariant &entry)
{
    if (entry.metaType().id() == QMetaType::QVariantMap)
        return entry;
    // The flag is tested before the value is read as an object, so an entry of another type gives
    // a null pointer and falls through to the invalid result.
    QObject *object = (entry.metaType().flags() & QMetaType::PointerToQObject) ? entry.value<QObject *>() : nullptr;
    if (auto *ipc = qobject_cast<ZVAbstractIPC *>(object))
        return ipc->dictionary();
    QVariantMap d;
    // A direct call is needed here because the result is read as soon as invokeMethod returns. It
    // fails, leaving the entry out, when the object has no invokable method of this name and
    // return type.
    if (object && QMetaObject::invokeMethod(object, "dictionary", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, d)))
        return d;
    // An invalid value means that the entry has no wire form; dictionary() tests for it and leaves
    // the entry out of "highlights".
    return QVariant();
}

} // namespace

ZVAbstractChannel::ZVAbstractChannel(QObject *parent)
    : ZVAbstractIPC(parent), m_name(QLatin1String("")), m_password(QLatin1String(""))
{
    ensureKeyHooks();
}

// Members point back to the chat through m_entryChat and m_indexingChats. Those pointers are
// cleared while the chat's own fields still exist, because QObject deletes the shelves and the
// members on them only after this body has run.
ZVAbstractChannel::~ZVAbstractChannel() { forgetAllMembers(); }

// Must agree with the equality of ZVNicknameKey: two keys that compare equal need the same hash,
// or a lookup in m_names would miss. "Nick" and "nICK" both feed n, i, c, k into the loop and so
// give one value for the same seed.
size_t qHash(const ZVNicknameKey &key, size_t seed) noexcept
{
    // Folded code points, so that texts equal ignoring case hash alike.
    quint64 h = 14695981039346656037ull ^ seed;
    const QString &text = key.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // ASCII letters are folded by arithmetic, which spares the Unicode table lookup for
        // ordinary nicknames; 'A' to 'Z' gain 32 and other ASCII characters stay as they are.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
        } else {
            // A surrogate pair is joined into one code point before folding, since letters beyond
            // the 16-bit range have case too and their halves have none. The ++i consumes the
            // second half; a lone surrogate is hashed as it stands.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
            c = QChar::toCaseFolded(c);
        }
        h = (h ^ c) * 1099511628211ull;
    }
    // Mixes the upper half into the lower, so that the high bits still count where size_t has 32
    // bits or the table uses just the low bits.
    return size_t(h ^ (h >> 32));
}

// --- actions ----------------------------------------------------------------------------

void ZVAbstractChannel::join() {}
void ZVAbstractChannel::part() {}
void ZVAbstractChannel::cycle() {}
void ZVAbstractChannel::echo(const QString &) {}
void ZVAbstractChannel::clear() {}
void ZVAbstractChannel::mark() {}
void ZVAbstractChannel::startDCCChat() {}
void ZVAbstractChannel::endDCCChat() {}
void ZVAbstractChannel::didAddLines(const QVariantList &) {}

// --- state resets ---------------------------------------------------------------------------

void ZVAbstractChannel::clearActivity()
{
    // Passes an empty map, which drops whatever attributes were held for the session.
    setAttributes(QVariantMap());
    setDidValidateNames(false);
    // While the agent quits, the members are left to the end of the process:
    // taking a large channel's apart took seconds of the time allowed to quit.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // With no agent at all the members are removed as usual; the shortcut applies solely to an
    // agent that reports it is terminating.
    if (!agent || !agent->isTerminating())
        resetUsers();
    setBanlist({});
}

void ZVAbstractChannel::resetUsers()
{
    // An empty list gives an empty range, which removeUsersAtLocations() drops without a warning.
    removeUsersAtLocations(RBIndexSet::range(0, quint64(m_users.size())));
}

void ZVAbstractChannel::clearLines()
{
    // Both line lists are replaced by empty ones before the counts are reset, so no unread count
    // outlives the lines it counted. Highlight and star occurrences are kept.
    setHistory(QVariantList());
    setContent(QVariantList());
    resetLineCount();
    clear();
}

void ZVAbstractChannel::resetLineCount()
{
    // This test also ends the exchange between the twins. The counts are set to zero before the
    // twin is called, so if the twin calls back, this side finds both at zero and stops.
    if (unreadLines() == 0 && unreadHighlights() == 0)
        return;
    setUnreadLines(0);
    setUnreadHighlights(0);
    if (ZVIPCProxy *twin = counterpart())
        twin->call("resetLineCount");
}

// --- lines and occurrences --------------------------------------------------------------------

std::optional<QVariantMap> ZVAbstractChannel::messageWithUUID(const QString &identifier) const
{
    // Live lines are searched before the history, and each list from its end, so the newest line
    // with the identifier wins and a recent line is found quickly. The result is a copy: changing
    // it does not change the stored line.
    for (const QVariantList *lines : {&m_content, &m_history}) {
        for (auto it = lines->crbegin(); it != lines->crend(); ++it) {
            const QVariantMap record = it->toMap();
            if (record.value(kMsgID).toString() == identifier)
                return record;
        }
    }
    return std::nullopt;
}

std::optional<QVariantMap> ZVAbstractChannel::starredMessageWithUUID(const QString &identifier) const
{
    for (auto it = m_starOccurences.crbegin(); it != m_starOccurences.crend(); ++it) {
        const QVariantMap record = it->toMap();
        if (record.value(kMsgID).toString() == identifier)
            return record;
    }
    return std::nullopt;
}

// An occurrence is read away from its chat (the Highlights & Stars window):
// it names the chat that holds the line. A private line's own "msgChat" is
// the message's target, the user's own nickname.
static QVariantMap occurrenceIn(const ZVAbstractChannel *chat, QVariantMap record)
{
    // A chat without a name leaves the record's own "msgChat" in place rather than overwriting it
    // with nothing.
    if (!chat->name().isEmpty())
        record.insert(QStringLiteral("msgChat"), chat->name());
    return record;
}

void ZVAbstractChannel::addHighlightOccurence(const QVariantMap &record)
{
    // The index equal to the current size means an append, so the new occurrence goes last.
    insertRecords(m_highlightOccurences, QStringLiteral("highlightOccurences"), {occurrenceIn(this, record)},
                  RBIndexSet(quint64(m_highlightOccurences.size())));
}

void ZVAbstractChannel::addStarOccurenceWithUUID(const QString &identifier)
{
    std::optional<QVariantMap> record = messageWithUUID(identifier);
    if (!record)
        return; // no such line: nothing to star
    // The mark is set on the copy that goes into the star list; the line in m_content or m_history
    // is not touched.
    record->insert(QStringLiteral("msgStarred"), true);
    insertRecords(m_starOccurences, QStringLiteral("starOccurences"), {occurrenceIn(this, *record)},
                  RBIndexSet(quint64(m_starOccurences.size())));
}

void ZVAbstractChannel::removeStarOccurenceWithUUID(const QString &identifier)
{
    // Searches from the newest star and returns after the first hit, so one call removes at most
    // one entry. An unknown identifier changes nothing.
    for (qsizetype i = m_starOccurences.size() - 1; i >= 0; --i) {
        if (m_starOccurences.at(i).toMap().value(kMsgID).toString() == identifier) {
            removeRecords(m_starOccurences, QStringLiteral("starOccurences"), RBIndexSet(quint64(i)));
            return;
        }
    }
}

QVariantMap ZVAbstractChannel::linesDictionary()
{
    static const QString embedded = QStringLiteral("msgEmbedded");
    // The loop writes to m_content itself, not to a copy, so the stored live lines carry the false
    // flag afterwards, and this happens without a change notice. Entries that are not dictionaries
    // are passed over; history lines are sent as they are.
    for (QVariant &line : m_content) {
        if (line.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = line.toMap();
        record.insert(embedded, false);
        line = record;
    }
    return {{QStringLiteral("content"), m_content}, {QStringLiteral("pastcontent"), m_history}};
}

bool ZVAbstractChannel::insertRecords(QVariantList &list, const QString &key, const QVariantList &records,
                                      const RBIndexSet &indexes)
{
    // Nothing is changed unless there is one record for each index and the indexes fit the list.
    // The result tells the caller whether the insertion took place.
    if (records.isEmpty() || records.size() != indexes.count() || !fit(indexes, list.size(), true))
        return false;
    ensureKeyHooks();
    insertAt(list, records, indexes);
    // Announced after the list has changed, so a listener that reads the list sees the new records
    // at the announced indexes.
    didInsert(key, indexes, records);
    return true;
}

bool ZVAbstractChannel::removeRecords(QVariantList &list, const QString &key, const RBIndexSet &indexes)
{
    if (indexes.isEmpty() || !fit(indexes, list.size(), false))
        return false;
    ensureKeyHooks();
    // The removed records are kept because the announcement carries the old values, which can no
    // longer be read from the list.
    const QVariantList removed = removeAt(list, indexes);
    didRemove(key, indexes, removed);
    return true;
}

void ZVAbstractChannel::insertHistoryAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertRecords(m_history, QStringLiteral("history"), records, indexes);
}

void ZVAbstractChannel::removeHistoryAtIndexes(const RBIndexSet &indexes)
{
    removeRecords(m_history, QStringLiteral("history"), indexes);
}

void ZVAbstractChannel::insertContentAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertRecords(m_content, QStringLiteral("content"), records, indexes);
}

void ZVAbstractChannel::removeContentAtIndexes(const RBIndexSet &indexes)
{
    removeRecords(m_content, QStringLiteral("content"), indexes);
}

void ZVAbstractChannel::insertHighlightOccurencesAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertRecords(m_highlightOccurences, QStringLiteral("highlightOccurences"), records, indexes);
}

void ZVAbstractChannel::removeHighlightOccurencesAtIndexes(const RBIndexSet &indexes)
{
    removeRecords(m_highlightOccurences, QStringLiteral("highlightOccurences"), indexes);
}

void ZVAbstractChannel::insertStarOccurencesAtIndexes(const QVariantList &records, const RBIndexSet &indexes)
{
    insertRecords(m_starOccurences, QStringLiteral("starOccurences"), records, indexes);
}

void ZVAbstractChannel::removeStarOccurencesAtIndexes(const RBIndexSet &indexes)
{
    removeRecords(m_starOccurences, QStringLiteral("starOccurences"), indexes);
}

// --- requests to the server --------------------------------------------------------------------

void ZVAbstractChannel::askTopic()
{
    // Without a connection the request is dropped silently; the other requests below behave the
    // same way. This one goes through processOutgoingLine(), while they write their line with
    // writeString().
    if (ZVAbstractConnection *connection = m_connection.data())
        connection->processOutgoingLine(QStringLiteral("TOPIC %1").arg(m_name));
}

void ZVAbstractChannel::quietlyAskTopic()
{
    // The flag is raised before the request goes out, so that it already stands when the reply
    // comes in.
    setHideTopicReply(true);
    askTopic();
}

void ZVAbstractChannel::askMode()
{
    if (ZVAbstractConnection *connection = m_connection.data())
        connection->writeString(QStringLiteral("MODE ") + m_name);
}

void ZVAbstractChannel::askBans()
{
    // A +b with no mask after it asks the server for the ban list and sets nothing: for a chat
    // named #qt the line is "MODE #qt +b". askExceptions() does the same with +e.
    if (ZVAbstractConnection *connection = m_connection.data())
        connection->writeString(QStringLiteral("MODE %1 +b").arg(m_name));
}

void ZVAbstractChannel::askExceptions()
{
    if (ZVAbstractConnection *connection = m_connection.data())
        connection->writeString(QStringLiteral("MODE %1 +e").arg(m_name));
}

void ZVAbstractChannel::askWho()
{
    if (ZVAbstractConnection *connection = m_connection.data())
        connection->writeString(QStringLiteral("WHO ") + m_name);
}

// --- members -----------------------------------------------------------------------------------

QVariantList ZVAbstractChannel::usersValue() const { return objectValues(m_users.toList()); }

void ZVAbstractChannel::setUsersValue(const QVariantList &users)
{
    // A whole member list over the link: a large one makes and drops many
    // objects on its way.
    RBHeap::itemsTaken(int(qMin<qsizetype>(users.size(), INT_MAX)));
    // The list is taken as a whole or not at all: one unsuitable element leaves the present
    // members untouched.
    if (const auto persons = objectsOf<ZVAbstractPerson>(users))
        setUsers(*persons);
    else
        qCWarning(lcChannelModel) << "Ignored a member list with an element that is no person";
}

void ZVAbstractChannel::setUsers(const QList<ZVAbstractPerson *> &users)
{
    ensureKeyHooks();
    // The same persons in the same order count as no change, so no signal goes out. A mere change
    // of order does go through.
    if (m_users == users)
        return;
    const QList<ZVAbstractPerson *> old = m_users.toList();
    // Worked out while the old list is still at hand. These members lose their records in
    // reindexAllMembers(), but are released in the last step, since the signal and the change
    // still refer to them.
    const QList<ZVAbstractPerson *> leaving = departed(old, users);
    m_users.assign(users);
    for (ZVAbstractPerson *person : std::as_const(m_users))
        adoptMember(person);
    reindexAllMembers(leaving);
    Q_EMIT usersChanged();
    RBChange change;
    change.kind = RBChangeSetting;
    change.oldValue = objectValues(old);
    change.newValue = objectValues(users);
    usersDidChange(change);
    releaseMembers(leaving);
}

void ZVAbstractChannel::addPerson(ZVAbstractPerson *person)
{
    if (person)
        insertUsers({person}, RBIndexSet(quint64(m_users.size())));
}

void ZVAbstractChannel::removePerson(ZVAbstractPerson *person)
{
    // For a person listed twice this is the first place, and the second place keeps the member's
    // record alive. A person who is not listed gives -1 and nothing happens.
    const qsizetype index = placeOf(person);
    if (index >= 0)
        removeUsersAtLocations(RBIndexSet(quint64(index)));
}

bool ZVAbstractChannel::ownsMember(const ZVAbstractPerson *person) const
{
    // A member made with the chat as its parent is the chat's own too.
    QObject *holder = person ? person->parent() : nullptr;
    // MemberShelf has no Q_OBJECT macro, so qobject_cast could not recognise it and dynamic_cast
    // is used. The parent test keeps out a shelf that belongs to another chat.
    return holder && (holder == this || (holder->parent() == this && dynamic_cast<MemberShelf *>(holder)));
}

void ZVAbstractChannel::adoptMember(ZVAbstractPerson *person)
{
    // A person who already has a parent stays with it. One listed in two chats therefore belongs
    // to the first that adopted it, and ownsMember() stops the second from disposing of it.
    if (person && !person->parent())
        person->setParent(shelfWithRoom());
}

QObject *ZVAbstractChannel::shelfWithRoom()
{
    // Tried in order: the current shelf, then shelves that have emptied out, then a new one. The
    // shelf returned has fewer than 256 children, so the caller may add one more.
    if (m_shelf && m_shelf->children().size() < kShelfSize)
        return m_shelf;
    while (!m_roomyShelves.isEmpty()) {
        // The list holds guarded pointers, so a shelf deleted in the meantime reads as null and is
        // skipped. The static cast holds because releaseMembers() puts nothing but shelves in this
        // list.
        auto *shelf = static_cast<MemberShelf *>(m_roomyShelves.takeLast().data());
        if (!shelf)
            continue;
        // Cleared as the shelf leaves the list; otherwise releaseMembers() would take it as still
        // listed and not offer it again.
        shelf->listed = false;
        if (shelf->children().size() < kShelfSize) {
            m_shelf = shelf;
            return shelf;
        }
    }
    m_shelf = new MemberShelf(this);
    return m_shelf;
}

void ZVAbstractChannel::releaseMembers(const QList<ZVAbstractPerson *> &persons)
{
    QList<ZVAbstractPerson *> owned;
    QVarLengthArray<MemberShelf *, 8> shelves;
    for (ZVAbstractPerson *person : persons) {
        // Members owned by someone else are left alone; leaving this chat's list does not end
        // their life.
        if (!ownsMember(person))
            continue;
        owned.append(person);
        auto *shelf = dynamic_cast<MemberShelf *>(person->parent());
        if (shelf && !shelves.contains(shelf))
            shelves.append(shelf);
    }
    ZVModelSupport::disposeLater(owned);
    // An emptied shelf stays for reuse (it goes with the chat): deleting it
    // here kept a new connection's chats from reaching the front end.
    for (MemberShelf *shelf : shelves) {
        // The current shelf is tried first by shelfWithRoom() anyway and needs no place in the
        // list.
        if (shelf == m_shelf)
            continue;
        // A shelf is offered again once it is down to 128 children or fewer, so it has room for at
        // least 128 more and does not go back and forth around the full mark. The listed flag
        // keeps it from being entered twice.
        if (!shelf->listed && shelf->children().size() <= kShelfSize / 2) {
            shelf->listed = true;
            m_roomyShelves.append(shelf);
        }
    }
}

qsizetype ZVAbstractChannel::placeOf(const ZVAbstractPerson *person) const
{
    // Finds a member's index without walking the list: the record gives the slot, and the number
    // of taken slots below it is the index. With slots 1, 3 and 5 taken, slot 5 has two below it
    // and so index 2.
    const MemberEntry *entry = entryOf(person);
    if (!entry)
        return -1;
    // A person has one record and hence one slot, which cannot stand for two places. While someone
    // is listed twice, the list is searched and the first place returned.
    if (m_listedTwice > 0)
        return m_users.indexOf(person);
    // The numbering is rebuilt here, on demand, so that a series of changes which spoil it costs
    // one rebuild rather than one each. It can fail for a list too large to number, hence the
    // second test.
    if (!m_ordered)
        renumberMembers();
    if (!m_ordered)
        return m_users.indexOf(person);
    const qsizetype at = m_places.before(entry->slot);
    if (at < m_users.size() && m_users.at(at) == person)
        return at;
    return m_users.indexOf(person); // never expected
}

void ZVAbstractChannel::Places::reset(quint32 size) { m_tree.fill(0, size); }

// Builds a binary indexed tree in one pass instead of one walk per slot. Element i, counted from
// 1, holds the count of a block of slots ending at i whose length is the lowest set bit of i. With
// size 4 and slots 1 and 3 taken, the elements become 0, 1, 0, 2.
void ZVAbstractChannel::Places::build(const QList<quint32> &taken, quint32 size)
{
    // Must come first, as it sizes the tree that the marks are written to; the taken slots have to
    // be below size.
    reset(size);
    for (quint32 slot : taken)
        m_tree[slot] = 1;
    // Each element adds its count to the next element covering it.
    for (quint32 i = 1; i <= size; ++i) {
        const quint32 up = i + (i & (0u - i));
        // The second condition catches a wrap past the 32-bit range, where up would become zero.
        if (up <= size && up > i)
            m_tree[up - 1] += m_tree[i - 1];
    }
}

void ZVAbstractChannel::Places::add(quint32 slot, qint32 delta)
{
    const quint32 size = quint32(m_tree.size());
    quint32 *tree = m_tree.data();
    // Steps through the elements whose blocks cover the slot, adding the lowest set bit each time.
    // The test i > slot ends the loop if i wraps to zero.
    for (quint32 i = slot + 1; i <= size && i > slot; i += i & (0u - i))
        tree[i - 1] += quint32(delta);
}

quint32 ZVAbstractChannel::Places::before(quint32 slot) const
{
    quint32 count = 0;
    const quint32 *tree = m_tree.constData();
    // Clearing the lowest set bit moves to the block just before, so the blocks summed cover the
    // slots below the given one without overlap. For slot 3 that is element 3, then element 2. A
    // slot beyond the tree counts the whole tree.
    for (quint32 i = qMin(slot, size()); i > 0; i &= i - 1)
        count += tree[i - 1];
    return count;
}

quint32 ZVAbstractChannel::slotAt(qsizetype at) const
{
    const MemberEntry *found = entryOf(m_users.at(at));
    return found ? found->slot : 0;
}

void ZVAbstractChannel::renumberMembers() const
{
    // A free slot before each member for a member placed before it later,
    // and as many free slots after the last as there are members, for the
    // members who join at the end.
    const quint64 count = quint64(m_users.size());
    // Three members get slots 1, 3 and 5 in a tree of 6 + 256 = 262 slots, and the next to join
    // gets slot 7. The floor of 256 keeps a small chat from renumbering at nearly each join.
    const quint64 size = kSlotGap * count + qMax<quint64>(kSlotGap * count, kSlotRoom);
    // Slots are 32-bit. A list too long for them stays unordered, and placeOf() then searches the
    // list.
    if (size > std::numeric_limits<quint32>::max()) {
        m_ordered = false;
        return;
    }
    QList<quint32> taken;
    taken.reserve(m_users.size());
    quint32 next = kSlotGap - 1;
    for (ZVAbstractPerson *person : m_users) {
        // Slots rise in list order, which is the rule placeOf() depends on. The method is const
        // yet rewrites the records and the tree, so the numbering behaves as a cache.
        if (MemberEntry *entry = entryOf(person))
            entry->slot = next;
        taken.append(next);
        next += kSlotGap;
    }
    m_places.build(taken, quint32(size));
    m_nextSlot = next;
    m_ordered = true;
}

void ZVAbstractChannel::orderInserted(const RBIndexSet &inserted)
{
    // Gives the newly inserted members slots that keep the rising order, without touching the
    // others. It runs after the list and the records have been updated. If the numbering is
    // already stale there is nothing to keep up, and placeOf() will rebuild it.
    if (!m_ordered || m_listedTwice > 0) {
        m_ordered = false;
        return;
    }
    const auto &all = inserted.indexes();
    for (auto it = all.cbegin(); it != all.cend();) {
        // A run of places, between two members that were there before.
        const qsizetype first = qsizetype(*it);
        qsizetype last = first;
        // Neighbouring indexes are gathered into one run, so that its members share the gap
        // between the two older ones around it. Indexes 2, 3 and 7 form the runs 2 to 3 and 7.
        for (++it; it != all.cend() && qsizetype(*it) == last + 1; ++it)
            ++last;
        const quint64 count = quint64(last - first + 1);
        quint64 slot = 0, step = kSlotGap;
        if (last + 1 < m_users.size()) {
            // Strictly between the neighbours' slots.
            const qint64 low = first > 0 ? qint64(slotAt(first - 1)) : -1;
            const qint64 high = qint64(slotAt(last + 1));
            // A run of count members needs count free slots strictly between the bounds, so the
            // distance must exceed count. Between slots 3 and 5 one member fits, at 4; a further
            // one between 3 and 4 does not.
            if (high - low <= qint64(count)) {
                m_ordered = false; // no room: numbered afresh when next needed
                return;
            }
            // The distance is split into count + 1 parts. The step is at least 1 after the test
            // above, and the last slot, low + step * count, stays below high.
            step = quint64(high - low) / (count + 1);
            slot = quint64(low + qint64(step));
        } else {
            slot = m_nextSlot;
            // The last slot of the run is checked against the tree's size before anything is
            // written. Slots freed at the end are not used again until the next renumbering,
            // because m_nextSlot moves only upwards here.
            if (slot + step * (count - 1) >= m_places.size()) {
                m_ordered = false;
                return;
            }
            m_nextSlot = quint32(slot + step * count);
        }
        for (quint64 i = 0; i < count; ++i, slot += step) {
            MemberEntry *entry = entryOf(m_users.at(first + qsizetype(i)));
            if (!entry) {
                m_ordered = false;
                return;
            }
            entry->slot = quint32(slot);
            m_places.take(quint32(slot));
        }
    }
}

void ZVAbstractChannel::insertUsers(const QList<ZVAbstractPerson *> &persons, const RBIndexSet &locations)
{
    if (persons.isEmpty() || persons.size() != locations.count() || persons.contains(nullptr)
        || !fit(locations, m_users.size(), true)) {
        qCWarning(lcChannelModel) << "Ignored an insertion of" << persons.size() << "members that does not fit";
        return;
    }
    ensureKeyHooks();
    // Has to be worked out before the insertion, while the size is still the old one. It tells the
    // index that the new members stand behind their namesakes, which saves a walk through the
    // list.
    const bool appended = locations.firstIndex() == quint64(m_users.size());
    qsizetype next = 0;
    // The indexes are places in the finished list, so inserting in rising order puts each person
    // right. Adding x and y at 0 and 2 to a, b gives x, a, y, b.
    for (quint64 index : locations.indexes())
        m_users.insert(qsizetype(index), persons.at(next++));
    for (ZVAbstractPerson *person : persons)
        adoptMember(person);
    // The records must exist before orderInserted() runs, as that is where it stores the slots.
    indexMembers(persons, appended);
    orderInserted(locations);
    RBChange change;
    change.kind = RBChangeInsertion;
    change.indexes = locations;
    change.newValue = objectValues(persons);
    didInsert(kUsers, locations, change.newValue.toList());
    usersDidChange(change);
}

void ZVAbstractChannel::removeUsersAtLocations(const RBIndexSet &locations)
{
    if (locations.isEmpty() || !fit(locations, m_users.size(), false)) {
        if (!locations.isEmpty())
            qCWarning(lcChannelModel) << "Ignored a removal of members at indexes beyond the list";
        return;
    }
    ensureKeyHooks();
    QList<ZVAbstractPerson *> removed;
    // Emptying the whole list is done in one stroke, which spares a large channel one removal per
    // member.
    if (locations.count() == m_users.size()) {
        removed = m_users.toList();
        m_users.clear();
    } else {
        // From the back, so that the places still to remove stay put.
        removed.resize(locations.count());
        const auto &all = locations.indexes();
        for (qsizetype k = locations.count() - 1; k >= 0; --k)
            removed[k] = m_users.takeAt(qsizetype(all[std::size_t(k)]));
    }
    // The list is already shortened here, so a namesake found by walking m_users is one who stays.
    unindexMembers(removed);
    if (m_users.isEmpty()) {
        // Cleared after the slots were freed, since freeing works on this tree. The next member to
        // join starts with a new numbering.
        m_places.clear();
        m_ordered = false;
    }
    RBChange change;
    change.kind = RBChangeRemoval;
    change.indexes = locations;
    change.oldValue = objectValues(removed);
    didRemove(kUsers, locations, change.oldValue.toList());
    usersDidChange(change);
    QList<ZVAbstractPerson *> gone;
    for (ZVAbstractPerson *person : removed) {
        // A record that survives unindexMembers() means the person is still listed at another
        // place, so it must not be released.
        if (!entryOf(person))
            gone.append(person);
    }
    releaseMembers(gone);
}

void ZVAbstractChannel::replaceUsersAtIndexes(const RBIndexSet &indexes, const QVariantList &persons)
{
    const auto objects = objectsOf<ZVAbstractPerson>(persons);
    if (!objects || objects->size() != indexes.count() || indexes.isEmpty() || !fit(indexes, m_users.size(), false))
        return;
    ensureKeyHooks();
    QList<ZVAbstractPerson *> old;
    old.reserve(indexes.count());
    qsizetype next = 0;
    // The old person is kept as the new one takes the place, so old and new values line up with
    // the indexes in the announcement.
    for (quint64 index : indexes.indexes())
        old.append(m_users.replace(qsizetype(index), objects->at(next++)));
    for (ZVAbstractPerson *person : *objects)
        adoptMember(person);
    // New members are indexed before the old ones are taken out, so a person who is in both groups
    // keeps its record and its place in m_names throughout.
    indexMembers(*objects, false);
    unindexMembers(old);
    // The newcomers have not been given the slots of those they replaced, so the numbering is
    // dropped and rebuilt when a place is next asked for.
    m_ordered = false;
    RBChange change;
    change.kind = RBChangeReplacement;
    change.indexes = indexes;
    change.oldValue = objectValues(old);
    change.newValue = persons;
    didReplace(kUsers, indexes, change.oldValue.toList(), persons);
    usersDidChange(change);
    QList<ZVAbstractPerson *> gone;
    for (ZVAbstractPerson *person : old) {
        if (!entryOf(person))
            gone.append(person);
    }
    releaseMembers(gone);
}

void ZVAbstractChannel::usersDidChange(const RBChange &change)
{
    // Runs after the change was announced and before the members are released, so a departing
    // person is invalidated while the object still exists.
    for (ZVAbstractPerson *person : departing<ZVAbstractPerson>(change))
        person->invalidate();
}

ZVAbstractPerson *ZVAbstractChannel::personWithName(const QString &nickname) const
{
    if (nickname.isEmpty())
        return nullptr;
    // The key ignores letter case, and where several members share a nickname the index holds the
    // one listed first. An empty nickname is not indexed and finds nobody.
    const auto found = m_names.constFind(ZVNicknameKey{nickname});
    return found == m_names.cend() ? nullptr : found->first;
}

// In a query the other side is the member whose nickname is the name of the chat; other chats give
// null.
ZVAbstractPerson *ZVAbstractChannel::party() const { return isQuery() ? personWithName(m_name) : nullptr; }

QList<ZVAbstractPerson *> ZVAbstractChannel::usersAt(const RBIndexSet &indexes) const
{
    QList<ZVAbstractPerson *> out;
    out.reserve(indexes.count());
    for (quint64 index : indexes.indexes()) {
        // Indexes beyond the list are skipped, so the result can be shorter than the index set.
        if (index < quint64(m_users.size()))
            out.append(m_users.at(qsizetype(index)));
    }
    return out;
}

QVariantList ZVAbstractChannel::usersAtIndexes(const RBIndexSet &indexes) const
{
    return objectValues(usersAt(indexes));
}

void ZVAbstractChannel::insertUsersAtIndexes(const QVariantList &persons, const RBIndexSet &indexes)
{
    if (const auto objects = objectsOf<ZVAbstractPerson>(persons))
        insertUsers(*objects, indexes);
}

QVariantList ZVAbstractChannel::userDictionaries() const { return dictionaries(m_users.toList()); }

void ZVAbstractChannel::setUserDictionaries(const QVariantList &dictionaries)
{
    RBHeap::itemsTaken(int(qMin<qsizetype>(dictionaries.size(), INT_MAX)));
    // Takes effect only when person objects come back. This class's own
    // replacementObjectsForUserDictionaries() gives none, so with it the members stay as they are.
    if (const auto persons = replacementObjectsForUserDictionaries(dictionaries))
        setUsers(*persons);
}

QVariantList ZVAbstractChannel::userDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    return dictionaries(usersAt(indexes));
}

void ZVAbstractChannel::insertUserDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
{
    const auto persons = replacementObjectsForUserDictionaries(dictionaries);
    if (!persons || persons->isEmpty())
        return;
    RBIndexSet locations = indexes;
    // When the number of persons differs from the number of indexes, they are placed as one run
    // from the first index, or at the end if there is none. Three persons for indexes 2 and 5 in a
    // list of ten go to 2, 3 and 4.
    if (persons->size() != indexes.count()) {
        const quint64 first = indexes.isEmpty() ? quint64(m_users.size()) : qMin(indexes.firstIndex(), quint64(m_users.size()));
        locations = RBIndexSet::range(first, quint64(persons->size()));
    }
    insertUsers(*persons, locations);
}

std::optional<QList<ZVAbstractPerson *>> ZVAbstractChannel::replacementObjectsForUserDictionaries(const QVariantList &)
{
    return std::nullopt;
}

// --- the nickname index --------------------------------------------------------------------------

ZVNicknameKey ZVAbstractChannel::nameKey(const ZVAbstractPerson *person)
{
    return {person ? person->nickname() : QString()};
}

void ZVAbstractChannel::indexMembers(const QList<ZVAbstractPerson *> &persons, bool appended)
{
    for (ZVAbstractPerson *person : persons) {
        if (MemberEntry *entry = entryOf(person)) {
            // m_listedTwice counts persons with more than one place, not the extra places. It
            // grows on the step from one to two; a third place leaves it alone.
            if (++entry->occurrences == 2) // listed twice
                ++m_listedTwice;
            continue;
        }
        const ZVNicknameKey key = nameKey(person);
        // The key is stored in the record, because a later rename or removal must look up m_names
        // under the nickname used here, not the current one.
        addEntry(person, MemberEntry{key, 1});
        person->m_indexingChats.append(this);
        addToIndex(person, key, appended);
    }
}

void ZVAbstractChannel::unindexMembers(const QList<ZVAbstractPerson *> &persons)
{
    for (ZVAbstractPerson *person : persons) {
        MemberEntry *entry = entryOf(person);
        if (!entry)
            continue;
        if (--entry->occurrences > 0) {
            if (entry->occurrences == 1)
                --m_listedTwice;
            continue;
        }
        // Copied because eraseEntry() wipes the record that holds it.
        const ZVNicknameKey key = entry->key;
        // Other members keep their slots when one leaves. With slots 1, 3 and 5, freeing 3 makes
        // the count below 5 drop from two to one, which is the new index.
        if (m_ordered)
            m_places.free(entry->slot);
        eraseEntry(person);
        person->m_indexingChats.removeOne(this);
        removeFromIndex(person, key);
    }
}

ZVAbstractChannel::MemberEntry *ZVAbstractChannel::entryOf(const ZVAbstractPerson *person) const
{
    auto *listed = const_cast<ZVAbstractPerson *>(person);
    // The first chat to list a person keeps its record inside the person, where it is found
    // without hashing. Further chats listing the same person keep theirs in m_members.
    if (listed && listed->m_entryChat == this)
        return &listed->m_entry;
    const auto found = m_members.find(listed);
    return found == m_members.end() ? nullptr : &*found;
}

ZVAbstractChannel::MemberEntry &ZVAbstractChannel::addEntry(ZVAbstractPerson *person, const MemberEntry &entry)
{
    // Call this only when entryOf() found no record, or the chat would end up with two for one
    // person. The returned reference points at the stored record, so callers can go on to fill it
    // in.
    if (!person->m_entryChat) {
        person->m_entryChat = this;
        person->m_entry = entry;
        return person->m_entry;
    }
    return *m_members.insert(person, entry);
}

bool ZVAbstractChannel::eraseEntry(ZVAbstractPerson *person)
{
    // Frees the place inside the person for another chat. The result tells whether there was a
    // record, so that callers drop the matching m_indexingChats entry just once.
    if (person->m_entryChat == this) {
        person->m_entryChat = nullptr;
        person->m_entry = MemberEntry();
        return true;
    }
    return m_members.remove(person);
}

void ZVAbstractChannel::reindexAllMembers(const QList<ZVAbstractPerson *> &leaving)
{
    // Rebuilds the records and m_names after the whole list was replaced. Those leaving go first;
    // they are no longer in m_users, so the loops below would not reach the records kept inside
    // them.
    for (ZVAbstractPerson *person : leaving) {
        if (eraseEntry(person))
            person->m_indexingChats.removeOne(this);
    }
    // Counts start again at zero, and the final loop counts the places in the new list. Zero there
    // also marks a person not seen yet, whose key and index entry are then filled in once.
    for (MemberEntry &entry : m_members)
        entry.occurrences = 0;
    for (ZVAbstractPerson *person : std::as_const(m_users)) {
        if (person->m_entryChat == this)
            person->m_entry.occurrences = 0;
    }
    m_names.clear();
    m_names.reserve(m_users.size());
    m_members.reserve(m_users.size());
    m_listedTwice = 0;
    m_ordered = false;
    for (ZVAbstractPerson *person : std::as_const(m_users)) {
        MemberEntry *entry = entryOf(person);
        if (!entry) {
            entry = &addEntry(person, MemberEntry());
            person->m_indexingChats.append(this);
        }
        if (entry->occurrences++ > 0) {
            if (entry->occurrences == 2)
                ++m_listedTwice;
            continue;
        }
        // Read afresh from the person, so the index matches the current nicknames.
        entry->key = nameKey(person);
        if (!entry->key.text.isEmpty()) {
            NameEntry &name = m_names[entry->key];
            if (!name.first)
                name.first = person; // list order: the first namesake wins
            else
                name.others.append(person);
        }
    }
}

void ZVAbstractChannel::Namesakes::append(ZVAbstractPerson *person)
{
    // The list is created for the second member of a name, so the usual case of one member costs a
    // null pointer. It is dropped when empty, so a list that exists has at least one element.
    if (!m_list)
        m_list = std::make_unique<QList<ZVAbstractPerson *>>();
    m_list->append(person);
}

void ZVAbstractChannel::Namesakes::removeOne(ZVAbstractPerson *person)
{
    if (!m_list)
        return;
    m_list->removeOne(person);
    if (m_list->isEmpty())
        m_list.reset();
}

ZVAbstractPerson *ZVAbstractChannel::Namesakes::takeAt(qsizetype at)
{
    // The caller makes sure there is a list and that the position is in it; removeFromIndex()
    // tests isEmpty() first.
    ZVAbstractPerson *person = m_list->takeAt(at);
    if (m_list->isEmpty())
        m_list.reset();
    return person;
}

void ZVAbstractChannel::addToIndex(ZVAbstractPerson *person, const ZVNicknameKey &key, bool appended)
{
    if (key.text.isEmpty())
        return;
    NameEntry &entry = m_names[key];
    if (!entry.first) {
        entry.first = person;
    } else if (!appended && listedBefore(person, entry.first)) {
        entry.others.append(entry.first); // a namesake placed before the indexed one
        entry.first = person;
    } else {
        entry.others.append(person);
    }
}

void ZVAbstractChannel::removeFromIndex(ZVAbstractPerson *person, const ZVNicknameKey &key)
{
    if (key.text.isEmpty())
        return;
    const auto entry = m_names.find(key);
    if (entry == m_names.end())
        return;
    // Another namesake is the indexed one, so removing this one from the rest leaves the lookup
    // result unchanged.
    if (entry->first != person) {
        entry->others.removeOne(person);
        return;
    }
    if (entry->others.isEmpty()) {
        m_names.erase(entry);
        return;
    }
    // The earliest remaining namesake takes its place; the list is walked
    // only when there are several to choose from.
    qsizetype next = 0;
    if (entry->others.size() > 1) {
        for (ZVAbstractPerson *member : std::as_const(m_users)) {
            // The list is walked in order, so the first member found among the namesakes is the
            // earliest. When members leave together, the remaining namesakes may be gone from
            // m_users too; the index is then -1, cut to 0 below, and their own removal follows.
            next = entry->others.indexOf(member);
            if (next >= 0)
                break;
        }
        next = qMax<qsizetype>(next, 0);
    }
    entry->first = entry->others.takeAt(next);
}

bool ZVAbstractChannel::listedBefore(const ZVAbstractPerson *a, const ZVAbstractPerson *b) const
{
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        if (*it == b)
            return false;
        // In a replacement the new member may share its nickname with the one it replaces, who is
        // still indexed but no longer listed. The answer is then false; the newcomer waits among
        // the others and moves up when the old one is unindexed.
        if (*it == a) // and `b` is listed at all (a member on its way out may not be)
            return std::find(std::next(it), m_users.cend(), b) != m_users.cend();
    }
    return false;
}

void ZVAbstractChannel::memberRenamed(ZVAbstractPerson *person)
{
    MemberEntry *entry = entryOf(person);
    if (!entry)
        return;
    const ZVNicknameKey key = nameKey(person);
    // Compared exactly first, so that the record also follows a change of case. From "bob" to
    // "Bob" the record takes the new text while the index stays, as both keys are equal there;
    // "bob" to "rob" moves the member to another entry.
    if (key.text != entry->key.text) {
        const ZVNicknameKey old = entry->key;
        entry->key = key;
        if (!(old == key)) { // more than the letter case changed
            removeFromIndex(person, old);
            addToIndex(person, key, false);
        }
    }
    // Sent for a listed member even when the stored text already matched, and after the index is
    // up to date, so a listener can look up the new name.
    Q_EMIT memberNicknameChanged(person);
}

void ZVAbstractChannel::memberDestroyed(ZVAbstractPerson *person)
{
    // A member deleted while listed: it leaves the list quietly.
    const MemberEntry *entry = entryOf(person);
    if (!entry)
        return;
    const ZVNicknameKey key = entry->key;
    // One removal ends all of the person's places, so the count drops once however many there
    // were. With more than one place the numbering is not in use and there is no slot to free.
    if (entry->occurrences > 1)
        --m_listedTwice;
    else if (m_ordered)
        m_places.free(entry->slot);
    eraseEntry(person);
    // Done before removeFromIndex(), whose walk through the list must not meet the person being
    // destroyed.
    m_users.removeAll(person);
    removeFromIndex(person, key);
}

void ZVAbstractChannel::forgetAllMembers()
{
    // Only the back pointers and the bookkeeping go; m_users is left as it is. nilify() therefore
    // has to call this before it clears the list, since the second loop finds the members through
    // it.
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it)
        it.key()->m_indexingChats.removeOne(this);
    // Every member whose record it holds is listed.
    for (ZVAbstractPerson *person : std::as_const(m_users)) {
        // For a person listed twice the second pass finds the pointer already null and does
        // nothing more.
        if (person->m_entryChat == this) {
            person->m_entryChat = nullptr;
            person->m_entry = MemberEntry();
            person->m_indexingChats.removeOne(this);
        }
    }
    m_members.clear();
    m_names.clear();
    m_places.clear();
    m_listedTwice = 0;
    m_ordered = false;
}

// --- bans --------------------------------------------------------------------------------------------

QVariantList ZVAbstractChannel::banlistValue() const { return objectValues(m_banlist); }

void ZVAbstractChannel::setBanlistValue(const QVariantList &bans)
{
    if (const auto objects = objectsOf<ZVAbstractBan>(bans))
        setBanlist(*objects);
}

void ZVAbstractChannel::setBanlist(const QList<ZVAbstractBan *> &bans)
{
    ensureKeyHooks();
    // The same bans in the same order are no change, and no signal is sent.
    if (bans == m_banlist)
        return;
    const QList<ZVAbstractBan *> old = m_banlist;
    m_banlist = bans;
    adoptAll(this, m_banlist);
    Q_EMIT banlistChanged();
    // The old bans are released after the signal, so a listener still holding them from before can
    // let go first.
    release(this, departed(old, m_banlist));
}

QVariantList ZVAbstractChannel::banlistDictionaries() const { return dictionaries(m_banlist); }

// Ignores the wire list: in this class no ban objects are made from dictionaries.
void ZVAbstractChannel::setBanlistDictionaries(const QVariantList &) {}

QVariantList ZVAbstractChannel::banlistAtIndexes(const RBIndexSet &indexes) const
{
    return objectValues(atIndexes(m_banlist, indexes));
}

void ZVAbstractChannel::insertBanlistAtIndexes(const QVariantList &bans, const RBIndexSet &indexes)
{
    const auto objects = objectsOf<ZVAbstractBan>(bans);
    // Refused as a whole unless there is one ban for each index and the indexes fit, so a bad
    // request leaves the list unchanged.
    if (!objects || objects->isEmpty() || objects->size() != indexes.count() || !fit(indexes, m_banlist.size(), true))
        return;
    ensureKeyHooks();
    insertAt(m_banlist, *objects, indexes);
    adoptAll(this, *objects);
    didInsert(kBanlist, indexes, bans);
}

void ZVAbstractChannel::removeBanlistAtIndexes(const RBIndexSet &indexes)
{
    if (indexes.isEmpty() || !fit(indexes, m_banlist.size(), false))
        return;
    ensureKeyHooks();
    const QList<ZVAbstractBan *> removed = removeAt(m_banlist, indexes);
    didRemove(kBanlist, indexes, objectValues(removed));
    // Compared with the list as it is after the removal, so this has to follow removeAt().
    release(this, departed(removed, m_banlist));
}

QVariantList ZVAbstractChannel::banlistDictionariesAtIndexes(const RBIndexSet &indexes) const
{
    return dictionaries(atIndexes(m_banlist, indexes));
}

// --- object-valued keys ------------------------------------------------------------------------------

void ZVAbstractChannel::setAdvancedSettings(ZVAbstractAdvancedSettings *settings)
{
    ZVAbstractAdvancedSettings *old = m_advancedSettings.data();
    if (old == settings)
        return;
    ensureKeyHooks();
    // The new settings are in place and adopted before the signal, so a listener reads the new
    // object; the old one is released after that.
    m_advancedSettings = settings;
    adopt(this, settings);
    Q_EMIT advancedSettingsChanged();
    release(this, old);
}

QVariantMap ZVAbstractChannel::advancedSettingsDictionary() const
{
    return m_advancedSettings ? m_advancedSettings->dictionary() : QVariantMap();
}

void ZVAbstractChannel::setAdvancedSettingsDictionary(const QVariantMap &)
{
    qCWarning(lcChannelModel) << "Abstract method: setAdvancedSettingsDictionary:";
}

void ZVAbstractChannel::setConnection(ZVAbstractConnection *connection)
{
    if (m_connection.data() == connection)
        return;
    // The connection is neither adopted nor released, as the chat does not own it.
    ensureKeyHooks();
    m_connection = connection;
    Q_EMIT connectionChanged();
}

quint64 ZVAbstractChannel::encoding() const
{
    // Zero means that the chat has no encoding of its own and follows its connection. With
    // neither, the result is zero.
    if (m_encoding != 0 || !m_connection)
        return m_encoding;
    return m_connection->encoding();
}

// --- mirroring ------------------------------------------------------------------------------------

QVariantMap ZVAbstractChannel::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    // A null text, which is what nilify() leaves, is omitted; one that is empty but not null is
    // sent.
    if (!m_name.isNull())
        d.insert(QStringLiteral("name"), m_name);
    if (!m_password.isNull())
        d.insert(QStringLiteral("password"), m_password);
    d.insert(QStringLiteral("isConsole"), isConsole());
    d.insert(QStringLiteral("isChannel"), isChannel());
    d.insert(QStringLiteral("isQuery"), isQuery());
    d.insert(QStringLiteral("didValidateNames"), m_didValidateNames);
    d.insert(QStringLiteral("focusAfterAdd"), m_focusAfterAdd);
    // The numbers are given a fixed width, so the receiving end gets the same type whatever the
    // size of the member variable.
    d.insert(QStringLiteral("status"), QVariant::fromValue<qint16>(m_status));
    d.insert(QStringLiteral("unreadLines"), QVariant::fromValue<qint32>(qint32(unreadLines())));
    d.insert(QStringLiteral("unreadHighlights"), QVariant::fromValue<qint32>(qint32(unreadHighlights())));
    d.insert(QStringLiteral("importance"), QVariant::fromValue<qint32>(importance()));
    d.insert(QStringLiteral("index"), QVariant::fromValue<qint32>(qint32(m_index)));
    // The resolved value is sent: a chat without its own encoding carries that of its connection.
    d.insert(QStringLiteral("encoding"), QVariant::fromValue<quint64>(encoding()));
    // After nilify() these keys are absent rather than present with empty lists.
    if (!m_nilified) {
        d.insert(QStringLiteral("attributes"), m_attributes);
        d.insert(QStringLiteral("userDictionaries"),
                 buildingSnapshot() ? snapshotDictionaries(m_users.toList()) : userDictionaries());
        d.insert(QStringLiteral("banlistDictionaries"), banlistDictionaries());
        QVariantList highlights;
        for (const QVariant &entry : m_highlights) {
            const QVariant wire = entryDictionary(entry);
            if (wire.isValid())
                highlights.append(wire);
        }
        d.insert(QStringLiteral("highlights"), highlights);
    }
    const QVariantList autoexec = autoexecDictionaries();
    // An empty list is sent only if it was set on purpose, so the receiver can tell that from a
    // list nobody has set. The highlight dictionaries below follow the same rule.
    if (m_autoexecDictionariesSet || !autoexec.isEmpty())
        d.insert(QStringLiteral("autoexecDictionaries"), autoexec);
    const QVariantList highlightWire = highlightDictionaries();
    if (m_highlightDictionariesSet || !highlightWire.isEmpty())
        d.insert(QStringLiteral("highlightDictionaries"), highlightWire);
    // The snapshot shows the live lines as not embedded (as linesDictionary does).
    d.insert(QStringLiteral("linesDictionary"), const_cast<ZVAbstractChannel *>(this)->linesDictionary());
    if (m_advancedSettings)
        d.insert(QStringLiteral("advancedSettings"), m_advancedSettings->dictionary());
    return d;
}

bool ZVAbstractChannel::shouldPropagateValueChangesForKey(const QString &key) const
{
    // The connection is an object of this side and is not propagated; for other keys the base
    // class decides.
    return key != QLatin1String("connection") && ZVAbstractIPC::shouldPropagateValueChangesForKey(key);
}

QString ZVAbstractChannel::replacementKeyForWiring(const QString &key) const
{
    // Persons, bans and settings are objects that cannot cross as such, so a change to one of
    // these keys is sent under the key that holds their dictionary form.
    if (key == kUsers)
        return QStringLiteral("userDictionaries");
    if (key == kBanlist)
        return QStringLiteral("banlistDictionaries");
    if (key == QLatin1String("advancedSettings"))
        return QStringLiteral("advancedSettingsDictionary");
    return key;
}

bool ZVAbstractChannel::announcesKey(const QString &key) const { return key == kUsers; }

void ZVAbstractChannel::didChangeValueForKey(const QString &key)
{
    // For a change of a whole value just the member list goes on to the base class here, and only
    // while linked. Changes at indexes take the method below, which does not filter by key.
    if (announcesKey(key) && ZVModelLists::linked())
        ZVAbstractIPC::didChangeValueForKey(key);
}

void ZVAbstractChannel::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    if (ZVModelLists::linked())
        ZVAbstractIPC::didChangeValuesAtIndexes(kind, indexes, key);
}

void ZVAbstractChannel::nilify()
{
    // Needs the full member list to clear the pointers back to this chat, so it comes before
    // m_users is emptied.
    forgetAllMembers();
    const QList<ZVAbstractPerson *> members = m_users.toList();
    QList<QObject *> held;
    for (ZVAbstractBan *ban : std::as_const(m_banlist))
        held.append(ban);
    held.append(m_advancedSettings.data());
    // The fields are cleared directly and not through their setters, so these steps send no change
    // signals.
    m_users.clear();
    m_banlist.clear();
    m_advancedSettings.clear();
    m_attributes.clear();
    m_highlightOccurences.clear();
    m_starOccurences.clear();
    m_highlights.clear();
    m_autoexec.clear();
    m_history.clear();
    m_content.clear();
    m_name = QString();
    m_password = QString();
    m_nilified = true;
    // Released once the chat no longer refers to them, so nothing that runs during the release can
    // reach them through its lists.
    releaseMembers(departed(members, QList<ZVAbstractPerson *>()));
    release(this, departed(held, QList<QObject *>()));
    ZVAbstractIPC::nilify();
}

ZVAbstractAdvancedSettings *ZVAbstractChannel::advancedSettings() const { return m_advancedSettings.data(); }
ZVAbstractConnection *ZVAbstractChannel::connection() const { return m_connection.data(); }

