#pragma once
// Processor counts of this machine and thread pools sized by them. Every call
// reads the counts again and makes a new pool; nothing is cached.

#include <QString>
#include <QThreadPool>
#include <memory>

namespace RBHardware {

// Logical processors online (at least 1).
int logicalCount();

// Physical cores: distinct (package, core) pairs of the online processors in
// the sysfs CPU topology; the logical count when the topology is unreadable.
int physicalCount();

// The same reading from another sysfs root (tests use a fake tree). Answers 0
// when nothing can be read there.
int physicalCountFromSysfs(const QString &cpuRoot);

// New pools of max(count, 1) threads.
std::unique_ptr<QThreadPool> logicalQueue();
std::unique_ptr<QThreadPool> physicalQueue();
std::unique_ptr<QThreadPool> serialQueue();

} // namespace RBHardware
