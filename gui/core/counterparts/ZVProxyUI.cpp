/*
 * Builds a proxy twin from an agent dictionary: the instance is made first and its keys are set
 * only when there is one, so null passes straight through.
 */
#include "gui/core/counterparts/ZVProxyUI.h"

#include "gui/core/counterparts/ZVCounterpart.h"

ZVProxyUI *ZVProxyUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVProxyUI *proxy = ZVCounterpart::forDictionary<ZVProxyUI>(dictionary);
    if (proxy)
        ZVCounterpart::setKeys(proxy, dictionary,
                               {"proxyAddress", "proxyPassword", "proxyUsername", "enabled", "systemwide", "proxyType",
                                "proxyPort"});
    return proxy;
}
