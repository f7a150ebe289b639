#include "gui/core/ZVPersonListControllerUI.h"

#include "gui/core/ZCRuleController.h"

ZVPersonListControllerUI::ZVPersonListControllerUI(const QString &staticUUID, QObject *parent)
    : ZVAbstractPersonListController(staticUUID, parent)
{
    // The agent's calls on the rule controller need its twin from the start.
    ZCRuleController::shared();
    observeSelf(QStringLiteral("pseudoPersons"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        updateFooterString();
    });
}

ZVPersonListControllerUI::~ZVPersonListControllerUI() = default;

void ZVPersonListControllerUI::updateFooterString() {}

ZVAbstractRuleController *ZVPersonListControllerUI::ruleController() const { return ZCRuleController::shared(); }
