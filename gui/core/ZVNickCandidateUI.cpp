/*
 * Makes the twin of one nickname candidate from its dictionary, setting the nickname before
 * nickserv, or returns null without one.
 */
#include "gui/core/ZVNickCandidateUI.h"

#include "gui/core/ZVCounterpart.h"

ZVNickCandidateUI *ZVNickCandidateUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVNickCandidateUI *candidate = ZVCounterpart::forDictionary<ZVNickCandidateUI>(dictionary);
    if (candidate)
        ZVCounterpart::setKeys(candidate, dictionary, {"nickname", "nickserv"});
    return candidate;
}
