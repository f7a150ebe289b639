#pragma once
// The application object of both programs: display name, build facts from
// the information property list, the single-instance guard, a one-time
// notice to the application delegate after an update, and the maker's web
// site, support ticket and update feed.

#include <QApplication>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>

class HMInstanceGuard;
class RBDockItemButton;

// User-defaults key: the build number of the last run that sent the notice.
extern const QString HMLastVersionNumberKey; // "HMVersion"

// Implemented by an application delegate (RBApplicationDelegate::current())
// that wants to hear about updates.
class HMApplicationDelegate
{
public:
    virtual ~HMApplicationDelegate();
    // The build number of the previous run (0 on the first run).
    virtual void updateFromVersion(quint64 previousVersion) = 0;
};

class HMApplication : public QApplication
{
    Q_OBJECT
public:
    // With "HMSingleton" on, a later instance hands its URLs (or a request to
    // show itself) to the running one, or reports it, and asks to terminate:
    // main() then ends at once with exitCode() instead of calling exec().
    HMApplication(int &argc, char **argv);
    ~HMApplication() override;

    // The running application object, null when it is not an HMApplication.
    static HMApplication *shared();

    QString appName() const;
    void setAppName(const QString &name);
    // Set once by the host, before it asks for the update feed.
    QString productCode() const;
    void setProductCode(const QString &code);

    bool isBeta() const;
    // The platform reports no comparable system version here: always 0.
    double systemVersion() const { return 0; }

    bool mustTerminate() const { return m_mustTerminate; }
    int terminationCode() const { return m_terminationCode; }
    // The guard of the running instance (null with "HMSingleton" off).
    HMInstanceGuard *instanceGuard() const { return m_guard; }

    // HMUpdateFeedURL + "/feed@" + productCode; empty unless the feed is https.
    QUrl updateFeedURL() const { return feedURLForProductCode(productCode()); }
    static QUrl feedURLForProductCode(const QString &productCode);

    // Step 5 of the launch: tells the delegate once per newer build. Runs on
    // the first pass of the event loop; callable directly (tests).
    static void notifyUpdated();

    // Keeps the taskbar switch for the rest of the process and applies it at
    // the next pass of the event loop. With "HideFromDock" on, the windows
    // shown from now on skip the taskbar.
    void setDockItem(RBDockItemButton *button);
    RBDockItemButton *dockItem() const;

public Q_SLOTS:
    // Opens HMWebsiteURL in the desktop's browser (nothing when unset).
    void visitWebsite();
    // Brings the program to the front and shows the support-ticket window.
    void submitTicket();
    // Raises and activates the program's active (else first visible) window.
    void activateIgnoringOtherApps(bool flag = true);

private:
    void guardInstance();

    mutable QMutex m_mutex;
    QString m_appName;
    QString m_productCode;
    HMInstanceGuard *m_guard = nullptr;
    bool m_mustTerminate = false;
    int m_terminationCode = 0;
    QPointer<RBDockItemButton> m_dockItem;
};
