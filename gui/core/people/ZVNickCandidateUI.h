#pragma once
// The front end's twin of one nickname candidate of an own identity.

#include "core/model/directory/ZVAbstractNickCandidate.h"

class ZVNickCandidateUI : public ZVAbstractNickCandidate
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVNickCandidateUI() = default;

    // Null for an empty dictionary; else the twin with nickname and nickserv.
    static ZVNickCandidateUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
};
