#pragma once
// Random (version 4) UUIDs without a system call each: every thread draws
// from its own generator, seeded once from the system's random source.
// Busy channels make one per received line.

#include <QString>
#include <QUuid>

namespace RBRandomUuid {
QUuid create();
// The UUID as text, without braces (lower case, as QUuid writes it).
QString createString();
} // namespace RBRandomUuid
