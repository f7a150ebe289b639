#pragma once
// The ignore list window's table: people dropped between its rows get a
// filter that ignores everything; filters dragged out of the window leave
// the list; a double click edits the filter.

#include "gui/windows/tables/ZVPersonListTableView.h"

class ZVFilterTableView : public ZVPersonListTableView
{
    Q_OBJECT
public:
    ZVFilterTableView(ZVPersonListControllerUI *list, QWidget *parent);
    ~ZVFilterTableView() override;

    // The ignore list window's table, made with the window.
    static void install();
    // The last filter table made.
    static ZVFilterTableView *sharedTableView();

    Qt::DropAction validateDrop(const QMimeData *data, const Target &target) const override;
    bool acceptDrop(const QMimeData *data, const Target &target) override;

protected:
    void removeEntry(ZVAbstractPseudoPerson *entry) override;
};
