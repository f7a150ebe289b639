#pragma once
// Model objects and tree rows: finding a model object's row in any item
// model whose rows give RBModelObjectRole (in the model's own order, so a
// sorting proxy is searched in its sorted order), and selecting rows by
// their objects.

#include <QList>
#include <QModelIndex>

class QAbstractItemModel;
class QItemSelectionModel;
class QObject;

namespace RBTreeSelection {

// The model object a row stands for, or null.
QObject *objectForIndex(const QModelIndex &index);
// The first row (depth first, in the model's order) standing for the object;
// invalid when none does.
QModelIndex indexForObject(const QAbstractItemModel *model, const QObject *object);
// The row numbers from the top level down to the object's row; empty when
// the object is not in the model.
QList<int> indexPathToObject(const QAbstractItemModel *model, const QObject *object);
// Selects the rows of the objects (objects without a row are skipped); when
// none has a row the selection is emptied.
void setSelectedObjects(QItemSelectionModel *selectionModel, const QList<QObject *> &objects);

} // namespace RBTreeSelection
