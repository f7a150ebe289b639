// Zerovan: the windowed front end. It finds or starts Zerovan Agent, links to
// it and shows what the agent holds.

#include "core/shell/HMInstanceGuard.h"
#include "core/shell/RBDockItemButton.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/system/RBTerminationSignals.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/base/ZVApplication.h"
#include "gui/core/base/ZVCaretRest.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/base/ZVStartupTrace.h"
#include "gui/core/base/ZVStartupWarmup.h"
#include "gui/windows/dialogs/ZCAddOnInstall.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

int main(int argc, char **argv)
{
    ZVStartupTrace::mark("main");
    RBHeap::useOneArena(); // before any thread starts
    RBHeap::keepLargeBlocksApart();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    QApplication::setApplicationName(QStringLiteral("Zerovan"));
    // The page scheme and the engine's switches must be set before the
    // application object exists.
    ZVWebEngine::prepareApplication(ZVWebEngine::SharedContext::InBackground);
    ZVApplication app(argc, argv);
    // Another front end runs on this data folder: it got our URLs.
    if (app.mustTerminate())
        return app.terminationCode();
    ZVStartupTrace::mark("application object");
    // Before any window: GL, or pages drawn in software where GL would be.
    // (It changes the environment for a moment: before any other thread.)
    ZVWebEngine::chooseGraphicsForDisplay();
    // What Qt loads on first use, while the windows are built. The agent's
    // fork below is safe beside it: the child only makes system calls.
    ZVStartupWarmup::start();
    // The agent starts while this program builds its windows; the link's
    // first attempt then finds it listening.
    ZVClientController::shared()->launchAgentIfNeeded();
    ZVStartupTrace::mark("agent launched");
    app.setQuitOnLastWindowClosed(false);
    ZVCaretRest caretRest;
    ZVCoreLibrary::initialize();
    // No taskbar entry when the user chose so; a change applies at the next launch.
    if (RBDockItemButton::shouldHideFromDock())
        RBDockItemButton::hideWindowsFromTaskbar();
    // Chat pages load the web views' module when it is not loaded yet.
    ZVChatPageSink::setFactory(ZVWebModule::makeChatPage);
    ZVWindowsLayer::install();
    ZVStartupTrace::mark("libraries set up");
    // Loading the GL driver for it takes most of a second: on a thread of its
    // own while the windows are built (after the agent's fork, which then
    // copies less, and after the plug-ins loaded above, which would wait for
    // the driver's loading).
    ZVWebEngine::startSharedContext();

    ZCController *controller = ZCController::shared();
    // Signals and the session's end quit without asking.
    RBTerminationSignals::install([controller] { controller->requestQuit(ZCController::QuitSource::Signal); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, controller,
                     [controller] { controller->requestQuit(ZCController::QuitSource::Signal); });
    QStringList addOns;
    if (HMInstanceGuard *guard = app.instanceGuard()) {
        QObject::connect(guard, &HMInstanceGuard::urlsReceived, controller, [controller](const QStringList &urls) {
            for (const QString &url : urls)
                controller->handleStringURL(url);
        });
        QObject::connect(guard, &HMInstanceGuard::showRequested, controller, [controller] {
            if (controller->hasRestored())
                controller->showMainWindow();
        });
        for (const QString &url : guard->acceptableURLs(app.arguments().mid(1)))
            controller->handleStringURL(url);
        // Add-on files: installed by the running front end.
        QObject::connect(guard, &HMInstanceGuard::pathsReceived, controller,
                         [](const QStringList &paths) { ZCAddOnDocument::openPaths(paths); });
        addOns = guard->acceptablePaths(app.arguments().mid(1));
    }
    // The splash page first when it is due; the rest of the start-up follows it.
    controller->awakeFromNib();
    ZVStartupTrace::mark("start-up steps done, run loop next");
    if (!addOns.isEmpty())
        controller->runAfterSplash([addOns] { ZCAddOnDocument::openPaths(addOns); });
    const int code = app.exec();
    ZVStartupWarmup::finish();
    // What must go before the application object does.
    ZVClientController::shared()->closeLink();
    if (ZVWebKit *kit = ZVWebModule::loaded())
        kit->releasePages();
    ZVWebEngine::finishSharedContext();
    return code;
}
