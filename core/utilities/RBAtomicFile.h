#pragma once
// Every stored file goes through here: written whole to a temporary sibling
// (mode 0600) and renamed over the old one, so a crash never leaves half a
// file; a file that cannot be read is moved aside, never overwritten.

#include <QByteArray>
#include <QString>
#include <optional>

namespace RBAtomicFile {

// Writes `data` to `path` atomically with mode 0600. False (and `error`) on failure;
// the old file is then left as it was.
bool write(const QString &path, const QByteArray &data, QString *error = nullptr);

// The file's bytes; nullopt when it is missing or cannot be read (a file that
// exists but cannot be read is moved aside first and `error` says where).
std::optional<QByteArray> read(const QString &path, QString *error = nullptr);

// Moves an unusable file aside ("<path>.unreadable-<UTC time>") and logs it.
// Gives the new path, or an empty string when the move failed.
QString moveAside(const QString &path);

} // namespace RBAtomicFile
