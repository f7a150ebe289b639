#pragma once
// The X server's idle time (XScreenSaver extension), on a display
// connection of its own. Only meaningful in an X11 session: under XWayland
// the server sees only X clients' input and would call a busy user idle.

#include "core/utilities/session/HMIdleManager.h"

#include <memory>

class ZSX11IdleSource : public RBIdleSource
{
public:
    // Opens $DISPLAY; isValid() tells whether it and the extension are there.
    ZSX11IdleSource();
    ~ZSX11IdleSource() override;

    bool isValid() const;
    // Milliseconds since the last input, as seconds; 0 once the server is gone.
    double idleSeconds() override;

    // Whether the environment describes an X11 session: XDG_SESSION_TYPE
    // "x11", or (unless it is "wayland") DISPLAY set without WAYLAND_DISPLAY.
    static bool isX11Session();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
