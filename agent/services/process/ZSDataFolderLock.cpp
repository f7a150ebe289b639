/*
 * Turns a folder path into a held lock: the folder is made if missing, opened, locked without
 * waiting, and its descriptor kept until the object is destroyed.
 */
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

// Agents before the lock was on the folder itself locked this file in it:
// a file anyone could delete, and with it the lock.
const char kFormerLockFile[] = ".zerovan-agent.lock";

} // namespace

ZSDataFolderLock::~ZSDataFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ZSDataFolderLock::acquire(const QString &folder)
{
    // An object that already holds a lock answers true without looking at `folder`, so use one
    // object per folder.
    if (m_fd >= 0)
        return true;
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            m_error = QStringLiteral("Cannot create the data folder %1").arg(folder);
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    // O_DIRECTORY makes a plain file at this path fail here instead of being locked.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the data folder %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close() may overwrite errno before the message is chosen.
        const int why = errno;
        ::close(fd);
        m_error = why == EWOULDBLOCK
                      ? QStringLiteral("Another Zerovan Agent is already running on the data folder %1").arg(folder)
                      : QStringLiteral("Cannot lock the data folder %1: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    ::unlinkat(fd, kFormerLockFile, 0);
    // Stored only once the lock is held, so isHeld() stays false after each failure above.
    m_fd = fd;
    m_error.clear();
    return true;
}
