/*
 * Mirrors one filter of the agent: a dictionary fills the object, its content and location make up
 * the row, and adding or removing is passed to the agent's twin without changing anything locally.
 */
#include "gui/core/people/ZVFilterUI.h"

#include "core/model/mirroring/ZVIPCProxy.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVListArtwork.h"

ZVFilterUI::ZVFilterUI()
{
    // The row's second line shows the location, so it is redrawn when that key changes.
    observeSelf(QStringLiteral("location"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        updateRepresentation();
    });
}

ZVFilterUI::~ZVFilterUI() = default;

ZVFilterUI *ZVFilterUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVFilterUI *filter = ZVCounterpart::forDictionary<ZVFilterUI>(dictionary);
    if (!filter)
        return nullptr;
    // Lives until the function returns and so spans all the key writes below.
    Filling filling(filter);
    ZVCounterpart::setKeys(filter, dictionary, {"content", "networkUUID"});
    for (const QString &flag : FlagKeys)
        filter->setValueForKey(flag, dictionary.value(flag));
    return filter;
}

void ZVFilterUI::updateRepresentation()
{
    RBRepresentation row = representation();
    row.setString(content());
    row.setSubstring(location());
    row.setIcon(ZVListArtwork::person16());
    setRepresentation(row);
}

QVariantMap ZVFilterUI::dictionary() const
{
    QVariantMap values = ZVPseudoPersonUI::dictionary();
    // toBool() gives readers a plain bool; a flag that was never set comes out as false.
    for (const QString &flag : FlagKeys)
        values.insert(flag, valueForKey(flag).toBool());
    return values;
}

void ZVFilterUI::addToFilters()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("addToFilters");
}

void ZVFilterUI::removeFromFilters()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("removeFromFilters");
}
