/*
 * Holds two independent display switches, both off by default, that are filled from the
 * preferences.
 */
#include "agent/services/control/ZVStyleFormatController.h"
#include "core/utilities/observing/RBNumberValue.h"

RB_SHARED_CLASS(ZVStyleFormatController);

ZVStyleFormatController *ZVStyleFormatController::shared()
{
    return sharedInstance<ZVStyleFormatController>();
}

QVariantMap ZVStyleFormatController::defaults() const
{
    return {{QStringLiteral("displayPrefix"), false}, {QStringLiteral("displayBlank"), false}};
}

// The keys must match those in defaults(). The switches are stored one after the other, so another
// thread may briefly see only the first one changed.
void ZVStyleFormatController::loadPreferences(const QVariantMap &values)
{
    setDisplayPrefix(RBBoolValue(values.value(QStringLiteral("displayPrefix"))));
    setDisplayBlank(RBBoolValue(values.value(QStringLiteral("displayBlank"))));
}
