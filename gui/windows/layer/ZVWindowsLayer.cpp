#include "gui/windows/layer/ZVWindowsLayer.h"

#include "gui/core/base/ZVWebModule.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/pages/ZVAgentSettingsPanes.h"
#include "gui/preferences/pages/ZVPluginInstancePreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/preferences/pages/ZVStandardPanes.h"
#include "gui/windows/input/TQInputController.h"
#include "gui/windows/dialogs/ZCAddOnInstall.h"
#include "gui/windows/dialogs/ZVBanlistController.h"
#include "gui/windows/views/ZVFrontEndTransformers.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/menus/ZVMenuController.h"
#include "gui/windows/dialogs/ZVNewChannelEditor.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVProxyEditor.h"
#include "gui/windows/menus/ZVShortcutController.h"
#include "gui/windows/transfers/ZVTransferListWindow.h"
#include "gui/windows/tables/ZVBuddyTableView.h"
#include "gui/windows/tables/ZVFilterTableView.h"
#include "gui/windows/layer/ZVViewsInstall.h"
#include "gui/windows/dialogs/ZVWhoisController.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace ZVWindowsLayer {

namespace {

// Runs `step` once the first window of the program is on the screen.
void afterFirstWindowShows(std::function<void()> step)
{
    class FirstExpose : public QObject
    {
    public:
        explicit FirstExpose(std::function<void()> step) : m_step(std::move(step)) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose && m_step) {
                auto *window = qobject_cast<QWindow *>(watched);
                if (window && window->isExposed()) {
                    QTimer::singleShot(0, qApp, std::exchange(m_step, nullptr));
                    deleteLater();
                }
            }
            return false;
        }

    private:
        std::function<void()> m_step;
    };
    qApp->installEventFilter(new FirstExpose(std::move(step)));
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The windows answer the counterparts' requests; each window below
    // registers its handlers with the installed services.
    ZVWindowServices *services = ZVWindowServices::installed();
    ZVNewChannelEditor::install(services);
    ZVNewConnectionEditor::install();
    ZVProxyEditor::install();
    // The input line: observer 2; it goes into the main window, which
    // exists by the time the observers are gathered.
    ZCController::registerPreferenceObserver(2, [] {
        TQInputController *input = TQInputController::shared();
        input->installIntoMainWindow();
        return static_cast<RBPreferencesObserver *>(input);
    });
    // The transformers by name; the nick colours follow their preferences (observer 3).
    registerFrontEndTransformers();
    ZCController::registerPreferenceObserver(3, []() -> RBPreferencesObserver * {
        return TQKindToColorTransformer::sharedTransformer();
    });
    ZVSimplePanes::install();
    ZVPreferencesWindow::install();
    ZVAgentSettingsPanes::install();
    // The styles pane and the log viewer, with the web views.
    ZVWebModule::whenLoaded([] { ZVWebModule::loaded()->installWindowParts(); });
    ZCAddOnDocument::install();
    ZVPluginInstancePreferencesPane::install();
    installViews();
    ZVWhoisController::install();
    ZVBanlistController::install();
    // The menus: the context items, the file panel for people, the main window's menus.
    ZVMenuController::install();
    // Its panes take a sixth of a launch to build and are hidden at first.
    afterFirstWindowShows([] { ZVInspectorController::install(); });
    ZVTransferWindow::install();
    ZVBuddyTableView::install();
    ZVFilterTableView::install();
    // The command shortcuts: read once at start, so their keys work from the outset.
    ZVShortcutController::shared();
}

} // namespace ZVWindowsLayer
