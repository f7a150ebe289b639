/*
 * Shapes a tree view into a source list by filtering selection, collapsing and drawing through a
 * few overridable tests. Selection by rectangle arrives in setSelection and selection by key in
 * selectionCommand, and both ask selectionForProposedSelection, so the group rule lives in one
 * place. isGroupIndex feeds shouldShowDisclosureIndicator, which in turn decides whether a row may
 * collapse, draws its branch and keeps its frame. Mouse moves and leave events keep the hovered
 * row current and repaint the viewport.
 */
#include "core/interface/lists/RBSourceListView.h"

#include "core/interface/cells/RBObjectCounter.h"
#include "core/interface/lists/RBImageAndTextDelegate.h"
#include "core/interface/lists/RBRepresentedObject.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

const QString RBSourceListDeleteNotification = QStringLiteral("RBSourceListDeleteNotification");

RBSourceListView::RBSourceListView(QWidget *parent) : RBExpansionAwareOutlineView(parent)
{
    setHeaderHidden(true);
    // columnDidResize sets the column width itself; a stretched last section would override it.
    header()->setStretchLastSection(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without tracking, moves arrive only while a button is held, and the hovered row would not
    // follow the mouse.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    connect(this, &QTreeView::collapsed, this, &RBSourceListView::refuseCollapse);
    setItemDelegate(RBImageAndTextDelegate::sourceListDelegate(this));
}

RBSourceListView::~RBSourceListView() = default;

void RBSourceListView::setHoveredRow(qint64 row)
{
    if (m_hoveredRow == row)
        return;
    m_hoveredRow = row;
    Q_EMIT hoveredRowChanged(row);
}

void RBSourceListView::setRowHeight(int height)
{
    if (m_rowHeight == height)
        return;
    m_rowHeight = height;
    scheduleDelayedItemsLayout();
}

bool RBSourceListView::isGroupObject(const QObject *object) const
{
    return qobject_cast<const RBGroup *>(object) != nullptr;
}

bool RBSourceListView::isSeparatorObject(const QObject *) const
{
    return false;
}

bool RBSourceListView::isGroupIndex(const QModelIndex &index) const
{
    const QObject *object = observedObjectForIndex(index);
    // The second test keeps an RBGroup a group even when a subclass's isGroupObject answers false
    // for it.
    return object && (isGroupObject(object) || qobject_cast<const RBGroup *>(object));
}

bool RBSourceListView::isSeparatorIndex(const QModelIndex &index) const
{
    const QObject *object = observedObjectForIndex(index);
    return object && isSeparatorObject(object);
}

QRect RBSourceListView::frameOfCell(const QModelIndex &index, const QRect &rect) const
{
    // In this class the two tests agree, so a frame moves only when a subclass hides the indicator
    // of a group. With an indentation of 20, a cell at x 20 then moves to x 0.
    if (!shouldShowDisclosureIndicator(index) && isGroupIndex(index))
        return rect.translated(-indentation(), 0);
    return rect;
}

bool RBSourceListView::shouldShowDisclosureIndicator(const QModelIndex &index) const
{
    return isGroupIndex(index);
}

QModelIndexList RBSourceListView::selectionForProposedSelection(const QModelIndexList &proposal) const
{
    if (canSelectGroups())
        return proposal;
    if (proposal.isEmpty() || isGroupIndex(proposal.first()))
        return {};
    // Only the first row counts: leaf, group, leaf gives the first leaf, while group, leaf gives
    // nothing.
    return {proposal.first()};
}

// Compares only the height, so a point in the indentation or right of the text still hits its row.
// QRect's bottom is inclusive: a row 19 high at top 0 covers 0 to 18, and 19 belongs to the next.
// The early exit relies on rows coming from top to bottom.
QModelIndex RBSourceListView::rowIndexAtY(int y) const
{
    for (const QModelIndex &index : visibleRows()) {
        const QRect rect = visualRect(index);
        if (y >= rect.top() && y <= rect.bottom())
            return index;
        if (rect.top() > y)
            break;
    }
    return {};
}

// When groups cannot be selected, the command is ignored and the result is one row or none,
// whatever modifier keys asked for.
void RBSourceListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (canSelectGroups() || !selectionModel()) {
        QTreeView::setSelection(rect, command);
        return;
    }
    // A rectangle may have negative height; normalizing makes its top the upper edge, where the
    // proposal starts.
    const QRect area = rect.normalized();
    QModelIndexList proposal;
    const QModelIndex top = rowIndexAtY(area.top());
    if (top.isValid()) {
        proposal << top;
        for (QModelIndex index = indexBelow(top); index.isValid() && visualRect(index).top() <= area.bottom();
             index = indexBelow(index))
            proposal << index;
    }
    const QModelIndexList chosen = selectionForProposedSelection(proposal);
    if (chosen.isEmpty())
        selectionModel()->clearSelection();
    else
        selectionModel()->select(chosen.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QItemSelectionModel::SelectionFlags RBSourceListView::selectionCommand(const QModelIndex &index,
                                                                       const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags command = QTreeView::selectionCommand(index, event);
    // Keyboard moves select without a proposal rectangle: filter them here.
    if (canSelectGroups() || !event || event->type() != QEvent::KeyPress || !(command & QItemSelectionModel::Select))
        return command;
    // Clear empties the selection without adding the group row. For a selectable row the fixed
    // flags below replace those of the base class, so Shift with an arrow key does not extend the
    // selection.
    if (selectionForProposedSelection({index}).isEmpty())
        return QItemSelectionModel::Clear;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void RBSourceListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Rows redraw their pills in the selected style.
    viewport()->update();
}

void RBSourceListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The view removes nothing itself. Receivers get it as a QObject pointer, and the base
        // class does not see the key.
        RBNotificationCenter::defaultCenter().post(RBSourceListDeleteNotification,
                                                   QVariant::fromValue(static_cast<QObject *>(this)));
        event->accept();
        return;
    }
    RBExpansionAwareOutlineView::keyPressEvent(event);
}

