/*
 * Keeps two display switches in step with the settings: both default to off, and each load passes
 * the stored values through the setters, a missing value counting as off.
 */
#include "agent/services/ZVStyleFormatController.h"

RB_SHARED_CLASS(ZVStyleFormatController);

ZVStyleFormatController *ZVStyleFormatController::shared()
{
    return sharedInstance<ZVStyleFormatController>();
}

QVariantMap ZVStyleFormatController::defaults() const
{
    return {{QStringLiteral("displayPrefix"), false}, {QStringLiteral("displayBlank"), false}};
}

void ZVStyleFormatController::loadPreferences(const QVariantMap &values)
{
    setDisplayPrefix(values.value(QStringLiteral("displayPrefix")).toBool());
    setDisplayBlank(values.value(QStringLiteral("displayBlank")).toBool());
}
