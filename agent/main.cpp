// Zerovan Agent: the background program that owns the IRC connections and
// serves the front end over the local link.

#include "agent/engine/ZVThreadPoolServer.h"
#include "agent/services/ZSController.h"
#include "agent/services/ZVSoundController.h"
#include "core/shell/HMApplication.h"
#include "core/utilities/RBHeap.h"
#include "core/utilities/RBTerminationSignals.h"
#include "core/utilities/ZVAlsaSoundPlayer.h"
#include "core/utilities/ZVCoreLibrary.h"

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
    // SIGTERM and SIGINT run the ordinary termination sequence.
    RBTerminationSignals::install([] { QCoreApplication::quit(); });

    ZVThreadPoolServer::sharedInstance()->start();
    ZVDCCThreadPoolServer::sharedInstance()->start();

    ZVSoundController::shared()->setSoundPlayer(std::make_shared<ZVAlsaSoundPlayer>());
    ZSController::shared()->start();
    const int status = app.exec();

    ZVThreadPoolServer::sharedInstance()->stop();
    ZVDCCThreadPoolServer::sharedInstance()->stop();
    return status;
}
