/*
 * Turns a typed prefix into the slots of the chat members whose nicknames match. Signals of the
 * chat keep a slot table in step: index changes go through makeEntry and freeEntry, while renames
 * and spoken lines touch only the entries of one person. candidates() first brings the table up to
 * date through prepare or refresh, then has orderSpoken settle the speaking order, and only then
 * matches the prefix against the shared folded buffer. A change that cannot be applied clears
 * m_inStep, after which the handlers ignore further changes until rebuild has read the whole list.
 */
#include "gui/windows/input/TQMemberCompletion.h"

#include "core/link/RBIndexSet.h"
#include "core/utilities/observing/RBChange.h"
#include "core/utilities/observing/RBObservable.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace {

// Compares bytes, so case and marks count: both sides must be folded already and hold at least
// `length` characters.
bool sameText(const QChar *a, const QChar *b, qsizetype length)
{
    return std::memcmp(a, b, size_t(length) * sizeof(QChar)) == 0;
}

// Appends the completion form of `text` (decomposed, marks dropped, case
// folded): plain ASCII, most nicknames, folds in place without the
// intermediate strings of the general form, to the same result.
void appendFolded(QString &buffer, const QString &text)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype length = text.size();
    // One character from 0x80 up sends the whole text through the general form.
    if (std::all_of(chars, chars + length, [](char16_t c) { return c < 0x80; })) {
        const qsizetype at = buffer.size();
        buffer.resize(at + length);
        // The pointer is taken after the resize, which may move the storage.
        char16_t *out = reinterpret_cast<char16_t *>(buffer.data()) + at;
        // Only A to Z shift, by 32: 'Q' (81) becomes 'q' (113), while digits and signs stay as
        // they are.
        for (qsizetype i = 0; i < length; ++i)
            out[i] = chars[i] >= u'A' && chars[i] <= u'Z' ? char16_t(chars[i] + (u'a' - u'A')) : chars[i];
        return;
    }
    buffer.append(ZVCounterpart::completionForm(text));
}

QString folded(const QString &text)
{
    QString out;
    appendFolded(out, text);
    return out;
}

