/*
 * Connects the agent's preference observers to the shared RBPreferencesController. setup() is the
 * entry point: it collects the observers in their order, hands them to that hub and then starts
 * the hub's own setup.
 */
#include "agent/services/ZSPreferencesController.h"

#include "agent/engine/ZVAliasController.h"
#include "agent/engine/ZVCTCPController.h"
#include "agent/services/DCCSupportPreferencesController.h"
#include "agent/services/ZSController.h"
#include "agent/services/ZSIdleController.h"
#include "agent/services/ZSLogController.h"
#include "agent/services/ZSRuleController.h"
#include "agent/services/ZVFloodController.h"
#include "agent/services/ZVHighlightsController.h"
#include "agent/services/ZVNotifier.h"
#include "agent/services/ZVPluginController.h"
#include "agent/services/ZVSoundController.h"
#include "agent/services/ZVStatusController.h"
#include "agent/services/ZVStyleFormatController.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAgentPrefs, "zerovan.agent.preferences")

RB_SHARED_CLASS(ZSPreferencesController);

ZSPreferencesController *ZSPreferencesController::shared()
{
    return sharedInstance<ZSPreferencesController>();
}

// A braced list is evaluated from left to right, so the shared() calls run in the order written as
// well as giving the order of the result. Moving an entry changes both.
QList<RBPreferencesObserver *> ZSPreferencesController::observers() const
{
    // The fixed order; controllers not part of this agent yet are left out.
    return {ZVPluginController::shared(),
            ZSIdleController::shared(),
            ZSLogController::shared(),
            ZVStyleFormatController::shared(),
            ZVStatusController::shared(),
            ZVNotifier::shared(),
            ZVHighlightsController::shared(),
            ZVCTCPController::shared(),
            ZSRuleController::shared(),
            ZVAliasController::shared(),
            DCCSupportPreferencesController::shared(),
            ZVSoundController::shared(),
            ZVFloodController::shared(),
            ZSController::shared()};
}

RBPreferencesController *ZSPreferencesController::controller() const
{
    // The hub is asked for under its own type, RBPreferencesController, and not under the type of
    // this class.
    return sharedInstance<RBPreferencesController>();
}

void ZSPreferencesController::setup()
{
    qCInfo(lcAgentPrefs).noquote() << "Setting up ZSPreferencesController";
    RBPreferencesController *hub = controller();
    // The observers must be handed over before setup() runs, so that the hub already knows them
    // when it starts.
    hub->setPrefObservers(observers());
    hub->setup();
}
