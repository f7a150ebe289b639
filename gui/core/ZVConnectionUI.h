#pragma once
// The front end's twin of one IRC connection of the agent. Every counterpart
// made from a dictionary is kept in the class's registry under its
// identifier (proxyWithConnectionID).

#include "core/model/ZVAbstractConnection.h"

class ZVConnectionUI : public ZVAbstractConnection
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVConnectionUI() = default;
    ~ZVConnectionUI() override;

    // Null for an empty dictionary; else the twin filled from the dictionary
    // (nickname, status, attributes, encoding, index, expanded,
    // focusAfterAdd, joinDelay, both identities, the server, the console, the
    // settings, the proxy, the chats, autoexec and highlights) and registered.
    static ZVConnectionUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
    static ZVConnectionUI *proxyWithConnectionID(const QString &identifier);
    static void removeConnectionWithID(const QString &identifier);

    void setServerDictionary(const QVariantMap &dictionary) override;
    void setCurrentIdentityDictionary(const QVariantMap &dictionary) override;
    void setNextIdentityDictionary(const QVariantMap &dictionary) override;
    void setAdvancedSettingsDictionary(const QVariantMap &dictionary) override;
    void setProxyDictionary(const QVariantMap &dictionary) override;
    std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(
        const QVariantList &dictionaries) override;
    std::optional<QList<ZVAbstractTransfer *>> replacementObjectsForTransferDictionaries(
        const QVariantList &dictionaries) override;
};
