#pragma once
// The members of one chat kept ready for nickname completion, so that a Tab
// in a chat of tens of thousands of people reads no person and copies no
// nickname list: the nicknames folded (decomposed, marks dropped, case
// folded) side by side in one buffer, who spoke when, and the people who
// spoke in order, newest first. A line spoken costs the entry of its speaker
// only: the speaking order is sorted again on the next Tab after anybody
// spoke, not on every line of a busy chat. Each entry follows its person's
// nickname and last-spoke changes; the table follows the chat's member list,
// read again at the first Tab after it changed (keeping the entries of the
// people still there). The candidates of the last prefix are kept until
// anything changes, so the Tabs of one completion cycle over one list.

#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>
#include <memory>
#include <vector>

class ZVAbstractPerson;
class ZVChannelUI;
struct RBChange;

class TQMemberCompletion : public QObject
{
    Q_OBJECT
public:
    explicit TQMemberCompletion(QObject *parent = nullptr);
    ~TQMemberCompletion() override;

    // Follows `chat` from now on (set up afresh for another chat).
    void prepare(ZVChannelUI *chat);
    // The members whose folded nickname begins with the folded `word`, as
    // member indexes: in the chat's order, or with `byLastSpoke` those who
    // spoke first, newest first (the chat's order among equals), then the
    // others; an empty word then offers only those who spoke, unless nobody
    // did. Valid until the next call.
    const std::vector<int> &candidates(ZVChannelUI *chat, const QString &word, bool byLastSpoke);
    QString nickname(int member) const { return m_members[size_t(member)].nickname; }
    // The first place in `list` of a member named exactly `nickname`; -1 when none.
    qsizetype indexOf(const std::vector<int> &list, const QString &nickname) const;

private:
    static constexpr qint64 Never = std::numeric_limits<qint64>::min();
    // What a scan reads of a member; the person and the watches are kept
    // beside it, at the same index.
    struct Member
    {
        QString nickname;
        qint64 spoke = Never; // ms since the epoch
        qsizetype foldedAt = 0; // in m_folded
        qsizetype foldedLength = 0;
        bool stale = false; // nickname to read again
    };
    struct Watch
    {
        QMetaObject::Connection nickname, spoke;
        // The entry's index, kept up to date as entries come and go, so that
        // a change of the person finds its entry without a search.
        std::unique_ptr<int> at;
    };
    struct Spoken
    {
        qint64 when;
        int index;
        // Newest first; the chat's order among equals.
        bool operator<(const Spoken &other) const
        {
            return when > other.when || (when == other.when && index < other.index);
        }
    };

    void forget();
    // Whether the table lists the chat's members as they are.
    bool inStep() const;
    // Brings the table in line with the chat's members and their changes.
    void refresh();
    // The whole list again, keeping the entries of the people still there.
    void rebuild();
    // Makes `person` a new entry at the end of the given vectors.
    void append(ZVAbstractPerson *person, std::vector<ZVAbstractPerson *> &persons, std::vector<Member> &members,
                std::vector<Watch> &watches);
    // The speaking order again from every entry, once a Tab needs it.
    void sortSpoken();
    void adopt(std::vector<ZVAbstractPerson *> &persons, std::vector<Member> &members, std::vector<Watch> &watches);
    void readNickname(Member &member, ZVAbstractPerson *person);
    void personRenamed(int index);
    void personSpoke(int index, ZVAbstractPerson *person);
    void compactFolded();
    void changed() { m_candidatesValid = false; }

    QPointer<ZVChannelUI> m_chat;
    std::vector<QMetaObject::Connection> m_chatWatches;

    std::vector<ZVAbstractPerson *> m_persons;
    std::vector<Member> m_members;
    std::vector<Watch> m_watches;
    std::vector<int> m_staleMembers;
    QString m_folded; // every member's folded nickname, one after another
    qsizetype m_foldedLive = 0;
    std::vector<Spoken> m_spoken; // the members who spoke, newest first
    bool m_spokenStale = false; // someone spoke since m_spoken was sorted

    // The last candidates and what they were made for.
    bool m_candidatesValid = false;
    QString m_candidatesPrefix;
    bool m_candidatesByLastSpoke = false;
    bool m_candidatesForEmptyWord = false;
    std::vector<int> m_candidates;
    std::vector<int> m_silent;
    std::vector<char> m_matched;
};
