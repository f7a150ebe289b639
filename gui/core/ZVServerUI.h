#pragma once
// The front end's twin of one server of a network.

#include "core/model/ZVAbstractNetwork.h"
#include "core/model/ZVAbstractServer.h"

class ZVServerUI : public ZVAbstractServer
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVServerUI() = default;

    // createCounterpartFromDictionary:onNetworkWithID: with the dictionary's "networkUUID".
    static ZVServerUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
    // Null for an empty dictionary; else the twin with address, password,
    // port, secure and trust set, then the network looked up by identifier.
    static ZVServerUI *createCounterpartFromDictionary(const QVariantMap &dictionary, const QString &networkID);
};
