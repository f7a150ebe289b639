/*
 * Decides from the state of stderr whether messages need a file, and if so installs a Qt message
 * handler that formats each one and appends it. Handler and direct callers meet in appendLine(),
 * which takes the mutex around the size check, the rotation and the write. The file is opened anew
 * for each line, so no descriptor has to follow a rotation.
 */
#include "agent/services/process/ZVAgentLog.h"

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZVAgentLog {

namespace {

// Guards the two rotation settings and the log file; functions ending in "Locked" expect the
// caller to hold it.
std::mutex g_mutex;
qint64 g_maxBytes = 2 * 1024 * 1024;
int g_keep = 3;
QtMessageHandler g_previous = nullptr;

// systemd names the journal stream it connected as "device:inode".
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    // Rejects both a missing colon (-1) and an empty device part (0).
    if (colon <= 0)
        return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    // The variable is inherited even by processes whose stderr was redirected, so its presence
    // proves nothing. With "8:1234", stderr must be inode 1234 on device 8.
    return deviceOk && inodeOk && device == qulonglong(st.st_dev) && inode == qulonglong(st.st_ino);
}

bool stderrGoesNowhere()
{
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return true;
    struct stat null {};
    // Compares the device number behind the node, not a path.
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

void rotateLocked(const QString &path)
{
    QFile::remove(path + QStringLiteral(".%1").arg(g_keep));
    // Runs from the oldest down because QFile::rename() does not replace an existing file. With
    // g_keep 3, ".3" is removed, ".2" becomes ".3", ".1" becomes ".2", then the log becomes ".1".
    for (int n = g_keep - 1; n >= 1; --n)
        QFile::rename(path + QStringLiteral(".%1").arg(n), path + QStringLiteral(".%1").arg(n + 1));
    if (g_keep > 0)
        QFile::rename(path, path + QStringLiteral(".1"));
    else
        QFile::remove(path);
}

void appendLocked(const QByteArray &bytes)
{
    const QString path = logFilePath();
    const QFileInfo info(path);
    if (!info.exists())
        QDir().mkpath(info.absolutePath());
    // Counts the new bytes in advance: a file that would land exactly on the limit stays. A line
    // longer than the limit is still written whole, into a fresh file.
    if (info.exists() && info.size() + bytes.size() > g_maxBytes)
        rotateLocked(path);
    // O_APPEND, no follow: the file is ours alone (0600 in the 0700 data folder).
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the data, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(fd);
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "";
}

void fileHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = QStringLiteral("%1 %2 %3: %4")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                  QLatin1String(levelName(type)),
                                  QLatin1String(context.category ? context.category : "default"), message);
    appendLine(line);
    // A fatal message also goes to the earlier handler, after it has reached the file.
    if (type == QtFatalMsg && g_previous)
        g_previous(type, context, message);
}

} // namespace

Destination destinationForStderr()
{
    if (stderrIsJournal())
        return Destination::Journal;
    if (stderrGoesNowhere())
        return Destination::File;
    return Destination::Stderr;
}

Destination install()
{
    const Destination destination = destinationForStderr();
    // A second call would get fileHandler back as g_previous, and a fatal message would then call
    // it without end.
    if (destination == Destination::File)
        g_previous = qInstallMessageHandler(fileHandler);
    return destination;
}

QString logFilePath()
{
    return ZVStyleExtensions::logsFolder() + QStringLiteral("/Zerovan Agent.log");
}

void setRotation(qint64 maxBytes, int keep)
{
    std::lock_guard lock(g_mutex);
    g_maxBytes = maxBytes;
    g_keep = keep;
}

void appendLine(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(g_mutex);
    appendLocked(bytes);
}

} // namespace ZVAgentLog
