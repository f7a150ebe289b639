/*
 * Keeps a chat line's record in fixed slots plus an overflow map, and derives from it the
 * receiving chats, the model name and the display record. Keyed access resolves a name to a slot
 * first, so a slot's name never ends up in the overflow. getChannels turns the code from
 * destination() into chats through the line's connection or the agent, so the connection has to be
 * set first for most codes to find anything. displayDictionary collects values through
 * fillDisplayValues, which calls the virtual hooks, and then builds the map in one pass. Several
 * caches are plain function statics shared by all lines, without locks.
 */
#include "agent/engine/lines/TQLine.h"
#include "core/utilities/storage/RBRandomUuid.h"

#include "agent/engine/chats/ZVChannelMaker.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <numeric>

namespace {

// The position is the slot number, so the order has to match the Key enum: a name out of place
// would file its value under another key.
const QString kKeyNames[TQLine::SlotCount] = {
    QStringLiteral("date"),          QStringLiteral("msgID"),       QStringLiteral("msgType"),
    QStringLiteral("msgRaw"),        QStringLiteral("msgNickname"), QStringLiteral("msgUsername"),
    QStringLiteral("msgHostname"),   QStringLiteral("msgChat"),     QStringLiteral("msgDescription"),
    QStringLiteral("msgExtra"),      QStringLiteral("msgUnused"),   QStringLiteral("msgStatus"),
    QStringLiteral("msgRealname"),
};

// The reverse of kKeyNames, built on the first call: "msgChat" gives 7.
const QHash<QString, int> &slotTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int i = 0; i < TQLine::SlotCount; ++i)
            t.insert(kKeyNames[i], i);
        return t;
    }();
    return table;
}

// Keys from SlotCount on index the extras from zero: ShownCurrent equals SlotCount and gives
// extras[0], "msgCurrent". The extras therefore follow the order of DisplayKey. There is no range
// check; callers pass 0 to DisplayKeyCount - 1.
const QString &displayKeyName(int key)
{
    static const QString extras[int(TQLine::DisplayKeyCount) - int(TQLine::SlotCount)] = {
        QStringLiteral("msgCurrent"),   QStringLiteral("msgHighlighted"), QStringLiteral("msgNoisy"),
        QStringLiteral("msgStarred"),   QStringLiteral("msgEmbedded"),    QStringLiteral("msgOutgoing"),
        QStringLiteral("msgUnencrypted"), QStringLiteral("msgPlainDescription"), QStringLiteral("msgUserhost"),
        QStringLiteral("msgColor"),
    };
    return key < TQLine::SlotCount ? kKeyNames[key] : extras[key - TQLine::SlotCount];
}

// The display keys in the map's own order: a record built in this order
// grows at its end, with no search per key.
const std::array<int, TQLine::DisplayKeyCount> &displayKeyOrder()
{
    static const std::array<int, TQLine::DisplayKeyCount> order = [] {
        std::array<int, TQLine::DisplayKeyCount> keys;
        std::iota(keys.begin(), keys.end(), 0);
        // QString's operator< is also what the map sorts by, so this order is the map's:
        // "msgChat", then "msgColor", then "msgCurrent", whatever their enum values.
        std::sort(keys.begin(), keys.end(), [](int a, int b) { return displayKeyName(a) < displayKeyName(b); });
        return keys;
    }();
    return order;
}

// A record with the display keys of `present` (bit n: key n) and no values.
const std::map<QString, QVariant> &emptyDisplayRecord(quint32 present)
{
    // Each key needs its own bit in the quint32 mask, so a 33rd key would need a wider type.
    static_assert(TQLine::DisplayKeyCount <= 32);
    // Lines of a kind have the same keys: a few shapes serve them all.
    static QHash<quint32, std::map<QString, QVariant>> shapes;
    auto found = shapes.find(present);
    if (found == shapes.end()) {
        // Bounds the cache. A dropped shape is simply built again when next asked for.
        if (shapes.size() >= 64)
            shapes.clear();
        std::map<QString, QVariant> record;
        // Walking the keys in sorted order makes the end hint right for each insertion; in enum
        // order the hint would be wrong and cost a search.
        for (int key : displayKeyOrder())
            if (present & (1u << key))
                record.emplace_hint(record.end(), displayKeyName(key), QVariant());
        found = shapes.insert(present, std::move(record));
    }
    // The reference points into the hash, and a later call may clear or grow it. The caller has to
    // copy the record at once, as displayDictionary does.
    return *found;
}

