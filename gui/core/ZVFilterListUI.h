#pragma once
// The front end's twin of the agent's ignore-filter list ("FilterList").

#include "core/model/ZVAbstractPersonListController.h"

class ZVFilterListUI : public ZVAbstractPersonListController
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("FilterList");

    static ZVFilterListUI *sharedFilterList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

private:
    ZVFilterListUI();
};
