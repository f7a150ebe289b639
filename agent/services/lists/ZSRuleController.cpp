/*
 * Answers ignore questions by asking the shared filter list afresh on each call, so no result is
 * cached here. Its only state is one Boolean setting, false until preferences are loaded.
 */
#include "agent/services/lists/ZSRuleController.h"

#include "agent/services/lists/ZVFilterList.h"
#include "core/utilities/observing/RBNumberValue.h"

ZSRuleController::ZSRuleController(QObject *parent) : ZVAbstractRuleController(parent) {}

ZSRuleController *ZSRuleController::shared()
{
    // The cast yields null when the shared instance was made as another class.
    return dynamic_cast<ZSRuleController *>(ZVAbstractRuleController::sharedInstance<ZSRuleController>());
}

QList<ZVAbstractPseudoPerson *> ZSRuleController::filtersMatchingPerson(const ZVAbstractPerson *person)
{
    return ZVFilterList::sharedFilterList()->matchesForPerson(person);
}

bool ZSRuleController::hasFilters() const { return !ZVFilterList::sharedFilterList()->pseudoPersons().isEmpty(); }

QVariantMap ZSRuleController::defaults() const { return {{IgnoreJoinPartKey, false}}; }

void ZSRuleController::loadPreferences(const QVariantMap &values)
{
    m_ignoreJoinPart = RBBoolValue(values.value(IgnoreJoinPartKey));
}
