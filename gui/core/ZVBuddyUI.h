#pragma once
// The front end's twin of one buddy (an entry of the buddy list).

#include "core/model/ZVAbstractPseudoPerson.h"

class ZVBuddyUI : public ZVAbstractPseudoPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVBuddyUI() = default;

    // Null for an empty dictionary; else the twin with content, address book
    // identifier, network and online person set in that order.
    static ZVBuddyUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    // The online person (a person twin without chat); none for an empty one.
    void setRealPersonDictionary(const QVariantMap &dictionary) override;
};
