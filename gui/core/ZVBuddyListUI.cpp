#include "gui/core/ZVBuddyListUI.h"

#include "gui/core/ZVBuddyUI.h"
#include "gui/core/ZVCounterpart.h"

ZVBuddyListUI::ZVBuddyListUI() : ZVAbstractPersonListController(StaticUUID, nullptr) {}

ZVBuddyListUI *ZVBuddyListUI::sharedBuddyList()
{
    static ZVBuddyListUI *shared = new ZVBuddyListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVBuddyListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVBuddyUI::createCounterpartFromDictionary);
}
