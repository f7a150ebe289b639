/*
 * Builds the front end's connection objects from the dictionaries it is given, and turns bursts of
 * update requests into single signals. Callers ask for a re-sort or a badge; the delay scheduler
 * later emits the signal that listeners act on.
 */
#include "gui/core/ZCConnectionController.h"

#include "gui/core/ZVConnectionUI.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVDelayScheduler.h"
#include "gui/core/ZVReordering.h"

ZCConnectionController::ZCConnectionController(QObject *parent) : ZVAbstractConnectionController(parent) {}

std::optional<QList<ZVAbstractConnection *>> ZCConnectionController::replacementObjectsForConnectionDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractConnection>(dictionaries, &ZVConnectionUI::createCounterpartFromDictionary);
}

void ZCConnectionController::rearrangeObjects()
{
    ZVDelayScheduler::shared()->scheduleOnce(this, &m_rearrangePending, QStringLiteral("rearrange"),
                                             [this] { Q_EMIT rearranged(); });
}

void ZCConnectionController::badgeDockIcon()
{
    // Has a pending flag of its own, so a waiting re-sort does not hold back a badge request.
    ZVDelayScheduler::shared()->scheduleOnce(this, &m_badgePending, QStringLiteral("dock badge"),
                                             [this] { Q_EMIT dockBadgeRequested(); }, 0.1);
}

void ZCConnectionController::moveObjectsWithIDs(const QStringList &identifiers, qint64 target)
{
    ZVReordering::move<ZVConnectionUI>(connections(), identifiers, target);
}
