#include "gui/windows/ZVWindowsLayer.h"

#include "gui/core/ZCController.h"
#include "gui/preferences/ZVAgentSettingsPanes.h"
#include "gui/preferences/ZVPluginInstancePreferencesPane.h"
#include "gui/preferences/ZVPreferencesWindow.h"
#include "gui/preferences/ZVStandardPanes.h"
#include "gui/preferences/ZVTemplatesPreferencesPane.h"
#include "gui/windows/TQInputController.h"
#include "gui/windows/ZCAddOnInstall.h"
#include "gui/windows/ZVBanlistController.h"
#include "gui/windows/ZVFrontEndTransformers.h"
#include "gui/windows/ZVRichLogWindow.h"
#include "gui/windows/ZVPropertiesPanel.h"
#include "gui/windows/ZVMenuController.h"
#include "gui/windows/ZVNewChannelEditor.h"
#include "gui/windows/ZVNewConnectionEditor.h"
#include "gui/windows/ZVProxyEditor.h"
#include "gui/windows/ZVShortcutController.h"
#include "gui/windows/ZVTransferListWindow.h"
#include "gui/windows/ZVBuddyTableView.h"
#include "gui/windows/ZVFilterTableView.h"
#include "gui/windows/ZVViewsInstall.h"
#include "gui/windows/ZVWhoisController.h"
#include "gui/windows/ZVWindowServices.h"

namespace ZVWindowsLayer {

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
    ZVTemplatesPreferencesPane::install();
    ZCAddOnDocument::install();
    ZVPluginInstancePreferencesPane::install();
    installViews();
    ZVWhoisController::install();
    ZVBanlistController::install();
    ZVLogViewer::install(services);
    // The menus: the context items, the file panel for people, the main window's menus.
    ZVMenuController::install();
    ZVInspectorController::install();
    ZVTransferWindow::install();
    ZVBuddyTableView::install();
    ZVFilterTableView::install();
    // The command shortcuts: read once at start, so their keys work from the outset.
    ZVShortcutController::shared();
}

} // namespace ZVWindowsLayer
