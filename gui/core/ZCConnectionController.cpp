#include "gui/core/ZCConnectionController.h"

#include "gui/core/ZVConnectionUI.h"
#include "gui/core/ZVCounterpart.h"

ZCConnectionController::ZCConnectionController(QObject *parent) : ZVAbstractConnectionController(parent) {}

std::optional<QList<ZVAbstractConnection *>> ZCConnectionController::replacementObjectsForConnectionDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractConnection>(dictionaries, &ZVConnectionUI::createCounterpartFromDictionary);
}
