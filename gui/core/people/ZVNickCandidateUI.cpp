/*
 * Makes a nickname candidate from a dictionary and fills in its two keys, unless no object came
 * back.
 */
#include "gui/core/people/ZVNickCandidateUI.h"

#include "gui/core/counterparts/ZVCounterpart.h"

ZVNickCandidateUI *ZVNickCandidateUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVNickCandidateUI *candidate = ZVCounterpart::forDictionary<ZVNickCandidateUI>(dictionary);
    if (candidate)
        ZVCounterpart::setKeys(candidate, dictionary, {"nickname", "nickserv"});
    return candidate;
}
