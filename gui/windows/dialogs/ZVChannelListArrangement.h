#pragma once
// The channel list as the sheet's table shows it: in arrival order, by name
// (ascending, ignoring case) or by number of users (largest first), ties in
// arrival order. A batch of new entries costs one merge into the order kept
// so far (entries only arrive at the end of the list), announced as one
// insertion at the bottom and one layout change, so a list of 100,000
// entries takes batches without re-sorting or per-row moves.

#include <QAbstractProxyModel>
#include <QList>

class ZVChannelListModel;

class ZVChannelListArrangement : public QAbstractProxyModel
{
    Q_OBJECT
public:
    enum Order { ArrivalOrder = 0, ByName = 1, ByUsers = 2 };

    explicit ZVChannelListArrangement(ZVChannelListModel *entries, QObject *parent = nullptr);

    Order order() const { return m_order; }
    // Re-sorts the whole list (a layout change).
    void setOrder(Order order);

    // The source row shown at this row.
    int sourceRow(int row) const { return m_rows.at(row); }

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void setSourceModel(QAbstractItemModel *) override {}
    bool precedes(int left, int right) const;
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceReset();
    void arrangeAll();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void addKeys(int first, int last);
    // The persistent indexes and their source rows, kept over a layout change.
    struct Persistent
    {
        QModelIndexList indexes;
        QList<int> sources;
    };
    Persistent savePersistent() const;
    void restorePersistent(const Persistent &saved);

    ZVChannelListModel *m_entries;
    Order m_order = ArrivalOrder;
    QList<int> m_rows;   // shown row -> source row
    QList<int> m_places; // source row -> shown row
    // The sort keys by source row, side by side so that comparisons stay
    // within two small arrays: users, and names with case folded.
    QList<qint64> m_users;
    QList<QString> m_names;
};
