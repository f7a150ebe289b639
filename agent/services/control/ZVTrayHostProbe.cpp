/*
 * Finds out whether a tray host exists and signals when one may have appeared, over two routes:
 * the StatusNotifierWatcher on the session bus and the X11 tray selection. The probe asks both at
 * the moment of the call. The watch subscribes to both when constructed, records which
 * subscriptions succeeded, and its destructor takes back just those. Its signal is a hint rather
 * than proof, since a watcher taking its name may not have a host yet, so the receiver has to
 * probe again.
 */
#include "agent/services/control/ZVTrayHostProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xproto.h>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString HostRegistered = QStringLiteral("StatusNotifierHostRegistered");

// Null without a GUI application or when Qt runs on a platform other than X11; the X11 half is
// then skipped.
Display *x11Display()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->display() : nullptr;
}

Atom traySelection(Display *display)
{
    // There is one tray selection per screen; for screen 0 the name is "_NET_SYSTEM_TRAY_S0".
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    return XInternAtom(display, name.constData(), False);
}

bool statusNotifierHostIsUp()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(WatcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({WatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    // Blocks the calling thread for up to two seconds. A timeout or an error gives a message of
    // another type, which counts as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayIsUp()
{
    Display *display = x11Display();
    if (!display)
        return false;
    const Atom selection = traySelection(display);
    return selection != 0 && XGetSelectionOwner(display, selection) != 0;
}

} // namespace

bool ZVTrayHostProbe::hostIsUp()
{
    return statusNotifierHostIsUp() || xembedTrayIsUp();
}

// ---- waiting for a host ----------------------------------------------------------------------------

ZVTrayHostWatch::ZVTrayHostWatch(QObject *parent) : QObject(parent)
{
    watchStatusNotifierHosts();
    watchXEmbedTrays();
}

ZVTrayHostWatch::~ZVTrayHostWatch()
{
    // The arguments must repeat those of the connect call, or the subscription is not found.
    if (m_busSignalConnected)
        QDBusConnection::sessionBus().disconnect(WatcherService, WatcherPath, WatcherService, HostRegistered,
                                                 this, SLOT(noteHostRegistered()));
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    auto *display = static_cast<Display *>(m_display);
    // Only the bit added here goes: anything else selected on the root since stays.
    XWindowAttributes attributes;
    // The stored display is only compared until it proves to be the one Qt still uses, because a
    // closed connection must not be touched. The mask is read again since it may have changed
    // after construction.
    if (display && m_addedStructureMask && display == x11Display() &&
        XGetWindowAttributes(display, m_root, &attributes)) {
        XSelectInput(display, m_root, attributes.your_event_mask & ~StructureNotifyMask);
        XFlush(display);
    }
}

void ZVTrayHostWatch::watchStatusNotifierHosts()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The watcher may start with a host already registered, or get one later.
    auto *names =
        new QDBusServiceWatcher(WatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(names, &QDBusServiceWatcher::serviceRegistered, this, &ZVTrayHostWatch::hostMayHaveComeUp);
    m_busSignalConnected = bus.connect(WatcherService, WatcherPath, WatcherService, HostRegistered, this,
                                       SLOT(noteHostRegistered()));
}

// QDBusConnection::connect() takes a slot by name, so this slot turns the bus signal into the C++
// one.
void ZVTrayHostWatch::noteHostRegistered()
{
    emit hostMayHaveComeUp();
}

void ZVTrayHostWatch::watchXEmbedTrays()
{
    Display *display = x11Display();
    if (!display)
        return;
    m_display = display;
    m_root = RootWindow(display, DefaultScreen(display));
    m_managerAtom = XInternAtom(display, "MANAGER", False);
    m_trayAtom = traySelection(display);
    // A tray manager announces itself to the root window's StructureNotify
    // listeners; Qt selects other events there, which must stay selected.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, m_root, &attributes))
        return;
    // XSelectInput() replaces this client's whole mask, so the new bit is joined to the current
    // one. If the bit was already there, the flag stays false and the destructor leaves it alone.
    if (!(attributes.your_event_mask & StructureNotifyMask)) {
        XSelectInput(display, m_root, attributes.your_event_mask | StructureNotifyMask);
        m_addedStructureMask = true;
    }
    XFlush(display);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

bool ZVTrayHostWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client, as MANAGER announcements are: 161 & 0x7f
    // gives 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
    // In a MANAGER message data32[0] is a timestamp and data32[1] the selection taken, so managers
    // of other selections are passed over.
    if (client->window == m_root && client->format == 32 && client->type == m_managerAtom &&
        client->data.data32[1] == m_trayAtom) {
        // Queued: the receiver may delete this watch, which must not happen inside Qt's filter loop.
        QMetaObject::invokeMethod(this, &ZVTrayHostWatch::hostMayHaveComeUp, Qt::QueuedConnection);
    }
    // The event is only observed; returning true would keep it from Qt.
    return false;
}
