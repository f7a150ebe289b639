#include "gui/core/ZCConnectionController.h"

#include "core/model/ZVDirectory.h"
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
    if (m_rearrangePending)
        return;
    m_rearrangePending = true;
    ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("rearrange"), [this] {
        m_rearrangePending = false;
        Q_EMIT rearranged();
    });
}

void ZCConnectionController::badgeDockIcon()
{
    if (m_badgePending)
        return;
    m_badgePending = true;
    ZVDelayScheduler::shared()->schedule(this, 0.1, QStringLiteral("dock badge"), [this] {
        m_badgePending = false;
        Q_EMIT dockBadgeRequested();
    });
}

void ZCConnectionController::moveObjectsWithIDs(const QStringList &identifiers, qint64 target)
{
    QList<ZVConnectionUI *> all;
    for (ZVAbstractConnection *connection : connections())
        if (auto *ui = qobject_cast<ZVConnectionUI *>(connection))
            all.append(ui);
    QList<ZVConnectionUI *> moved;
    for (const QString &identifier : identifiers) {
        auto *connection = qobject_cast<ZVConnectionUI *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
        if (connection && all.contains(connection) && !moved.contains(connection))
            moved.append(connection);
    }
    ZVReordering::stage(all, moved, target);
    for (ZVConnectionUI *connection : all)
        connection->applyNextIndex();
}
