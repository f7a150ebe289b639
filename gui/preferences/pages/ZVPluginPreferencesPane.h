#pragma once
// The "Plug-ins" page: the plug-ins the agent loaded, each with the command
// words it handles; the switch that turns plug-ins on; the plug-in folder
// and, when the program names one, the plug-in development kit's page.

#include "gui/preferences/window/ZVStandardPanesList.h"

class ZVPluginPreferencesPane : public ZVListPreferencesPane
{
    Q_OBJECT
public:
    ZVPluginPreferencesPane(const QString &label, const QString &category);

    // Opens the plug-in folder.
    void revealInFinder() override;
    // Opens the development kit's page in the browser.
    void gotoSDK();
    // The page's address (the program's "ZVSDKURL"); empty hides the button.
    static QString sdkAddress();

protected:
    int numberOfRows() const override;
    Cell cell(int row, const QString &columnIdentifier) const override;
    void addControls(ZVPaneForm *form) override;
    QString revealTitle() const override { return QStringLiteral("Show Plug-ins Folder"); }
};
