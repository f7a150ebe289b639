#pragma once
// Sleep and wake notices from systemd-logind (system bus). While the machine
// is awake the watcher holds a "delay" sleep inhibitor, so that observers of
// the will-sleep notice can finish (the agent sends its QUIT lines) before the
// lock is released and the machine sleeps.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class PDPowerManagement;

// Name and user-info key of the notice; the value is one of the messages below.
extern const QString PDPowerManagementNotification;   // "PDPowerManagementNotification"
extern const QString PDPowerManagementMessageKey;     // "PDPowerManagementMessage"
enum PDPowerManagementMessage { PDPowerManagementWillSleep = 1, PDPowerManagementPoweredOn = 3 };

class PDPowerManagementDelegate
{
public:
    virtual ~PDPowerManagementDelegate();
    virtual bool shouldAllowIdleSleep(PDPowerManagement *manager) = 0;
};

class PDPowerManagement : public QObject
{
    Q_OBJECT
public:
    // The process's power watcher, created on first use (main thread only).
    // Null while logind cannot be reached; the next call tries again.
    static PDPowerManagement *sharedPowerManagement();

    ~PDPowerManagement() override;

    // With permitSleep off a "block" inhibitor is held, and a sleep that
    // happens anyway is not acknowledged early.
    bool permitSleep() const { return m_permitSleep; }
    void setPermitSleep(bool permit);

    // One delegate, not owned; asked before each sleep.
    PDPowerManagementDelegate *delegate() const { return m_delegate; }
    void setDelegate(PDPowerManagementDelegate *delegate) { m_delegate = delegate; }

    bool holdsDelayInhibitor() const { return m_delayFd >= 0; }

    // Asked by an observer of the will-sleep notice while it runs: the delay
    // inhibitor is released `ms` later instead of as soon as the observers
    // return (the longest wait asked for wins), so work they started (lines
    // still being sent) can finish. A wake before then keeps the inhibitor.
    void postponeSleep(int ms);
    bool holdsBlockInhibitor() const { return m_blockFd >= 0; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    explicit PDPowerManagement(const QDBusConnection &bus);
    int inhibit(const QString &mode, const QString &why);
    bool shouldAllowSleep();
    void postPMNotification(int message);
    static void closeFd(int &fd);

    QDBusConnection m_bus;
    PDPowerManagementDelegate *m_delegate = nullptr;
    int m_delayFd = -1;
    int m_blockFd = -1;
    bool m_permitSleep = true;
    bool m_sleeping = false;
    bool m_notifying = false;
    int m_postponeMs = 0;
    quint64 m_sleepSerial = 0;
};
