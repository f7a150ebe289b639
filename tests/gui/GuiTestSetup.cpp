// Before the gui tests' application object: the web engine's scheme and
// switches, and (as root, where the engine refuses its sandbox) no sandbox.
// The front end the tests start has been launched before: no splash page,
// no new-connection editor (the tests of the first launch remove the mark).
#include "gui/chatview/ZVWebEngine.h"
#include "tests/support/FrontEndSettings.h"

#include <QtGlobal>
#include <unistd.h>

void zvTestBeforeApplication()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZVWebEngine::prepareApplicationWithViews();
    markFrontEndLaunchedBefore(qEnvironmentVariable("XDG_CONFIG_HOME"));
}
