#pragma once
// The outline form of the non-responding table (no keyboard, row tracking,
// right-click selection and the user menu, placeholder).

#include "gui/windows/tables/AGNonRespondingTableView.h"

class AGNonRespondingOutlineView : public AGNonRespondingBehaviour<QTreeView>
{
    Q_OBJECT
public:
    explicit AGNonRespondingOutlineView(QWidget *parent = nullptr);
};
