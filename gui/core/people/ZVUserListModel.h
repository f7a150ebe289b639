#pragma once
// The rows of the user list: the members of one chat, in the chat's order
// (ZVUserListModel), and that list sorted for the table (ZVUserListProxy).
//
// Rows follow the chat's member insertions, removals and replacements as
// they happen; changes inside rows (a new nickname, privilege or status)
// are gathered and announced as one dataChanged per event-loop pass, so a
// busy channel redraws and re-sorts once per pass, not once per change.
// Each row keeps the sort key its sorted row was placed by, so that row is
// found again by a binary search when the member changes or leaves.

#include "core/utilities/observing/RBChange.h"
#include "gui/core/people/ZVChunkedList_p.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <functional>

class ZVAbstractChannel;
class ZVAbstractPerson;
class ZVPersonUI;
class QMimeData;

class ZVUserListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PersonRole = Qt::UserRole + 1, // the ZVPersonUI (QObject *)
        SecondLineRole,                // user and/or host name, "" when none
    };

    explicit ZVUserListModel(QObject *parent = nullptr);
    ~ZVUserListModel() override;

    // The chat shown (null: none).
    ZVAbstractChannel *channel() const;
    void setChannel(ZVAbstractChannel *chat);

    ZVPersonUI *personAt(int row) const;

    // The sort order: 1 privilege then nickname, 2 status then nickname,
    // anything else nickname alone (nicknames ignoring case).
    int sortMode() const { return m_sortMode; }
    void setSortMode(int mode);

    // Announces the gathered row changes now (otherwise on the next pass).
    void flushChanges();
    // Drops the gathered changes, for a caller that re-sorts and redraws the
    // whole list anyway.
    void forgetChanges();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // What a row of `person` shows for `role`.
    static QVariant dataFor(ZVPersonUI *person, int role);

    struct SortKey
    {
        qint32 primary = 0;
        QString nickname; // case-folded
    };
    // The key of `person` in the current sort order.
    SortKey sortKeyFor(ZVPersonUI *person) const;
    // Whether `a` sorts before `b`.
    static bool sortsBefore(const SortKey &a, const SortKey &b)
    {
        return a.primary != b.primary ? a.primary < b.primary : a.nickname < b.nickname;
    }

    // A row's person and the key its sorted row was placed by: made with
    // the row and filled by the sorted list, which points at the same key,
    // owned by the row. Kept with
    // the row rather than in a table by person, which would cost each member
    // of a large chat an entry of its own; apart from it, so that both lists
    // are small to shift when a member of a big chat comes or goes.
    struct Row
    {
        ZVPersonUI *person = nullptr;
        SortKey *key = nullptr;
    };

Q_SIGNALS:
    // The row of `person`, placed in the sorted list by `key`, changed: the
    // sorted list finds it by the key, where a row number would have to be
    // looked for.
    void placedRowChanged(ZVPersonUI *person, ZVUserListModel::SortKey *key);

private:
    friend class ZVUserListProxy;

    void reset();
    void usersChangedAtIndexes(const QString &key, const RBChange &change);
    void usersSet();
    // Counts a row of its person; a person not observing its fields starts
    // now, or with `later` in a following pass (see observeSome).
    void watch(const Row &row, bool later = false);
    // Starts the observing of the next slice of rows, and again on the next
    // pass while any row's person does not observe.
    void observeSome();
    void observeLater();
    // Keeps the observing sweep's place on the same row when `count` rows
    // come (positive) or go (negative) at `at`.
    void rowsShiftedAt(qsizetype at, qsizetype count);
    void unwatch(ZVPersonUI *person);
    void personChanged(ZVPersonUI *person);
    // A person that ends while listed (a chat may drop an ending member
    // without notice) leaves the rows at once.
    void personDestroyed(ZVPersonUI *person);
    // Takes rows out, and their keys.
    void removeRowAt(qsizetype at);
    void clearRows();

    QPointer<ZVAbstractChannel> m_channel;
    QList<QMetaObject::Connection> m_channelWatches;
    ZVChunkedList<Row> m_rows;
    // How many rows a person has, and the key of its row while it has one:
    // one word, since a big chat has an entry per member. An odd word holds
    // the count (its key unknown), an even one the key of the only row.
    class Watch
    {
    public:
        int count() const { return m_word & 1 ? int(m_word >> 1) : 1; }
        SortKey *key() const { return m_word & 1 ? nullptr : reinterpret_cast<SortKey *>(m_word); }
        void setCount(int count) { m_word = (quintptr(count) << 1) | 1; }
        void setKey(SortKey *key)
        {
            if (key && count() == 1)
                m_word = reinterpret_cast<quintptr>(key);
        }

    private:
        quintptr m_word = 1;
    };
    // The people with rows, whose row changes and end the model hears
    // through the process's row notifier.
    QHash<ZVPersonUI *, Watch> m_watches;
    // People whose rows changed since the last announcement.
    QSet<ZVPersonUI *> m_changed;
    bool m_flushQueued = false;
    // The members of a big chat observe their fields from the passes after
    // its selection, a slice of rows each, from this row on (every row
    // before it observes): tens of thousands at once would stall the
    // selection for a second. Until then a row reads its person afresh when
    // drawn.
    qsizetype m_observeFrom = -1; // -1: none waiting
    bool m_observeQueued = false;
    int m_sortMode = -1;
};

