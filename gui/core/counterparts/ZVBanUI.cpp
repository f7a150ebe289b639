/*
 * Makes a ban twin from a wire dictionary and copies its three keys, or returns null.
 */
#include "gui/core/counterparts/ZVBanUI.h"

#include "gui/core/counterparts/ZVCounterpart.h"

ZVBanUI *ZVBanUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVBanUI *ban = ZVCounterpart::forDictionary<ZVBanUI>(dictionary);
    if (ban)
        ZVCounterpart::setKeys(ban, dictionary, {"mask", "banner", "date"});
    return ban;
}
