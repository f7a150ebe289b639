/*
 * Replaces files as a whole and reads them back. write() fills a temporary file beside the target,
 * syncs it and renames it over the target, so readers meet the old bytes or the new ones. On
 * failure the temporary file is removed and the reason goes through fail() to the log and to the
 * caller. read() treats a missing file as an ordinary empty answer but renames one it cannot open.
 */
#include "core/utilities/RBAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray target = QFile::encodeName(path);
    // The template lies in the target's own folder, since rename() cannot cross file systems;
    // mkstemp() fills in the six X's in place.
    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data()); // created with mode 0600
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create a temporary file for %1: %2")
                               .arg(path, QString::fromLocal8Bit(strerror(errno))));
    fchmod(fd, S_IRUSR | S_IWUSR);
    const char *p = data.constData();
    qsizetype left = data.size();
    // write() may take fewer bytes than asked, so the pointer moves on by what was written; a call
    // broken off by a signal is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Copied before close() and unlink(), which may change errno.
            const QString why = QString::fromLocal8Bit(strerror(errno));
            ::close(fd);
            ::unlink(temp.constData());
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, why));
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("Cannot replace %1: %2").arg(path, why));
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
    // No error text here, which lets a caller tell a missing file from one that could not be
    // opened.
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
