/*
 * Builds a buddy twin in two steps, the plain keys first and then the online person from a nested
 * dictionary.
 */
#include "gui/core/ZVBuddyUI.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVPersonUI.h"

ZVBuddyUI *ZVBuddyUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVBuddyUI *buddy = ZVCounterpart::forDictionary<ZVBuddyUI>(dictionary);
    if (!buddy)
        return nullptr;
    ZVCounterpart::setKeys(buddy, dictionary, {"content", "addressBookID", "networkUUID"});
    // A missing key yields an empty map, which leaves the buddy without an online person.
    buddy->setRealPersonDictionary(dictionary.value(QStringLiteral("realPersonDictionary")).toMap());
    return buddy;
}

void ZVBuddyUI::setRealPersonDictionary(const QVariantMap &dictionary)
{
    setRealPerson(dictionary.isEmpty() ? nullptr : ZVPersonUI::createCounterpartFromDictionary(dictionary, nullptr));
}
