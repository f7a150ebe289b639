#include "agent/services/process/ZSStartNotice.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZSStartNotice {

namespace {
constexpr char kVariable[] = "ZEROVAN_AGENT_STARTED_FD";
int s_descriptor = -1;
} // namespace

void take()
{
    if (!qEnvironmentVariableIsSet(kVariable))
        return;
    const QByteArray value = qgetenv(kVariable);
    qunsetenv(kVariable);
    bool ok = false;
    const int fd = value.toInt(&ok);
    // Only a socket of ours is written to: a stray number from a shell that
    // exported the variable may name anything else.
    struct stat info{};
    if (!ok || fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    s_descriptor = fd;
}

void send()
{
    if (s_descriptor < 0)
        return;
    const char ready = 1;
    // Never blocks nor raises SIGPIPE: a front end that has gone reads nothing.
    while (::send(s_descriptor, &ready, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    ::close(s_descriptor);
    s_descriptor = -1;
}

} // namespace ZSStartNotice
