#pragma once
// The handle through which the shared model and the IRC engine reach the
// agent's main controller. Set once at the agent's start-up; null in the
// front end.

class ZVAgentProtocol;

namespace ZVCoreBridge {

void setAgent(ZVAgentProtocol *agent); // not owned: the controller lives as long as the process
ZVAgentProtocol *agent();

} // namespace ZVCoreBridge
