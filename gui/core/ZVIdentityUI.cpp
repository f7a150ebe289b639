/*
 * Creates an identity twin from a fixed list of keys, or updates an existing one from an arbitrary
 * dictionary.
 */
#include "gui/core/ZVIdentityUI.h"

#include "gui/core/ZVCounterpart.h"

ZVIdentityUI *ZVIdentityUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVIdentityUI *identity = ZVCounterpart::forDictionary<ZVIdentityUI>(dictionary);
    if (identity)
        ZVCounterpart::setKeys(identity, dictionary,
                               {"status", "nickname", "username", "hostname", "realname", "privileges",
                                "awayMessage"});
    return identity;
}

// Sets just the keys present, in the map's ascending key order, so a partial dictionary is enough.
void ZVIdentityUI::setValuesFromDictionary(const QVariantMap &dictionary)
{
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        setValueForKey(it.key(), it.value());
}
