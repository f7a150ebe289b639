#pragma once
// A table whose double click acts on every selected row: a click on a row
// that is already selected keeps the selection, and narrows it to that row
// 1.0 s later unless a double click (or a drag) came first. Only clicks
// change the rule; selections made by code pass unchanged.

#include "gui/windows/tables/AGNonRespondingTableView.h"

class ZVMultiDoubleClickTableView : public AGNonRespondingTableView
{
    Q_OBJECT
public:
    explicit ZVMultiDoubleClickTableView(QWidget *parent = nullptr);

    // The row under a mouse event (-1 for none).
    int mouseRowForEvent(const QMouseEvent *event) const;
    // Selects exactly these rows.
    void selectOnlyRowIndexes(const QList<int> &rows);

Q_SIGNALS:
    // The double click, with the selection it acts on left in place.
    void doubleAction(ZVMultiDoubleClickTableView *view);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions actions) override;

private:
    void cancelNarrowing(int row);
    // The pending narrowing: its row and a token that cancelling changes.
    int m_narrowRow = -1;
    quint64 m_narrowToken = 0;
};
