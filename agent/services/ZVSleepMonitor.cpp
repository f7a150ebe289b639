/*
 * Translates logind's PrepareForSleep into willSleep() and didWake() and keeps the inhibitor in
 * step with them. It is taken once the subscription succeeds, given up SleepDelayMs after a sleep
 * was reported and requested again after the wake.
 */
#include "agent/services/ZVSleepMonitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSleep, "zerovan.agent.sleep")

namespace {

// Clears itself when the installed monitor is destroyed, and shared() then falls back to the
// system's.
QPointer<ZVSleepMonitor> g_installed;

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

ZVSleepMonitor::ZVSleepMonitor(QObject *parent) : QObject(parent) {}

ZVSleepMonitor::~ZVSleepMonitor()
{
    releaseInhibitor();
}

ZVSleepMonitor *ZVSleepMonitor::shared()
{
    if (g_installed)
        return g_installed.data();
    // Made once and never deleted. The subscription is tried only at that moment, so a bus that
    // appears later is not noticed.
    static ZVSleepMonitor *system = [] {
        auto *monitor = new ZVSleepMonitor();
        if (!monitor->watchSystem())
            qCInfo(lcSleep) << "No login manager on the system bus; sleep is not watched";
        return monitor;
    }();
    return system;
}

void ZVSleepMonitor::setShared(ZVSleepMonitor *monitor)
{
    g_installed = monitor;
}

void ZVSleepMonitor::reportSleep()
{
    Q_EMIT willSleep();
}

void ZVSleepMonitor::reportWake()
{
    Q_EMIT didWake();
}

bool ZVSleepMonitor::watchSystem()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    if (!bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool))))
        return false;
    m_system = true;
    takeInhibitor();
    return true;
}

void ZVSleepMonitor::takeInhibitor()
{
    if (!m_system || m_inhibitor >= 0)
        return;
    QDBusInterface manager(kService, kPath, kManager, QDBusConnection::systemBus());
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Zerovan Agent"),
                     QStringLiteral("Leaving IRC servers before sleep"), QStringLiteral("delay"));
    if (!reply.isValid() || !reply.value().isValid()) {
        qCInfo(lcSleep).noquote() << "No sleep inhibitor:" << reply.error().message();
        return;
    }
    // The reply closes its own descriptor when it goes out of scope, so a duplicate keeps the
    // inhibitor alive. A failed dup() gives -1, which reads as not held.
    m_inhibitor = ::dup(reply.value().fileDescriptor());
}

void ZVSleepMonitor::releaseInhibitor()
{
    if (m_inhibitor < 0)
        return;
    ::close(m_inhibitor);
    // Closing the descriptor is what lets the sleep go on; -1 turns a second release into a no-op.
    m_inhibitor = -1;
}

void ZVSleepMonitor::onPrepareForSleep(bool start)
{
    if (!start) {
        reportWake();
        takeInhibitor();
        return;
    }
    // Directly connected slots finish before the timer starts, so the delay counts from the end of
    // their work.
    reportSleep();
    // The QUIT lines get a short, bounded time to leave; then sleep may go on.
    QTimer::singleShot(SleepDelayMs, this, [this] { releaseInhibitor(); });
}
