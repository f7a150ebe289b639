#pragma once
// The front end's twin of a connection's proxy settings.

#include "core/model/directory/ZVAbstractProxy.h"

class ZVProxyUI : public ZVAbstractProxy
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVProxyUI() = default;

    // Null for an empty dictionary; else the twin with address, password,
    // user name, enabled, systemwide, type and port in that order.
    static ZVProxyUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
};
