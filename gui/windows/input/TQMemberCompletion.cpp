#include "gui/windows/input/TQMemberCompletion.h"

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
    if (std::all_of(chars, chars + length, [](char16_t c) { return c < 0x80; })) {
        const qsizetype at = buffer.size();
        buffer.resize(at + length);
        char16_t *out = reinterpret_cast<char16_t *>(buffer.data()) + at;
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

qint64 lastSpoke(ZVAbstractPerson *person)
{
    auto *ui = qobject_cast<ZVPersonUI *>(person);
    const QDateTime date = ui ? ui->lastSpokeDate() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

TQMemberCompletion::TQMemberCompletion(QObject *parent) : QObject(parent) {}

TQMemberCompletion::~TQMemberCompletion() = default;

void TQMemberCompletion::forget()
{
    for (const QMetaObject::Connection &watch : m_chatWatches)
        disconnect(watch);
    m_chatWatches.clear();
    for (const Watch &watch : m_watches) {
        disconnect(watch.nickname);
        disconnect(watch.spoke);
    }
    m_persons.clear();
    m_members.clear();
    m_watches.clear();
    m_staleMembers.clear();
    m_folded.clear();
    m_foldedLive = 0;
    m_spoken.clear();
    m_spokenStale = false;
    m_candidates.clear();
    m_matched.clear();
    m_candidatesValid = false;
    m_chat = nullptr;
}

void TQMemberCompletion::prepare(ZVChannelUI *chat)
{
    if (chat != m_chat || !chat) {
        forget();
        m_chat = chat;
        if (!chat)
            return;
        // The members are read again at the next Tab after they changed: a
        // channel where people come and go by the thousand (a net split)
        // costs one pass over the list then, not one for every join or quit.
        m_chatWatches.push_back(connect(chat, &ZVAbstractChannel::usersChanged, this, [this] { changed(); }));
        m_chatWatches.push_back(connect(chat, &RBObservable::valuesChangedAtIndexes, this,
                                        [this](const QString &key, const RBChange &) {
                                            if (key == QLatin1String("users"))
                                                changed();
                                        }));
    }
    refresh();
}

bool TQMemberCompletion::inStep() const
{
    const QList<ZVAbstractPerson *> &users = m_chat->users();
    return size_t(users.size()) == m_persons.size()
           && (users.isEmpty()
               || std::memcmp(users.constData(), m_persons.data(), m_persons.size() * sizeof(ZVAbstractPerson *)) == 0);
}

void TQMemberCompletion::readNickname(Member &member, ZVAbstractPerson *person)
{
    member.nickname = person->nickname();
    const qsizetype at = m_folded.size();
    appendFolded(m_folded, member.nickname);
    m_foldedLive += m_folded.size() - at - member.foldedLength;
    member.foldedAt = at;
    member.foldedLength = m_folded.size() - at;
    member.stale = false;
}

void TQMemberCompletion::append(ZVAbstractPerson *person, std::vector<ZVAbstractPerson *> &persons,
                                std::vector<Member> &members, std::vector<Watch> &watches)
{
    Member member;
    readNickname(member, person);
    member.spoke = lastSpoke(person);
    Watch watch;
    watch.at = std::make_unique<int>(int(persons.size()));
    const int *at = watch.at.get();
    // The identity's replacement is announced as a nickname change too.
    watch.nickname = connect(person, &ZVAbstractPerson::displayNicknameChanged, this,
                             [this, at] { personRenamed(*at); });
    if (auto *ui = qobject_cast<ZVPersonUI *>(person))
        watch.spoke = connect(ui, &ZVPersonUI::lastSpokeDateChanged, this,
                              [this, at, person] { personSpoke(*at, person); });
    persons.push_back(person);
    members.push_back(std::move(member));
    watches.push_back(std::move(watch));
}

void TQMemberCompletion::adopt(std::vector<ZVAbstractPerson *> &persons, std::vector<Member> &members,
                               std::vector<Watch> &watches)
{
    m_persons.swap(persons);
    m_members.swap(members);
    m_watches.swap(watches);
    for (size_t i = 0; i < m_watches.size(); ++i)
        *m_watches[i].at = int(i);
    m_staleMembers.clear();
    for (size_t i = 0; i < m_members.size(); ++i)
        if (m_members[i].stale)
            readNickname(m_members[i], m_persons[i]);
    compactFolded();
    // Room for the candidates, so a Tab allocates nothing large.
    m_candidates.reserve(m_members.size());
    m_silent.reserve(m_members.size());
    m_matched.assign(m_members.size(), 0);
    changed();
}

void TQMemberCompletion::rebuild()
{
    const QList<ZVAbstractPerson *> &users = m_chat->users();
    // Where each person stood (the first place of one listed twice).
    QHash<ZVAbstractPerson *, int> previous;
    previous.reserve(qsizetype(m_persons.size()));
    for (size_t i = m_persons.size(); i-- > 0;)
        previous.insert(m_persons[i], int(i));
    std::vector<char> kept(m_persons.size(), 0);
    std::vector<ZVAbstractPerson *> persons;
    std::vector<Member> members;
    std::vector<Watch> watches;
    persons.reserve(size_t(users.size()));
    members.reserve(size_t(users.size()));
    watches.reserve(size_t(users.size()));
    for (ZVAbstractPerson *person : users) {
        const auto found = previous.find(person);
        // A watch that ended belonged to a person since destroyed (another
        // one may have its address now).
        if (found != previous.end() && *found >= 0 && bool(m_watches[size_t(*found)].nickname)) {
            const size_t at = size_t(*found);
            kept[at] = 1;
            *found = -1; // a second place gets its own entry
            persons.push_back(person);
            members.push_back(std::move(m_members[at]));
            watches.push_back(std::move(m_watches[at]));
        } else {
            append(person, persons, members, watches);
        }
    }
    for (size_t i = 0; i < kept.size(); ++i)
        if (!kept[i]) {
            disconnect(m_watches[i].nickname);
            disconnect(m_watches[i].spoke);
        }
    adopt(persons, members, watches);
    m_foldedLive = 0;
    for (const Member &member : m_members)
        m_foldedLive += member.foldedLength;
    compactFolded();
    sortSpoken();
}

void TQMemberCompletion::sortSpoken()
{
    m_spoken.clear();
    for (size_t i = 0; i < m_members.size(); ++i)
        if (m_members[i].spoke != Never)
            m_spoken.push_back({m_members[i].spoke, int(i)});
    std::sort(m_spoken.begin(), m_spoken.end());
    m_spokenStale = false;
}

// A person listed twice has an entry, and watches, for each place.
void TQMemberCompletion::personRenamed(int index)
{
    if (size_t(index) >= m_members.size())
        return;
    Member &member = m_members[size_t(index)];
    if (!member.stale) {
        member.stale = true;
        m_staleMembers.push_back(index);
    }
    changed();
}

void TQMemberCompletion::personSpoke(int index, ZVAbstractPerson *person)
{
    if (size_t(index) >= m_members.size())
        return;
    const qint64 when = lastSpoke(person);
    Member &member = m_members[size_t(index)];
    if (member.spoke == when)
        return;
    member.spoke = when;
    m_spokenStale = true;
    changed();
}

void TQMemberCompletion::compactFolded()
{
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
        if (!m_persons.empty())
            forget();
        return;
    }
    if (!inStep()) {
        rebuild();
        return;
    }
    if (!m_staleMembers.empty()) {
        for (const int index : m_staleMembers)
            if (size_t(index) < m_members.size() && m_members[size_t(index)].stale)
                readNickname(m_members[size_t(index)], m_persons[size_t(index)]);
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
    if (m_spokenStale)
        sortSpoken();
    const QString prefix = folded(word);
    const bool emptyWord = word.isEmpty();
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

qsizetype TQMemberCompletion::indexOf(const std::vector<int> &list, const QString &nickname) const
{
    // Equal nicknames fold alike: the folded forms sift first.
    const QString wanted = folded(nickname);
    const QChar *text = m_folded.constData();
    for (size_t at = 0; at < list.size(); ++at) {
        const Member &member = m_members[size_t(list[at])];
        if (member.foldedLength == wanted.size() && sameText(text + member.foldedAt, wanted.constData(), wanted.size())
            && member.nickname == nickname)
            return qsizetype(at);
    }
    return -1;
}
