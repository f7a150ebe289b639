/*
 * Answers nickname completion from a table kept beside the chat's member list. prepare() picks the
 * chat and hooks its signals; refresh() brings the table in line, rebuilding it when the list
 * changed and otherwise rereading just the renamed members. Between those passes a person's
 * signals mark or move single entries, or ask for a full reread if somebody is listed twice.
 * candidates() refreshes first and then filters, so the member indexes it returns lose their
 * meaning at the next rebuild.
 */
#include "gui/windows/TQMemberCompletion.h"

#include "core/utilities/RBChange.h"
#include "core/utilities/RBObservable.h"
#include "gui/core/ZVChannelUI.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVPersonUI.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// Compares UTF-16 code units as they stand, so both sides must already be folded and hold at least
// `length` units.
bool sameText(const QChar *a, const QChar *b, qsizetype length)
{
    return std::memcmp(a, b, size_t(length) * sizeof(QChar)) == 0;
}

} // namespace

TQMemberCompletion::TQMemberCompletion(QObject *parent) : QObject(parent) {}

TQMemberCompletion::~TQMemberCompletion() = default;

// Drops what belongs to the followed chat. A refresh already queued is left to run: it then serves
// the new chat, or ends at the null check in refresh().
void TQMemberCompletion::forget()
{
    for (const QMetaObject::Connection &watch : m_chatWatches)
        disconnect(watch);
    m_chatWatches.clear();
    for (const Watch &slot : std::as_const(m_watches)) {
        disconnect(slot.nickname);
        disconnect(slot.spoke);
    }
    m_watches.clear();
    m_members.clear();
    m_staleMembers.clear();
    m_usersSeen.clear();
    m_folded.clear();
    m_foldedLive = 0;
    m_spoken.clear();
    m_candidates.clear();
    m_candidatesValid = false;
    m_rescan = false;
    m_chat = nullptr;
}

void TQMemberCompletion::prepare(ZVChannelUI *chat)
{
    if (chat != m_chat || !chat) {
        forget();
        m_chat = chat;
        if (!chat)
            return;
        // Set up again on the next pass after the list changes, so a Tab
        // seldom pays for it.
        const auto later = [this] {
            // However many signals arrive before that pass, they share one refresh; the timer's
            // context object cancels it should this object die first.
            if (m_refreshQueued)
                return;
            m_refreshQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_refreshQueued = false;
                refresh();
            });
        };
        m_chatWatches.push_back(connect(chat, &ZVAbstractChannel::usersChanged, this, later));
        m_chatWatches.push_back(connect(chat, &RBObservable::valuesChangedAtIndexes, this,
                                        [later](const QString &key, const RBChange &) {
                                            if (key == QLatin1String("users"))
                                                later();
                                        }));
    }
    refresh();
}

