#pragma once
// A non-responding table whose cells draw in their row's selected state
// (Qt's item views hand each cell its row's state already).

#include "gui/windows/tables/AGNonRespondingTableView.h"

class ZVNonActivatingTableView : public AGNonRespondingTableView
{
    Q_OBJECT
public:
    explicit ZVNonActivatingTableView(QWidget *parent = nullptr);
};