// Gives the lowest qint64 for a person who is no ZVPersonUI or has no valid date. The value has to
// equal the class's private Never, which makeEntry compares it with.
qint64 lastSpoke(ZVAbstractPerson *person)
{
    auto *ui = qobject_cast<ZVPersonUI *>(person);
    const QDateTime date = ui ? ui->lastSpokeDate() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

TQMemberCompletion::TQMemberCompletion(QObject *parent) : QObject(parent) {}

TQMemberCompletion::~TQMemberCompletion() = default;

// Leaves the chat, its connections and m_inStep alone, so that rebuild can empty the table while
// still following the same chat.
void TQMemberCompletion::clearTable()
{
    m_entries.clear();
    m_freeSlots.clear();
    m_order.clear();
    m_slotOf.clear();
    m_folded.clear();
    m_foldedLive = 0;
    m_spoken.clear();
    m_moved.clear();
    m_places.clear();
    m_candidates.clear();
    m_silent.clear();
    m_matched.clear();
    m_candidatesValid = false;
}

void TQMemberCompletion::forget()
{
    for (const QMetaObject::Connection &watch : m_chatWatches)
        disconnect(watch);
    m_chatWatches.clear();
    clearTable();
    m_inStep = false;
    m_chat = nullptr;
}

void TQMemberCompletion::prepare(ZVChannelUI *chat)
{
    // A destroyed chat turns m_chat null by itself while the table may still hold its members, so
    // a null `chat` has to clear the table even though the two pointers compare equal.
    if (chat != m_chat || !chat) {
        forget();
        m_chat = chat;
        if (!chat)
            return;
        // A whole new list only marks the table as out of step here; several in a row cost one
        // reading, at the next refresh.
        m_chatWatches.push_back(connect(chat, &ZVAbstractChannel::usersChanged, this, [this] { lostStep(); }));
        m_chatWatches.push_back(connect(chat, &RBObservable::valuesChangedAtIndexes, this,
                                        [this](const QString &key, const RBChange &change) {
                                            if (key == QLatin1String("users"))
                                                usersChangedAtIndexes(change);
                                        }));
        m_chatWatches.push_back(
            connect(chat, &ZVAbstractChannel::memberNicknameChanged, this, &TQMemberCompletion::memberRenamed));
        m_chatWatches.push_back(
            connect(chat, &ZVChannelUI::memberLastSpokeDateChanged, this, &TQMemberCompletion::memberSpoke));
    }
    refresh();
}

// Appends the new folded form at the end of m_folded and leaves the old one there as waste until
// compactFolded. m_foldedLive counts only the forms in use: going from 5 characters to 8 adds 3,
// and a new entry, whose length is still 0, adds its full length. The old length must therefore be
// read before it is overwritten.
void TQMemberCompletion::readNickname(Entry &entry)
{
    entry.nickname = entry.person->nickname();
    const qsizetype at = m_folded.size();
    appendFolded(m_folded, entry.nickname);
    m_foldedLive += m_folded.size() - at - entry.foldedLength;
    entry.foldedAt = at;
    entry.foldedLength = m_folded.size() - at;
}

int TQMemberCompletion::makeEntry(ZVAbstractPerson *person)
{
    int slot;
    if (m_freeSlots.empty()) {
        slot = int(m_entries.size());
        m_entries.emplace_back();
        // m_matched grows with m_entries, as both are indexed by slot.
        m_matched.push_back(0);
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    Entry &entry = m_entries[size_t(slot)];
    entry.person = person;
    readNickname(entry);
    entry.spoke = lastSpoke(person);
    if (entry.spoke != Never)
        moved(slot);
    // A person listed twice gets a chain: the newest entry goes into m_slotOf and its twin points
    // to the one before, with -1 at the end. Renames and spoken lines walk this chain to reach
    // each place of the person.
    const auto first = m_slotOf.constFind(person);
    entry.twin = first == m_slotOf.cend() ? -1 : *first;
    m_slotOf.insert(person, slot);
    return slot;
}

// Takes the entry out of its person's chain before wiping it, since the wipe loses both the person
// and the twin. If the slot heads the chain, m_slotOf moves on to the twin, or drops the person
// when there is none; otherwise the entry pointing at the slot is linked past it. The caller still
// has to take the slot out of m_order.
void TQMemberCompletion::freeEntry(int slot)
{
    Entry &entry = m_entries[size_t(slot)];
    const auto first = m_slotOf.find(entry.person);
    if (first != m_slotOf.end()) {
        if (*first == slot) {
            if (entry.twin < 0)
                m_slotOf.erase(first);
            else
                *first = entry.twin;
        } else {
            for (int at = *first; at >= 0; at = m_entries[size_t(at)].twin)
                if (m_entries[size_t(at)].twin == slot) {
                    m_entries[size_t(at)].twin = entry.twin;
                    break;
                }
        }
    }
    // Its place in the speaking order is dropped when the order is made
    // again; until then nothing picks it there (only entries that spoke are
    // looked up, and one that speaks has the order made again).
    m_foldedLive -= entry.foldedLength;
    // The slot may still be in m_moved, so the flag has to outlive the wipe. Without it, a reused
    // slot could be noted a second time and orderSpoken would list that member twice.
    const bool wasMoved = entry.moved;
    entry = Entry();
    entry.moved = wasMoved;
    m_freeSlots.push_back(slot);
}

void TQMemberCompletion::rebuild()
{
    clearTable();
    const ZVMemberList &users = m_chat->users();
    m_entries.reserve(size_t(users.size()));
    m_slotOf.reserve(users.size());
    QList<int> order;
    order.reserve(users.size());
    for (ZVAbstractPerson *person : users)
        order.append(makeEntry(person));
    // The order has to be in place before orderSpoken, which takes the places of the speakers from
    // it.
    m_order.assign(order);
    orderSpoken();
    m_inStep = true;
}

// Positions and sizes are checked against the table: a change that does not
// fit it means one was missed, and the list is read again at the next Tab.
void TQMemberCompletion::usersChangedAtIndexes(const RBChange &change)
{
    if (!m_inStep || !m_chat)
        return;
    changed();
    bool fits = false;
    // An empty index set counts as not fitting, which also lets the three handlers use front() and
    // back() freely.
    if (!change.indexes.isEmpty()) {
        switch (change.kind) {
        case RBChangeInsertion:
            fits = insertMembers(change.indexes, change.newValue.toList());
            break;
        case RBChangeRemoval:
            fits = removeMembers(change.indexes);
            break;
        case RBChangeReplacement:
            fits = replaceMembers(change.indexes, change.newValue.toList());
            break;
        default:
            break;
        }
    }
    if (!fits)
        lostStep();
}

namespace {

ZVAbstractPerson *personOf(const QVariant &value)
{
    return qobject_cast<ZVAbstractPerson *>(value.value<QObject *>());
}

} // namespace

bool TQMemberCompletion::insertMembers(const RBIndexSet &indexes, const QVariantList &persons)
{
    // Positions in the list after the insertion, ascending.
    const std::vector<quint64> &at = indexes.indexes();
    // The chat must have made the change already: with 100 slots and 3 insertions it has to count
    // 103 users, and the last index can be at most 102.
    const size_t size = size_t(m_order.size()) + at.size();
    if (size_t(persons.size()) != at.size() || size_t(m_chat->countOfUsers()) != size || at.back() >= size)
        return false;
    // All persons are checked before the first entry is made, so a refused change leaves no
    // entries without a place in m_order.
    for (const QVariant &value : persons)
        if (!personOf(value))
            return false;
    std::vector<int> made;
    made.reserve(at.size());
    for (const QVariant &value : persons)
        made.push_back(makeEntry(personOf(value)));
    compactFolded();
    // In a list of 6400, up to 99 members go in one at a time, while 100 or more scattered ones
    // take the single pass below.
    if (at.size() < size / 64 || at.front() >= quint64(m_order.size())) {
        // Each in its place, ascending (the places before it are final), as
        // a few members join or a list arrives in slices at the end.
        for (size_t i = 0; i < at.size(); ++i)
            m_order.insert(qsizetype(at[i]), made[i]);
        return true;
    }
    // Many at places all over the list: one pass.
    QList<int> merged;
    merged.reserve(qsizetype(size));
    qsizetype from = 0;
    size_t next = 0;
    // Slots A B C with X and Y made for places 1 and 3 give A X B Y C: a place named in `at` takes
    // the next new slot, any other the next old one.
    for (size_t place = 0; place < size; ++place)
        merged.append(next < at.size() && at[next] == place ? made[next++] : m_order.at(from++));
    m_order.assign(merged);
    return true;
}

bool TQMemberCompletion::removeMembers(const RBIndexSet &indexes)
{
    // Positions in the list before the removal, ascending.
    const std::vector<quint64> &at = indexes.indexes();
    const size_t size = size_t(m_order.size());
    if (size != size_t(m_chat->countOfUsers()) + at.size() || at.back() >= size)
        return false;
    // The slots are looked up while m_order still has its old places, which is what the indexes
    // refer to.
    for (const quint64 place : at)
        freeEntry(m_order.at(qsizetype(place)));
    if (at.size() < size / 64) {
        // From the last, so the earlier places stay right.
        for (auto place = at.crbegin(); place != at.crend(); ++place)
            m_order.removeAt(qsizetype(*place));
        return true;
    }
    QList<int> kept;
    kept.reserve(qsizetype(size - at.size()));
    size_t next = 0;
    qsizetype place = 0;
    // Removing places 0 and 2 from A B C D keeps B and D; `next` moves on only when its place has
    // come up, which relies on the ascending indexes.
    m_order.forEach([&](int slot) {
        if (next < at.size() && at[next] == quint64(place))
            ++next;
        else
            kept.append(slot);
        ++place;
    });
    m_order.assign(kept);
    return true;
}

bool TQMemberCompletion::replaceMembers(const RBIndexSet &indexes, const QVariantList &persons)
{
    const std::vector<quint64> &at = indexes.indexes();
    if (size_t(persons.size()) != at.size() || m_order.size() != qsizetype(m_chat->countOfUsers())
        || at.back() >= quint64(m_order.size()))
        return false;
    for (const QVariant &value : persons)
        if (!personOf(value))
            return false;
    for (size_t i = 0; i < at.size(); ++i) {
        ZVAbstractPerson *person = personOf(persons.at(qsizetype(i)));
        // A reference into m_order, so assigning to it below puts the new entry in the same place.
        // makeEntry picks the slot freed last, so the number stays the same.
        int &slot = m_order[qsizetype(at[i])];
        if (m_entries[size_t(slot)].person == person)
            continue; // listed anew in its place
        freeEntry(slot);
        slot = makeEntry(person);
    }
    compactFolded();
    return true;
}

// While out of step nothing needs doing, as rebuild reads each nickname again.
void TQMemberCompletion::memberRenamed(ZVAbstractPerson *person)
{
    if (!m_inStep)
        return;
    const auto first = m_slotOf.constFind(person);
    if (first == m_slotOf.cend())
        return;
    for (int slot = *first; slot >= 0; slot = m_entries[size_t(slot)].twin)
        readNickname(m_entries[size_t(slot)]);
    compactFolded();
    changed();
}

void TQMemberCompletion::memberSpoke(ZVPersonUI *person)
{
    if (!m_inStep)
        return;
    const auto first = m_slotOf.constFind(person);
    if (first == m_slotOf.cend())
        return;
    const QDateTime date = person->lastSpokeDate();
    const qint64 when = date.isValid() ? date.toMSecsSinceEpoch() : Never;
    for (int slot = *first; slot >= 0; slot = m_entries[size_t(slot)].twin) {
        Entry &entry = m_entries[size_t(slot)];
        // An unchanged time keeps both the speaking order and the last candidates valid.
        if (entry.spoke == when)
            continue;
        entry.spoke = when;
        moved(slot);
        changed();
    }
}

void TQMemberCompletion::moved(int slot)
{
    Entry &entry = m_entries[size_t(slot)];
    if (entry.moved)
        return;
    // The flag keeps each slot in m_moved once, however many lines its member speaks between two
    // Tabs.
    entry.moved = true;
    m_moved.push_back(slot);
}

void TQMemberCompletion::orderSpoken()
{
    if (m_moved.empty())
        return;
    // With 800 members, 100 moved entries are still merged and 101 start the full pass; below 8
    // members any moved entry does.
    if (m_moved.size() > size_t(m_order.size()) / 8) {
        // Many spoke (a flood, or the list read again): one pass in the
        // chat's order reads the entries in turn, where the moved ones lie
        // all over them.
        m_spoken.clear();
        for (Entry &entry : m_entries)
            entry.moved = false;
        m_moved.clear();
        int at = 0;
        m_order.forEach([&](int slot) {
            const Entry &entry = m_entries[size_t(slot)];
            if (entry.spoke != Never)
                m_spoken.push_back({entry.spoke, at, slot});
            ++at;
        });
        std::sort(m_spoken.begin(), m_spoken.end());
        return;
    }
    // Members came and went without changing the order of the others, but
    // equal times go by the place in the chat, which is counted afresh.
    m_places.resize(m_entries.size());
    int place = 0;
    m_order.forEach([&](int slot) { m_places[size_t(slot)] = place++; });
    // What is still right: entries that are there and spoke when listed.
    size_t kept = 0;
    // Keeps the old list sorted while packing it in place: the times are unchanged and the others
    // keep their relative order. A slot freed since has no person, and one reused by a member who
    // spoke is marked as moved, so it comes in through `fresh` instead.
    for (const Spoken &spoken : m_spoken) {
        const Entry &entry = m_entries[size_t(spoken.slot)];
        if (entry.person && !entry.moved && entry.spoke == spoken.when)
            m_spoken[kept++] = {spoken.when, m_places[size_t(spoken.slot)], spoken.slot};
    }
    m_spoken.resize(kept);
    std::vector<Spoken> fresh;
    fresh.reserve(m_moved.size());
    for (const int slot : m_moved) {
        Entry &entry = m_entries[size_t(slot)];
        entry.moved = false;
        if (entry.person && entry.spoke != Never)
            fresh.push_back({entry.spoke, m_places[size_t(slot)], slot});
    }
    m_moved.clear();
    std::sort(fresh.begin(), fresh.end());
    std::vector<Spoken> merged(m_spoken.size() + fresh.size());
    std::merge(m_spoken.begin(), m_spoken.end(), fresh.begin(), fresh.end(), merged.begin());
    m_spoken.swap(merged);
}

void TQMemberCompletion::compactFolded()
{
    // With 10,000 live characters the buffer may reach 24,096 before it is packed; the fixed part
    // spares small chats frequent copying.
    if (m_folded.size() <= 2 * m_foldedLive + 4096)
        return;
    QString packed;
    packed.reserve(m_foldedLive);
    for (Entry &entry : m_entries) {
        if (!entry.person)
            continue;
        const qsizetype at = packed.size();
        packed.append(QStringView(m_folded).mid(entry.foldedAt, entry.foldedLength));
        // Only the start changes; lengths, and so m_foldedLive, stay as they were.
        entry.foldedAt = at;
    }
    m_folded = packed;
}

void TQMemberCompletion::refresh()
{
    if (!m_chat) {
        if (!m_entries.empty())
            forget();
        return;
    }
    // A member deleted while listed leaves the list unannounced: it is
    // shorter than the table then.
    if (!m_inStep || m_order.size() != qsizetype(m_chat->countOfUsers()))
        rebuild();
}

const std::vector<int> &TQMemberCompletion::candidates(ZVChannelUI *chat, const QString &word, bool byLastSpoke)
{
    if (chat != m_chat)
        prepare(chat);
    else
        refresh();
    if (!m_chat) {
        m_candidates.clear();
        return m_candidates;
    }
    orderSpoken();
    const QString prefix = folded(word);
    const bool emptyWord = word.isEmpty();
    // The empty word is part of the key besides the prefix: a word that folds to nothing has the
    // same prefix but also gets the silent members.
    if (m_candidatesValid && m_candidatesByLastSpoke == byLastSpoke && m_candidatesForEmptyWord == emptyWord
        && m_candidatesPrefix == prefix)
        return m_candidates;

    m_candidates.clear();
    m_silent.clear();
    // From here on `folded` is the buffer and hides the function of that name. The pointer holds
    // because nothing below changes m_folded.
    const QChar *folded = m_folded.constData();
    const QChar *wanted = prefix.constData();
    const qsizetype length = prefix.size();
    bool anySpoke = false;
    m_order.forEach([&](int slot) {
        const Entry &entry = m_entries[size_t(slot)];
        if (length && (entry.foldedLength < length || !sameText(folded + entry.foldedAt, wanted, length)))
            return;
        if (byLastSpoke && entry.spoke != Never) {
            // Matches are found in the chat's order but offered in speaking order, so they are
            // only marked here and collected from m_spoken below, which resets each mark for the
            // next call.
            m_matched[size_t(slot)] = 1;
            anySpoke = true;
        } else {
            m_silent.push_back(slot);
        }
    });
    if (anySpoke) {
        for (const Spoken &entry : m_spoken)
            if (m_matched[size_t(entry.slot)]) {
                m_matched[size_t(entry.slot)] = 0;
                m_candidates.push_back(entry.slot);
            }
    }
    // If 3 of 50 members spoke, an empty word offers those 3, while a word they all begin with
    // offers the 3 and then the silent matches. Without `byLastSpoke` each match is in m_silent,
    // in the chat's order.
    if (!(byLastSpoke && emptyWord && !m_candidates.empty()))
        m_candidates.insert(m_candidates.end(), m_silent.begin(), m_silent.end());

    m_candidatesValid = true;
    m_candidatesPrefix = prefix;
    m_candidatesByLastSpoke = byLastSpoke;
    m_candidatesForEmptyWord = emptyWord;
    return m_candidates;
}

qsizetype TQMemberCompletion::indexOf(const std::vector<int> &list, const QString &nickname) const
{
    // Equal nicknames fold alike: the folded forms sift first.
    const QString wanted = folded(nickname);
    const QChar *text = m_folded.constData();
    for (size_t at = 0; at < list.size(); ++at) {
        const Entry &entry = m_entries[size_t(list[at])];
        // "Bob" and "bob" have the same folded form, so the nickname itself decides in the end.
        if (entry.foldedLength == wanted.size() && sameText(text + entry.foldedAt, wanted.constData(), wanted.size())
            && entry.nickname == nickname)
            return qsizetype(at);
    }
    return -1;
}
