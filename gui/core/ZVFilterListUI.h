#pragma once
// The front end's twin of the agent's ignore-filter list ("FilterList"): its
// footer, adding a filter with the flags the user chose, and closing an edit
// (both processes' rule caches are emptied so the new flags apply at once).

#include "gui/core/ZVPersonListControllerUI.h"

#include <QVariantMap>

#include <functional>

class ZVFilterUI;

class ZVFilterListUI : public ZVPersonListControllerUI
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("FilterList");

    static ZVFilterListUI *sharedFilterList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

    // "N Filter(s)".
    void updateFooterString() override;

    // A new filter's values: "content" "*!*@*" and the eight flags off.
    static QVariantMap newTempFilter();
    // Asks the agent for a filter with `values`' mask on the network; once
    // it answers, every key of `values` is set on that filter (so the flags
    // reach the agent) and `added` gets it. An answer that names no filter
    // of this list (the agent refused a duplicate) sets nothing.
    void addFilter(const QVariantMap &values, const QString &networkUUID,
                   std::function<void(ZVFilterUI *)> added = {});
    // The edit sheet closed: the next lines are judged with the new flags.
    void endEditFilters();

private:
    ZVFilterListUI();
};
