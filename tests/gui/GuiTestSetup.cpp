// Before the gui tests' application object: the web engine's scheme and
// switches, and (as root, where the engine refuses its sandbox) no sandbox.
// The front end the tests start has been launched before: no splash page,
// no new-connection editor (the tests of the first launch remove the mark).
#include "gui/chatview/ZVWebEngine.h"
#include "tests/support/FrontEndSettings.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A free port of 127.0.0.1, or 0.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

void zvTestBeforeApplication()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Pages reach no local address; one port of 127.0.0.1 stands in for a
    // server on the Internet (ZV_TEST_PUBLIC_PORT), where a test listens.
    if (const quint16 port = freeLoopbackPort()) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += (flags.isEmpty() ? "" : " ") + QByteArray("--ip-address-space-overrides=127.0.0.1:")
            + QByteArray::number(port) + "=public";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        qputenv("ZV_TEST_PUBLIC_PORT", QByteArray::number(port));
    }
    ZVWebEngine::prepareApplicationWithViews();
    markFrontEndLaunchedBefore(qEnvironmentVariable("XDG_CONFIG_HOME"));
}
