/*
 * Lists the plug-ins known to the shared controller, with a switch and a button for the
 * development kit. Rows and cells are read from the controller on each call and nothing is cached,
 * so the notification named in the constructor is what tells the base list that its contents
 * changed.
 */
#include "gui/preferences/pages/ZVPluginPreferencesPane.h"

#include "core/shell/HMBundleInfo.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

// Identifiers and titles pair up by position, and cell() compares against these same identifiers.
ZVPluginPreferencesPane::ZVPluginPreferencesPane(const QString &label, const QString &category)
    : ZVListPreferencesPane(label, category, ZCController::ListOfPluginsChangedNotification,
                            {QStringLiteral("name"), QStringLiteral("commands")},
                            {QStringLiteral("Plug-in"), QStringLiteral("Commands")})
{
}

void ZVPluginPreferencesPane::revealInFinder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(ZVStyleExtensions::pluginFolder()));
}

QString ZVPluginPreferencesPane::sdkAddress()
{
    return HMBundleInfo::stringForKey(QStringLiteral("ZVSDKURL"));
}

void ZVPluginPreferencesPane::gotoSDK()
{
    const QUrl address(sdkAddress());
    // An empty address is invalid and one without a scheme is relative; neither is opened.
    if (address.isValid() && !address.isRelative())
        QDesktopServices::openUrl(address);
}

int ZVPluginPreferencesPane::numberOfRows() const
{
    return int(ZCController::shared()->availablePlugins().size());
}

ZVListPreferencesPane::Cell ZVPluginPreferencesPane::cell(int row, const QString &columnIdentifier) const
{
    // Name -> the command words it handles, in the dictionary's key order.
    const QVariantMap plugins = ZCController::shared()->availablePlugins();
    // The map's keys are sorted, so a row number names the same plug-in in both columns. A row
    // past the end gives an empty name instead of failing.
    const QString name = plugins.keys().value(row);
    if (columnIdentifier == QLatin1String("name"))
        return {name, QString()};
    return {plugins.value(name).toStringList().join(QStringLiteral(", ")), QString()};
}

void ZVPluginPreferencesPane::addControls(ZVPaneForm *form)
{
    form->addSwitch(QStringLiteral("pluginsEnabled"), QStringLiteral("Load plug-ins"));
    auto *sdk = new QPushButton(QStringLiteral("Plug-in Development Kit..."));
    sdk->setObjectName(QStringLiteral("gotoSDK"));
    if (sdkAddress().isEmpty())
        sdk->hide();
    connect(sdk, &QPushButton::clicked, this, &ZVPluginPreferencesPane::gotoSDK);
    form->addRow(sdk);
}
