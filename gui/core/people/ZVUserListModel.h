#pragma once
// The rows of the user list: the members of one chat, in the chat's order
// (ZVUserListModel), and that list sorted for the table (ZVUserListProxy).
//
// Rows follow the chat's member insertions, removals and replacements as
// they happen; changes inside rows (a new nickname, privilege or status)
// are gathered and announced as one dataChanged per event-loop pass, so a
// busy channel redraws and re-sorts once per pass, not once per change.
// Each row keeps its sort key, made when first compared after a change.

#include "core/utilities/observing/RBChange.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>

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
    // Whether the row sorts before the other one in the current mode.
    bool sortsBefore(int row, int otherRow) const;

    // Announces the gathered row changes now (otherwise on the next pass).
    void flushChanges();
    // Drops the gathered changes and every sort key, for a caller that
    // re-sorts and redraws the whole list anyway.
    void forgetChanges();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct SortKey
    {
        qint32 primary = 0;
        QString nickname; // case-folded
        bool valid = false;
    };

    void reset();
    void usersChangedAtIndexes(const QString &key, const RBChange &change);
    void usersSet();
    void watch(ZVPersonUI *person);
    void unwatch(ZVPersonUI *person);
    void personChanged(ZVPersonUI *person);
    // A person that ends while listed (a chat may drop an ending member
    // without notice) leaves the rows at once.
    void personDestroyed(ZVPersonUI *person);
    const SortKey &keyFor(int row) const;

    // A row's person and its sort key (made when first compared): kept with
    // the row rather than in a table by person, which would cost each member
    // of a large chat an entry of its own.
    struct Row
    {
        ZVPersonUI *person = nullptr;
        SortKey key;
    };
    void invalidateKeys();

    QPointer<ZVAbstractChannel> m_channel;
    QList<QMetaObject::Connection> m_channelWatches;
    mutable QList<Row> m_rows;
    // The rows of each person, whose row changes and end the model hears
    // through the process's row notifier.
    QHash<ZVPersonUI *, int> m_watchCount;
    // People whose rows changed since the last announcement.
    QSet<ZVPersonUI *> m_changed;
    bool m_flushQueued = false;
    int m_sortMode = -1;
};

// The table's view of the rows: sorted by the model's keys, and the drag
// and drop of the list (rows out as "Person Pasteboard", files in) handed
// to the functions the user list sets.
class ZVUserListProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ZVUserListProxy(ZVUserListModel *source, QObject *parent = nullptr);

    ZVUserListModel *userModel() const { return m_source; }
    // The person at a row of the table; null out of range (-1 included).
    ZVPersonUI *personAt(int row) const;

    // Drag and drop hooks (the user list's).
    std::function<QMimeData *(const QList<int> &rows)> writeRows;
    // `row` is -1 unless the drop lands on a row (not between rows).
    std::function<bool(const QMimeData *data, int row)> validateDrop;
    std::function<bool(const QMimeData *data, int row)> acceptDrop;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The table row a drop lands on: the parent's row for a drop onto a
    // row, else -1.
    static int dropRow(int row, const QModelIndex &parent);
    ZVUserListModel *m_source;
};

// The pasteboard type of dragged people: a binary property list of their
// identifiers.
inline constexpr const char *ZVPersonPasteboardType = "Person Pasteboard";
