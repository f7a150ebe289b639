/*
 * Builds a ban twin from a dictionary's mask, banner and date, or returns null without one.
 */
#include "gui/core/ZVBanUI.h"

#include "gui/core/ZVCounterpart.h"

ZVBanUI *ZVBanUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVBanUI *ban = ZVCounterpart::forDictionary<ZVBanUI>(dictionary);
    if (ban)
        ZVCounterpart::setKeys(ban, dictionary, {"mask", "banner", "date"});
    return ban;
}
