// Zerovan Agent: the background program that owns the IRC connections and
// serves the front end over the local link.

#include "agent/engine/ZVThreadPoolServer.h"
#include "agent/services/ZSController.h"
#include "core/shell/HMApplication.h"
#include "core/utilities/RBHeap.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT run the ordinary termination sequence on the main thread.
void installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(s_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    RBHeap::preferLargePages(argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QApplication::setApplicationName(QStringLiteral("Zerovan Agent"));
    // Runs in a desktop session or with no display (QT_QPA_PLATFORM=offscreen).
    HMApplication app(argc, argv);
    if (app.mustTerminate())
        return app.terminationCode();
    app.setQuitOnLastWindowClosed(false);
    ZVCoreLibrary::initialize();
    installSignalHandlers();

    ZVThreadPoolServer::sharedInstance()->start();
    ZVDCCThreadPoolServer::sharedInstance()->start();

    ZSController::shared()->start();
    const int status = app.exec();

    ZVThreadPoolServer::sharedInstance()->stop();
    ZVDCCThreadPoolServer::sharedInstance()->stop();
    return status;
}