// The table's rows: the model's rows sorted by their keys, kept in order as
// members come, change and go (each a binary search and one row inserted,
// moved or removed, so a flood of joins and quits costs each one row, not a
// pass over the list), and the drag and drop of the list (rows out as
// "Person Pasteboard", files in) handed to the functions the user list sets.
class ZVUserListProxy : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ZVUserListProxy(ZVUserListModel *source, QObject *parent = nullptr);

    ZVUserListModel *userModel() const { return m_source; }
    // The person at a row of the table; null out of range (-1 included).
    ZVPersonUI *personAt(int row) const;
    // Sorts every row again with fresh keys (after a change of the sort
    // mode), keeping the selection on the same people.
    void invalidate();

    // Drag and drop hooks (the user list's).
    std::function<QMimeData *(const QList<int> &rows)> writeRows;
    // `row` is -1 unless the drop lands on a row (not between rows).
    std::function<bool(const QMimeData *data, int row)> validateDrop;
    std::function<bool(const QMimeData *data, int row)> acceptDrop;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The start of a sort key as numbers ordered as the keys are: the
    // primary value and the first ten code units of the nickname (the whole
    // of most nicknames). Most comparisons of a search end there, without
    // reading the key's text.
    struct SortHead
    {
        quint64 words[3] = {};
        bool operator==(const SortHead &other) const
        {
            return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2];
        }
        bool operator<(const SortHead &other) const
        {
            for (int i = 0; i < 3; ++i)
                if (words[i] != other.words[i])
                    return words[i] < other.words[i];
            return false;
        }
    };
    static SortHead headOf(const ZVUserListModel::SortKey &key);

    struct Entry
    {
        ZVPersonUI *person = nullptr;
        const ZVUserListModel::SortKey *key = nullptr; // the model row's
        SortHead head;                                 // of *key
    };

private:
    // The model's rows in order, each with a fresh key (also stored in the
    // model's row).
    void sortAll();
    // The row of `person` placed by `key` (null: unknown); -1 when none.
    int find(const ZVPersonUI *person, const ZVUserListModel::SortKey *key) const;
    // Where a row with `key` goes: after the rows that sort before it or
    // equal it.
    int placeFor(const ZVUserListModel::SortKey &key) const;
    // Whether the entry sorts before the key whose head is `head`.
    static bool entryBefore(const Entry &entry, const ZVUserListModel::SortKey &key, const SortHead &head)
    {
        return entry.head == head ? ZVUserListModel::sortsBefore(*entry.key, key) : entry.head < head;
    }
    // Whether the key whose head is `head` sorts before the entry.
    static bool keyBefore(const ZVUserListModel::SortKey &key, const SortHead &head, const Entry &entry)
    {
        return entry.head == head ? ZVUserListModel::sortsBefore(key, *entry.key) : head < entry.head;
    }
    void sourceInserted(int first, int last);
    void sourceAboutToBeRemoved(int first, int last);
    void sourceChanged(int first, int last);
    // Moves the entry of `person` placed by `key` to its place by the
    // person's key now (stored in `key`), or only updates the key when the
    // entry is not found.
    void rowChanged(ZVPersonUI *person, ZVUserListModel::SortKey *key);

    // The table row a drop lands on: the parent's row for a drop onto a
    // row, else -1.
    static int dropRow(int row, const QModelIndex &parent);
    ZVUserListModel *m_source;
    ZVChunkedList<Entry> m_rows;
};

// Rows move within their chunk as plain memory.
Q_DECLARE_TYPEINFO(ZVUserListModel::Row, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(ZVUserListProxy::Entry, Q_PRIMITIVE_TYPE);

// The pasteboard type of dragged people: a binary property list of their
// identifiers.
inline constexpr const char *ZVPersonPasteboardType = "Person Pasteboard";
