#pragma once
// The front end's twin of the agent's connection list.

#include "core/model/ZVAbstractConnectionController.h"

class ZCConnectionController : public ZVAbstractConnectionController
{
    Q_OBJECT
public:
    explicit ZCConnectionController(QObject *parent = nullptr);

    std::optional<QList<ZVAbstractConnection *>> replacementObjectsForConnectionDictionaries(
        const QVariantList &dictionaries) override;
};
