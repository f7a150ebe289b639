#pragma once
// The main menu in one table: which menu each item sits in, its outlet
// name, its title and its shortcut. An outlet named twice is one item shown
// in two menus (Kill sits in the User menu and under IRC Operator).

#include <QKeyCombination>
#include <QList>

struct ZVMenuRow
{
    const char *menu;    // object name of the menu holding the item
    const char *outlet;  // "-" for a separator
    const char *title;   // English text
    int key = 0;         // QKeyCombination::toCombined(), 0 for none
    const char *submenu = nullptr; // object name of the menu this item opens
};

namespace ZVMenuTable {
// The menus of the bar in order, as {object name, title}.
struct Menu
{
    const char *name;
    const char *title;
};
const QList<Menu> &menus();
// Every row, menu by menu, in display order.
const QList<ZVMenuRow> &rows();
} // namespace ZVMenuTable
