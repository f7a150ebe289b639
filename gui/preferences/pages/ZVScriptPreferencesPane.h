#pragma once
// The "AppleScript" page: the user's scripts as the agent announced them,
// each marked "ok" when it compiled and "error" when not.

#include "gui/preferences/window/ZVStandardPanesList.h"

class ZVScriptPreferencesPane : public ZVListPreferencesPane
{
    Q_OBJECT
public:
    ZVScriptPreferencesPane(const QString &label, const QString &category);

    // Opens the scripts folder.
    void revealInFinder() override;

protected:
    int numberOfRows() const override;
    Cell cell(int row, const QString &columnIdentifier) const override;
    QString revealTitle() const override { return QStringLiteral("Show Scripts Folder"); }
};
