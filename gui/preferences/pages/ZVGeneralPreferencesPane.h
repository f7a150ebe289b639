#pragma once
// The "General" page: the taskbar switch, starting at login, the default
// program for irc links, and the logs (what is kept, and their folder).

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>

class QCheckBox;
#include "core/shell/RBLoginItem.h"

class ZVGeneralPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    using ZVPreferencesPane::ZVPreferencesPane;

    // Opens the logs folder, making it (and the data folder) first when missing.
    void revealInFinder();

    // The login item the switch works on (made with the view).
    RBLoginItem *loginItem() const { return m_loginItem; }

protected:
    QWidget *loadMainView() override;

private:
    QPointer<RBLoginItem> m_loginItem;
};
