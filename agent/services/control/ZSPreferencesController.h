#pragma once
// The agent's preferences hub: the fixed list of the agent's preference
// observers (those built so far, in their fixed order), whose defaults the
// shared preferences controller registers and stores, and which it reloads
// whenever one of their keys changes.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

class ZSPreferencesController : public RBSharedObject
{
    Q_OBJECT
public:
    static ZSPreferencesController *shared();

    // Builds the observer list (creating the controllers) and registers it.
    void setup();
    QList<RBPreferencesObserver *> observers() const;
    RBPreferencesController *controller() const;
};
