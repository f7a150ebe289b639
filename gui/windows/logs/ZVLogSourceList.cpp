#include "gui/windows/logs/ZVLogSourceList.h"

#include "gui/windows/logs/ZVRichLogModels.h"

ZVLogSourceList::ZVLogSourceList(QWidget *parent) : ZNSSourceListView(parent)
{
    // Unlike the main window's list, this one takes the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
}

bool ZVLogSourceList::isGroupObject(const QObject *object) const
{
    const auto *item = qobject_cast<const ZVLogTreeItem *>(object);
    return item && item->isNetwork();
}

void ZVLogSourceList::keyPressEvent(QKeyEvent *event)
{
    // Skips the main list's forwarding of keys to the input line.
    RBSourceListView::keyPressEvent(event);
}

void ZVLogSourceList::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // A press on a network row keeps the selection as it is.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, rect.normalized().top()));
    if (top.isValid() && isGroupIndex(top))
        return;
    ZNSSourceListView::setSelection(rect, command);
}

QItemSelectionModel::SelectionFlags ZVLogSourceList::selectionCommand(const QModelIndex &index,
                                                                      const QEvent *event) const
{
    if (index.isValid() && isGroupIndex(index))
        return QItemSelectionModel::NoUpdate;
    return ZNSSourceListView::selectionCommand(index, event);
}