// One random UUID per process and a counter: as unique as a fresh UUID per
// line, but a process's lines sort in the order they were made, so the rich
// log's index on them grows at its end. Random ones landed on a random page
// of that index each, and every commit wrote most of the index again.
QString newLineIdentifier()
{
    static const QString prefix = QLatin1Char('L') + RBRandomUuid::createString() + QLatin1Char('-');
    static std::atomic<quint64> made{0};
    // fetch_add returns the count before the addition, so the first line gets 1. Relaxed order is
    // enough, as the number has to be unique but guards no other data.
    const quint64 n = made.fetch_add(1, std::memory_order_relaxed) + 1;
    // The fixed width makes text order equal number order: unpadded, 16 would be "10" and sort
    // before "9".
    return prefix + QString::number(n, 16).rightJustified(16, QLatin1Char('0'));
}

} // namespace

// SlotCount and anything outside the slots give a null string rather than a read past the array.
QString TQLine::keyName(Key key)
{
    return key >= 0 && key < SlotCount ? kKeyNames[key] : QString();
}

int TQLine::slotForKey(const QString &key)
{
    return slotTable().value(key, -1);
}

TQLine::TQLine()
{
    m_slots[Date] = QDateTime::currentDateTimeUtc();
    m_slots[MsgID] = newLineIdentifier();
}

// The person is held by a QPointer, which turns null when the object is deleted elsewhere, so it
// is not deleted twice.
TQLine::~TQLine()
{
    // A person the line made and nobody took goes with the line.
    if (m_ownsPerson && m_person && !m_person->parent())
        delete m_person.data();
}

// ---- record ------------------------------------------------------------------

QVariant TQLine::getEntry(const QString &key) const
{
    const int slot = slotForKey(key);
    return slot >= 0 ? m_slots[slot] : m_overflow.value(key);
}

bool TQLine::hasEntry(const QString &key) const
{
    const int slot = slotForKey(key);
    return slot >= 0 ? m_slots[slot].isValid() : m_overflow.contains(key);
}

// An invalid value empties a slot in place but takes an overflow key out of the map. The overflow
// thus holds valid values only, which lets hasEntry use contains() there and isValid() for slots.
void TQLine::setEntry(const QString &key, const QVariant &value)
{
    const int slot = slotForKey(key);
    if (slot >= 0)
        m_slots[slot] = value;
    else if (value.isValid())
        m_overflow.insert(key, value);
    else
        m_overflow.remove(key);
}

// Goes through setEntry, so an invalid value in the map removes that key instead of being added.
void TQLine::mergeDictionary(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        setEntry(it.key(), it.value());
}

// The overflow can serve as the start because it holds no slot names: the inserts below replace
// nothing.
QVariantMap TQLine::dictionary() const
{
    QVariantMap map = m_overflow;
    for (int i = 0; i < SlotCount; ++i)
        if (m_slots[i].isValid())
            map.insert(kKeyNames[i], m_slots[i]);
    return map;
}

// "date" and "msgID" are cleared too, so a map without them leaves the line without them. Kind,
// person, chats and flags are not part of the record and stay.
void TQLine::setDictionary(const QVariantMap &values)
{
    for (QVariant &slot : m_slots)
        slot = QVariant();
    m_overflow.clear();
    mergeDictionary(values);
}

// "msgID" is compared like any other slot, so two lines made separately differ until one takes
// over the other's record. Person, chats and flags play no part.
bool TQLine::isEqual(const TQLine *other) const
{
    if (!other || other->m_kind != m_kind || other->m_overflow != m_overflow)
        return false;
    for (int i = 0; i < SlotCount; ++i)
        if (m_slots[i] != other->m_slots[i])
            return false;
    return true;
}

// ---- hooks --------------------------------------------------------------------

int TQLine::destination()
{
    return hasEntry(MsgChat) ? 7 : 4;
}

QString TQLine::lineClassName() const
{
    if (!m_kind.isEmpty())
        return QStringLiteral("TQ") + m_kind;
    return QString::fromLatin1(metaObject()->className());
}

