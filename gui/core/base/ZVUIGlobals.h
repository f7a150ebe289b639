#pragma once
// The front end's process-wide references: the agent's remote proxy on the
// current link (replaced on each link up, null while unlinked) and the four
// model controllers, each set once at start-up.

#include <QString>
#include <QVariantList>

#include <functional>

class SDConnectionRemoteProxy;
class ZCConnectionController;
class ZCHSController;
class ZCIdentityController;
class ZCNetworkDirectory;
class QVariant;

namespace ZVUIGlobals {

SDConnectionRemoteProxy *sharedAgent();
void setSharedAgent(SDConnectionRemoteProxy *agent);

// Sends a ServerProto call to the agent; nothing happens while unlinked.
// A call whose result is an object hands it to `onResult` when it arrives.
// False when nothing was sent (no link, or the call was refused).
bool sendToAgent(const char *selector, const QVariantList &arguments = {},
                 std::function<void(const QVariant &)> onResult = {});

ZCConnectionController *connectionController();
ZCIdentityController *identityController();
ZCNetworkDirectory *networkDirectory();
ZCHSController *hsController();

// Set-once: a second call or a null argument is a programming error.
void setConnectionController(ZCConnectionController *shared);
void setIdentityController(ZCIdentityController *shared);
void setNetworkDirectory(ZCNetworkDirectory *shared);
void setHSController(ZCHSController *shared);

// Tests only: forgets the four controllers (not deleted).
void resetForTesting();

} // namespace ZVUIGlobals
