#pragma once
// The front end's twin of the agent's buddy list ("BuddyList").

#include "core/model/ZVAbstractPersonListController.h"

class ZVBuddyListUI : public ZVAbstractPersonListController
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("BuddyList");

    static ZVBuddyListUI *sharedBuddyList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

private:
    ZVBuddyListUI();
};