QString TQLine::model()
{
    // One text per kind or class, made once; looked up by the kind itself so
    // that no class name is put together per line.
    static QHash<QString, QString> byKind;
    // Keyed by the meta object's address, which is one static object per Q_OBJECT class.
    static QHash<const QMetaObject *, QString> byClass;
    const QMetaObject *meta = metaObject();
    if (m_kind.isEmpty()) {
        if (const auto found = byClass.constFind(meta); found != byClass.constEnd())
            return *found;
    } else if (const auto found = byKind.constFind(m_kind); found != byKind.constEnd()) {
        return *found;
    }
    // "TQIncomingJoin" leaves "Join" and gives "msgJoin"; a name of ten characters or fewer leaves
    // nothing and gives plain "msg". Just one final digit is cut below, so "Mode1" becomes "Mode".
    QString rest = lineClassName().mid(10);
    if (rest.endsWith(QLatin1Char('0')) || rest.endsWith(QLatin1Char('1')))
        rest.chop(1);
    const QString type = QStringLiteral("msg") + rest;
    if (m_kind.isEmpty())
        byClass.insert(meta, type);
    else
        byKind.insert(m_kind, type);
    return type;
}

QString TQLine::getDescription() const
{
    const QVariant &value = m_slots[MsgDescription];
    return value.isValid() ? value.toString() : QStringLiteral("");
}

// Overflow entries are emplaced last, and emplace does not replace: an overflow key such as
// "msgColor" shows only if fillDisplayValues left that key invalid.
QVariantMap TQLine::displayDictionary()
{
    DisplayValues values;
    fillDisplayValues(values);
    quint32 present = 0;
    for (int key = 0; key < DisplayKeyCount; ++key)
        if (values[key].isValid())
            present |= 1u << key;
    // The record starts as a copy of an empty record with the same keys (a
    // copy makes the tree without comparing or balancing); the values are
    // then moved in, in key order.
    std::map<QString, QVariant> map(emptyDisplayRecord(present));
    // This walk uses the same key order and the same mask as emptyDisplayRecord, so the iterator
    // advances in step with the keys. If either differed, values would land under the wrong names.
    auto slot = map.begin();
    for (int key : displayKeyOrder())
        if (present & (1u << key))
            (slot++)->second = std::move(values[key]);
    // Other keys, under the line's own: none of them is a slot.
    for (auto it = m_overflow.cbegin(); it != m_overflow.cend(); ++it)
        map.emplace(it.key(), it.value());
    return QVariantMap(std::move(map));
}

// Slots are copied first, so that the derived values below can overwrite them: the description
// ends up escaped and formatted instead of raw.
void TQLine::fillDisplayValues(DisplayValues &values)
{
    for (int i = 0; i < SlotCount; ++i)
        if (m_slots[i].isValid())
            values[i] = m_slots[i];
    QString shown = getDisplayedDescription();
    if (!shown.isNull())
        values[MsgDescription] = std::move(shown);
    // The flags are set whether true or false, so their keys are present unless a subclass
    // invalidates them; the plain description and userhost are left out when there is none.
    values[ShownCurrent] = m_current;
    values[ShownHighlighted] = highlighted();
    values[ShownNoisy] = isNoisy();
    values[ShownStarred] = m_starred;
    values[ShownEmbedded] = embedded();
    values[ShownOutgoing] = isOutgoing();
    values[ShownUnencrypted] = m_unencrypted;
    QString plain = plainDescription();
    if (!plain.isNull())
        values[ShownPlainDescription] = std::move(plain);
    if (ZVAbstractPerson *who = person()) {
        if (ZVAbstractIdentity *identity = who->identity()) {
            QString userhost = identity->userhost();
            if (!userhost.isEmpty())
                values[ShownUserhost] = std::move(userhost);
        }
    }
}

// ---- derived ------------------------------------------------------------------

