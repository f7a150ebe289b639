/*
 * Builds the twin of one of the user's identities, plain keys first, then the candidates from a
 * nested list.
 */
#include "gui/core/ZVSelfIdentityUI.h"

#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVNickCandidateUI.h"

ZVSelfIdentityUI *ZVSelfIdentityUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVSelfIdentityUI *identity = ZVCounterpart::forDictionary<ZVSelfIdentityUI>(dictionary);
    if (!identity)
        return nullptr;
    ZVCounterpart::setKeys(identity, dictionary, {"avatarData", "username", "realname", "isDefault"});
    // A missing key gives an empty list, so the setter still runs.
    identity->setCandidateDictionaries(dictionary.value(QStringLiteral("candidateDictionaries")).toList());
    return identity;
}

std::optional<QList<ZVAbstractNickCandidate *>> ZVSelfIdentityUI::replacementObjectsForCandidateDictionaries(
    const QVariantList &dictionaries)
{
    // Each dictionary goes through the candidate's own factory; the list is typed by the abstract
    // class.
    return ZVCounterpart::twins<ZVAbstractNickCandidate>(dictionaries,
                                                         &ZVNickCandidateUI::createCounterpartFromDictionary);
}
