/*
 * Translates between model objects and tree rows by searching the item model itself; no lookup
 * table is kept, so a call reflects the model as it stands at that moment. A depth-first search
 * yields row numbers, these are replayed from the root into a QModelIndex, and the indexes found
 * become a selection. The search looks at column 0.
 */
#include "core/interface/lists/RBTreeSelection.h"

#include "core/interface/lists/RBItemRoles.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

namespace RBTreeSelection {

QObject *objectForIndex(const QModelIndex &index)
{
    return index.isValid() ? index.data(RBModelObjectRole).value<QObject *>() : nullptr;
}

namespace {

// `path` works as a stack: a hit returns at once and leaves it complete, a miss takes the row off
// again. An object in the third child of the first top-level row gives {0, 2}.
bool findPath(const QAbstractItemModel *model, const QModelIndex &parent, const QObject *object, QList<int> &path)
{
    const int count = model->rowCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        path.append(row);
        if (objectForIndex(child) == object)
            return true;
        if (model->hasChildren(child) && findPath(model, child, object, path))
            return true;
        path.removeLast();
    }
    return false;
}

} // namespace

QList<int> indexPathToObject(const QAbstractItemModel *model, const QObject *object)
{
    QList<int> path;
    if (model && object && findPath(model, QModelIndex(), object, path))
        return path;
    return {};
}

QModelIndex indexForObject(const QAbstractItemModel *model, const QObject *object)
{
    QModelIndex index;
    for (int row : indexPathToObject(model, object))
        index = model->index(row, 0, index);
    return index;
}

void setSelectedObjects(QItemSelectionModel *selectionModel, const QList<QObject *> &objects)
{
    if (!selectionModel || !selectionModel->model())
        return;
    QItemSelection selection;
    for (QObject *object : objects) {
        const QModelIndex index = indexForObject(selectionModel->model(), object);
        if (index.isValid())
            selection.select(index, index);
    }
    if (selection.isEmpty()) {
        selectionModel->clearSelection();
        return;
    }
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate keeps this call from replacing the selection just made. The current row is that of
    // the first listed object found, not the topmost one.
    selectionModel->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
}

} // namespace RBTreeSelection
