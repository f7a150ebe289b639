/*
 * Applies each change to the local lists through the base class, then passes it to the counterpart
 * through forward. Single changes travel as add and remove calls, while
 * sendAllGlobalMessagesToClient replaces both lists there.
 */
#include "agent/services/lists/ZSHSController.h"

#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

ZSHSController::ZSHSController(QObject *parent) : ZVAbstractHSController(parent) {}

void ZSHSController::addStars(const QVariantList &records)
{
    ZVAbstractHSController::addStars(records);
    forward("addStars:", records);
}

void ZSHSController::removeStars(const QVariantList &records)
{
    ZVAbstractHSController::removeStars(records);
    forward("removeStars:", records);
}

void ZSHSController::addHighlights(const QVariantList &records)
{
    ZVAbstractHSController::addHighlights(records);
    forward("addHighlights:", records);
}

void ZSHSController::removeHighlights(const QVariantList &records)
{
    ZVAbstractHSController::removeHighlights(records);
    forward("removeHighlights:", records);
}

void ZSHSController::sendAllGlobalMessagesToClient()
{
    forward("setHighlights:", highlights());
    forward("setStars:", stars());
}

// The records are wrapped in one QVariant so they arrive as a single argument: three records make
// an argument list of length one, not three. Without an agent the call is dropped, not queued.
void ZSHSController::forward(const char *selector, const QVariantList &records)
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->callCounterpart(this, selector, {QVariant(records)});
}
