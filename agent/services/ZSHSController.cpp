/*
 * Applies every star or highlight change to the base class first, then repeats the same records to
 * the counterpart through forward(). sendAllGlobalMessagesToClient() sends both whole lists under
 * the "set" selectors instead of a change.
 */
#include "agent/services/ZSHSController.h"

#include "core/model/ZVIPCProxy.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHSMirror, "zerovan.agent.hscontroller")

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

void ZSHSController::forward(const char *selector, const QVariantList &records)
{
    // Without a counterpart the change stays local, and sendAllGlobalMessagesToClient() can
    // deliver the full lists later.
    ZVIPCProxy *twin = counterpart();
    if (!twin)
        return;
    // A throwing call is logged and ends here, so the caller goes on and the local change already
    // made stands.
    try {
        twin->call(selector, {QVariant(records)});
    } catch (const std::exception &error) {
        qCWarning(lcHSMirror).noquote() << "Call to the front end dropped:" << selector << error.what();
    }
}
