#pragma once

#include "gui/windows/tables/ZNSSourceListView.h"

// The log viewer's list of networks and their chats (ZVLogTreeModel): the
// networks are headings that neither a click nor a key ever selects, and a
// move onto one leaves the selection as it was. One chat at a time; no
// menu, no placeholder, no dragging; arrow keys work in the list itself.
class ZVLogSourceList : public ZNSSourceListView
{
    Q_OBJECT
public:
    explicit ZVLogSourceList(QWidget *parent = nullptr);
    bool isGroupObject(const QObject *object) const override;
    bool canSelectGroups() const override { return false; }
    QString placeholder() const override { return QString(); }
    QMenu *menuForEvent(const QPoint &) override { return nullptr; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
};
