#pragma once
// System sleep and wake as the agent sees them. The process-wide instance
// listens to logind's PrepareForSleep on the system bus and holds a "delay"
// sleep inhibitor, so the agent can say goodbye to its servers before the
// machine sleeps: on willSleep() the agent sends its QUIT lines, and the
// inhibitor is released once they had a short, bounded time to leave.
// Tests install their own instance and call reportSleep()/reportWake().
// Main thread only.

#include <QObject>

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

    // Whether the system's sleep is held back right now (a delay inhibitor is held).
    bool holdsInhibitor() const { return m_inhibitor >= 0; }

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    // Subscribes to logind on the system bus; false when it is not there.
    bool watchSystem();
    void takeInhibitor();
    void releaseInhibitor();

    int m_inhibitor = -1;
    bool m_system = false;
};
