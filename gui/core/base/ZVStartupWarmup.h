#pragma once
// Loading that Qt does on first use and that the first window waits for:
// done once on a thread of its own while the main thread builds the window.
// Qt loads every image plug-in (and their libraries) for the first image it
// reads, whatever its format, the TLS backend (OpenSSL) for the first
// socket, which the link to the agent is, and ICU its locale's date data for
// the first timestamp formatter.

namespace ZVStartupWarmup {

// Starts the thread (once); needs the application object.
void start();
// Waits for the thread when it still runs (before the application object goes).
void finish();

} // namespace ZVStartupWarmup
