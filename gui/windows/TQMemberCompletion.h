#pragma once
// The members of one chat kept ready for nickname completion, so that a Tab
// in a chat of tens of thousands of people reads no person and copies no
// nickname list: the nicknames folded (decomposed, marks dropped, case
// folded) side by side in one buffer, who spoke when, and the people who
// spoke in order, newest first, kept in step as they speak. Each entry
// follows its person's nickname and last-spoke changes; the table follows
// the chat's member list (set up again after a change, on the next pass or
// at the next Tab, whichever comes first). The candidates of the last
// prefix are kept until anything changes, so the Tabs of one completion
// cycle over one list.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>
#include <vector>

class ZVAbstractPerson;
class ZVChannelUI;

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
    // did. Valid until the next call or the next event-loop pass.
    const std::vector<int> &candidates(ZVChannelUI *chat, const QString &word, bool byLastSpoke);
    QString nickname(int member) const { return m_members[size_t(member)].nickname; }
    // The first place in `list` of a member named exactly `nickname`; -1 when none.
    qsizetype indexOf(const std::vector<int> &list, const QString &nickname) const;

private:
    static constexpr qint64 Never = std::numeric_limits<qint64>::min();
    struct Member
    {
        ZVAbstractPerson *person = nullptr;
        QString nickname;
        qint64 spoke = Never; // ms since the epoch
        qsizetype foldedAt = 0; // in m_folded
        qsizetype foldedLength = 0;
        bool stale = false; // nickname to read again
    };
    struct Watch
    {
        int index = -1;
        unsigned seen = 0;
        QMetaObject::Connection nickname, identity, spoke;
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
    // Brings the table in line with the chat's members and their changes.
    void refresh();
    void readNickname(Member &member);
    void watch(ZVAbstractPerson *person, Watch &slot);
    void personRenamed(ZVAbstractPerson *person);
    void personSpoke(ZVAbstractPerson *person);
    void rebuildSpokenOrder();
    void compactFolded();
    void changed() { m_candidatesValid = false; }

    QPointer<ZVChannelUI> m_chat;
    // A shared copy of the chat's member list: any change there detaches
    // the chat's list from this one, so a differing data pointer tells.
    QList<ZVAbstractPerson *> m_usersSeen;
    std::vector<QMetaObject::Connection> m_chatWatches;
    bool m_refreshQueued = false;
    // A person listed twice: a change of one reads every member again.
    bool m_hasDuplicates = false;
    bool m_rescan = false;

    std::vector<Member> m_members;
    QHash<ZVAbstractPerson *, Watch> m_watches;
    unsigned m_generation = 0;
    std::vector<int> m_staleMembers;
    QString m_folded; // every member's folded nickname, one after another
    qsizetype m_foldedLive = 0;
    std::vector<Spoken> m_spoken; // the members who spoke, newest first

    // The last candidates and what they were made for.
    bool m_candidatesValid = false;
    QString m_candidatesPrefix;
    bool m_candidatesByLastSpoke = false;
    bool m_candidatesForEmptyWord = false;
    std::vector<int> m_candidates;
    std::vector<int> m_silent;
    std::vector<char> m_matched;
};
