#pragma once
// The agent's own model classes as the classes the stored lists and the
// makers create: networks and servers, connections and their chats, self
// identities, buddies and filters. Called once at start-up, before the
// lists are read; calling it again changes nothing.

namespace ZVStoredListFactories {
void registerAgentClasses();
} // namespace ZVStoredListFactories
