#pragma once
// The interfaces of the two programs' link objects, as the remote proxies
// type their calls: "ClientProto" (what the agent calls on the front end's
// link object) and "ServerProto" (what the front end calls on the agent's).
// Both programs register both tables, so either side can encode what it
// sends and check what it is sent.

namespace ZVLinkProtocols {

inline constexpr char ClientProtocol[] = "ClientProto";
inline constexpr char ServerProtocol[] = "ServerProto";

// The answers of the front end to the handshake.
enum HandshakeAnswer { Accepted = 1, CountsDiffer = 2, VersionDiffers = 3 };

// Registers the signatures of both protocols (idempotent).
void registerProtocols();

} // namespace ZVLinkProtocols
