// Zerovan Agent: the background program that owns the IRC connections and
// serves the front end over the local link.

#include "agent/engine/ZVThreadPoolServer.h"
#include "agent/services/ZSController.h"
#include "agent/services/ZVAgentLog.h"
#include "agent/services/ZVSoundController.h"
#include "core/shell/HMApplication.h"
#include "core/utilities/RBHeap.h"
#include "core/utilities/RBTerminationSignals.h"
#include "core/utilities/ZVAlsaSoundPlayer.h"
#include "core/utilities/ZVCoreLibrary.h"

#ifdef ZV_AGENT_JEMALLOC
// jemalloc's options, read at its first allocation. One arena: the main thread
// does nearly all the allocating, and every further arena holds memory of its
// own. Its pages on transparent huge pages, for the reason RBHeap gives.
extern "C" {
extern const char *malloc_conf;
const char *malloc_conf = "narenas:1,thp:always";
}
#endif

int main(int argc, char **argv)
{
#ifndef ZV_AGENT_JEMALLOC
    RBHeap::preferLargePages(argv);
#endif
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    // Started by the front end its stderr goes nowhere: log to a file then.
    ZVAgentLog::install();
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
