#include "agent/services/alerts/ZSX11IdleSource.h"

#include <QLoggingCategory>
#include <QString>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

Q_LOGGING_CATEGORY(lcX11Idle, "zerovan.agent.idle")

struct ZSX11IdleSource::Private
{
    Display *display = nullptr;
    XScreenSaverInfo *info = nullptr;
    bool lost = false;
};

namespace {

// Xlib's I/O error handler is process-wide and its default exits. For our
// own connection it does nothing, so that Xlib goes on to the connection's
// exit handler (which marks it lost); every other display keeps the handler
// that was there before (Qt's, on the xcb platform).
Display *s_ownDisplay = nullptr;
XIOErrorHandler s_previousHandler = nullptr;

int ioError(Display *display)
{
    if (display == s_ownDisplay)
        return 0;
    return s_previousHandler(display);
}

} // namespace

ZSX11IdleSource::ZSX11IdleSource() : d(std::make_unique<Private>())
{
    d->display = XOpenDisplay(nullptr);
    if (!d->display) {
        qCWarning(lcX11Idle).noquote() << "Cannot open the X display" << qEnvironmentVariable("DISPLAY");
        return;
    }
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(d->display, &event, &error)) {
        qCWarning(lcX11Idle) << "The X server has no screen saver extension";
        XCloseDisplay(d->display);
        d->display = nullptr;
        return;
    }
    d->info = XScreenSaverAllocInfo();
    s_ownDisplay = d->display;
    if (!s_previousHandler)
        s_previousHandler = XSetIOErrorHandler(ioError);
    XSetIOErrorExitHandler(
        d->display,
        [](Display *, void *data) {
            auto *p = static_cast<Private *>(data);
            if (!p->lost)
                qCWarning(lcX11Idle) << "Lost the X display; idle times are no longer known";
            p->lost = true;
        },
        d.get());
}

ZSX11IdleSource::~ZSX11IdleSource()
{
    if (d->info)
        XFree(d->info);
    if (s_ownDisplay == d->display)
        s_ownDisplay = nullptr;
    // A broken connection is not closed: Xlib would only report the error again.
    if (d->display && !d->lost)
        XCloseDisplay(d->display);
}

bool ZSX11IdleSource::isValid() const { return d->display && d->info && !d->lost; }

double ZSX11IdleSource::idleSeconds()
{
    if (!isValid())
        return 0;
    if (!XScreenSaverQueryInfo(d->display, DefaultRootWindow(d->display), d->info) || d->lost)
        return 0;
    return double(d->info->idle) / 1000.0;
}

bool ZSX11IdleSource::isX11Session()
{
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (type == QLatin1String("x11"))
        return true;
    if (type == QLatin1String("wayland"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
