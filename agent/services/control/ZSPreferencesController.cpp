/*
 * Gathers the agent's preference observers into one list and hands it to the shared
 * RBPreferencesController, the hub that does the actual registering and reloading. setup() is the
 * entry: it asks observers() for the list, which also brings the controllers to life through their
 * shared() calls, and then starts the hub. The class keeps no state of its own here.
 */
#include "agent/services/control/ZSPreferencesController.h"

#include "agent/engine/lines/ZVAliasController.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/services/alerts/ZSIdleController.h"
#include "agent/services/alerts/ZVHighlightsController.h"
#include "agent/services/alerts/ZVNotifier.h"
#include "agent/services/alerts/ZVSoundController.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZSLogController.h"
#include "agent/services/control/ZVFloodController.h"
#include "agent/services/control/ZVPluginController.h"
#include "agent/services/control/ZVStatusController.h"
#include "agent/services/control/ZVStyleFormatController.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/lists/ZSRuleController.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAgentPrefs, "zerovan.agent.preferences")

RB_SHARED_CLASS(ZSPreferencesController);

ZSPreferencesController *ZSPreferencesController::shared()
{
    return sharedInstance<ZSPreferencesController>();
}

// The braces evaluate their items from left to right, so a controller that does not exist yet is
// created in this order too. Moving an entry changes both the creation order and the order in the
// hub's list.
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
    return sharedInstance<RBPreferencesController>();
}

void ZSPreferencesController::setup()
{
    qCInfo(lcAgentPrefs).noquote() << "Setting up ZSPreferencesController";
    RBPreferencesController *hub = controller();
    // The list has to be in place before the hub's own setup() runs, which works with the
    // observers it was given.
    hub->setPrefObservers(observers());
    hub->setup();
}
