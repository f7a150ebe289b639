/*
 * Polls a source for the seconds since the last input and turns them into an idle or active state.
 * Each timer tick runs idleCheck(), which compares the reading with the threshold and passes the
 * result to setMachineIdles(); a change there restarts the timer at the new pace, posts the notice
 * and then emits machineIdlesChanged. The D-Bus source asks two desktop services in turn and takes
 * the first usable answer.
 */
#include "core/utilities/session/HMIdleManager.h"

#include "core/utilities/observing/RBNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>

const QString RBMachineDidStartIdlingNotification = QStringLiteral("RBMachineDidStartIdlingNotification");
const QString RBMachineDidStopIdlingNotification = QStringLiteral("RBMachineDidStopIdlingNotification");

RBIdleSource::~RBIdleSource() = default;

RBDBusIdleSource::RBDBusIdleSource(const QDBusConnection &bus) : m_bus(bus) {}

bool RBDBusIdleSource::query(double *seconds, QString *error)
{
    struct Monitor
    {
        const char *service, *path, *interface, *method;
    };
    static const Monitor monitors[] = {
        {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
         "GetIdletime"},
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
         "GetSessionIdleTime"},
    };
    *error = QStringLiteral("no session bus");
    if (!m_bus.isConnected())
        return false;
    for (const Monitor &monitor : monitors) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(monitor.service), QString::fromLatin1(monitor.path),
            QString::fromLatin1(monitor.interface), QString::fromLatin1(monitor.method));
        // Each call may block the calling thread for up to 2 s, so when neither service replies a
        // check can take about 4 s.
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
            bool ok = false;
            const qulonglong ms = reply.arguments().first().toULongLong(&ok);
            if (ok) {
                *seconds = double(ms) / 1000.0;
                return true;
            }
        }
        *error = reply.errorMessage();
    }
    return false;
}

double RBDBusIdleSource::idleSeconds()
{
    double seconds = 0;
    QString error;
    if (query(&seconds, &error))
        return seconds;
    if (!m_warned) {
        m_warned = true;
        qWarning().noquote() << "Can't find idle time:" << error;
    }
    // Zero is never above a threshold of zero or more, so a failed reading counts as active and
    // does not start idling.
    return 0;
}

bool RBDBusIdleSource::isAvailable()
{
    double seconds = 0;
    QString error;
    return query(&seconds, &error);
}

HMIdleManager *HMIdleManager::sharedInstance()
{
    static HMIdleManager *instance = new HMIdleManager(std::make_unique<RBDBusIdleSource>());
    return instance;
}

HMIdleManager::HMIdleManager(std::unique_ptr<RBIdleSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    connect(&m_idleTimer, &QTimer::timeout, this, &HMIdleManager::idleCheck);
    apply();
}

double HMIdleManager::currentMachineIdle() { return m_source ? m_source->idleSeconds() : 0; }

void HMIdleManager::setMachineIdles(bool idles)
{
    if (idles == m_machineIdles)
        return;
    // Stored before apply(), which picks the interval and the notice from it.
    m_machineIdles = idles;
    apply();
    Q_EMIT machineIdlesChanged(idles);
}

// A new timer for the new state, then the notice.
void HMIdleManager::apply()
{
    // Restarting replaces the running interval. At the default threshold of 300 s the 30 s pace
    // notices idling roughly 300 to 330 s after the last input, while the 1 s pace catches a
    // return within about a second.
    m_idleTimer.start(m_machineIdles ? 1000 : 30000);
    RBNotificationCenter::defaultCenter().post(
        m_machineIdles ? RBMachineDidStartIdlingNotification : RBMachineDidStopIdlingNotification,
        QVariant::fromValue<QObject *>(this));
}

void HMIdleManager::idleCheck() { setMachineIdles(currentMachineIdle() > m_idleThreshold); }
