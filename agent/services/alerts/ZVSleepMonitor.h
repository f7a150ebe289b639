#pragma once
// System sleep and wake as the agent sees them. The process-wide instance
// listens to the power watcher's notices (PDPowerManagement, which the day
// watcher installs and which holds the process's one logind "delay" sleep
// inhibitor): on willSleep() the agent sends its QUIT lines, and the watcher
// is asked to keep the inhibitor a short, bounded time longer so that they
// can leave. Tests install their own instance and call reportSleep() /
// reportWake(). Main thread only.

#include "core/utilities/observing/RBNotificationCenter.h"

#include <QObject>

#include <memory>

class ZVSleepMonitor : public QObject
{
    Q_OBJECT
public:
    // How long the sleep is held back after willSleep() (milliseconds).
    static constexpr int SleepDelayMs = 750;

    explicit ZVSleepMonitor(QObject *parent = nullptr);
    ~ZVSleepMonitor() override;

    // The installed instance, else the system's (made on first use).
    static ZVSleepMonitor *shared();
    // Installs `monitor` (not owned); null goes back to the system's.
    static void setShared(ZVSleepMonitor *monitor);

    // Emit willSleep() / didWake().
    void reportSleep();
    void reportWake();

Q_SIGNALS:
    void willSleep();
    void didWake();

private:
    // Follows the power watcher's notices.
    void watchPowerManagement();

    std::unique_ptr<RBNotificationCenter::Token> m_powerToken;
};
