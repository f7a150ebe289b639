#pragma once
// The agent's process-wide handles. The four controllers are set once at
// start-up; setting one twice, or to null, is a programming error and stops
// the program. The attached front end's proxy is replaceable.

class TQConnectionController;
class ZSIdentityController;
class ZVNetworkController;
class ZVAbstractHSController;
class SDConnectionRemoteProxy;

namespace ZVAgentGlobals {

TQConnectionController *connectionController();
void setConnectionController(TQConnectionController *shared);
ZSIdentityController *identityController();
void setIdentityController(ZSIdentityController *shared);
ZVNetworkController *networkDirectory();
void setNetworkDirectory(ZVNetworkController *shared);
ZVAbstractHSController *hsController();
void setHSController(ZVAbstractHSController *shared);

// The remote proxy of the attached front end; null while none is attached.
SDConnectionRemoteProxy *client();
void setClient(SDConnectionRemoteProxy *client);

} // namespace ZVAgentGlobals
