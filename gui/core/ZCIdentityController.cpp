/*
 * Builds the front end's identity twins from the agent's dictionaries by overriding the base
 * class's replacement hook, with ZVSelfIdentityUI's factory making the twin for a dictionary.
 */
#include "gui/core/ZCIdentityController.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVSelfIdentityUI.h"

ZCIdentityController::ZCIdentityController(QObject *parent) : ZVAbstractIdentityController(parent) {}

std::optional<QList<ZVAbstractSelfIdentity *>> ZCIdentityController::replacementObjectsForIdentityDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractSelfIdentity>(dictionaries,
                                                        &ZVSelfIdentityUI::createCounterpartFromDictionary);
}
