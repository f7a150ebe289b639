// Zerovan Agent: the background program that owns the IRC connections and
// serves the front end over the local link.

#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/process/ZSDataFolderLock.h"
#include "agent/services/process/ZSStartNotice.h"
#include "agent/services/process/ZVAgentLog.h"
#include "agent/services/lists/ZVStoredList.h"
#include "agent/services/alerts/ZVSoundController.h"
#include "core/shell/HMApplication.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/system/RBTerminationSignals.h"
#include "core/utilities/system/ZVAlsaSoundPlayer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/link/SDConnection.h"

#include <cstdio>

#ifdef ZV_AGENT_JEMALLOC
// jemalloc's options, read at its first allocation. One arena: the main thread
// does nearly all the allocating, and every further arena holds memory of its
// own. Thread caches only where RBHeap::useThreadCache() asks for one. Its
// blocks go on transparent huge pages from the start of main()
// (RBHeap::useLargePagesForBlocks) until the first release of a flood's
// memory (RBHeap::releaseFreeMemory).
extern "C" {
extern const char *malloc_conf;
const char *malloc_conf = "narenas:1,tcache:false";
}
#endif

int main(int argc, char **argv)
{
#ifdef ZV_AGENT_JEMALLOC
    RBHeap::useThreadCache();
    RBHeap::useLargePagesForBlocks();
#else
    RBHeap::preferLargePages(argv);
#endif
    // Before any thread or child process: the front end that started this one
    // waits for word that it listens.
    ZSStartNotice::take();
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    // Started by the front end its stderr goes nowhere: log to a file then.
    ZVAgentLog::install();
    QApplication::setApplicationName(QStringLiteral("Zerovan Agent"));
    // Runs in a desktop session or with no display (QT_QPA_PLATFORM=offscreen).
    HMApplication app(argc, argv);
    if (app.mustTerminate())
        return app.terminationCode();
    // One agent per data folder, decided by the folder itself (a symlink or
    // another runtime folder meets the same lock); held until the process ends.
    static ZSDataFolderLock dataFolderLock;
    if (!dataFolderLock.acquire(ZVStyleExtensions::dataFolder())) {
        std::fprintf(stderr, "%s - terminating\n", qPrintable(dataFolderLock.error()));
        return 1;
    }
    // Saves cut short by a crash left their temporary files behind.
    ZVStoredList::removeLeftoverTemporaries(ZVStyleExtensions::dataFolder());
    app.setQuitOnLastWindowClosed(false);
    ZVCoreLibrary::initialize();
    // SIGTERM and SIGINT run the ordinary termination sequence.
    RBTerminationSignals::install([] { QCoreApplication::quit(); });

    ZVThreadPoolServer::sharedInstance()->start();
    ZVDCCThreadPoolServer::sharedInstance()->start();

    ZVSoundController::shared()->setSoundPlayer(std::make_shared<ZVAlsaSoundPlayer>());
    int status = 2;
    if (ZSController::shared()->start()) {
        status = app.exec();
    } else {
        // Without its link no front end can reach the agent: a second one
        // kept running headless would only hold connections nobody sees.
        std::fprintf(stderr, "Zerovan Agent cannot listen on 127.0.0.1 port %u (is another program using it?) - terminating\n",
                     unsigned(SDConnection::linkPort()));
    }

    ZVThreadPoolServer::sharedInstance()->stop();
    ZVDCCThreadPoolServer::sharedInstance()->stop();
    return status;
}
