/*
 * Makes a selection in the outline table cover whole rows.
 */
#include "gui/windows/tables/AGNonRespondingOutlineView.h"

AGNonRespondingOutlineView::AGNonRespondingOutlineView(QWidget *parent) : AGNonRespondingBehaviour<QTreeView>(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}
