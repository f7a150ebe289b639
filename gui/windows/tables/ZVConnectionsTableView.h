#pragma once
// The connections table: no focus frame, rows draw their own selection (the
// whole table is drawn again when it changes), on a pale blue background
// (231, 237, 246).

#include <QModelIndexList>
#include <QTableView>

class ZVConnectionsTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ZVConnectionsTableView(QWidget *parent = nullptr);
    // The rows being dragged, only while a drag starts.
    QModelIndexList draggedRows() const { return m_draggedRows; }

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void startDrag(Qt::DropActions actions) override;

private:
    QModelIndexList m_draggedRows;
};
