#pragma once
// The user-list table: one column of people (status icon, nickname in its
// privilege colour, optionally a second line with user and host name). It
// publishes the row under the pointer as hoveredRow (-1 when the pointer is
// over no row or has left) for the hover card.
//
// Every row has the same height, so a row's place is its number times the
// height: a member coming or going costs the view a new scroll range and a
// repaint of the rows on screen. A list or table view keeps a position per
// row instead and lays all of them out again after each change, which a
// flood of quits in a channel of 100,000 pays once per event-loop pass.

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>

class ZVUserListDelegate;

class ZVUserListView : public QAbstractItemView
{
    Q_OBJECT
    Q_PROPERTY(qint64 hoveredRow READ hoveredRow NOTIFY hoveredRowChanged)
public:
    explicit ZVUserListView(QWidget *parent = nullptr);

    qint64 hoveredRow() const { return m_hoveredRow; }
    // Where the pointer was last seen over the table (global coordinates).
    QPoint lastPointer() const { return m_lastPointer; }
    // Every row gets this height.
    void setRowHeight(int height);
    int rowHeight() const;
    // The row at the viewport's height `y`; -1 for none.
    int rowAt(int y) const;

    void setModel(QAbstractItemModel *model) override;
    void reset() override;
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

Q_SIGNALS:
    void hoveredRowChanged(qint64 oldRow, qint64 newRow);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    bool viewportEvent(QEvent *event) override;

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void setHoveredRow(qint64 row);
    void setLastPointer(const QPoint &global) { m_lastPointer = global; }

private:
    int rowCount() const;
    // The row at the contents' height `y` (the viewport's plus the scroll
    // offset), unclamped; -1 above the first.
    int rowAtContents(int y) const;
    // Marks the rows from `first` to `last` for drawing, as far as shown.
    void updateRows(int first, int last);

    ZVUserListDelegate *m_delegate = nullptr;
    qint64 m_hoveredRow = -1;
    QPoint m_lastPointer;
    // The row under the pointer as drawn (hover highlight) and where a drop
    // would land, as the list views draw them.
    QPersistentModelIndex m_hover;
    QRect m_dropIndicator;
    QList<QMetaObject::Connection> m_modelWatches;
};

// Draws one row: icon, nickname, and the second line when the row is tall
// enough and has one.
class ZVUserListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int rowHeight = 17;
};
