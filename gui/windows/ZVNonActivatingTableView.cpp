/*
 * Sets up a table view whose selection covers whole rows.
 */
#include "gui/windows/ZVNonActivatingTableView.h"

ZVNonActivatingTableView::ZVNonActivatingTableView(QWidget *parent) : AGNonRespondingTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}
