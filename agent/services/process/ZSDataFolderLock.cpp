#include "agent/services/process/ZSDataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openLockFile(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(ZSDataFolderLock::FileName));
    // No symlink is followed at the last step: the lock belongs to the folder.
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
}

} // namespace

ZSDataFolderLock::~ZSDataFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ZSDataFolderLock::acquire(const QString &folder)
{
    if (m_fd >= 0)
        return true;
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            m_error = QStringLiteral("Cannot create the data folder %1").arg(folder);
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    const int fd = openLockFile(folder);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the lock file in the data folder %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int why = errno;
        ::close(fd);
        m_error = why == EWOULDBLOCK
                      ? QStringLiteral("Another Zerovan Agent is already running on the data folder %1").arg(folder)
                      : QStringLiteral("Cannot lock the data folder %1: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    m_fd = fd;
    m_error.clear();
    return true;
}