QMenu *RBSourceListView::menuForEvent(const QPoint &pos)
{
    const QModelIndex index = rowIndexAtY(pos.y());
    if (!index.isValid())
        return nullptr;
    // Goes straight to the selection model, past the group filter, so a group row is selected here
    // too. It comes before the delegate is asked, which can then read the clicked row from the
    // selection.
    if (selectionModel())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return m_sourceListDelegate ? m_sourceListDelegate->contextualMenuForSourceList(this) : nullptr;
}

void RBSourceListView::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu has to outlive this call; the view does not delete it.
    if (QMenu *menu = menuForEvent(event->pos()))
        menu->popup(event->globalPos());
    event->accept();
}

void RBSourceListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (viewport()->rect().contains(pos)) {
        setHoveredRow(rowOfIndex(rowIndexAtY(pos.y())));
        viewport()->update();
    } else {
        // While a button is held, moves outside the viewport still arrive here; they count as
        // leaving.
        mouseExited();
    }
    RBExpansionAwareOutlineView::mouseMoveEvent(event);
}

void RBSourceListView::mouseExited()
{
    setHoveredRow(-1);
    viewport()->update();
}

bool RBSourceListView::viewportEvent(QEvent *event)
{
    // Enter and Leave of the row area are sent to the viewport, so they are caught here rather
    // than in the view's own handlers.
    if (event->type() == QEvent::Leave)
        mouseExited();
    else if (event->type() == QEvent::Enter)
        viewport()->update();
    return RBExpansionAwareOutlineView::viewportEvent(event);
}

void RBSourceListView::resizeEvent(QResizeEvent *event)
{
    RBExpansionAwareOutlineView::resizeEvent(event);
    columnDidResize();
}

void RBSourceListView::columnDidResize()
{
    RBObjectCounter::resetCounters();
    // The base class has handled the resize by now. A viewport 203 wide gives a column of 200.
    header()->resizeSection(0, viewport()->width() - 3);
}

void RBSourceListView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (shouldShowDisclosureIndicator(index))
        RBExpansionAwareOutlineView::drawBranches(painter, rect, index);
}

// The collapsed signal comes after the fact, so a collapse is undone by expanding again rather
// than prevented.
void RBSourceListView::refuseCollapse(const QModelIndex &index)
{
    if (!shouldShowDisclosureIndicator(index))
        expand(index);
}

void RBSourceListView::initSelection()
{
    const QModelIndexList rows = visibleRows();
    if (!rows.isEmpty())
        expand(rows.first());
    // The list was taken before the first row was expanded, so this counts the rows shown earlier.
    // Two collapsed groups pass, and row 1 is then the first child of the first group, if it has
    // one.
    if (rows.size() >= 2)
        selectRow(1);
    expandAll();
}

void RBSourceListView::initSelection2()
{
    // Walks a list taken beforehand: rows revealed by these expansions are not expanded in turn.
    for (const QModelIndex &index : visibleRows())
        expand(index);
}
