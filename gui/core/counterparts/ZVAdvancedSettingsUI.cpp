/*
 * Copies seven named keys from a wire dictionary onto a new settings twin; when forDictionary
 * yields none, the copy is skipped and the caller gets null.
 */
#include "gui/core/counterparts/ZVAdvancedSettingsUI.h"

#include "gui/core/counterparts/ZVCounterpart.h"

ZVAdvancedSettingsUI *ZVAdvancedSettingsUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVAdvancedSettingsUI *settings = ZVCounterpart::forDictionary<ZVAdvancedSettingsUI>(dictionary);
    if (settings)
        ZVCounterpart::setKeys(settings, dictionary,
                               {"blowfishKey", "blowfishEnabled", "autoJoin", "autoRejoin", "excludeFromLog",
                                "muteSounds", "showCounts"});
    return settings;
}
