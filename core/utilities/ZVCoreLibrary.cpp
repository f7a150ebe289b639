/*
 * Keeps the process-wide role in an atomic, FrontEnd until setRole changes it.
 */
#include "core/utilities/ZVCoreLibrary.h"

#include <atomic>

namespace ZVCoreLibrary {

static std::atomic<ZVProcessRole> s_role{ZVProcessRole::FrontEnd};

void setRole(ZVProcessRole role) { s_role.store(role); }
ZVProcessRole role() { return s_role.load(); }

} // namespace ZVCoreLibrary
