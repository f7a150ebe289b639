// The IRC connection target with the agent left attached: the same input
// reaches the agent's handling of each line (its display, logs, alerts and
// the front ends' twins), which a server controls as much as the parsing.
// It runs far fewer inputs a second than the connection alone.
#define ZV_FUZZ_AGENT_LINES 1
#include "agent/engine/connection/TQConnection.h"
#include "irc_connection_fuzz.cpp"
