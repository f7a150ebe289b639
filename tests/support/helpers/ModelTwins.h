#pragma once
// Test stand-ins for the agent's and the front end's connection, chat and
// person classes, used on both sides of the two-process model test: the
// agent's write their snapshot, the front end's build their twins from it
// through the model's replacement hooks.

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"

// --- the agent's side -----------------------------------------------------------------

class AgentPerson : public ZVAbstractPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE AgentPerson();
};

class AgentConnection : public ZVAbstractConnection
{
    Q_OBJECT
public:
    Q_INVOKABLE AgentConnection() = default;
    // The snapshot: "nickname", "status", the chats and the console.
    QVariantMap dictionary() const override;
    // Existing chats found by identifier.
    std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(const QVariantList &dictionaries) override;
};

// --- the front end's side -------------------------------------------------------------

class FrontPerson : public ZVAbstractPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE FrontPerson() = default;
    static FrontPerson *twin(const QVariantMap &dictionary);
    void setIdentityDictionary(const QVariantMap &dictionary) override;
};

class FrontChannel : public ZVAbstractChannel
{
    Q_OBJECT
public:
    Q_INVOKABLE FrontChannel() = default;
    // A twin read key by key from the agent's snapshot.
    static FrontChannel *twin(const QVariantMap &snapshot, ZVAbstractConnection *connection);
    std::optional<QList<ZVAbstractPerson *>> replacementObjectsForUserDictionaries(const QVariantList &dictionaries) override;
};

class FrontConnection : public ZVAbstractConnection
{
    Q_OBJECT
public:
    Q_INVOKABLE FrontConnection() = default;
    // Chat twins; consoles are left out.
    std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(const QVariantList &dictionaries) override;

protected:
    // "consoleDictionary" of the snapshot.
    bool setValueForUndefinedKey(const QString &key, const QVariant &value) override;
};

class FrontConnectionList : public ZVAbstractConnectionController
{
    Q_OBJECT
public:
    FrontConnectionList() = default;
    std::optional<QList<ZVAbstractConnection *>> replacementObjectsForConnectionDictionaries(const QVariantList &dictionaries) override;
};

namespace ModelProtocol {
// Signatures of the agent helper's link object ("ModelServerProto").
void registerSignatures();
}
