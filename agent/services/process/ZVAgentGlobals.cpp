/*
 * Keeps one plain pointer per shared object, null until its setter runs. The four controller
 * setters go through setOnce(), while the front end's proxy is assigned directly. Nothing here
 * deletes the objects or takes a lock, so lifetime and threading are up to the callers.
 */
#include "agent/services/process/ZVAgentGlobals.h"

#include <QtGlobal>

namespace {

TQConnectionController *s_connectionController = nullptr;
ZSIdentityController *s_identityController = nullptr;
ZVNetworkController *s_networkDirectory = nullptr;
ZVAbstractHSController *s_hsController = nullptr;
SDConnectionRemoteProxy *s_client = nullptr;

// Takes the slot by reference so that one body serves each pointer type. The test is on the slot
// alone: passing the same pointer a second time is fatal too. `function` is the caller's
// Q_FUNC_INFO, so the message names the setter.
template<class T>
void setOnce(T *&slot, T *shared, const char *function, const char *className)
{
    if (!shared)
        qFatal("%s (ZVAgentGlobals): Invalid parameter not satisfying: %s", function, "shared != nil");
    if (slot)
        qFatal("%s (ZVAgentGlobals): Attempt to set the shared %s instance after it's already been set", function,
               className);
    slot = shared;
}

} // namespace

namespace ZVAgentGlobals {

TQConnectionController *connectionController() { return s_connectionController; }
void setConnectionController(TQConnectionController *shared)
{
    setOnce(s_connectionController, shared, Q_FUNC_INFO, "TQConnectionController");
}
ZSIdentityController *identityController() { return s_identityController; }
void setIdentityController(ZSIdentityController *shared)
{
    setOnce(s_identityController, shared, Q_FUNC_INFO, "ZSIdentityController");
}
ZVNetworkController *networkDirectory() { return s_networkDirectory; }
void setNetworkDirectory(ZVNetworkController *shared)
{
    setOnce(s_networkDirectory, shared, Q_FUNC_INFO, "ZVNetworkController");
}
ZVAbstractHSController *hsController() { return s_hsController; }
void setHSController(ZVAbstractHSController *shared) { setOnce(s_hsController, shared, Q_FUNC_INFO, "ZSHSController"); }

SDConnectionRemoteProxy *client() { return s_client; }
// Bypasses setOnce() because null is a valid value here: it marks the front end as detached.
void setClient(SDConnectionRemoteProxy *client) { s_client = client; }

} // namespace ZVAgentGlobals
