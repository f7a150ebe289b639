// Before the gui tests' application object: the web engine's scheme and
// switches, and (as root, where the engine refuses its sandbox) no sandbox.
#include "gui/chatview/ZVWebEngine.h"

#include <QtGlobal>
#include <unistd.h>

void zvTestBeforeApplication()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZVWebEngine::prepareApplication();
}
