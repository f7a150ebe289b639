/*
 * Keeps the front end's single buddy list, created on first use, and turns the agent's
 * dictionaries into buddy twins. The footer is computed from those twins.
 */
#include "gui/core/ZVBuddyListUI.h"

#include "core/model/ZVAbstractPseudoPerson.h"
#include "gui/core/ZVBuddyUI.h"
#include "gui/core/ZVCounterpart.h"

ZVBuddyListUI::ZVBuddyListUI() : ZVPersonListControllerUI(StaticUUID, nullptr) { updateFooterString(); }

ZVBuddyListUI *ZVBuddyListUI::sharedBuddyList()
{
    static ZVBuddyListUI *shared = new ZVBuddyListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVBuddyListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVBuddyUI::createCounterpartFromDictionary);
}

// A buddy counts as online while it has a real person: three buddies, two of them with one, put 3
// and 2 into the text.
void ZVBuddyListUI::updateFooterString()
{
    const qsizetype friends = pseudoPersons().size();
    qsizetype online = 0;
    for (const ZVAbstractPseudoPerson *buddy : pseudoPersons())
        if (buddy && buddy->realPerson())
            ++online;
    setFooterString(QStringLiteral("%1 Friend%2, %3 Online").arg(friends).arg(plural(friends)).arg(online));
}

bool ZVBuddyListUI::hasOnlineFriendWithName(const QString &nickname, const ZVAbstractNetwork *network) const
{
    return !personsWithNameOnNetwork(nickname, network).isEmpty();
}
