#pragma once
// The front end's twin of the agent's list of own identities.

#include "core/model/ZVAbstractIdentityController.h"

class ZCIdentityController : public ZVAbstractIdentityController
{
    Q_OBJECT
public:
    explicit ZCIdentityController(QObject *parent = nullptr);

    std::optional<QList<ZVAbstractSelfIdentity *>> replacementObjectsForIdentityDictionaries(
        const QVariantList &dictionaries) override;
};
