#pragma once
// The preferences page of a plug-in's page library ("PlugIns/<Label>.so" in
// a plug-in of the user's Plug-ins folder, see
// ZVPluginInterfaceControllerProtocol.h): labelled <Label>, under "Other",
// with the library's icon and view. Libraries anywhere else, or that others
// could have changed, are never loaded; a loaded library stays in the process.

#include "gui/preferences/window/ZVPreferencesPane.h"

class ZVPluginInterfaceControllerProtocol;

class ZVPluginInstancePreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    // The page of the library at `path`; null when it gives none (refusals are logged).
    static ZVPluginInstancePreferencesPane *withBundle(const QString &path);
    // Makes the preferences window's plug-in pages with withBundle().
    static void install();

    // Empty when the library at `path` may be loaded; else why not.
    static QString refusal(const QString &path);

    ZVPluginInterfaceControllerProtocol *controller() const { return m_controller; }

protected:
    QWidget *loadMainView() override;

private:
    ZVPluginInstancePreferencesPane(const QString &label, ZVPluginInterfaceControllerProtocol *controller);

    ZVPluginInterfaceControllerProtocol *m_controller;
};
