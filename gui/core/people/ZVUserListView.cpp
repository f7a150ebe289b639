/*
 * Shows a one-column list whose rows share one height, so positions come from arithmetic on the
 * row height and the scroll bar's pixel value instead of stored item places. Changes in the model
 * mark the rows they touch for drawing and, where the row count changes, schedule a delayed layout
 * that merely recomputes the scroll range. Painting and scrollTo run a waiting layout first, so
 * they work with the current range. The view paints the rows that meet the dirty area through its
 * delegate, which leaves the background to the style and draws icon and text itself. Pointer and
 * drag events keep the hover and drop indicator state that painting reads.
 */
#include "gui/core/people/ZVUserListView.h"

#include "gui/core/people/ZVUserListModel.h"

#include <QApplication>
#include <QCursor>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <iterator>

namespace {

// The list's scroll bar draws again only when what it shows changes: in a
// big chat every pass of members coming or going changes its range, while
// its handle, at its smallest, stays on the same pixels. Drawing it (a
// shaded groove the height of the list) cost more than the rows.
class ZVUserListScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    // The base's work here is to ask for a repaint, so skipping it when the drawn state is
    // unchanged loses no value or range. In a very long list, twenty more rows usually leave the
    // handle's rectangle as it was, and the bar is not drawn again.
    void sliderChange(SliderChange change) override
    {
        if (change != SliderOrientationChange && m_drawnValid && drawnState() == m_drawn)
            return;
        QScrollBar::sliderChange(change);
    }

    // A partial repaint leaves the other pixels showing an older state, so it clears m_drawnValid,
    // and slider changes then go to the base until a whole repaint comes.
    void paintEvent(QPaintEvent *event) override
    {
        // Only a whole drawing is what the bar shows now.
        m_drawnValid = event->rect().contains(rect());
        // After a partial paint m_drawn keeps its old value, which m_drawnValid bars from being
        // compared.
        if (m_drawnValid)
            m_drawn = drawnState();
        QScrollBar::paintEvent(event);
    }

    // A new style, palette or enabled state can change the look without changing what Drawn
    // compares, so the remembered drawing no longer counts.
    void changeEvent(QEvent *event) override
    {
        m_drawnValid = false;
        QScrollBar::changeEvent(event);
    }

    // The pixels on screen belong to the old size, so slider changes must ask for repaints until
    // the bar has been drawn whole again.
    void resizeEvent(QResizeEvent *event) override
    {
        m_drawnValid = false;
        QScrollBar::resizeEvent(event);
    }

private:
    // What the style draws from: the parts' places, the states, and the
    // ends (a style may draw an arrow with nothing left to scroll apart).
    struct Drawn
    {
        QRect parts[4];
        QStyle::State state;
        QStyle::SubControls active;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Drawn &other) const
        {
            return std::equal(std::begin(parts), std::end(parts), std::begin(other.parts))
                   && state == other.state && active == other.active && atMinimum == other.atMinimum
                   && atMaximum == other.atMaximum;
        }
    };

    // Asks the style for the part rectangles with the bar's present range and value. They are
    // whole pixels, so a range change too small to move the handle compares equal.
    Drawn drawnState() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        Drawn drawn;
        const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove,
                                            QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine};
        for (int i = 0; i < 4; ++i)
            drawn.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
        drawn.state = option.state;
        drawn.active = option.activeSubControls;
        drawn.atMinimum = option.sliderValue == option.minimum;
        drawn.atMaximum = option.sliderValue == option.maximum;
        return drawn;
    }

    Drawn m_drawn;
    // False until the first whole paint, so early slider changes reach the base.
    bool m_drawnValid = false;
};

} // namespace

