#pragma once
// The front end's twin of a person's identity (nickname, user, host...).

#include "core/model/directory/ZVAbstractIdentity.h"

class ZVIdentityUI : public ZVAbstractIdentity
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVIdentityUI() = default;

    // Null for an empty dictionary; else the twin with status, nickname,
    // username, hostname, realname, privileges and awayMessage in that order.
    static ZVIdentityUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    // Every key of the dictionary, in the dictionary's order.
    void setValuesFromDictionary(const QVariantMap &dictionary);

protected:
    // Its keys' signals all pass through notifyKey (a chat's members come by
    // the ten thousand).
    bool announcesKeysItself() const override { return true; }
};
