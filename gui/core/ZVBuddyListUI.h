#pragma once
// The front end's twin of the agent's buddy list ("BuddyList"): its footer
// and whether a nickname is an online buddy.

#include "gui/core/ZVPersonListControllerUI.h"

class ZVBuddyListUI : public ZVPersonListControllerUI
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("BuddyList");

    static ZVBuddyListUI *sharedBuddyList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

    // "N Friend(s), M Online".
    void updateFooterString() override;
    // Some buddy's online person has that nickname (ignoring case) on that network.
    bool hasOnlineFriendWithName(const QString &nickname, const ZVAbstractNetwork *network) const;

private:
    ZVBuddyListUI();
};
