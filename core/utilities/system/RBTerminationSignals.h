#pragma once
// SIGTERM and SIGINT, turned into a call on the main thread (a signal
// handler may do next to nothing itself): the handler writes one byte to a
// socket pair that the main loop watches. Once the call ran, later signals
// are ignored until the program ends.

#include <functional>

namespace RBTerminationSignals {

// Needs a QCoreApplication. Called once per program.
void install(std::function<void()> onSignal);

} // namespace RBTerminationSignals
