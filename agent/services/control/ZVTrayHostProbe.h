#pragma once
// Whether a tray host is on the desktop now, asked without Qt: Qt decides
// once per process whether to use the D-Bus tray, so asking it before a
// panel has started would keep the status menu away for good. A host is a
// StatusNotifierWatcher on the session bus with a host registered, or the
// owner of the X11 system tray selection.

namespace ZVTrayHostProbe {
bool hostIsUp();
} // namespace ZVTrayHostProbe
