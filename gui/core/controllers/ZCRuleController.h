#pragma once
// The front end's rule controller: which ignore filters match a person, and
// the titles of a person's buddy and ignore menu items.

#include "core/model/buddies/ZVAbstractRuleController.h"

class ZCRuleController : public ZVAbstractRuleController
{
    Q_OBJECT
public:
    ZCRuleController();
    ~ZCRuleController() override;

    // The process's rule controller (made as a ZCRuleController by the first
    // request); null when another class was made first.
    static ZCRuleController *shared();

    // The filter list's matches for the person, in list order.
    QList<ZVAbstractPseudoPerson *> filtersMatchingPerson(const ZVAbstractPerson *person) override;

    // "Remove from Buddies" when the person is an online buddy on its
    // connection's network, else "Add to Buddies".
    static QString friendMenuItemTitleForPerson(const ZVAbstractPerson *person);
    // The localized "Unignore" when every kind of the person's traffic is
    // ignored, else "Ignore".
    QString filterMenuItemTitleForPerson(const ZVAbstractPerson *person);
};