QList<ZVAbstractChannel *> TQLine::getChannels()
{
    ZVAbstractConnection *conn = connection();
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // Wraps a single chat and turns a null one into an empty list, so a failed lookup does not put
    // a null pointer in the result.
    auto one = [](ZVAbstractChannel *chat) {
        return chat ? QList<ZVAbstractChannel *>{chat} : QList<ZVAbstractChannel *>{};
    };
    switch (destination()) {
    case 1:
        return one(agent ? agent->selectedChannel() : nullptr);
    case 2:
        return conn ? conn->channels() : QList<ZVAbstractChannel *>{};
    case 3: {
        QList<ZVAbstractChannel *> all;
        if (!agent)
            return all;
        const QList<ZVAbstractConnection *> connections = agent->connections();
        for (ZVAbstractConnection *c : connections)
            if (c)
                all += c->channels();
        for (ZVAbstractConnection *c : connections)
            if (c && c->console())
                all.append(c->console());
        return all;
    }
    case 4:
        return one(conn ? conn->console() : nullptr);
    case 5: {
        QList<ZVAbstractChannel *> present;
        // Without a nickname or a connection no chat is searched and the list stays empty.
        const QString nick = getNick();
        if (conn && !nick.isEmpty())
            for (ZVAbstractChannel *chat : conn->channels())
                if (chat && chat->personWithName(nick))
                    present.append(chat);
        return present;
    }
    case 6:
        return one(conn ? conn->channelWithName(getDescription()) : nullptr);
    case 7:
        return one(conn ? conn->channelWithName(text(MsgChat)) : nullptr);
    case 8:
        return one(conn ? conn->channelWithName(text(MsgExtra)) : nullptr);
    case 9:
        return one(conn ? conn->queryWithName(getNick()) : nullptr);
    case 10:
        return one(conn ? conn->queryWithName(ZVMaskUtilities::maskToNick(text(MsgChat))) : nullptr);
    case 11:
        // Codes 11 and 12 have side effects: asking for the chats may create a query and replace
        // the line's person.
        return one(openQuery(text(MsgNickname), false));
    case 12:
        return one(openQuery(text(MsgChat), true));
    default:
        return {};
    }
}

// An empty nickname or a missing connection returns null before anything is opened or changed. The
// person found in the query is set as not owned, so the line will not delete it; a person the line
// had made before is released by setPerson.
ZVAbstractChannel *TQLine::openQuery(const QString &mask, bool select)
{
    const QString nick = ZVMaskUtilities::maskToNick(mask);
    ZVAbstractConnection *conn = connection();
    if (nick.isEmpty() || !conn)
        return nullptr;
    ZVAbstractChannel *query = ZVChannelMaker::sharedInstance()->newQueryWithNicknameOnConnectionSelect(nick, conn, select);
    if (!query)
        return nullptr;
    if (ZVAbstractPerson *party = query->personWithName(nick)) {
        setPerson(party);
        if (ZVAbstractIdentity *identity = party->identity()) {
            identity->setUsername(ZVMaskUtilities::maskToUser(mask));
            identity->setHostname(ZVMaskUtilities::maskToHost(mask));
        }
    }
    return query;
}

// The code is checked before getChannels runs, so codes for several chats (2, 3 and 5) return null
// without collecting them. Codes 11 and 12 still open their query here.
ZVAbstractChannel *TQLine::getUniqueChannel()
{
    const int code = destination();
    if (code != 1 && code != 4 && (code < 6 || code > 12))
        return nullptr;
    const QList<ZVAbstractChannel *> chats = getChannels();
    return chats.isEmpty() ? nullptr : chats.first();
}

// Searches from the end and skips chats deleted since: for first, second and a deleted third, it
// returns the second.
ZVAbstractChannel *TQLine::channel() const
{
    for (qsizetype i = m_channels.size() - 1; i >= 0; --i)
        if (m_channels[i])
            return m_channels[i].data();
    return nullptr;
}

QList<ZVAbstractChannel *> TQLine::channels() const
{
    QList<ZVAbstractChannel *> chats;
    chats.reserve(m_channels.size());
    for (const QPointer<ZVAbstractChannel> &chat : m_channels)
        if (chat)
            chats.append(chat.data());
    return chats;
}

// Null entries are dropped. The rest are held weakly, so the line does not keep a chat alive.
void TQLine::setChannels(const QList<ZVAbstractChannel *> &channels)
{
    m_channels.clear();
    m_channels.reserve(channels.size());
    for (ZVAbstractChannel *chat : channels)
        if (chat)
            m_channels.append(chat);
}

ZVAbstractConnection *TQLine::connection() const
{
    return m_connection.data();
}

void TQLine::setConnection(ZVAbstractConnection *connection)
{
    m_connection = connection;
}

ZVAbstractPerson *TQLine::person() const
{
    return m_person.data();
}

