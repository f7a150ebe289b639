/*
 * Sets up the application object and offers a few program-wide services: the name and product
 * code, the update feed address, the dock item, the website, the ticket window and bringing a
 * window forward. The constructor reads the name from the bundle information and, if the bundle
 * asks for it, makes sure that only one instance runs. A second instance is marked for termination
 * there and skips the version check, which otherwise waits for the event loop. The name and
 * product code are read and written under one mutex.
 */
#include "core/shell/HMApplication.h"

#include "core/interface/windows/RBAlert.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMInstanceGuard.h"
#include "core/shell/HMSubmitTicketController.h"
#include "core/shell/RBDockItemButton.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcApplication, "zerovan.shell.application")

const QString HMLastVersionNumberKey = QStringLiteral("HMVersion");

HMApplicationDelegate::~HMApplicationDelegate() = default;

namespace {

// A build number as an unsigned integer: 0 when absent or not a number.
quint64 buildNumber(const QVariant &value)
{
    // Negative numbers become 0, so -3 counts as no build at all instead of wrapping to a huge
    // unsigned value.
    if (RBNumberValue::isNumber(value))
        return quint64(qMax<qint64>(0, RBNumberValue::integerValue(value)));
    bool ok = false;
    // The whole text must be a number: " 1204 " gives 1204, while "1.2.3" fails and gives 0.
    const quint64 number = value.toString().trimmed().toULongLong(&ok);
    return ok ? number : 0;
}

} // namespace

HMApplication::HMApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    m_appName = HMBundleInfo::bundleName();
    if (m_appName.isEmpty())
        m_appName = applicationName();
    if (HMBundleInfo::boolForKey(HMSingleton))
        guardInstance();
    // The zero timer fires once the event loop runs, when construction is over. An instance that
    // must terminate leaves the stored version alone.
    if (!m_mustTerminate)
        QTimer::singleShot(0, this, &HMApplication::notifyUpdated);
}

HMApplication::~HMApplication() = default;

// Null when there is no application object or it is of another class.
HMApplication *HMApplication::shared() { return qobject_cast<HMApplication *>(QCoreApplication::instance()); }

void HMApplication::guardInstance()
{
    const QString identifier = HMBundleInfo::bundleIdentifier();
    // Without an identifier there is nothing to tell instances apart by, so the program runs
    // unguarded.
    if (identifier.isEmpty())
        return;
    auto *guard = new HMInstanceGuard(identifier, this);
    guard->setAcceptedSchemes(HMBundleInfo::urlSchemes());
    // The kinds of file the program opens: blank-separated extensions.
    guard->setAcceptedExtensions(HMBundleInfo::stringForKey(QStringLiteral("HMFileExtensions")).split(u' ', Qt::SkipEmptyParts));
    if (guard->acquire()) {
        // The guard that acquired is kept and, as a child of the application, lives as long as it
        // does. On the other paths it is deleted at once.
        m_guard = guard;
        return;
    }
    m_mustTerminate = true;
    const bool background = HMBundleInfo::boolForKey(QStringLiteral("LSBackgroundOnly"))
                            || HMBundleInfo::boolForKey(QStringLiteral("LSUIElement"));
    // A window program started again (a link, the menu) hands its URLs, or
    // "show", to the running one; only when that fails is it an error.
    if (!background && guard->handOver(arguments().mid(1))) {
        delete guard;
        // The request was passed on, so this instance ends without an error: the termination code
        // is set to 1 only further down.
        return;
    }
    delete guard;
    m_terminationCode = 1;
    // A background program has no window to show an alert over, so it only logs.
    if (background) {
        qCWarning(lcApplication).noquote()
            << QStringLiteral("*** Only one instance of %1 can be running at a time - terminating...").arg(appName());
        return;
    }
    RBAlert alert;
    alert.style = RBAlert::Style::Critical;
    alert.messageText = QStringLiteral("%1 is already running").arg(appName());
    alert.informativeText = QStringLiteral("Please quit the other instance(s) before opening a new one.");
    alert.buttons = {QStringLiteral("Quit")};
    alert.runModal();
}

