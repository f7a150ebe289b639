/*
 * Holds back the system's sleep until observers have heard that it is coming. prepareForSleep()
 * drives this: on the way down it checks for permission, posts the will-sleep notice and closes
 * the delay descriptor, at once or after a postponement; on wake it posts the powered-on notice
 * and takes a new lock if the old one was released. An inhibitor lasts while its descriptor is
 * open, so m_delayFd and m_blockFd stand for the locks themselves, with -1 for none.
 */
#include "core/utilities/session/PDPowerManagement.h"

#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

const QString PDPowerManagementNotification = QStringLiteral("PDPowerManagementNotification");
const QString PDPowerManagementMessageKey = QStringLiteral("PDPowerManagementMessage");

static const QString kLogindService = QStringLiteral("org.freedesktop.login1");
static const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
static const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
static const int kInhibitTimeoutMs = 5000;

PDPowerManagementDelegate::~PDPowerManagementDelegate() = default;

static QPointer<PDPowerManagement> s_sharedPowerManagement;

PDPowerManagement *PDPowerManagement::sharedPowerManagement()
{
    if (s_sharedPowerManagement)
        return s_sharedPowerManagement;
    // A connection of our own, so that a bus that comes up later is found on retry.
    static const QString connectionName = QStringLiteral("zv-power-management");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
    if (!bus.isConnected()) {
        // Qt keeps connections by name and would hand the dead one back; dropping the name lets
        // the next call connect afresh.
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    }
    // Subscribe before taking the lock so no notice slips between the two.
    auto *manager = new PDPowerManagement(bus);
    manager->m_delayFd = manager->inhibit(QStringLiteral("delay"),
                                          QStringLiteral("Finishing work before the system sleeps"));
    if (manager->m_delayFd < 0) {
        delete manager;
        return nullptr;
    }
    manager->setParent(QCoreApplication::instance());
    s_sharedPowerManagement = manager;
    return manager;
}

PDPowerManagement::PDPowerManagement(const QDBusConnection &bus) : m_bus(bus)
{
    m_bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
}

PDPowerManagement::~PDPowerManagement()
{
    m_bus.disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
    closeFd(m_delayFd);
    closeFd(m_blockFd);
}

void PDPowerManagement::closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Reset so that a second call does nothing and cannot close a number since reused for another
    // file.
    fd = -1;
}

// Takes a sleep inhibitor; logind keeps it until every copy of the returned
// descriptor is closed. -1 when logind refuses or cannot be reached.
int PDPowerManagement::inhibit(const QString &mode, const QString &why)
{
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        qWarning() << "Power management: the system bus cannot pass file descriptors";
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    const QString who = ZVCoreLibrary::isAgent() ? QStringLiteral("Zerovan Agent") : QStringLiteral("Zerovan");
    // logind takes these in a fixed order: what to inhibit, who asks, why, and the mode.
    call << QStringLiteral("sleep") << who << why << mode;
    QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, kInhibitTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) {
        qWarning().noquote() << "Power management: no" << mode << "inhibitor:" << reply.error().message();
        return -1;
    }
    // The reply's own copy closes with it; keep one of ours.
    return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void PDPowerManagement::setPermitSleep(bool permit)
{
    m_permitSleep = permit;
    // A block lock already held is kept, not taken twice. If taking one fails, m_blockFd stays -1
    // and a further call with false tries again.
    if (permit)
        closeFd(m_blockFd);
    else if (m_blockFd < 0)
        m_blockFd = inhibit(QStringLiteral("block"), QStringLiteral("Sleep is not permitted now"));
}

bool PDPowerManagement::shouldAllowSleep()
{
    if (!m_permitSleep)
        return false;
    return !m_delegate || m_delegate->shouldAllowIdleSleep(this);
}

void PDPowerManagement::postponeSleep(int ms)
{
    // Counts only while the will-sleep notice is being posted. Requests of 500 and 2000 ms give
    // 2000, and one of zero or less changes nothing.
    if (m_notifying)
        m_postponeMs = std::max(m_postponeMs, ms);
}

void PDPowerManagement::postPMNotification(int message)
{
    RBNotificationCenter::defaultCenter().post(PDPowerManagementNotification, QVariant::fromValue<QObject *>(this),
                                               {{PDPowerManagementMessageKey, message}});
}

void PDPowerManagement::prepareForSleep(bool start)
{
    if (start) {
        if (m_sleeping)
            return; // one notice per sleep
        m_sleeping = true;
        // logind cannot cancel a sleep under way: a refusal only withholds the
        // notice, and our delay lock holds the sleep until logind's limit.
        if (!shouldAllowSleep()) {
            qInfo() << "Power management: sleep not acknowledged";
            return;
        }
        m_postponeMs = 0;
        m_notifying = true;
        postPMNotification(PDPowerManagementWillSleep);
        m_notifying = false;
        if (m_postponeMs <= 0) {
            closeFd(m_delayFd); // only now may the machine sleep
            return;
        }
        // The serial ties the timer to its own sleep. If sleep 1 asked for 3000 ms, the machine
        // woke after 1 s and a second postponed sleep began at 2 s, the first timer fires with
        // serial 1 against 2 and leaves the lock alone.
        const quint64 serial = ++m_sleepSerial;
        QTimer::singleShot(m_postponeMs, this, [this, serial] {
            if (m_sleeping && serial == m_sleepSerial)
                closeFd(m_delayFd);
        });
        return;
    }
    m_sleeping = false;
    // Posted even when the will-sleep notice was withheld, so observers may hear of a wake without
    // a sleep before it.
    postPMNotification(PDPowerManagementPoweredOn);
    // Still open if the wake came before the postponed release or the sleep was refused; otherwise
    // a new lock is taken for the next sleep.
    if (m_delayFd < 0)
        m_delayFd = inhibit(QStringLiteral("delay"), QStringLiteral("Finishing work before the system sleeps"));
}