namespace {

// No date, an invalid one or a person of another class gives the lowest qint64, the same value as
// Never, which keeps that member out of m_spoken.
qint64 lastSpoke(ZVAbstractPerson *person)
{
    auto *ui = qobject_cast<ZVPersonUI *>(person);
    const QDateTime date = ui ? ui->lastSpokeDate() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

// Appends the new folded form instead of overwriting the old one, as their lengths may differ; the
// old run stays behind as dead text until compactFolded() packs the buffer. Going from a 3-unit
// form to a 6-unit one adds 6 to the buffer but 3 to m_foldedLive.
void TQMemberCompletion::readNickname(Member &member)
{
    member.nickname = member.person->nickname();
    const QString folded = ZVCounterpart::completionForm(member.nickname);
    m_foldedLive += folded.size() - member.foldedLength;
    member.foldedAt = m_folded.size();
    member.foldedLength = folded.size();
    m_folded.append(folded);
    member.stale = false;
}

// The handlers capture the person and look the slot up again, because QHash may move its values
// and an index changes when the list does.
void TQMemberCompletion::watch(ZVAbstractPerson *person, Watch &slot)
{
    // The identity's replacement is announced as a nickname change too.
    slot.nickname = connect(person, &ZVAbstractPerson::displayNicknameChanged, this,
                            [this, person] { personRenamed(person); });
    if (auto *ui = qobject_cast<ZVPersonUI *>(person))
        slot.spoke = connect(ui, &ZVPersonUI::lastSpokeDateChanged, this, [this, person] { personSpoke(person); });
}

void TQMemberCompletion::personRenamed(ZVAbstractPerson *person)
{
    const auto slot = m_watches.constFind(person);
    if (slot == m_watches.cend() || size_t(slot->index) >= m_members.size())
        return;
    changed();
    // The watch holds one index, that of the first listing, so patching that entry alone would
    // leave its copy outdated.
    if (m_hasDuplicates) {
        m_rescan = true;
        return;
    }
    Member &member = m_members[size_t(slot->index)];
    if (!member.stale) {
        // The flag keeps an index from being queued twice; the nickname itself is read at the next
        // refresh().
        member.stale = true;
        m_staleMembers.push_back(slot->index);
    }
}

void TQMemberCompletion::personSpoke(ZVAbstractPerson *person)
{
    const auto slot = m_watches.constFind(person);
    if (slot == m_watches.cend() || size_t(slot->index) >= m_members.size())
        return;
    changed();
    if (m_hasDuplicates) {
        m_rescan = true;
        return;
    }
    Member &member = m_members[size_t(slot->index)];
    const qint64 when = lastSpoke(person);
    if (when == member.spoke)
        return;
    // One entry moves: the order stays sorted without sorting it again.
    if (member.spoke != Never) {
        // Time and index together identify one entry, so the binary search lands on it. With {300,
        // 2}, {200, 0}, {100, 5}, member 5 speaking at 400 leaves the end and goes back in at the
        // front.
        const Spoken old{member.spoke, slot->index};
        const auto at = std::lower_bound(m_spoken.begin(), m_spoken.end(), old);
        if (at != m_spoken.end() && at->index == old.index && at->when == old.when)
            m_spoken.erase(at);
    }
    member.spoke = when;
    if (when != Never) {
        const Spoken now{when, slot->index};
        m_spoken.insert(std::lower_bound(m_spoken.begin(), m_spoken.end(), now), now);
    }
}

void TQMemberCompletion::rebuildSpokenOrder()
{
    m_spoken.clear();
    for (size_t i = 0; i < m_members.size(); ++i)
        if (m_members[i].spoke != Never)
            m_spoken.push_back({m_members[i].spoke, int(i)});
    std::sort(m_spoken.begin(), m_spoken.end());
}

void TQMemberCompletion::compactFolded()
{
    // Live text of 3000 units lets the buffer grow to 10096 before it is packed; the slack keeps a
    // few renames from copying everything each time.
    if (m_folded.size() <= 2 * m_foldedLive + 4096)
        return;
    QString packed;
    packed.reserve(m_foldedLive);
    for (Member &member : m_members) {
        const qsizetype at = packed.size();
        packed.append(QStringView(m_folded).mid(member.foldedAt, member.foldedLength));
        member.foldedAt = at;
    }
    m_folded = packed;
}

void TQMemberCompletion::refresh()
{
    if (!m_chat) {
        // The QPointer turns null when the chat is destroyed, while the table still holds its
        // people.
        if (!m_members.empty())
            forget();
        return;
    }
    const QList<ZVAbstractPerson *> &users = m_chat->users();
    // m_usersSeen shares the list's buffer, which keeps that buffer from being freed and its
    // address reused by a different list.
    if (users.constData() != m_usersSeen.constData() || users.size() != m_usersSeen.size() || m_rescan) {
        // The members changed: each one still present keeps its entry and
        // its watches, the newcomers are read and watched, the leavers let go.
        changed();
        const bool rereadAll = m_rescan;
        m_rescan = false;
        m_hasDuplicates = false;
        // A new slot has `seen` at 0 and the first pass counts 1, so a newcomer is not taken for
        // somebody listed twice.
        ++m_generation;
        std::vector<Member> next(size_t(users.size()));
        for (qsizetype i = 0; i < users.size(); ++i) {
            ZVAbstractPerson *person = users.at(i);
            Member &member = next[size_t(i)];
            Watch &slot = m_watches[person];
            if (slot.seen == m_generation) {
                // Listed twice: the same entry again (changes then rescan).
                m_hasDuplicates = true;
                member = next[size_t(slot.index)];
                continue;
            }
            // A watch that ended belonged to a person since destroyed
            // (another one may have its address now).
            const bool known = slot.index >= 0 && bool(slot.nickname) && size_t(slot.index) < m_members.size()
                               && m_members[size_t(slot.index)].person == person;
            if (known) {
                member = std::move(m_members[size_t(slot.index)]);
                if (member.stale || rereadAll)
                    readNickname(member);
                if (rereadAll)
                    member.spoke = lastSpoke(person);
            } else {
                disconnect(slot.nickname);
                disconnect(slot.spoke);
                member.person = person;
                readNickname(member);
                member.spoke = lastSpoke(person);
                watch(person, slot);
            }
            // Until here the index points into m_members; from here on it points into `next`,
            // which becomes m_members at the swap.
            slot.index = int(i);
            slot.seen = m_generation;
        }
        for (auto slot = m_watches.begin(); slot != m_watches.end();) {
            if (slot->seen == m_generation) {
                ++slot;
                continue;
            }
            disconnect(slot->nickname);
            disconnect(slot->spoke);
            slot = m_watches.erase(slot);
        }
        m_members.swap(next);
        m_staleMembers.clear();
        m_usersSeen = users;
        // Counted afresh, as the running total still includes those who left.
        m_foldedLive = 0;
        for (const Member &member : m_members)
            m_foldedLive += member.foldedLength;
        compactFolded();
        rebuildSpokenOrder();
        // Room for the candidates, so a Tab allocates nothing large.
        m_candidates.reserve(m_members.size());
        m_silent.reserve(m_members.size());
        // candidates() relies on these flags being all zero between calls.
        m_matched.assign(m_members.size(), 0);
        return;
    }
    if (!m_staleMembers.empty()) {
        for (const int index : m_staleMembers)
            if (size_t(index) < m_members.size() && m_members[size_t(index)].stale)
                readNickname(m_members[size_t(index)]);
        m_staleMembers.clear();
        compactFolded();
    }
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
    const QString prefix = ZVCounterpart::completionForm(word);
    const bool emptyWord = word.isEmpty();
    // A word of nothing but marks also folds to an empty prefix, yet only a truly empty word
    // leaves the silent members out, so both are part of the key.
    if (m_candidatesValid && m_candidatesByLastSpoke == byLastSpoke && m_candidatesForEmptyWord == emptyWord
        && m_candidatesPrefix == prefix)
        return m_candidates;

    m_candidates.clear();
    m_silent.clear();
    const QChar *folded = m_folded.constData();
    const QChar *wanted = prefix.constData();
    const qsizetype length = prefix.size();
    bool anySpoke = false;
    for (size_t i = 0; i < m_members.size(); ++i) {
        const Member &member = m_members[i];
        if (length && (member.foldedLength < length || !sameText(folded + member.foldedAt, wanted, length)))
            continue;
        if (byLastSpoke && member.spoke != Never) {
            m_matched[i] = 1;
            anySpoke = true;
        } else {
            m_silent.push_back(int(i));
        }
    }
    // Picking the flagged members from the ready order avoids a sort, and resets each flag on the
    // way. If members 0 to 3 all match, 0 spoke at 100 and 2 at 300, this gives 2, 0; the silent 1
    // and 3 follow unless the word was empty.
    if (anySpoke) {
        for (const Spoken &entry : m_spoken)
            if (m_matched[size_t(entry.index)]) {
                m_matched[size_t(entry.index)] = 0;
                m_candidates.push_back(entry.index);
            }
    }
    if (!(byLastSpoke && emptyWord && !m_candidates.empty()))
        m_candidates.insert(m_candidates.end(), m_silent.begin(), m_silent.end());

    m_candidatesValid = true;
    m_candidatesPrefix = prefix;
    m_candidatesByLastSpoke = byLastSpoke;
    m_candidatesForEmptyWord = emptyWord;
    return m_candidates;
}

// Each index in `list` must still be valid for m_members. A member renamed since the last refresh
// is found under the old nickname, as both forms are replaced together.
qsizetype TQMemberCompletion::indexOf(const std::vector<int> &list, const QString &nickname) const
{
    // Equal nicknames fold alike: the folded forms sift first.
    const QString folded = ZVCounterpart::completionForm(nickname);
    const QChar *text = m_folded.constData();
    for (size_t at = 0; at < list.size(); ++at) {
        const Member &member = m_members[size_t(list[at])];
        if (member.foldedLength == folded.size() && sameText(text + member.foldedAt, folded.constData(), folded.size())
            && member.nickname == nickname)
            return qsizetype(at);
    }
    return -1;
}
