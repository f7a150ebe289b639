/*
 * Adds whole-row selection to the non-responding table and inherits the rest.
 */
#include "gui/windows/tables/ZVNonActivatingTableView.h"

ZVNonActivatingTableView::ZVNonActivatingTableView(QWidget *parent) : AGNonRespondingTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}
