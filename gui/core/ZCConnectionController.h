#pragma once
// The front end's twin of the agent's connection list. The source list and
// the dock badge listen to it: rearrangeObjects and badgeDockIcon gather
// their requests (one re-sort per pass, one badge 0.1 s after a request).

#include "core/model/ZVAbstractConnectionController.h"

class ZCConnectionController : public ZVAbstractConnectionController
{
    Q_OBJECT
public:
    explicit ZCConnectionController(QObject *parent = nullptr);

    std::optional<QList<ZVAbstractConnection *>> replacementObjectsForConnectionDictionaries(
        const QVariantList &dictionaries) override;

    // The source list sorts its rows again (a connection's or chat's index,
    // or a connection's chats, changed).
    void rearrangeObjects();
    // The dock badge is drawn again.
    void badgeDockIcon();

    // Puts the connections named by the identifiers before the one at index
    // `target` (last when past the end) and sends the indexes that changed.
    void moveObjectsWithIDs(const QStringList &identifiers, qint64 target);

Q_SIGNALS:
    void rearranged();
    void dockBadgeRequested();

private:
    bool m_rearrangePending = false;
    bool m_badgePending = false;
};
