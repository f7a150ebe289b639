#pragma once
// The front end's twin of the agent's network directory (one per process).

#include "core/model/directory/ZVAbstractNetworkDirectory.h"

class ZCNetworkDirectory : public ZVAbstractNetworkDirectory
{
    Q_OBJECT
public:
    explicit ZCNetworkDirectory(QObject *parent = nullptr);

    std::optional<QList<ZVAbstractNetwork *>> replacementObjectsForNetworkDictionaries(
        const QVariantList &dictionaries) override;

    // The link to the agent was lost: every server of every network (each
    // once), then every network, leaves mirroring; the next snapshot
    // rebuilds the list.
    void prune();
};
