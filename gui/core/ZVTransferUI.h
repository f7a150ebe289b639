#pragma once
// The front end's twin of one DCC file transfer.

#include "core/model/ZVAbstractTransfer.h"

class ZVTransferUI : public ZVAbstractTransfer
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVTransferUI() = default;

    // Null for an empty dictionary; else the twin given the dictionary's
    // "attributes".
    static ZVTransferUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
};
