#pragma once
// Loading that Qt does on first use and that the first window waits for:
// done once on threads of their own while the main thread builds the window.
// Qt reads fontconfig's configuration and lists the fonts for the first text
// it lays out, loads every image plug-in (and their libraries) for the first
// image it reads, whatever its format, the TLS backend (OpenSSL) and its
// cipher list for the first socket, which the link to the agent is, and ICU
// its locale's date data for the first timestamp formatter.

namespace ZVStartupWarmup {

// Starts the threads (once); needs the application object.
void start();
// Waits for the threads that still run (before the application object goes).
void finish();

} // namespace ZVStartupWarmup