ZVUserListView::ZVUserListView(QWidget *parent) : QAbstractItemView(parent)
{
    // The delegate also holds the row height the view computes with. setItemDelegate takes no
    // ownership, so the view is made its parent.
    m_delegate = new ZVUserListDelegate(this);
    setItemDelegate(m_delegate);
    setObjectName(QStringLiteral("userList"));
    // Without tracking, mouseMoveEvent would come only while a button is held, and the hovered row
    // would not follow the pointer.
    setMouseTracking(true);
    // Makes Qt send the hover events that viewportEvent turns into m_hover.
    viewport()->setAttribute(Qt::WA_Hover);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new ZVUserListScrollBar(Qt::Vertical, this));
    // People leave as identifiers; files come in onto a person's row (a
    // drop between rows is refused, so rows keep a margin that means
    // "between").
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    // A drag without modifiers then copies. After a move the base view would take the dragged rows
    // out of the model.
    setDefaultDropAction(Qt::CopyAction);
}

void ZVUserListView::setModel(QAbstractItemModel *model)
{
    // The old model may live on after it is replaced, and its signals must no longer mark rows or
    // schedule layouts here.
    for (const QMetaObject::Connection &watch : std::as_const(m_modelWatches))
        disconnect(watch);
    m_modelWatches.clear();
    QAbstractItemView::setModel(model);
    if (model) {
        // A re-sorted member shifts the rows between its old and new place;
        // a new order moves them all.
        m_modelWatches << connect(model, &QAbstractItemModel::rowsMoved, this,
                                  [this](const QModelIndex &parent, int first, int last, const QModelIndex &,
                                         int to) {
                                      // `to` is the row the moved ones go in front of, counted
                                      // before the move. Row 2 moved to 7 redraws rows 2 to 6,
                                      // since it ends up at 6; row 7 moved to 2 redraws rows 2 to
                                      // 7.
                                      if (parent == rootIndex())
                                          updateRows(qMin(first, to), qMax(last, to - 1));
                                  });
        m_modelWatches << connect(model, &QAbstractItemModel::layoutChanged, viewport(),
                                  qOverload<>(&QWidget::update));
        // Drawing was marked in rowsAboutToBeRemoved. The scroll range has to wait for this
        // signal, because rowCount() still includes the rows before it.
        m_modelWatches << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                  [this](const QModelIndex &parent) {
                                      if (parent == rootIndex())
                                          scheduleDelayedItemsLayout();
                                  });
    }
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Also reached through the base's setModel, so m_hover does not keep an index of the former model.
void ZVUserListView::reset()
{
    QAbstractItemView::reset();
    m_hover = QPersistentModelIndex();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Unlike the base version this does not repaint the viewport, so a caller that changes what is
// shown must mark it itself, as setRowHeight and reset do.
void ZVUserListView::doItemsLayout()
{
    // Nothing to place: the scroll range follows the row count, and what a
    // change shows was marked for drawing when it came.
    updateGeometries();
}

// Marks the part of rows first to last that is on screen, at the present scroll offset. With
// height 20, offset 50 and a viewport of 100, rows 2 to 7 are shown, so updateRows(5, INT_MAX)
// marks rows 5 to 7: y 50, 60 pixels high.
void ZVUserListView::updateRows(int first, int last)
{
    if (first > last || !model())
        return;
    const int height = rowHeight();
    const int offset = verticalOffset();
    const int shownFirst = rowAtContents(offset);
    // Not limited to the row count, so space left empty below the last row after a removal is
    // drawn again too.
    const int shownLast = rowAtContents(offset + viewport()->height() - 1);
    // Callers pass INT_MAX for "to the end"; clamping before the multiplication below keeps the
    // rectangle's arithmetic from overflowing.
    first = qMax(first, shownFirst);
    last = qMin(last, shownLast);
    if (first > last)
        return;
    viewport()->update(QRect(0, first * height - offset, viewport()->width(), (last - first + 1) * height));
}

// Heights of zero or less are refused because rowAtContents divides by the height. The scroll
// offset stays in pixels, so the top row changes: offset 200 starts at row 10 with height 20, and
// at row 5 with height 40, if the range still allows it.
void ZVUserListView::setRowHeight(int height)
{
    if (height == m_delegate->rowHeight || height <= 0)
        return;
    m_delegate->rowHeight = height;
    doItemsLayout();
    viewport()->update();
}

int ZVUserListView::rowHeight() const
{
    return m_delegate->rowHeight;
}

int ZVUserListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Takes y from the top of the contents, not of the viewport, and does not check the row count.
// Negative values are handled apart because integer division rounds toward zero: -5 / 20 would
// give row 0.
int ZVUserListView::rowAtContents(int y) const
{
    return y < 0 ? -1 : y / rowHeight();
}

// Takes a viewport y; gives -1 in the empty space below the last row.
int ZVUserListView::rowAt(int y) const
{
    const int row = rowAtContents(y + verticalOffset());
    return row < rowCount() ? row : -1;
}

QModelIndex ZVUserListView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

// A row scrolled off still gets its rectangle, outside the viewport: row 1 with height 20 and
// offset 50 starts at y -30. A foreign or invalid index gives an empty one, which marks nothing
// when passed to update().
QRect ZVUserListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    return QRect(0, index.row() * rowHeight() - verticalOffset(), viewport()->width(), rowHeight());
}

void ZVUserListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // The scroll range after the latest rows came or went.
    executeDelayedItemsLayout();
    const int height = rowHeight();
    const int top = index.row() * height;
    const int shown = viewport()->height();
    int target = verticalOffset();
    switch (hint) {
    case EnsureVisible:
        // Moves by the least needed. With height 20, offset 50 and 100 pixels shown, row 1 scrolls
        // to 20, row 9 (180 to 200) scrolls to 100, and row 4 stays put.
        if (top < target)
            target = top;
        else if (top + height > target + shown)
            target = top + height - shown;
        break;
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + height - shown;
        break;
    case PositionAtCenter:
        target = top + height / 2 - shown / 2;
        break;
    }
    // setValue clamps to the range, so a target before the start or past the end needs no check
    // above.
    verticalScrollBar()->setValue(target);
}

// Only works out the index; the base view makes it current and selects. With no current row, `row`
// starts at -1: up goes to the last row, down to the first, page down to the last row of the first
// page.
QModelIndex ZVUserListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // At least 1, so the page keys still move when a row is taller than the viewport.
    const int page = qMax(1, viewport()->height() / rowHeight());
    int row = current.isValid() ? current.row() : -1;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = row < 0 ? rows - 1 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        row += 1;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row = row < 0 ? page - 1 : row + page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Stops at the ends instead of wrapping. It needs at least one row, hence the early return for
    // an empty list.
    return model()->index(qBound(0, row, rows - 1), 0, rootIndex());
}

int ZVUserListView::horizontalOffset() const
{
    return 0;
}

// Counted in pixels, not rows, so the top row may be partly scrolled off.
int ZVUserListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool ZVUserListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void ZVUserListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || !model())
        return;
    // The rows the rectangle meets (the whole width is theirs).
    const QRect area = rect.normalized();
    // With height 20 and offset 50, a rectangle from y 15 to 34 covers contents 65 to 84, so rows
    // 3 and 4. One wholly below the last row gives first > last and selects nothing.
    const int first = qMax(0, rowAtContents(area.top() + verticalOffset()));
    const int last = qMin(rowCount() - 1, rowAtContents(area.bottom() + verticalOffset()));
    QItemSelection selection;
    if (first <= last && area.bottom() + verticalOffset() >= 0)
        selection.select(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
    // An empty selection is passed on as well, so that a command that clears still clears when the
    // rectangle meets no row.
    selectionModel()->select(selection, command);
}

QRegion ZVUserListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int height = rowHeight();
    const int offset = verticalOffset();
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        // A range that starts right of column 0 holds no cell this view shows.
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0)
            continue;
        const QRect rows(0, range.top() * height - offset, shown.width(), (range.bottom() - range.top() + 1) * height);
        // Clipped to the viewport, so a selection reaching far off screen adds no more than the
        // visible part.
        region += rows.intersected(shown);
    }
    return region;
}

