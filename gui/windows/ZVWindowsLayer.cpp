#include "gui/windows/ZVWindowsLayer.h"

namespace ZVWindowsLayer {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
}

} // namespace ZVWindowsLayer
