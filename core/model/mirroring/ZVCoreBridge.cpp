/*
 * Publishes one process-wide controller pointer through an atomic, so threads can read it without
 * a lock.
 */
#include "core/model/mirroring/ZVCoreBridge.h"

#include <atomic>

namespace {
std::atomic<ZVAgentProtocol *> s_agent{nullptr};
}

namespace ZVCoreBridge {

void setAgent(ZVAgentProtocol *agent) { s_agent.store(agent); }
ZVAgentProtocol *agent() { return s_agent.load(); }

} // namespace ZVCoreBridge
