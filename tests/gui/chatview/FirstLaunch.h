#pragma once
// A new user's first launch as gui/main.cpp starts it, against a real agent
// program: fresh settings, the windows layer, the program's start-up with
// its splash page.

#include "../AgentInChannel.h"
#include "PageHarness.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVSplashWindow.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace FirstLaunch {

// Starts the front end as on a first launch, linked (once the splash
// closes) to `agent`: the splash window, else null.
inline ZVSplashWindow *start(AgentProgram &agent)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // The test set-up marks every front end as launched before.
    RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("FirstRun"));
    ZVWindowsLayer::install();
    aimFrontEndAt(agent);
    ZCController::shared()->awakeFromNib();
    return ZCController::shared()->splashWindow();
}

// Waits until the splash page has loaded and its own script has run.
inline bool waitForPage(ZVSplashWindow *splash)
{
    return QTest::qWaitFor(
        [&] {
            return PageHarness::eval(splash->webView(), QStringLiteral("document.readyState === 'complete' && "
                                                                       "!!document.querySelector('h1')"))
                .toBool();
        },
        60000);
}

// The splash's own "Continue" button.
inline QPushButton *continueButton(ZVSplashWindow *splash)
{
    for (QPushButton *button : splash->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Continue"))
            return button;
    return nullptr;
}

inline bool newConnectionEditorShown()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("NewConnection") && window->isVisible())
            return true;
    return false;
}

} // namespace FirstLaunch
