#pragma once
// Where the agent's own messages go. Started by systemd, its stderr is the
// journal and stays so; started by the front end (stderr on /dev/null, or
// closed) they go to "Zerovan Agent.log" in the data folder's Logs, where a
// desktop user finds them, rotated by size. A terminal or a pipe somebody
// reads keeps getting them on stderr.

#include <QString>
#include <QtGlobal>

namespace ZVAgentLog {

enum class Destination { Stderr, Journal, File };

// Picks the destination from the process's stderr and installs the message
// handler for it. Call once, early in main().
Destination install();

// The destination `install` picks for this process's stderr.
Destination destinationForStderr();

// The log file and its rotation: past `maxBytes` the file becomes ".1", the
// older ones move up to `keep` and the oldest is dropped.
QString logFilePath();
void setRotation(qint64 maxBytes, int keep);
// Writes one formatted line to the log file (rotating first when due).
void appendLine(const QString &line);

} // namespace ZVAgentLog
