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

// A file written in parts as they are made, then put in place at once: the
// parts go to a temporary sibling (mode 0600), whose write to the disk can
// start while more is made (startWriteBack), so the sync at commit() waits
// for little. commit() syncs it and renames it over `path`. After any failed
// step, or when destroyed without commit(), the temporary file is removed and
// the old file stays as it was.
class Writer
{
public:
    explicit Writer(const QString &path);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // False once a step failed (also when the temporary file could not be made).
    bool isGood() const { return m_fd >= 0; }
    bool append(const char *data, size_t size);
    // Rewrites bytes already appended.
    bool writeAt(quint64 offset, const char *data, size_t size);
    quint64 size() const { return m_size; }
    // Starts writing [from, to) to the disk without waiting (whole pages
    // only); for bytes that will not be rewritten.
    void startWriteBack(quint64 from, quint64 to);
    // Syncs the file and renames it over the path; false (error()) on failure.
    bool commit();
    QString error() const { return m_error; }

private:
    bool fail(const QString &text);

    QString m_path;
    QByteArray m_temp;
    int m_fd = -1;
    quint64 m_size = 0;
    QString m_error;
};

// The file's bytes; nullopt when it is missing or cannot be read (a file that
// exists but cannot be read is moved aside first and `error` says where).
std::optional<QByteArray> read(const QString &path, QString *error = nullptr);

// Moves an unusable file aside ("<path>.unreadable-<UTC time>") and logs it.
// Gives the new path, or an empty string when the move failed.
QString moveAside(const QString &path);

} // namespace RBAtomicFile
