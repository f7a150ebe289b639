/*
 * Shows the scripts held by the shared controller, one row per entry, read afresh for each cell;
 * the list-changed notification passed to the base class marks when they differ.
 */
#include "gui/preferences/pages/ZVScriptPreferencesPane.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCController.h"

#include <QDesktopServices>
#include <QUrl>

ZVScriptPreferencesPane::ZVScriptPreferencesPane(const QString &label, const QString &category)
    : ZVListPreferencesPane(label, category, ZCController::ListOfScriptsChangedNotification,
                            {QStringLiteral("ok"), QStringLiteral("name")}, {QString(), QStringLiteral("Script")})
{
}

void ZVScriptPreferencesPane::revealInFinder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(ZVStyleExtensions::scriptsFolder()));
}

int ZVScriptPreferencesPane::numberOfRows() const
{
    return int(ZCController::shared()->availableScripts().size());
}

ZVListPreferencesPane::Cell ZVScriptPreferencesPane::cell(int row, const QString &columnIdentifier) const
{
    // An entry is [name, "1" when it compiled, else "0"].
    const QVariantList entry = ZCController::shared()->availableScripts().value(row).toList();
    // The flag goes through text to a number: "1" gives "ok", while "0", a missing flag or text
    // that is no number gives "error". The name column stays blank for a row past the end.
    if (columnIdentifier == QLatin1String("ok"))
        return {QString(), entry.value(1).toString().toInt() != 0 ? QStringLiteral("ok") : QStringLiteral("error")};
    return {entry.value(0).toString(), QString()};
}