void ZVUserListView::updateGeometries()
{
    const int height = rowHeight();
    const int shown = viewport()->height();
    // In 64 bits, since the row count times the height may not fit an int.
    const qint64 contents = qint64(rowCount()) * height;
    verticalScrollBar()->setSingleStep(height);
    verticalScrollBar()->setPageStep(shown);
    // Ten rows of 20 in a viewport of 150 scroll from 0 to 50; five rows give -50, raised to 0, so
    // nothing scrolls. setRange also pulls a value past the new end back in.
    verticalScrollBar()->setRange(0, int(qBound(qint64(0), contents - shown, qint64(INT_MAX))));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ZVUserListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // The rows from the first new one down move: only they are drawn again,
    // so members coming or going off screen cost no drawing.
    updateRows(start, INT_MAX);
    // Delayed, so several insertions before the next pass share one recomputing of the range.
    scheduleDelayedItemsLayout();
}

void ZVUserListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex())
        return;
    // Rows above `start` keep their places, so the area marked now is still the right one when the
    // paint comes, after the rows have gone.
    updateRows(start, INT_MAX);
}

void ZVUserListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                 const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // The base draws nothing while the scroll range waits for its update.
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex())
        updateRows(topLeft.row(), bottomRight.row());
}

bool ZVUserListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex now = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        // m_hover is a persistent index and follows its row as others come and go. Both the row
        // left and the row entered are marked, since paintEvent shows hovering through
        // State_MouseOver.
        if (now != m_hover) {
            viewport()->update(visualRect(m_hover));
            viewport()->update(visualRect(now));
            m_hover = now;
        }
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        if (m_hover.isValid()) {
            viewport()->update(visualRect(m_hover));
            m_hover = QPersistentModelIndex();
        }
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void ZVUserListView::paintEvent(QPaintEvent *event)
{
    // Rows that came or a new size since the last pass: the scroll range
    // follows on the next pass, and a paint before it (a grab) would use the
    // old one.
    executeDelayedItemsLayout();
    QPainter painter(viewport());
    const int rows = rowCount();
    if (rows > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // One option serves all rows, so the state is put back from this copy before each, or the
        // selected and focus flags would carry over to the next row.
        const QStyle::State state = option.state;
        const bool enabled = state & QStyle::State_Enabled;
        const QModelIndex current = currentIndex();
        const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
        const int height = rowHeight();
        const int offset = verticalOffset();
        const QRect area = event->rect();
        const int first = qMax(0, rowAtContents(area.top() + offset));
        const int last = qMin(rows - 1, rowAtContents(area.bottom() + offset));
        QItemSelectionModel *selection = selectionModel();
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            option.rect = QRect(0, row * height - offset, viewport()->width(), height);
            option.state = state;
            if (selection && selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            // The delegate's palette lookups use the current colour group; this makes them read
            // the Normal one while the view is enabled.
            if (enabled)
                option.palette.setCurrentColorGroup(QPalette::Normal);
            if (focus && index == current)
                option.state |= QStyle::State_HasFocus;
            option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    // Drawn after the rows so that it lies over them. isNull rather than isEmpty matters: the line
    // between rows has height 0 but a width, so it is empty and yet must be drawn.
    if (showDropIndicator() && state() == DraggingState && !m_dropIndicator.isNull()
        && viewport()->cursor().shape() != Qt::ForbiddenCursor) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = m_dropIndicator;
        style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
    }
}

void ZVUserListView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base goes first because it settles whether the event is accepted and what
    // dropIndicatorPosition() returns, both read below.
    QAbstractItemView::dragMoveEvent(event);
    // Where the drop would land, drawn as the list views draw it.
    QRect indicator;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->isAccepted() && index.isValid()) {
        const QRect row = visualRect(index);
        switch (dropIndicatorPosition()) {
        case AboveItem:
            indicator = QRect(row.left(), row.top(), row.width(), 0);
            break;
        case BelowItem:
            indicator = QRect(row.left(), row.bottom(), row.width(), 0);
            break;
        case OnItem:
            indicator = row;
            break;
        case OnViewport:
            break;
        }
    }
    // Drag moves come in quick succession; the viewport is drawn again for the indicator only when
    // its rectangle differs.
    if (indicator != m_dropIndicator) {
        m_dropIndicator = indicator;
        viewport()->update();
    }
}

void ZVUserListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropIndicator = QRect();
    QAbstractItemView::dragLeaveEvent(event);
}

void ZVUserListView::dropEvent(QDropEvent *event)
{
    // Cleared before the base hands the data to the model, which may change the rows the rectangle
    // was taken from.
    m_dropIndicator = QRect();
    QAbstractItemView::dropEvent(event);
}

void ZVUserListView::mouseMoveEvent(QMouseEvent *event)
{
    m_lastPointer = event->globalPosition().toPoint();
    setHoveredRow(rowAt(event->position().toPoint().y()));
    QAbstractItemView::mouseMoveEvent(event);
}

void ZVUserListView::leaveEvent(QEvent *event)
{
    setHoveredRow(-1);
    QAbstractItemView::leaveEvent(event);
}

// Tells listeners of the hovered row number, -1 for none, and stays quiet while the pointer moves
// within one row. The field is set before the signal, so a slot that reads it or calls back in
// finds the new row. Redrawing on hover goes by m_hover instead.
void ZVUserListView::setHoveredRow(qint64 row)
{
    if (row == m_hoveredRow)
        return;
    const qint64 old = m_hoveredRow;
    m_hoveredRow = row;
    Q_EMIT hoveredRowChanged(old, row);
}

void ZVUserListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Taken before the text is cleared for the style's drawing below.
    const QString nickname = base.text;
    const QString second = index.data(ZVUserListModel::SecondLineRole).toString();
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // The background and selection as the style draws them, without text
    // or icon. Straight to the style: the delegate's own paint fills the
    // option again from the model, and for an index without a model it
    // reuses the row data it read last, so the row would be drawn twice.
    base.text.clear();
    base.icon = QIcon();
    // With these flags gone the style neither draws an icon or text nor leaves room for them.
    base.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    // The same painter goes on to the next rows and the drop indicator, so the pen set here must
    // not stay.
    painter->save();
    const QRect area = option.rect.adjusted(3, 0, -3, 0);
    // A row 27 pixels high or less shows the nickname alone, even when the model has a second
    // line.
    const bool twoLines = !second.isEmpty() && area.height() >= 28;
    const int lineHeight = option.fontMetrics.height();
    int x = area.left();
    if (!icon.isNull()) {
        const int side = 12;
        const QRect iconRect(x, area.top() + (area.height() - side) / 2, side, side);
        painter->drawImage(iconRect, icon);
        // With an icon the text starts 19 pixels from the row's left edge (3 + 12 + 4), without
        // one at 3.
        x += side + 4;
    }
    const bool selected = option.state & QStyle::State_Selected;
    QColor nickColour = index.data(Qt::ForegroundRole).value<QBrush>().color();
    // Selection overrides the model's colour, which might not stand out against the highlight.
    if (selected || !nickColour.isValid())
        nickColour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect text(x, area.top(), area.right() - x, area.height());
    painter->setPen(nickColour);
    if (!twoLines) {
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(nickname, Qt::ElideRight, text.width()));
    } else {
        // Centres the two lines as one block: in a row of 40 with lines of 15 the first starts 5
        // pixels down.
        const int top = area.top() + (area.height() - 2 * lineHeight) / 2;
        painter->drawText(QRect(x, top, text.width(), lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(nickname, Qt::ElideRight, text.width()));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        // Cut in the middle, so a long user and host name keeps both its start and its end.
        painter->drawText(QRect(x, top + lineHeight, text.width(), lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(second, Qt::ElideMiddle, text.width()));
    }
    painter->restore();
}

// Returns the same field the view computes positions from, so the two cannot disagree.
QSize ZVUserListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}
