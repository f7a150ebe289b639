#pragma once
// Process-wide set-up of the shared library. Each program's main() calls
// setRole() before anything else; initialize() once QCoreApplication exists.

enum class ZVProcessRole { FrontEnd, Agent };

namespace ZVCoreLibrary {

void setRole(ZVProcessRole role);
ZVProcessRole role();
inline bool isAgent() { return role() == ZVProcessRole::Agent; }

// Registers the shared value transformers and creates the day watcher.
void initialize();

} // namespace ZVCoreLibrary
