/*
 * Makes a transfer twin from its dictionary and sets the one key "attributes" on it.
 */
#include "gui/core/ZVTransferUI.h"

#include "gui/core/ZVCounterpart.h"

ZVTransferUI *ZVTransferUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVTransferUI *transfer = ZVCounterpart::forDictionary<ZVTransferUI>(dictionary);
    if (transfer)
        ZVCounterpart::setKeys(transfer, dictionary, {"attributes"});
    return transfer;
}
