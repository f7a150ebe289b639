/*
 * Sets up a tree view whose selection covers whole rows.
 */
#include "gui/windows/AGNonRespondingOutlineView.h"

AGNonRespondingOutlineView::AGNonRespondingOutlineView(QWidget *parent) : AGNonRespondingBehaviour<QTreeView>(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}
