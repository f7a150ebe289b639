#include "gui/core/ZVFilterListUI.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVFilterUI.h"

ZVFilterListUI::ZVFilterListUI() : ZVAbstractPersonListController(StaticUUID, nullptr) {}

ZVFilterListUI *ZVFilterListUI::sharedFilterList()
{
    static ZVFilterListUI *shared = new ZVFilterListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVFilterListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVFilterUI::createCounterpartFromDictionary);
}
