#pragma once
// The front end's twin of one of the user's own identities.

#include "core/model/ZVAbstractSelfIdentity.h"

class ZVSelfIdentityUI : public ZVAbstractSelfIdentity
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVSelfIdentityUI() = default;

    // Null for an empty dictionary; else the twin with avatarData, username,
    // realname, isDefault and the candidates set in that order.
    static ZVSelfIdentityUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    std::optional<QList<ZVAbstractNickCandidate *>> replacementObjectsForCandidateDictionaries(
        const QVariantList &dictionaries) override;
};
