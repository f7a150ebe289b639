/*
 * Steps a list's selection forward or back, and mirrors a single selected row as an object. Each
 * selection change passes through selectionIndexesChanged() to setSelectedObject(), which signals
 * only real changes.
 */
#include "core/interface/lists/MyArrayController.h"

#include "core/interface/lists/RBItemRoles.h"

#include <algorithm>

namespace RBBrowsing {

namespace {

void browse(QItemSelectionModel *selection, bool forward)
{
    if (!selection || !selection->model())
        return;
    const QAbstractItemModel *model = selection->model();
    const int count = model->rowCount();
    if (count == 0) {
        selection->clearSelection();
        return;
    }
    const QModelIndexList rows = selection->selectedRows();
    // Stays the target when no row or several rows are selected; a single row replaces it with its
    // neighbour. With 3 rows, forward from row 2 gives 0 and back from row 0 gives 2.
    int target = forward ? 0 : count - 1;
    if (rows.size() == 1) {
        const int row = rows.first().row();
        target = forward ? (row == count - 1 ? 0 : row + 1) : (row == 0 ? count - 1 : row - 1);
    }
    const QModelIndex index = model->index(target, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

void selectNext(QItemSelectionModel *selection)
{
    browse(selection, true);
}

void selectPrevious(QItemSelectionModel *selection)
{
    browse(selection, false);
}

} // namespace RBBrowsing

MyArrayController::MyArrayController(QItemSelectionModel *selection, QObject *parent)
    : QObject(parent), m_selection(selection), m_objectRole(RBModelObjectRole)
{
    // Only later changes are seen: a row already selected now is not taken into m_selectedObject.
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this, &MyArrayController::selectionIndexesChanged);
}

QVariant MyArrayController::objectForRow(int row) const
{
    if (!m_selection || !m_selection->model())
        return {};
    return m_selection->model()->index(row, 0).data(m_objectRole);
}

QVariant MyArrayController::selectedObject() const
{
    if (m_selectedObject.isValid() || !m_selection)
        return m_selectedObject;
    QModelIndexList rows = m_selection->selectedRows();
    if (rows.isEmpty())
        return {};
    // selectedRows() promises no order, so the rows are sorted to make the last one the lowest in
    // the list.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return objectForRow(rows.last().row());
}

void MyArrayController::setSelectedObject(const QVariant &object)
{
    // Validity is compared too, so that going between no object and an empty one still counts as a
    // change.
    if (object == m_selectedObject && object.isValid() == m_selectedObject.isValid())
        return;
    m_selectedObject = object;
    emit selectedObjectChanged();
}

void MyArrayController::selectionIndexesChanged()
{
    const QModelIndexList rows = m_selection ? m_selection->selectedRows() : QModelIndexList();
    // An invalid QVariant stands for no single object.
    setSelectedObject(rows.size() == 1 ? objectForRow(rows.first().row()) : QVariant());
}
