#pragma once
// The "show in the taskbar" switch (the Dock icon's counterpart). On means the
// program's windows appear in the taskbar. Turning it off takes effect at the
// next launch ("Restart Required" when the user turns it off in a visible
// window); the choice is stored under "HideFromDock" at once.
//
// With "HideFromDock" on, the program's top-level windows carry
// _NET_WM_STATE_SKIP_TASKBAR from before they are first mapped (X11; nothing
// elsewhere).

#include <QCheckBox>

// User-defaults key: YES when the program is to run without a taskbar entry.
extern const QString RBHideFromDockKey; // "HideFromDock"

class RBDockItemButton : public QCheckBox
{
    Q_OBJECT
public:
    // Sets itself up at once (awakeFromNib()).
    explicit RBDockItemButton(QWidget *parent = nullptr);

    // Its own target for clicks; on unless the program hides from the taskbar.
    void awakeFromNib();

    // "HideFromDock" (absent: NO).
    static bool shouldHideFromDock();
    // Marks every top-level window made from now on (and those not yet
    // shown) to skip the taskbar. X11 only; once per process.
    static void hideWindowsFromTaskbar();

public slots:
    // Applies the state of `sender` (this button when null).
    void changeDockStatus(RBDockItemButton *sender = nullptr);

private:
    void clickedByUser();
};
