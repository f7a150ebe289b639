#include "gui/core/people/ZVUserListView.h"

#include "gui/core/people/ZVUserListModel.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

ZVUserListView::ZVUserListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("userList"));
    setMouseTracking(true);
    setWordWrap(false);
    setUniformItemSizes(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // People leave as identifiers; files come in onto a person's row (a
    // drop between rows is refused, so rows keep a margin that means
    // "between").
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::CopyAction);
    m_delegate = new ZVUserListDelegate(this);
    setItemDelegate(m_delegate);
}

void ZVUserListView::setRowHeight(int height)
{
    if (height == m_delegate->rowHeight)
        return;
    m_delegate->rowHeight = height;
    // The row size is measured once per layout.
    doItemsLayout();
}

int ZVUserListView::rowHeight() const
{
    return m_delegate->rowHeight;
}

int ZVUserListView::rowAt(int y) const
{
    return indexAt(QPoint(0, y)).row();
}

void ZVUserListView::paintEvent(QPaintEvent *event)
{
    // Rows that came or a new size since the last pass: a list lays them
    // out on its next pass, and a paint before it (a grab) would show none.
    executeDelayedItemsLayout();
    QListView::paintEvent(event);
}

void ZVUserListView::mouseMoveEvent(QMouseEvent *event)
{
    m_lastPointer = event->globalPosition().toPoint();
    setHoveredRow(rowAt(event->position().toPoint().y()));
    QListView::mouseMoveEvent(event);
}

void ZVUserListView::leaveEvent(QEvent *event)
{
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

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
    const QString nickname = base.text;
    const QString second = index.data(ZVUserListModel::SecondLineRole).toString();
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // The background and selection as the style draws them, without text
    // or icon. Straight to the style: the delegate's own paint fills the
    // option again from the model, and for an index without a model it
    // reuses the row data it read last, so the row would be drawn twice.
    base.text.clear();
    base.icon = QIcon();
    base.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    painter->save();
    const QRect area = option.rect.adjusted(3, 0, -3, 0);
    const bool twoLines = !second.isEmpty() && area.height() >= 28;
    const int lineHeight = option.fontMetrics.height();
    int x = area.left();
    if (!icon.isNull()) {
        const int side = 12;
        const QRect iconRect(x, area.top() + (area.height() - side) / 2, side, side);
        painter->drawImage(iconRect, icon);
        x += side + 4;
    }
    const bool selected = option.state & QStyle::State_Selected;
    QColor nickColour = index.data(Qt::ForegroundRole).value<QBrush>().color();
    if (selected || !nickColour.isValid())
        nickColour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect text(x, area.top(), area.right() - x, area.height());
    painter->setPen(nickColour);
    if (!twoLines) {
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(nickname, Qt::ElideRight, text.width()));
    } else {
        const int top = area.top() + (area.height() - 2 * lineHeight) / 2;
        painter->drawText(QRect(x, top, text.width(), lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(nickname, Qt::ElideRight, text.width()));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(x, top + lineHeight, text.width(), lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(second, Qt::ElideMiddle, text.width()));
    }
    painter->restore();
}

QSize ZVUserListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}