// Setting the same person again can add ownership but not withdraw it; otherwise a later call with
// the default argument would leave a person the line made with nobody to delete it. A replaced
// person goes through deleteLater, so pointers to it still in use stay valid until the event loop
// runs again.
void TQLine::setPerson(ZVAbstractPerson *person, bool owned)
{
    if (m_person == person) {
        m_ownsPerson = m_ownsPerson || owned;
        return;
    }
    if (m_ownsPerson && m_person && !m_person->parent())
        m_person->deleteLater();
    m_person = person;
    m_ownsPerson = owned;
}

QString TQLine::plainDescription()
{
    const QString body = plainDescriptionBody();
    if (body.isEmpty())
        return QString();
    const QString time = getTime();
    QString line;
    // The 4 counts the bracket before the time, the bracket and space after it, and the newline:
    // "14:05" and "hello" make 5 + 5 + 4 = 14 characters.
    line.reserve(time.size() + body.size() + 4);
    line.append(QLatin1Char('[')).append(time).append(QLatin1String("] ")).append(body).append(QLatin1Char('\n'));
    return line;
}

QString TQLine::getDisplayedDescription()
{
    QString text = getDescription();
    if (text.isNull())
        return QString();
    const QString chat = this->text(MsgChat);
    // The name's first character is put in brackets between two 0x02 codes, IRC's bold toggle,
    // before escaping, so displayedText treats the tag like the rest. Both arguments go into one
    // arg() call, which leaves a "%1" inside the message text alone.
    if (IRCStringExtensions::isStatusedChannelName(chat))
        text = QStringLiteral("\x02[%1]\x02 %2").arg(chat.at(0), text);
    return displayedText(text);
}

QString TQLine::displayedText(const QString &text)
{
    // Escaping comes first: done after the colouring, it would turn the markup made there into
    // visible text.
    const QString escaped = IRCStringExtensions::escapedString(text);
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // With no agent to ask, colours count as on.
    const bool colors = agent ? agent->ircColorsEnabled() : true;
    return colors ? ZVColorUtilities::coloredString(escaped) : ZVColorUtilities::strippedString(escaped);
}

// Without a rule controller or a person nothing can veto, and the stored flag stands.
bool TQLine::highlighted() const
{
    if (!m_highlighted)
        return false;
    ZVAbstractRuleController *rules = ZVAbstractRuleController::existingInstance();
    return !(rules && m_person && rules->shouldIgnoreHighlightsMessagesFromPerson(m_person.data()));
}

// Has no stored flag of its own: true unless a rule for the person says otherwise.
bool TQLine::embedded() const
{
    ZVAbstractRuleController *rules = ZVAbstractRuleController::existingInstance();
    return !(rules && m_person && rules->shouldIgnoreEmbeddingMessagesFromPerson(m_person.data()));
}

QString TQLine::getNick() const
{
    return ZVMaskUtilities::maskToNick(text(MsgNickname));
}

QString TQLine::getDate() const
{
    // Text that is not a number converts to 0 and so shows the start of 1970 in local time.
    const qint64 seconds = text(MsgExtra).toLongLong();
    // The C locale keeps the digits and layout the same whatever the user's language.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The cache goes by the minute of the record's "date", not by the line, so lines of the same
// minute share the text and a changed "date" is picked up.
QString TQLine::getTime() const
{
    // Every line asks, and each conversion to local time reads the time zone
    // anew: the text is kept for the minute it belongs to.
    struct Minute
    {
        // No real minute starts at this value, so the first call fills the cache.
        qint64 start = std::numeric_limits<qint64>::min();
        QString text;
    };
    static thread_local Minute last;
    const QDateTime when = date();
    // An invalid date has no usable second count, so it bypasses the cache and leaves it
    // untouched.
    if (!when.isValid())
        return QLocale::c().toString(when.toLocalTime(), QStringLiteral("HH:mm"));
    const qint64 seconds = when.toSecsSinceEpoch();
    // Rounds down to the full minute, also before 1970: 125 gives 120, and -5 gives -60. Taking
    // off plain seconds % 60 would give 0 for -5 and mix two minutes under one start.
    const qint64 start = seconds - (seconds % 60 + 60) % 60;
    if (start != last.start) {
        last.text = QLocale::c().toString(when.toLocalTime(), QStringLiteral("HH:mm"));
        last.start = start;
    }
    return last.text;
}
