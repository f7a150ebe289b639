#pragma once
// Watches the time since the user's last input and posts notices when the
// machine starts or stops idling (checked every 30 s while active, every
// second while idle).

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <memory>

extern const QString RBMachineDidStartIdlingNotification; // object: the idle manager
extern const QString RBMachineDidStopIdlingNotification;

// Where the idle time comes from.
class RBIdleSource
{
public:
    virtual ~RBIdleSource();
    // Seconds since the last input; 0 when it cannot be told.
    virtual double idleSeconds() = 0;
};

// The desktop's idle monitor on the session bus: GNOME's
// org.gnome.Mutter.IdleMonitor (GetIdletime), else
// org.freedesktop.ScreenSaver (GetSessionIdleTime), both in milliseconds.
class RBDBusIdleSource : public RBIdleSource
{
public:
    explicit RBDBusIdleSource(const QDBusConnection &bus = QDBusConnection::sessionBus());
    double idleSeconds() override;
    // Whether one of the monitors answers now (asks them; logs nothing).
    bool isAvailable();

private:
    // The idle time from the first monitor that answers; else the last error.
    bool query(double *seconds, QString *error);

    QDBusConnection m_bus;
    bool m_warned = false;
};

class HMIdleManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool machineIdles READ machineIdles WRITE setMachineIdles NOTIFY machineIdlesChanged)
    Q_PROPERTY(double idleThreshold READ idleThreshold WRITE setIdleThreshold)
public:
    // Created once (from any thread) over the desktop's idle monitor; its
    // timer runs on the creating thread.
    static HMIdleManager *sharedInstance();

    // Starts not idle: the check timer runs and RBMachineDidStopIdlingNotification is posted.
    explicit HMIdleManager(std::unique_ptr<RBIdleSource> source, QObject *parent = nullptr);

    double idleThreshold() const { return m_idleThreshold; }
    void setIdleThreshold(double seconds) { m_idleThreshold = seconds; }
    double currentMachineIdle();
    bool machineIdles() const { return m_machineIdles; }
    void setMachineIdles(bool idles);
    // The running check timer's interval in milliseconds.
    int checkInterval() const { return m_idleTimer.interval(); }

public Q_SLOTS:
    // Idle when the idle time is above the threshold (strictly).
    void idleCheck();

Q_SIGNALS:
    void machineIdlesChanged(bool idles);

private:
    void apply();

    std::unique_ptr<RBIdleSource> m_source;
    double m_idleThreshold = 300;
    bool m_machineIdles = false;
    QTimer m_idleTimer;
};
