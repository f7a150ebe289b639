#pragma once
// Auto-away: marks the user away on every connection when the machine has
// had no input for a set time or the screen saver starts, and available
// again when input resumes or the screen saver stops. The idle time is
// polled every 30 s while the user is active and every second while idle, so
// a return is noticed at once. A preference observer ("idleEnable",
// "backEnable", "idleTime" in minutes).
//
// The idle time comes from the desktop's idle monitor on the session bus
// when one answers at start, else from the X server in an X11 session, else
// nowhere (no away on idle; the screen saver still counts). The screen saver
// is the ActiveChanged signal of org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver.
//
// ZEROVAN_IDLE_INTERVALS="<active ms>,<idle ms>" replaces the two polling
// intervals (tests).

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QDBusConnection>
#include <QTimer>

#include <memory>

class RBIdleSource;

class ZSIdleController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    // Starts not idle, polling every 30 s, over the source chosen from the
    // session (see above), listening to the screen saver on the session bus.
    Q_INVOKABLE explicit ZSIdleController(QObject *parent = nullptr);
    // Over the given source and bus (none: no screen-saver signals).
    ZSIdleController(std::unique_ptr<RBIdleSource> source, const QDBusConnection *bus, QObject *parent = nullptr);
    ~ZSIdleController() override;
    static ZSIdleController *shared();

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // Seconds since the last input; 0 when unknown.
    double currentMachineIdle();
    // One poll.
    void idleCheck();
    // Stores the value, restarts the poll at the matching interval and, even
    // when the value did not change, goes away (idle, "idleEnable") or comes
    // back (active, "backEnable").
    void setMachineIdles(bool idles);
    bool machineIdles() const { return m_machineIdles; }

    void screenSaverDidStart() { setMachineIdles(true); }
    void screenSaverDidStop() { setMachineIdles(false); }

    // Every connection that is not disconnected switches to away / available.
    void setAway();
    void setAvailable();

    bool idleEnable() const { return m_idleEnable; }
    bool backEnable() const { return m_backEnable; }
    double idleTime() const { return m_idleTime; } // seconds
    double lastSeenIdle() const { return m_lastSeenIdle; }
    bool hasIdleSource() const { return m_source != nullptr; }
    int checkInterval() const { return m_idleTimer.interval(); }
    void setCheckIntervals(int activeMs, int idleMs);

    // The source for this session: the bus's idle monitor when it answers,
    // else the X server in an X11 session, else none.
    static std::unique_ptr<RBIdleSource> sourceForSession(const QDBusConnection &bus);

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);

private:
    void init(const QDBusConnection *bus);

    std::unique_ptr<RBIdleSource> m_source;
    QTimer m_idleTimer;
    bool m_machineIdles = false;
    bool m_observing = false; // reacts to setMachineIdles from the end of start-up on
    double m_lastSeenIdle = 0;
    bool m_idleEnable = true;
    bool m_backEnable = true;
    double m_idleTime = 15 * 60;
    int m_activeInterval = 30000;
    int m_idleInterval = 1000;
};
