#pragma once
// The front end's twin of one server of a network. Its edits reach the agent
// only while the new-connection editor edits its network; changes made
// anywhere else stay in the front end.

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"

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

    // True exactly when this server's network is the one the new-connection
    // editor is editing.
    bool enableInterProcessKVO() const override;
};
