#pragma once
// The members of one chat kept ready for nickname completion, so that a Tab
// in a chat of tens of thousands of people reads no person and copies no
// nickname list: the nicknames folded (decomposed, marks dropped, case
// folded) side by side in one buffer, who spoke when, and the people who
// spoke in order, newest first.
//
// The table follows the chat's member list change by change, as the list
// reports them (insertions, removals and replacements at indexes), so a Tab
// after a join or a quit does not read the list again; only a whole new
// list is, at the next Tab. Each place in the list has an entry in a slot
// that stays put while others come and go; the chat's order is a list of
// slots, kept in chunks. The chat tells of its members' renames and speaking, so the table
// holds no watch per member: a rename folds the new nickname at once, and a
// line spoken costs the entry of its speaker only. The next Tab puts the
// people who spoke since the last one in their places in the speaking
// order, not every one who ever spoke. The candidates of the last prefix
// are kept until anything changes, so the Tabs of one completion cycle over
// one list.

#include "gui/core/people/ZVChunkedList_p.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>
#include <vector>

class RBIndexSet;
class ZVAbstractPerson;
class ZVChannelUI;
class ZVPersonUI;
struct RBChange;

class TQMemberCompletion : public QObject
{
    Q_OBJECT
public:
    explicit TQMemberCompletion(QObject *parent = nullptr);
    ~TQMemberCompletion() override;

    // Follows `chat` from now on (set up afresh for another chat).
    void prepare(ZVChannelUI *chat);
    // The members whose folded nickname begins with the folded `word`: in
    // the chat's order, or with `byLastSpoke` those who spoke first, newest
    // first (the chat's order among equals), then the others; an empty word
    // then offers only those who spoke, unless nobody did. Valid until the
    // next call; the elements name members for nickname().
    const std::vector<int> &candidates(ZVChannelUI *chat, const QString &word, bool byLastSpoke);
    QString nickname(int member) const { return m_entries[size_t(member)].nickname; }
    // The first place in `list` of a member named exactly `nickname`; -1 when none.
    qsizetype indexOf(const std::vector<int> &list, const QString &nickname) const;

private:
    static constexpr qint64 Never = std::numeric_limits<qint64>::min();
    // One place in the chat's list; a free slot has no person.
    struct Entry
    {
        qsizetype foldedAt = 0; // in m_folded
        qsizetype foldedLength = 0;
        qint64 spoke = Never; // ms since the epoch
        ZVAbstractPerson *person = nullptr;
        int twin = -1; // the next entry of the same person (listed twice)
        bool moved = false; // in m_moved
        QString nickname;
    };
    struct Spoken
    {
        qint64 when;
        int at; // place in the chat, when sorted
        int slot;
        // Newest first; the chat's order among equals.
        bool operator<(const Spoken &other) const
        {
            return when > other.when || (when == other.when && at < other.at);
        }
    };

    void forget();
    void clearTable();
    // Reads the list again when the table missed a change of it.
    void refresh();
    // The whole list again.
    void rebuild();
    void lostStep() { m_inStep = false; changed(); }
    // An entry for `person` in a free slot.
    int makeEntry(ZVAbstractPerson *person);
    void freeEntry(int slot);
    void usersChangedAtIndexes(const RBChange &change);
    bool insertMembers(const RBIndexSet &indexes, const QVariantList &persons);
    bool removeMembers(const RBIndexSet &indexes);
    bool replaceMembers(const RBIndexSet &indexes, const QVariantList &persons);
    void memberRenamed(ZVAbstractPerson *person);
    void memberSpoke(ZVPersonUI *person);
    void readNickname(Entry &entry);
    // Notes that the entry's time of speaking changed.
    void moved(int slot);
    // The speaking order with the entries that moved in it put in their
    // places, once a Tab needs it.
    void orderSpoken();
    // Drops the folded forms of the nicknames gone, once they outweigh the others.
    void compactFolded();
    void changed() { m_candidatesValid = false; }

    QPointer<ZVChannelUI> m_chat;
    std::vector<QMetaObject::Connection> m_chatWatches;
    // False once the table missed a change of the list (a whole new list,
    // or a member deleted while listed, which the list does not report):
    // the next Tab reads the list again, and changes wait for that.
    bool m_inStep = false;

    std::vector<Entry> m_entries;
    std::vector<int> m_freeSlots;
    // The slots in the chat's order, in chunks: a member who leaves or
    // comes in a chat of 100,000 moves the rest of a chunk, not the list.
    ZVChunkedList<int> m_order;
    QHash<ZVAbstractPerson *, int> m_slotOf; // the first of a person's entries
    QString m_folded; // every member's folded nickname, one after another
    qsizetype m_foldedLive = 0;
    std::vector<Spoken> m_spoken; // the members who spoke, newest first
    std::vector<int> m_moved; // entries that spoke (or came) since m_spoken was made
    std::vector<int> m_places; // by slot: the place in the chat, while ordering

    // The last candidates and what they were made for.
    bool m_candidatesValid = false;
    QString m_candidatesPrefix;
    bool m_candidatesByLastSpoke = false;
    bool m_candidatesForEmptyWord = false;
    std::vector<int> m_candidates;
    std::vector<int> m_silent;
    std::vector<char> m_matched; // by slot
};
