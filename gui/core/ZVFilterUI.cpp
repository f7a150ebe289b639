/*
 * Turns one dictionary into a filter twin.
 */
#include "gui/core/ZVFilterUI.h"

#include "gui/core/ZVCounterpart.h"

ZVFilterUI *ZVFilterUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVFilterUI *filter = ZVCounterpart::forDictionary<ZVFilterUI>(dictionary);
    if (!filter)
        return nullptr;
    ZVCounterpart::setKeys(filter, dictionary, {"content", "networkUUID"});
    // A flag missing from the dictionary is set from an invalid QVariant; unlike in setKeys, a
    // refusal is not logged.
    for (const QString &flag : FlagKeys)
        filter->setValueForKey(flag, dictionary.value(flag));
    return filter;
}
