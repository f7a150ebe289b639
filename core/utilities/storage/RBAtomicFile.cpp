/*
 * Replaces whole files by filling a temporary file and renaming it, and reads them back. In Writer
 * the descriptor doubles as the state: once it is -1, after a failure or after commit() has begun
 * to close it, further writes and commits return false. commit() syncs before it renames, so the
 * new name is not given to data that has yet to reach the disk.
 */
#include "core/utilities/storage/RBAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

Q_LOGGING_CATEGORY(lcAtomicFile, "zerovan.file")

namespace RBAtomicFile {

static bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    qCWarning(lcAtomicFile).noquote() << text;
    return false;
}

bool write(const QString &path, const QByteArray &data, QString *error)
{
    Writer file(path);
    const bool ok = file.append(data.constData(), size_t(data.size())) && file.commit();
    if (!ok && error)
        *error = file.error();
    return ok;
}

static QString lastError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

Writer::Writer(const QString &path) : m_path(path), m_temp(QFile::encodeName(path) + ".tmp-XXXXXX")
{
    // mkstemp() fills in the XXXXXX inside m_temp, which from here on is the real name that the
    // unlink and rename calls use. The file is a sibling because rename() cannot cross file
    // systems.
    m_fd = mkstemp(m_temp.data()); // created with mode 0600
    if (m_fd < 0) {
        fail(QStringLiteral("Cannot create a temporary file for %1: %2").arg(path, lastError()));
        return;
    }
    fchmod(m_fd, S_IRUSR | S_IWUSR);
}

Writer::~Writer()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.constData());
    }
}

bool Writer::fail(const QString &text)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.constData());
        m_fd = -1;
    }
    // Only the first error is kept and logged; later ones are usually its consequences.
    if (m_error.isEmpty()) {
        m_error = text;
        qCWarning(lcAtomicFile).noquote() << text;
    }
    return false;
}

bool Writer::append(const char *data, size_t size)
{
    if (!writeAt(m_size, data, size))
        return false;
    m_size += size;
    return true;
}

bool Writer::writeAt(quint64 offset, const char *data, size_t size)
{
    if (m_fd < 0)
        return false;
    // pwrite() may take less than it was given: if it writes 4096 of 10000 bytes, the next round
    // writes 5904 at offset + 4096. An interrupted call is repeated unchanged.
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, n < 0 ? lastError() : QStringLiteral("no space")));
        data += n;
        size -= size_t(n);
        offset += quint64(n);
    }
    return true;
}

void Writer::startWriteBack(quint64 from, quint64 to)
{
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr quint64 kPage = 4096;
    // The start is rounded up and the end down: [5000, 20000) becomes [8192, 16384), and [100,
    // 4000) becomes empty and is skipped. The masks need kPage to be a power of two.
    from = (from + kPage - 1) & ~(kPage - 1);
    to &= ~(kPage - 1);
    if (m_fd >= 0 && to > from)
        ::sync_file_range(m_fd, off64_t(from), off64_t(to - from), SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

bool Writer::commit()
{
    if (m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, lastError()));
    // The descriptor is given up before close(), so fail() will not close it again. fail() then
    // does not unlink either, which is why the branches below do, after saving the errno text that
    // unlink() could change.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        const QString why = lastError();
        ::unlink(m_temp.constData());
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, why));
    }
    if (::rename(m_temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString why = lastError();
        ::unlink(m_temp.constData());
        return fail(QStringLiteral("Cannot replace %1: %2").arg(m_path, why));
    }
    return true;
}

QString moveAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCWarning(lcAtomicFile).noquote() << "Cannot move unreadable file" << path << "aside:"
                                          << QString::fromLocal8Bit(strerror(errno));
        return QString();
    }
    qCWarning(lcAtomicFile).noquote() << "Moved unreadable file" << path << "to" << aside;
    return aside;
}

std::optional<QByteArray> read(const QString &path, QString *error)
{
    QFile file(path);
    // A missing file is no error: the result is nullopt and `error` stays untouched. An empty file
    // gives an empty array instead.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        const QString aside = moveAside(path);
        fail(error, QStringLiteral("Cannot read %1; moved to %2").arg(path, aside));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace RBAtomicFile
