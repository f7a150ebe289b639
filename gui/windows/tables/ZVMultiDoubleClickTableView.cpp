/*
 * Delays the usual narrowing of a multiple selection so that a double click can act on all of it.
 * A plain press on a selected row leaves the selection alone and schedules selectOnlyRowIndexes(),
 * while a double click or drag cancels that through a changed token.
 */
#include "gui/windows/tables/ZVMultiDoubleClickTableView.h"

#include "gui/core/base/ZVDelayScheduler.h"

namespace {
constexpr Qt::KeyboardModifiers AnyModifier =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isClick(const QEvent *event)
{
    return event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease);
}
} // namespace

ZVMultiDoubleClickTableView::ZVMultiDoubleClickTableView(QWidget *parent) : AGNonRespondingTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

int ZVMultiDoubleClickTableView::mouseRowForEvent(const QMouseEvent *event) const
{
    return rowIndexAt(event->position().toPoint()).row();
}

// Rows outside the model are skipped, and an empty list clears the selection.
void ZVMultiDoubleClickTableView::selectOnlyRowIndexes(const QList<int> &rows)
{
    if (!selectionModel() || !model())
        return;
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (index.isValid())
            selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QItemSelectionModel::SelectionFlags ZVMultiDoubleClickTableView::selectionCommand(const QModelIndex &index,
                                                                                  const QEvent *event) const
{
    // A plain click on a selected row keeps the selection (for the double
    // click that may follow).
    if (isClick(event) && index.isValid() && selectionModel()
        && selectionModel()->isRowSelected(index.row(), index.parent())
        && !(static_cast<const QMouseEvent *>(event)->modifiers() & AnyModifier))
        return QItemSelectionModel::NoUpdate;
    return AGNonRespondingTableView::selectionCommand(index, event);
}

// Changing the token disarms the scheduled call without removing it: a press that took token 5
// finds 6 when its second is up and returns.
void ZVMultiDoubleClickTableView::cancelNarrowing(int row)
{
    if (row == m_narrowRow) {
        ++m_narrowToken;
        m_narrowRow = -1;
    }
}

void ZVMultiDoubleClickTableView::mousePressEvent(QMouseEvent *event)
{
    const int row = mouseRowForEvent(event);
    const bool plain = !(event->modifiers() & AnyModifier);
    // This test must run before the base class handles the press. Afterwards a newly clicked row
    // would already be selected and would schedule a needless narrowing.
    if (event->button() == Qt::LeftButton && row >= 0 && plain && selectionModel()
        && selectionModel()->isRowSelected(row, rootIndex())) {
        // A further press on a selected row takes a new token, so only the latest press can
        // narrow.
        const quint64 token = ++m_narrowToken;
        m_narrowRow = row;
        ZVDelayScheduler::shared()->schedule(this, 1.0, QStringLiteral("selectOnlyRowIndexes"), [this, row, token] {
            if (token != m_narrowToken)
                return;
            m_narrowRow = -1;
            selectOnlyRowIndexes({row});
        });
    }
    AGNonRespondingTableView::mousePressEvent(event);
}

void ZVMultiDoubleClickTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is not called, so the double click leads only to doubleAction, with the
    // selection intact.
    cancelNarrowing(mouseRowForEvent(event));
    Q_EMIT doubleAction(this);
    event->accept();
}

void ZVMultiDoubleClickTableView::startDrag(Qt::DropActions actions)
{
    // The drag starts from the pressed row, whose narrowing waits.
    cancelNarrowing(m_narrowRow);
    AGNonRespondingTableView::startDrag(actions);
}
