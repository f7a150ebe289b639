/*
 * Couples a check box to a stored "hide" preference and, under X11, carries that preference out by
 * marking windows to be left out of the taskbar. The box shows the opposite of the stored value:
 * checked means visible. A click only stores the setting and may announce a restart;
 * hideWindowsFromTaskbar() does the hiding through an application-wide event filter and does not
 * read the preference itself, so its caller decides.
 */
#include "core/shell/RBDockItemButton.h"

#include "core/interface/windows/RBAlert.h"
#include "core/shell/HMBundleInfo.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>

const QString RBHideFromDockKey = QStringLiteral("HideFromDock");

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands over replies allocated with malloc(); the caller frees them, and freeing null is
    // harmless.
    free(reply);
    return atom;
}

// Adds _NET_WM_STATE_SKIP_TASKBAR to the states of each top-level window as
// its native window is made; Qt keeps states it finds there when it maps the
// window.
class TaskbarHider : public QObject
{
public:
    explicit TaskbarHider(xcb_connection_t *connection)
        : QObject(QCoreApplication::instance()), m_connection(connection),
          m_state(internAtom(connection, "_NET_WM_STATE")),
          m_skipTaskbar(internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"))
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Windows that already have a native window send no further creation event, so they are
        // marked here. Visible ones are passed over: once a window is mapped, its state is changed
        // by a message to the window manager, not by editing the property.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->handle() && !window->isVisible())
                mark(window);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            // Only top-level windows have taskbar entries, so embedded child windows are left
            // alone.
            if (auto *window = qobject_cast<QWindow *>(watched); window && !window->parent())
                mark(window);
        }
        // The event is only observed; returning true would keep it from the window.
        return false;
    }

private:
    void mark(QWindow *window)
    {
        if (m_state == XCB_ATOM_NONE || m_skipTaskbar == XCB_ATOM_NONE)
            return;
        const xcb_window_t id = xcb_window_t(window->winId());
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, id, m_state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        bool present = false;
        // A window without the property answers with another type and format, and is then treated
        // as having no states.
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes 4, so 8 bytes hold two atoms.
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            present = std::find(atoms, atoms + count, m_skipTaskbar) != atoms + count;
        }
        free(reply);
        // Appending keeps states that are already set, and the check before it avoids a duplicate
        // entry.
        if (!present)
            xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, id, m_state, XCB_ATOM_ATOM, 32, 1, &m_skipTaskbar);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_state;
    xcb_atom_t m_skipTaskbar;
};

} // namespace

RBDockItemButton::RBDockItemButton(QWidget *parent) : QCheckBox(parent)
{
    awakeFromNib();
}

void RBDockItemButton::awakeFromNib()
{
    connect(this, &QCheckBox::clicked, this, &RBDockItemButton::clickedByUser, Qt::UniqueConnection);
    // setChecked() does not emit clicked(), so showing the stored state neither raises the alert
    // nor writes the setting.
    setChecked(!shouldHideFromDock());
}

bool RBDockItemButton::shouldHideFromDock()
{
    return RBUserDefaults::standardUserDefaults()->boolValue(RBHideFromDockKey);
}

void RBDockItemButton::hideWindowsFromTaskbar()
{
    static bool installed = false;
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (installed || !gui || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // Set only once a connection is known, so a call made too early can be repeated, while a
    // second filter is never installed.
    installed = true;
    // Owned by the application object, its QObject parent, which deletes it.
    new TaskbarHider(x11->connection());
}

void RBDockItemButton::clickedByUser()
{
    changeDockStatus(this);
}

void RBDockItemButton::changeDockStatus(RBDockItemButton *sender)
{
    // Null stands for this button, so the method can be called without a sender.
    if (!sender)
        sender = this;
    const bool shown = sender->isChecked();
    // Hiding takes effect at the next launch; only a visible switch (the
    // user's change, not the call at start-up) says so.
    if (!shown && sender->window()->isVisible()) {
        RBAlert alert;
        alert.messageText = QStringLiteral("Restart Required");
        alert.informativeText = QStringLiteral("The setting has been applied and will take effect next time you launch %1.")
                                    .arg(HMBundleInfo::bundleName());
        alert.buttons = {QStringLiteral("OK")};
        alert.runModal();
    }
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Inverted, because the key records hiding while the box records showing.
    defaults->setValue(RBHideFromDockKey, !shown);
    defaults->synchronize();
}
