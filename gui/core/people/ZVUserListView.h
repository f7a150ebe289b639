#pragma once
// The user-list table: one column of people (status icon, nickname in its
// privilege colour, optionally a second line with user and host name). It
// publishes the row under the pointer as hoveredRow (-1 when the pointer is
// over no row or has left) for the hover card.
//
// A list view of rows of one height: a table's row header keeps every
// row's place and walks all of them for each row removed, which a flood of
// quits in a big channel pays for every quit.

#include <QListView>
#include <QPoint>
#include <QStyledItemDelegate>

class ZVUserListDelegate;

class ZVUserListView : public QListView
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

Q_SIGNALS:
    void hoveredRowChanged(qint64 oldRow, qint64 newRow);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void setHoveredRow(qint64 row);
    void setLastPointer(const QPoint &global) { m_lastPointer = global; }

private:
    ZVUserListDelegate *m_delegate = nullptr;
    qint64 m_hoveredRow = -1;
    QPoint m_lastPointer;
};

// Draws one row: icon, nickname, and the second line when the row is tall
// enough and has one.
class ZVUserListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Every row the same: the view lays out a row count, not each row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int rowHeight = 17;
};
