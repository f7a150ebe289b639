#pragma once
// What every fuzz target shares: a private home (data, config and cache
// folders in a temporary folder), the offscreen platform, one application
// object, quiet logging (a log line per input would be most of the time), and
// a loud failure for a broken property.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zvfuzz {

// Once, from LLVMFuzzerInitialize: the folders, the environment (a free
// loopback port in ZEROVAN_LINK_PORT, for targets that run the agent) and
// the application object.
void setUp(int *argc, char ***argv);

// Starts the agent's own controller in this process (its stored lists in
// the private home, its link on the free port), as the agent program does,
// with flood control off so that answers leave at once (FuzzAgent.cpp: for
// targets that include the agent's headers). Without a usable network no
// socket thread runs: nothing connects anywhere.
void startAgent(bool networkUsable = true);

// The input as bytes (not copied: valid during the call).
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const QString &what);
inline void check(bool holds, const char *what)
{
    if (!holds)
        fail(QString::fromUtf8(what));
}

// Runs the event loop until `done` or `ms` milliseconds passed; false on
// the time limit.
bool waitFor(const std::function<bool()> &done, int ms = 10000);
// The same for a condition only an event of this thread changes (a socket
// of this thread receiving, a call handed to it): sleeps until the next
// event instead of looking again at once.
bool waitForEvent(const std::function<bool()> &done, int ms = 10000);

} // namespace zvfuzz
