#pragma once
// The "Colors" page: the nick colour of each privilege, the input line's
// two colours, and "Restore Defaults" for the nick colours.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <functional>

class ZVColorsPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    using ZVPreferencesPane::ZVPreferencesPane;

    // Writes every nick colour's default while the colour transformer
    // ignores the changes, then recolours the user lists once.
    void restore();

    // What recolours the user lists (the person controller's hardRefresh by
    // default; tests count calls).
    static void setListRefresher(std::function<void()> refresher);

protected:
    QWidget *loadMainView() override;
};
