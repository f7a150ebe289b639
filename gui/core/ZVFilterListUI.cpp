/*
 * Builds filter twins from dictionaries, counts them in the footer and sends the user's edits to
 * the agent. Adding a filter is asynchronous: the agent is asked first, its answer is resolved
 * through the shared directory to a twin already in this list, and the chosen values are set on
 * that twin afterwards.
 */
#include "gui/core/ZVFilterListUI.h"

#include "core/model/ZVAbstractRuleController.h"
#include "core/model/ZVDirectory.h"
#include "core/model/ZVIPCProxy.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVFilterUI.h"

#include <QPointer>

// The base class recounts when the list changes, so the first footer has to be set here.
ZVFilterListUI::ZVFilterListUI() : ZVPersonListControllerUI(StaticUUID, nullptr) { updateFooterString(); }

ZVFilterListUI *ZVFilterListUI::sharedFilterList()
{
    static ZVFilterListUI *shared = new ZVFilterListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVFilterListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVFilterUI::createCounterpartFromDictionary);
}

void ZVFilterListUI::updateFooterString()
{
    const qsizetype filters = pseudoPersons().size();
    // One filter gives "1 Filter", none gives "0 Filters".
    setFooterString(QStringLiteral("%1 Filter%2").arg(filters).arg(plural(filters)));
}

QVariantMap ZVFilterListUI::newTempFilter()
{
    QVariantMap values{{QStringLiteral("content"), QStringLiteral("*!*@*")}};
    for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
        values.insert(flag, false);
    return values;
}

void ZVFilterListUI::addFilter(const QVariantMap &values, const QString &networkUUID,
                               std::function<void(ZVFilterUI *)> added)
{
    ZVIPCProxy *twin = counterpart();
    if (!twin)
        return;
    // The answer may come after this list is gone, so the callback checks a guarded pointer and
    // keeps its own copies of the values and of added.
    QPointer<ZVFilterListUI> self(this);
    twin->call("addPersonWithMask:onNetworkWithUUID:", {values.value(QStringLiteral("content")).toString(), networkUUID},
               [self, values, added = std::move(added)](const QVariant &answer) {
                   if (!self)
                       return;
                   // The agent's insertion of the filter arrived before its answer.
                   auto *filter = qobject_cast<ZVFilterUI *>(
                       ZVDirectory::sharedInstance()->objectWithID(answer.toString()));
                   if (!filter || !self->pseudoPersons().contains(filter))
                       return;
                   for (auto it = values.cbegin(); it != values.cend(); ++it)
                       filter->setValueForKey(it.key(), it.value());
                   if (added)
                       added(filter);
               });
}

void ZVFilterListUI::endEditFilters()
{
    // The cache on this side is emptied even when the rule controller has no twin to call.
    if (ZVAbstractRuleController *rules = ruleController()) {
        rules->emptyRuleCache();
        if (ZVIPCProxy *twin = rules->counterpart())
            twin->call("emptyRuleCache");
    }
}
