#pragma once
// The front end's twin of a person: a member of a chat, or the online
// person of a buddy (no chat).

#include "core/model/ZVAbstractPerson.h"

class ZVPersonUI : public ZVAbstractPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVPersonUI() = default;

    // Null for an empty dictionary; else the twin with authenticated, its
    // identity, the chat, and the connection named by "connectionUUID" (else
    // the chat's).
    static ZVPersonUI *createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractChannel *channel);

    void setIdentityDictionary(const QVariantMap &dictionary) override;
};
