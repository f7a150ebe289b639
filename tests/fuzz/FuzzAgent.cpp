/*
 * Brings the agent up inside the fuzzing process: a fixed answer about the network and the flood
 * setting come first, then the socket threads if the network counts as usable, and the controller
 * last.
 */
#include "FuzzSupport.h"

#include "agent/engine/protocol/ZVReachability.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/control/ZSController.h"
#include "core/utilities/storage/RBUserDefaults.h"

namespace zvfuzz {

namespace {

class FixedNetwork : public ZVReachability
{
public:
    explicit FixedNetwork(bool usable) : m_usable(usable) {}
    bool isNetworkUsable() const override { return m_usable; }

private:
    bool m_usable;
};

} // namespace

void startAgent(bool networkUsable)
{
    // Set before anything starts, so the parts started below meet the fixed answer from the
    // beginning.
    ZVReachability::setShared(new FixedNetwork(networkUsable));
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("floodEnabled"), false);
    // Without a network no socket thread runs either: nothing connects.
    if (networkUsable)
        ZVThreadPoolServer::sharedInstance()->start();
    ZSController::shared()->start();
}

} // namespace zvfuzz
