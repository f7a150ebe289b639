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
