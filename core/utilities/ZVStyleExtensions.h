#pragma once
// Paths into the per-user data folder "Zerovan 2" (under the XDG data home).

#include <QString>

namespace ZVStyleExtensions {

// The data folder's path; not created.
QString dataFolder();

// `name` inside the data folder; creates the data folder (mode 0700) first
// when it is missing.
QString resourcePath(const QString &name);
inline QString appSupportSubpath(const QString &name) { return resourcePath(name); }

} // namespace ZVStyleExtensions
