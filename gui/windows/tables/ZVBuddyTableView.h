#pragma once
// The buddy list window's table: people dropped between its rows become
// buddies, files dropped onto a buddy are sent to it, buddies dragged out
// of the window leave the list; a double click gets the buddy's info or a
// query (the user list's "doubleClickGetsInfo").

#include "gui/windows/tables/ZVPersonListTableView.h"

class ZVBuddyTableView : public ZVPersonListTableView
{
    Q_OBJECT
public:
    ZVBuddyTableView(ZVPersonListControllerUI *list, QWidget *parent);
    ~ZVBuddyTableView() override;

    // The buddy list window's table, made with the window.
    static void install();
    // The last buddy table made.
    static ZVBuddyTableView *sharedTableView();

    Qt::DropAction validateDrop(const QMimeData *data, const Target &target) const override;
    bool acceptDrop(const QMimeData *data, const Target &target) override;

protected:
    void removeEntry(ZVAbstractPseudoPerson *entry) override;
};
