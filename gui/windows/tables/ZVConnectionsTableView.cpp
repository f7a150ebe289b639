/*
 * Styles the connections table and keeps its selection and drag state in step with what the rows
 * draw.
 */
#include "gui/windows/tables/ZVConnectionsTableView.h"

#include <QItemSelectionModel>

ZVConnectionsTableView::ZVConnectionsTableView(QWidget *parent) : QTableView(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor(231, 237, 246));
    setPalette(palette);
    setAutoFillBackground(true);
}

void ZVConnectionsTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // The base class repaints just the changed cells, so the whole viewport is refreshed here.
    viewport()->update();
}

void ZVConnectionsTableView::startDrag(Qt::DropActions actions)
{
    if (selectionModel())
        m_draggedRows = selectionModel()->selectedRows();
    QTableView::startDrag(actions);
    // The base call returns once the drag has ended, so the rows are dropped here.
    m_draggedRows.clear();
}
