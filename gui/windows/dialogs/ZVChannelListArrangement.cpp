/*
 * Shows an append-only list in a chosen order through two inverse arrays: m_rows leads from a
 * shown row to its source row, and m_places leads back. The keys in m_users and m_names are
 * indexed by source row and compared by precedes(). Source signals drive the rest: an insertion
 * adds keys and merges the new rows in, a reset rebuilds everything through arrangeAll().
 * Reordering happens between layoutAboutToBeChanged and layoutChanged, with persistent indexes
 * saved as source rows before it and mapped back through the new m_places after it.
 */
#include "gui/windows/dialogs/ZVChannelListArrangement.h"

#include "gui/windows/dialogs/ZVChannelListModel.h"

#include <algorithm>
#include <numeric>

ZVChannelListArrangement::ZVChannelListArrangement(ZVChannelListModel *entries, QObject *parent)
    : QAbstractProxyModel(parent), m_entries(entries)
{
    // The base version is named explicitly because this class overrides setSourceModel() with an
    // empty body.
    QAbstractProxyModel::setSourceModel(entries);
    connect(entries, &QAbstractItemModel::rowsInserted, this, &ZVChannelListArrangement::sourceRowsInserted);
    // Opens the reset that sourceReset() closes, so views are told before the source drops its
    // entries.
    connect(entries, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(entries, &QAbstractItemModel::modelReset, this, &ZVChannelListArrangement::sourceReset);
    connect(entries, &QAbstractItemModel::dataChanged, this, &ZVChannelListArrangement::sourceDataChanged);
    arrangeAll();
}

// Falls back to the source row on equal keys, so no two different rows compare as equal and the
// unstable std::sort still gives one fixed result. With 50 users each, source row 1 comes before
// source row 3.
bool ZVChannelListArrangement::precedes(int left, int right) const
{
    if (m_order == ByUsers) {
        const qint64 a = m_users.at(left);
        const qint64 b = m_users.at(right);
        if (a != b)
            return a > b;
    } else if (m_order == ByName) {
        if (const int c = m_names.at(left).compare(m_names.at(right)))
            return c < 0;
    }
    return left < right;
}

void ZVChannelListArrangement::setOrder(Order order)
{
    if (order == m_order)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Must follow layoutAboutToBeChanged, since views and selection models may create persistent
    // indexes in answer to it, and must precede arrangeAll(), which overwrites the m_rows it
    // reads.
    const Persistent saved = savePersistent();
    m_order = order;
    arrangeAll();
    restorePersistent(saved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Keys are appended, so `first` must equal the number of keys already held. An empty range such as
// 0 to -1 adds nothing.
void ZVChannelListArrangement::addKeys(int first, int last)
{
    const QList<ZVChannelListModel::Entry> &entries = m_entries->entries();
    for (int row = first; row <= last; ++row) {
        m_users.append(entries.at(row).users);
        m_names.append(entries.at(row).name.toCaseFolded());
    }
}

void ZVChannelListArrangement::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    addKeys(first, last);
    // The new rows go to the bottom first ...
    const int shown = int(m_rows.size());
    beginInsertRows({}, shown, shown + last - first);
    for (int row = first; row <= last; ++row) {
        m_rows.append(row);
        m_places.append(shown + row - first);
    }
    endInsertRows();
    if (m_order == ArrivalOrder)
        return; // entries arrive at the end: already in place
    // ... then into their places: each new entry's place is found by a binary
    // search among the others, then the rows are laid out again in one pass.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const Persistent saved = savePersistent();
    const auto less = [this](int a, int b) { return precedes(a, b); };
    QList<int> added(m_rows.cbegin() + shown, m_rows.cend());
    std::sort(added.begin(), added.end(), less);
    QList<int> arranged;
    arranged.reserve(m_rows.size());
    auto from = m_rows.cbegin();
    const auto oldEnd = m_rows.cbegin() + shown;
    for (const int row : std::as_const(added)) {
        // Both sides are sorted, so the search can start where the last one ended. By users, old
        // rows 90, 40, 10 and new rows 60, 20 give 90, 60 before 40, then 40, 20 before 10, and
        // the tail 10.
        const auto place = std::lower_bound(from, oldEnd, row, less);
        arranged.append(from, place);
        arranged.append(row);
        from = place;
    }
    arranged.append(from, oldEnd);
    m_rows = std::move(arranged);
    // Rows below the first merged entry have shifted, so the whole inverse is written again.
    for (int row = 0; row < m_rows.size(); ++row)
        m_places[m_rows.at(row)] = row;
    restorePersistent(saved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

ZVChannelListArrangement::Persistent ZVChannelListArrangement::savePersistent() const
{
    Persistent saved{persistentIndexList(), {}};
    saved.sources.reserve(saved.indexes.size());
    for (const QModelIndex &index : std::as_const(saved.indexes))
        saved.sources.append(index.row() < m_rows.size() ? m_rows.at(index.row()) : -1);
    return saved;
}

// The two lists are matched by position, so an index without a source row (-1) gets an invalid
// index instead of being skipped.
void ZVChannelListArrangement::restorePersistent(const Persistent &saved)
{
    QModelIndexList after;
    after.reserve(saved.indexes.size());
    for (qsizetype i = 0; i < saved.indexes.size(); ++i) {
        const int source = saved.sources.at(i);
        after.append(source < 0 ? QModelIndex() : createIndex(m_places.at(source), saved.indexes.at(i).column()));
    }
    changePersistentIndexList(saved.indexes, after);
}

void ZVChannelListArrangement::sourceReset()
{
    // arrangeAll() reads the keys again only when their count differs from the row count. Without
    // clearing, a reset to equally many entries would sort by the old keys.
    m_users.clear();
    m_names.clear();
    arrangeAll();
    endResetModel();
}

void ZVChannelListArrangement::arrangeAll()
{
    const int count = m_entries->rowCount();
    if (m_users.size() != count) {
        m_users.clear();
        m_names.clear();
        addKeys(0, count - 1);
    }
    m_rows.resize(count);
    std::iota(m_rows.begin(), m_rows.end(), 0);
    if (m_order != ArrivalOrder)
        std::sort(m_rows.begin(), m_rows.end(), [this](int a, int b) { return precedes(a, b); });
    // Inverts m_rows: {2, 0, 1} gives m_places {1, 2, 0}.
    m_places.resize(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_places[m_rows.at(row)] = row;
}

void ZVChannelListArrangement::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                                 const QList<int> &roles)
{
    // Only the joined marks change, and no order depends on them.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // Neighbouring source rows may be shown far apart, so each row is announced by itself
        // rather than as one range.
        const int shown = m_places.at(row);
        Q_EMIT dataChanged(index(shown, topLeft.column()), index(shown, bottomRight.column()), roles);
    }
}

QModelIndex ZVChannelListArrangement::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= m_rows.size())
        return {};
    return m_entries->index(m_rows.at(proxyIndex.row()), proxyIndex.column());
}

QModelIndex ZVChannelListArrangement::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= m_places.size())
        return {};
    return createIndex(m_places.at(sourceIndex.row()), sourceIndex.column());
}

QModelIndex ZVChannelListArrangement::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ZVChannelListModel::ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex ZVChannelListArrangement::parent(const QModelIndex &) const { return {}; }

int ZVChannelListArrangement::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZVChannelListArrangement::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ZVChannelListModel::ColumnCount;
}

QVariant ZVChannelListArrangement::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The columns are the entries' own, whether or not there are rows.
    return m_entries->headerData(section, orientation, role);
}
