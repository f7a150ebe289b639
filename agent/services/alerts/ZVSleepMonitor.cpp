/*
 * Turns the power watcher's notices into willSleep() and didWake(). Listeners connect to whatever
 * shared() returns at that moment and do not follow a later setShared(), so another instance has
 * to be installed before they connect.
 */
#include "agent/services/alerts/ZVSleepMonitor.h"

#include "core/utilities/session/PDPowerManagement.h"

#include <QPointer>

namespace {

// Becomes null by itself when the installed monitor is destroyed; shared() then falls back to the
// system's.
QPointer<ZVSleepMonitor> g_installed;

} // namespace

ZVSleepMonitor::ZVSleepMonitor(QObject *parent) : QObject(parent) {}

ZVSleepMonitor::~ZVSleepMonitor() = default;

ZVSleepMonitor *ZVSleepMonitor::shared()
{
    if (g_installed)
        return g_installed.data();
    // Built once, on the first call that finds no installed monitor, and not deleted.
    static ZVSleepMonitor *system = [] {
        auto *monitor = new ZVSleepMonitor();
        monitor->watchPowerManagement();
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

void ZVSleepMonitor::watchPowerManagement()
{
    // No inhibitor of its own: the power watcher's one is shared.
    m_powerToken = RBNotificationCenter::defaultCenter().addObserver(
        PDPowerManagementNotification, [this](const RBNotification &note) {
            auto *manager = qobject_cast<PDPowerManagement *>(note.object.value<QObject *>());
            if (!manager)
                return;
            switch (note.userInfo.value(PDPowerManagementMessageKey).toInt()) {
            case PDPowerManagementWillSleep:
                // The signal goes first: slots on this thread run inside the emit, so the QUIT
                // lines are already handed over when the delay is asked for.
                reportSleep();
                // The QUIT lines get a short, bounded time to leave.
                manager->postponeSleep(SleepDelayMs);
                break;
            case PDPowerManagementPoweredOn:
                reportWake();
                break;
            default:
                break;
            }
        });
}
