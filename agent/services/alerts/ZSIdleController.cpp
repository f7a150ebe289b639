/*
 * Turns periodic idle readings and screen saver signals into away and available switches on the
 * agent's connections. Both routes end in setMachineIdles, which records the state, picks the
 * polling interval and, once start-up is over, calls setAway or setAvailable if the matching
 * setting allows it. The idle source is chosen at construction and may be null; readings then
 * count as 0 and polling finds no idle time.
 */
#include "agent/services/alerts/ZSIdleController.h"

#include "agent/services/alerts/ZSX11IdleSource.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/HMIdleManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIdle, "zerovan.agent.idle")

RB_SHARED_CLASS(ZSIdleController);

namespace {

constexpr int kIdleStatusDisconnected = 3;

// The window server's "never" comes back as about 2^64 ns.
constexpr double NoInputEver = 18446744000.0;

const char *const ScreenSavers[][2] = {
    {"org.freedesktop.ScreenSaver", "ActiveChanged"},
    {"org.gnome.ScreenSaver", "ActiveChanged"},
};

} // namespace

ZSIdleController::ZSIdleController(QObject *parent) : RBSharedObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_source = sourceForSession(bus);
    init(&bus);
}

ZSIdleController::ZSIdleController(std::unique_ptr<RBIdleSource> source, const QDBusConnection *bus, QObject *parent)
    : RBSharedObject(parent), m_source(std::move(source))
{
    init(bus);
}

// Defined here because the header only declares RBIdleSource, and the unique_ptr needs the full
// type to delete it.
ZSIdleController::~ZSIdleController() = default;

ZSIdleController *ZSIdleController::shared()
{
    return sharedInstance<ZSIdleController>();
}

void ZSIdleController::init(const QDBusConnection *bus)
{
    const QStringList intervals = qEnvironmentVariable("ZEROVAN_IDLE_INTERVALS").split(QLatin1Char(','));
    // Both numbers must be positive: "5000,200" is taken, while an unset variable (one empty
    // part), "5000" or "0,200" leaves the defaults. The timer is not running yet, so the values
    // are only stored.
    if (intervals.size() == 2 && intervals[0].toInt() > 0 && intervals[1].toInt() > 0)
        setCheckIntervals(intervals[0].toInt(), intervals[1].toInt());
    connect(&m_idleTimer, &QTimer::timeout, this, &ZSIdleController::idleCheck);
    // Before the reaction is on: nobody's status changes at start.
    setMachineIdles(false);
    if (bus && bus->isConnected()) {
        for (const auto &saver : ScreenSavers) {
            // Empty service and path match any sender and object, so only the interface and the
            // signal name count.
            QDBusConnection(*bus).connect(QString(), QString(), QString::fromLatin1(saver[0]),
                                          QString::fromLatin1(saver[1]), this,
                                          SLOT(screenSaverActiveChanged(bool)));
        }
    }
    m_observing = true;
}

std::unique_ptr<RBIdleSource> ZSIdleController::sourceForSession(const QDBusConnection &bus)
{
    auto desktop = std::make_unique<RBDBusIdleSource>(bus);
    if (desktop->isAvailable()) {
        qCInfo(lcIdle) << "Idle time from the desktop's idle monitor";
        return desktop;
    }
    if (ZSX11IdleSource::isX11Session()) {
        auto x11 = std::make_unique<ZSX11IdleSource>();
        if (x11->isValid()) {
            qCInfo(lcIdle) << "Idle time from the X server";
            return x11;
        }
    }
    qCWarning(lcIdle) << "No idle time is available: auto-away on idle is off";
    return nullptr;
}

QVariantMap ZSIdleController::defaults() const
{
    return {{QStringLiteral("idleEnable"), true},
            {QStringLiteral("backEnable"), true},
            {QStringLiteral("idleTime"), QStringLiteral("15")}};
}

void ZSIdleController::loadPreferences(const QVariantMap &values)
{
    // The new values are only stored here and take effect at the next poll or state change; an
    // "idleTime" of "15" becomes 900 seconds.
    m_idleEnable = values.value(QStringLiteral("idleEnable")).toBool();
    m_backEnable = values.value(QStringLiteral("backEnable")).toBool();
    // A number or a numeric string, in minutes.
    m_idleTime = double(values.value(QStringLiteral("idleTime")).toFloat()) * 60.0;
}

void ZSIdleController::setCheckIntervals(int activeMs, int idleMs)
{
    m_activeInterval = activeMs;
    m_idleInterval = idleMs;
    if (m_idleTimer.isActive())
        m_idleTimer.start(m_machineIdles ? m_idleInterval : m_activeInterval);
}

double ZSIdleController::currentMachineIdle()
{
    const double seconds = m_source ? m_source->idleSeconds() : 0;
    // 2^64 ns is about 18446744073.7 s, just over the bound, so a "never" reading counts as 0, as
    // does a negative one: an unknown time must not look like a long absence.
    return seconds >= NoInputEver || seconds < 0 ? 0 : seconds;
}

void ZSIdleController::idleCheck()
{
    const double idle = currentMachineIdle();
    // Input resets the idle time, so while idle a reading below the last one means the user is
    // back: 905, 906, then 0.3 gives available. While active the reading must exceed the limit:
    // with 900 s and a poll every 30 s, away comes up to about 30 s late.
    if (m_machineIdles) {
        if (m_lastSeenIdle > idle)
            setMachineIdles(false);
    } else if (idle > m_idleTime) {
        setMachineIdles(true);
    }
    // Updated while active too, so that the first poll after a screen saver start has a recent
    // reading to compare with.
    m_lastSeenIdle = idle;
}

void ZSIdleController::setMachineIdles(bool idles)
{
    m_machineIdles = idles;
    m_idleTimer.stop();
    m_idleTimer.start(idles ? m_idleInterval : m_activeInterval);
    if (!m_observing)
        return;
    if (idles && m_idleEnable)
        setAway();
    else if (!idles && m_backEnable)
        setAvailable();
}

void ZSIdleController::screenSaverActiveChanged(bool active)
{
    qCInfo(lcIdle).noquote() << (active ? "The screen saver started" : "The screen saver stopped");
    if (active)
        screenSaverDidStart();
    else
        screenSaverDidStop();
}

namespace {

// Takes the switch as a member pointer so that both directions share one loop and one filter.
// Without an agent it does nothing.
void switchLiveConnections(void (ZVAbstractConnection::*switchTo)())
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (!agent)
        return;
    for (ZVAbstractConnection *connection : agent->connections())
        if (connection && connection->status() != kIdleStatusDisconnected)
            (connection->*switchTo)();
}

} // namespace

void ZSIdleController::setAway() { switchLiveConnections(&ZVAbstractConnection::switchToAway); }

void ZSIdleController::setAvailable() { switchLiveConnections(&ZVAbstractConnection::switchToAvailable); }
