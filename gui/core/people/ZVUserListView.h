#pragma once
// The user-list table: one column of people (status icon, nickname in its
// privilege colour, optionally a second line with user and host name). It
// publishes the row under the pointer as hoveredRow (-1 when the pointer is
// over no row or has left) for the hover card.

#include <QPoint>
#include <QStyledItemDelegate>
#include <QTableView>

class ZVUserListView : public QTableView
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

Q_SIGNALS:
    void hoveredRowChanged(qint64 oldRow, qint64 newRow);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void setHoveredRow(qint64 row);
    void setLastPointer(const QPoint &global) { m_lastPointer = global; }

private:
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
};
