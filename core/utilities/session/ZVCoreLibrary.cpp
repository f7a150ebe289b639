/*
 * Keeps the process's role in one atomic and does the one-time set-up: five value transformers are
 * registered under their names, then the day watcher is created.
 */
#include "core/utilities/session/ZVCoreLibrary.h"

#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/session/RBDayWatcher.h"

#include <atomic>

namespace ZVCoreLibrary {

// Reads as FrontEnd until setRole() is called, so an agent has to set its role before other code
// asks for it.
static std::atomic<ZVProcessRole> s_role{ZVProcessRole::FrontEnd};

void setRole(ZVProcessRole role) { s_role.store(role); }
ZVProcessRole role() { return s_role.load(); }

void initialize()
{
    static std::atomic<bool> done{false};
    // exchange() sets the flag and gives its old value in one step, so of several callers just one
    // goes on to register.
    if (done.exchange(true))
        return;
    RBValueTransformer::setValueTransformer(new RBSizeToStringTransformer,
                                            QStringLiteral("RBSizeToStringTransformer"));
    RBValueTransformer::setValueTransformer(new RBFloorTransformer, QStringLiteral("RBFloorTransformer"));
    RBValueTransformer::setValueTransformer(new RBOneDigitTransformer, QStringLiteral("RBOneDigitTransformer"));
    RBValueTransformer::setValueTransformer(new RBNumberToSizeTransformer,
                                            QStringLiteral("RBNumberToSizeTransformer"));
    RBValueTransformer::setValueTransformer(new RBTimeEstimateTransformer,
                                            QStringLiteral("RBTimeEstimateTransformer"));
    RBDayWatcher::install();
}

} // namespace ZVCoreLibrary