QString HMApplication::appName() const
{
    // The copy is made under the lock, so a setAppName() on another thread cannot change it
    // midway.
    QMutexLocker lock(&m_mutex);
    return m_appName;
}

void HMApplication::setAppName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_appName = name;
}

QString HMApplication::productCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_productCode;
}

void HMApplication::setProductCode(const QString &code)
{
    QMutexLocker lock(&m_mutex);
    m_productCode = code;
}

bool HMApplication::isBeta() const { return HMBundleInfo::boolForKey(QStringLiteral("HMBeta")); }

QUrl HMApplication::feedURLForProductCode(const QString &productCode)
{
    const QString endpoint = HMBundleInfo::stringForKey(QStringLiteral("HMUpdateFeedURL"));
    // The code is appended as it stands, so "abc" gives a path ending in "/feed@abc". Strict
    // parsing makes a malformed result invalid, and the caller then gets an empty URL.
    QUrl url(endpoint + QStringLiteral("/feed@") + productCode, QUrl::StrictMode);
    // The feed only ever tells of a newer version; still, plain http is refused.
    if (endpoint.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    return url;
}

void HMApplication::notifyUpdated()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const quint64 previous = buildNumber(defaults->value(HMLastVersionNumberKey));
    const quint64 current = buildNumber(HMBundleInfo::bundleVersion());
    // Equal builds and downgrades do nothing, and the higher stored number stays. With 0 stored
    // and build 120 running, 120 is saved and the delegate hears of an update from 0.
    if (previous >= current)
        return;
    // Saved before the delegate is told, so each update is announced once, even if the delegate
    // asks for the check again.
    defaults->setValue(HMLastVersionNumberKey, qint64(current));
    if (auto *delegate = dynamic_cast<HMApplicationDelegate *>(RBApplicationDelegate::current()))
        delegate->updateFromVersion(previous);
}

void HMApplication::setDockItem(RBDockItemButton *button)
{
    m_dockItem = button;
    if (RBDockItemButton::shouldHideFromDock())
        RBDockItemButton::hideWindowsFromTaskbar();
    // After the interface that holds the switch has been built.
    QTimer::singleShot(0, this, [this] {
        // Read when the timer fires, not when it was set: after two quick calls both timers act on
        // the later button, and a cleared one is skipped.
        if (m_dockItem)
            m_dockItem->changeDockStatus(m_dockItem);
    });
}

RBDockItemButton *HMApplication::dockItem() const
{
    return m_dockItem;
}

void HMApplication::visitWebsite()
{
    const QUrl url(HMBundleInfo::stringForKey(QStringLiteral("HMWebsiteURL")), QUrl::StrictMode);
    // An unset or malformed address, or one with another scheme such as file, opens nothing.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void HMApplication::submitTicket()
{
    activateIgnoringOtherApps(true);
    if (HMSubmitTicketController *controller = HMSubmitTicketController::sharedController())
        controller->showWindow();
    // Repeated because showing the ticket window can change which window is active or visible, and
    // the first call could only pick from those open before.
    activateIgnoringOtherApps(true);
}

void HMApplication::activateIgnoringOtherApps(bool flag)
{
    Q_UNUSED(flag)
    QWidget *window = activeWindow();
    // With no active window, the first visible top-level one is taken; if all are hidden, nothing
    // happens.
    if (!window) {
        const QList<QWidget *> windows = topLevelWidgets();
        for (QWidget *candidate : windows) {
            if (candidate->isVisible() && candidate->isWindow()) {
                window = candidate;
                break;
            }
        }
    }
    if (!window)
        return;
    // Raising only changes the stacking order; activateWindow() is what asks for the keyboard
    // focus.
    window->raise();
    window->activateWindow();
}
