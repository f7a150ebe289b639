/*
 * Finds the ignore filters that match a person and words the person's buddy and ignore menu items.
 * Matching goes to the shared filter list, the buddy title asks the shared buddy list, and the
 * ignore title combines the inherited checks for each kind of message. Nothing is cached here, so
 * a title holds for the moment it was asked for.
 */
#include "gui/core/controllers/ZCRuleController.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"

ZCRuleController::ZCRuleController() = default;

ZCRuleController::~ZCRuleController() = default;

ZCRuleController *ZCRuleController::shared()
{
    return qobject_cast<ZCRuleController *>(sharedInstance<ZCRuleController>());
}

QList<ZVAbstractPseudoPerson *> ZCRuleController::filtersMatchingPerson(const ZVAbstractPerson *person)
{
    return ZVFilterListUI::sharedFilterList()->matchesForPerson(person);
}

QString ZCRuleController::friendMenuItemTitleForPerson(const ZVAbstractPerson *person)
{
    // A null person or one without an identity ends at "Add to Buddies" before network() is
    // reached.
    const ZVAbstractIdentity *identity = person ? person->identity() : nullptr;
    const bool friendOnline = identity
        && ZVBuddyListUI::sharedBuddyList()->hasOnlineFriendWithName(identity->nickname(), person->network());
    return friendOnline ? QStringLiteral("Remove from Buddies") : QStringLiteral("Add to Buddies");
}

QString ZCRuleController::filterMenuItemTitleForPerson(const ZVAbstractPerson *person)
{
    // One kind still let through is enough for "IGNORE": with seven of the eight ignored, the item
    // offers to ignore the rest.
    const bool allIgnored = shouldIgnorePrivateMessagesFromPerson(person) && shouldIgnorePublicMessagesFromPerson(person)
        && shouldIgnoreOtherMessagesFromPerson(person) && shouldIgnoreEmbeddingMessagesFromPerson(person)
        && shouldIgnoreCTCPMessagesFromPerson(person) && shouldIgnoreDCCMessagesFromPerson(person)
        && shouldIgnoreHighlightsMessagesFromPerson(person) && shouldIgnoreJPQMessagesFromPerson(person);
    return ZVStringTables::localizable(allIgnored ? QStringLiteral("UNIGNORE") : QStringLiteral("IGNORE"));
}
