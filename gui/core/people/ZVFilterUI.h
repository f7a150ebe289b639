#pragma once
// The front end's twin of one ignore filter (an entry of the filter list)
// and its row: the mask over the network's name.

#include "gui/core/people/ZVPseudoPersonUI.h"

class ZVFilterUI : public ZVPseudoPersonUI
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVFilterUI();
    ~ZVFilterUI() override;

    // Null for an empty dictionary; else the twin with content, network and
    // the eight permission flags set in that order.
    static ZVFilterUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    void updateRepresentation() override;

    // The base's keys and the eight flags (the rule controller reads them here).
    QVariantMap dictionary() const override;

    void addToFilters() override;
    void removeFromFilters() override;
};
