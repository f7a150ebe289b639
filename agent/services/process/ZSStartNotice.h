#pragma once
// The front end that starts the agent hands it one end of a socket pair (its
// number in ZEROVAN_AGENT_STARTED_FD) and links as soon as a byte arrives on
// it, instead of waiting out its relink delay after a refused first attempt.
// The agent sends the byte once it listens; should it end before, the front
// end reads the end of the stream and looks again at once as well.

namespace ZSStartNotice {

// Takes the descriptor from the environment (before any thread or child
// process starts): the variable goes, the descriptor is closed on exec.
void take();
// Sends the notice and closes the descriptor; later calls do nothing.
void send();

} // namespace ZSStartNotice
