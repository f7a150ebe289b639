#pragma once
// Concrete identity classes for the two-process identity tests, used on both
// sides: the agent (helper program) makes its objects from dictionaries, the
// front end (the test) makes counterparts.

#include "core/model/directory/ZVAbstractIdentityController.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"

class TestSelfIdentity : public ZVAbstractSelfIdentity
{
    Q_OBJECT
public:
    Q_INVOKABLE TestSelfIdentity() = default;

    std::optional<QList<ZVAbstractNickCandidate *>>
    replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries) override;
    // Agent: appends a candidate "guest<n>" and answers its dictionary.
    QVariantMap newCandidate() override;

    // Called by the test on the agent's twin: an edit made by the agent.
    void renameCandidateTo(int index, const QString &nickname);
};

class TestIdentityList : public ZVAbstractIdentityController
{
    Q_OBJECT
public:
    std::optional<QList<ZVAbstractSelfIdentity *>>
    replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries) override;
};

// The agent helper's link object methods ("IdentityServerProto").
namespace IdentityProtocol {
void registerSignatures();
}
