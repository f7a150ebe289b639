// Zerovan: the windowed front end. It finds or starts Zerovan Agent, links to
// it and shows what the agent holds.

#include "core/utilities/ZVCoreLibrary.h"
#include "gui/core/ZCController.h"

#include <QApplication>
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

// SIGTERM and SIGINT (a session that ends) quit on the main thread.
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
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    QApplication::setApplicationName(QStringLiteral("Zerovan"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ZVCoreLibrary::initialize();
    installSignalHandlers();

    ZCController::shared()->processAfterSplash();
    return app.exec();
}
