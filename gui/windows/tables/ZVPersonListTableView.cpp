/*
 * Carries the drag, drop and removal machinery shared by the person list tables. startDrag()
 * writes the selected entries as identifiers, runs the drag and then lets the release point decide
 * whether they are removed. Incoming drags go through targetAt() to the subclass's validateDrop(),
 * and an accepted drop to its acceptDrop(). Entries and people are looked up again in the
 * directory by identifier, so no object pointers are held during a drag.
 */
#include "gui/windows/tables/ZVPersonListTableView.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/utilities/storage/RBPlist.h"
#include "gui/core/people/ZVPersonListControllerUI.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>

namespace ZVListDrops {

// Files need a buddy to go to and so must land on a row, while people must land between rows.
// Files are tested first, so a mixed drag follows the file rule.
Qt::DropAction buddyDrop(bool carriesFiles, bool carriesPeople, Place place)
{
    if (carriesFiles)
        return place == Place::OntoRow ? Qt::CopyAction : Qt::IgnoreAction;
    if (carriesPeople)
        return place == Place::BetweenRows ? Qt::CopyAction : Qt::IgnoreAction;
    return Qt::IgnoreAction;
}

Qt::DropAction filterDrop(bool carriesPeople, Place place)
{
    return carriesPeople && place == Place::BetweenRows ? Qt::CopyAction : Qt::IgnoreAction;
}

// Adds a margin of 15 points at the sides and 50 above and below: a 300 by 400 frame at (100, 200)
// becomes 330 by 500 at (85, 150).
QRect keepArea(const QRect &listFrame) { return listFrame.adjusted(-15, -50, 15, 50); }

// Gives an empty list for null data, a missing type or content that is not a list, and skips
// values that are not strings.
QStringList identifiers(const QMimeData *data, const QString &type)
{
    if (!data || !data->hasFormat(type))
        return {};
    QStringList out;
    for (const QVariant &value : RBPlist::readBinary(data->data(type)).toList())
        if (value.typeId() == QMetaType::QString)
            out.append(value.toString());
    return out;
}

} // namespace ZVListDrops

ZVPersonListTableView::ZVPersonListTableView(ZVPersonListControllerUI *list, const QString &ownType, QWidget *parent)
    : AGNonRespondingTableView(parent), m_list(list), m_ownType(ownType)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
}

// Selects an unselected row under the pointer, but keeps a multiple selection when the row is
// already part of it. No menu is supplied here.
QMenu *ZVPersonListTableView::menuForEvent(const QPoint &pos)
{
    const int row = rowAt(pos.y());
    if (row >= 0 && model() && selectionModel() && !selectionModel()->isRowSelected(row, rootIndex()))
        selectionModel()->setCurrentIndex(model()->index(row, 0, rootIndex()),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return nullptr;
}

// Null for a row out of range or one whose model object is not a list entry, so callers can pass
// the row of a drop past the end.
ZVAbstractPseudoPerson *ZVPersonListTableView::entryAt(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return nullptr;
    return qobject_cast<ZVAbstractPseudoPerson *>(
        model()->index(row, 0, rootIndex()).data(RBModelObjectRole).value<QObject *>());
}

// An entry's description serves as its identifier, and deleteRowsInPasteboard() relies on the
// directory finding the entry by it. With null returned, startDrag() stops before the step that
// could delete rows.
QMimeData *ZVPersonListTableView::writeRows(const QList<int> &rows)
{
    QVariantList identifiers;
    QStringList remembered;
    for (int row : rows)
        if (ZVAbstractPseudoPerson *entry = entryAt(row)) {
            identifiers.append(entry->description());
            remembered.append(entry->description());
        }
    if (identifiers.isEmpty())
        return nullptr;
    m_pasteboard = remembered;
    auto *data = new QMimeData;
    data->setData(m_ownType, RBPlist::writeBinary(identifiers));
    return data;
}

// Entries that vanished from the directory during the drag are passed over; the subclass decides
// what removal means.
bool ZVPersonListTableView::deleteRowsInPasteboard()
{
    for (const QString &identifier : std::as_const(m_pasteboard))
        if (auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(ZVDirectory::sharedInstance()->objectWithID(identifier)))
            removeEntry(entry);
    return true;
}

void ZVPersonListTableView::draggedImageEndedAt(const QPoint &globalPoint)
{
    // The release point is in screen coordinates, so the table's frame is converted to match.
    const QRect frame(mapToGlobal(QPoint(0, 0)), size());
    if (!ZVListDrops::removesOnRelease(frame, globalPoint))
        return;
    deleteRowsInPasteboard();
}

// Below the last row, or without a model, the drop goes to the end of the list.
ZVPersonListTableView::Target ZVPersonListTableView::targetAt(const QPoint &viewportPoint) const
{
    const int row = rowAt(viewportPoint.y());
    if (row < 0 || !model())
        return {ZVListDrops::Place::BetweenRows, model() ? model()->rowCount(rootIndex()) : 0};
    const QRect rect = visualRect(model()->index(row, 0, rootIndex()));
    // Near a row's top or bottom edge the drop goes between the rows.
    const int margin = qBound(2, rect.height() / 4, 12);
    if (viewportPoint.y() - rect.top() < margin)
        return {ZVListDrops::Place::BetweenRows, row};
    if (rect.bottom() - viewportPoint.y() < margin)
        return {ZVListDrops::Place::BetweenRows, row + 1};
    return {ZVListDrops::Place::OntoRow, row};
}

QList<ZVAbstractPerson *> ZVPersonListTableView::droppedPeople(const QMimeData *data)
{
    QList<ZVAbstractPerson *> people;
    // Identifiers the directory no longer knows are skipped.
    for (const QString &identifier : ZVListDrops::identifiers(data, ZVListDrops::PersonType))
        if (auto *person = qobject_cast<ZVAbstractPerson *>(ZVDirectory::sharedInstance()->objectWithID(identifier)))
            people.append(person);
    return people;
}

// Replaces Qt's own drag start, so the view never removes rows itself after a move.
void ZVPersonListTableView::startDrag(Qt::DropActions)
{
    QList<int> rows;
    if (selectionModel())
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
    QMimeData *data = writeRows(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // exec() returns only when the drag is over, which makes the cursor position read next the
    // release point.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    draggedImageEndedAt(QCursor::pos());
}

void ZVPersonListTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this) {
        event->ignore();
        return;
    }
    // Qt sends move events only after the enter is accepted, so the content and target are judged
    // in dragMoveEvent().
    event->acceptProposedAction();
}

void ZVPersonListTableView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = validateDrop(event->mimeData(), targetAt(event->position().toPoint()));
    if (action == Qt::IgnoreAction || event->source() == this) {
        event->ignore();
        return;
    }
    // Sets the action the rules chose, which may differ from the one proposed by the source.
    event->setDropAction(action);
    event->accept();
}

void ZVPersonListTableView::dropEvent(QDropEvent *event)
{
    // The target is worked out again from the drop position and checked by the same rules as the
    // moves.
    const Target target = targetAt(event->position().toPoint());
    if (event->source() == this || validateDrop(event->mimeData(), target) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    acceptDrop(event->mimeData(), target);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
