#pragma once
// The agent's base of buddy and filter entries. It sends the address-book
// identifier to the front end as well, re-sends the linked person when that
// person's authentication changes, and asks a newly linked person for a
// low-priority NickServ status check.

#include "core/model/buddies/ZVAbstractPseudoPerson.h"

class ZVPseudoPerson : public ZVAbstractPseudoPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVPseudoPerson(QObject *parent = nullptr);
    ~ZVPseudoPerson() override;

    // The presence poll's verdicts (nothing here).
    virtual void setIsOn();
    virtual void setIsOff();

    bool shouldPropagateValueChangesForKey(const QString &key) const override;
};
