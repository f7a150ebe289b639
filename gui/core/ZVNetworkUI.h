#pragma once
// The front end's twin of one network of the agent's network directory.

#include "core/model/ZVAbstractNetwork.h"

class ZVNetworkUI : public ZVAbstractNetwork
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVNetworkUI() = default;

    // Null for an empty dictionary; else the twin with its servers, name,
    // authService and isCustom set in that order.
    static ZVNetworkUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(
        const QVariantList &dictionaries) override;
};
