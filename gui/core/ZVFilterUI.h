#pragma once
// The front end's twin of one ignore filter (an entry of the filter list).

#include "core/model/ZVAbstractPseudoPerson.h"

class ZVFilterUI : public ZVAbstractPseudoPerson
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVFilterUI() = default;

    // Null for an empty dictionary; else the twin with content, network and
    // the eight permission flags set in that order.
    static ZVFilterUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
};
