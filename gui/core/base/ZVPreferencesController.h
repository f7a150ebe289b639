#pragma once
// The front end's preferences hub. Local keys (those of its observers) live
// in the front end's own settings, with the observers' defaults in the
// registration domain; a change of one reloads the one observer that owns it.
// The agent's keys are mirrored: after each handshake every agent key the
// front end has no value for takes the agent's value, and from then on a
// change of such a key is sent to the agent (setDefault:forKey:). Each agent
// key is observed once however many links come and go.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <functional>

class RBPreferencesObserver;
class RBUserDefaults;

// The preferences window as the hub sees it; the windows layer builds it.
class ZVPreferencesWindowBase : public QMainWindow
{
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
    // Shows the pane of that label (its identifier); false when there is
    // none or it cannot be shown.
    virtual bool selectPaneWithIdentifier(const QString &label) = 0;
    virtual QObject *paneWithIdentifier(const QString &label) const = 0;
};

class ZVPreferencesController : public RBSharedObject
{
    Q_OBJECT
public:
    ZVPreferencesController();
    // Works on `defaults` (not owned); tests give their own.
    explicit ZVPreferencesController(RBUserDefaults *defaults);
    ~ZVPreferencesController() override;
    static ZVPreferencesController *shared();

    // Once: registers the observers' defaults (a later observer's entry wins)
    // and adds each observer in order, loading it once.
    void setup(const QList<RBPreferencesObserver *> &observers);
    void addObserver(RBPreferencesObserver *observer);
    // One changed key: reloads its owner, or sends an observed agent key to
    // the agent; then writes the settings to disk.
    void noteKeyChanged(const QString &key);

    // From the handshake's "defaults" and "values".
    void setInitialRemoteDefaults(const QVariantMap &defaults) { m_initialRemoteDefaults = defaults; }
    void setInitialRemoteValues(const QVariantMap &values) { m_initialRemoteValues = values; }
    QVariantMap initialRemoteDefaults() const { return m_initialRemoteDefaults; }
    QVariantMap initialRemoteValues() const { return m_initialRemoteValues; }
    // After each completed handshake: mirrors the agent's keys (see above).
    // A front-end value that differs from the agent's (a change made while
    // unlinked) is sent once here.
    void setupRemoteDefaults();

    // The window: built on first use by the windows layer's factory, kept
    // until it closes (a new one, with new panes, next time); shown, raised
    // and activated every time. Nothing without a factory.
    using WindowFactory = std::function<ZVPreferencesWindowBase *(ZVPreferencesController *)>;
    static void setWindowFactory(WindowFactory factory);
    void showWindow();
    ZVPreferencesWindowBase *prefsWindow() const { return m_prefsWindow; }
    void setPrefsWindow(ZVPreferencesWindowBase *window) { m_prefsWindow = window; }
    // Opens the window on the pane of that label.
    bool selectPaneWithIdentifier(const QString &label);
    QObject *paneWithIdentifier(const QString &label) const;

    bool isLocalKey(const QString &key) const { return m_observers.contains(key); }
    bool isObservedRemoteKey(const QString &key) const { return m_remoteKeys.contains(key); }
    RBUserDefaults *localSDC() const { return m_defaults; }

private:
    void valueChanged(const QString &key);
    QVariantMap valuesFor(RBPreferencesObserver *observer) const;

    RBUserDefaults *m_defaults;
    QHash<QString, RBPreferencesObserver *> m_observers; // local key -> owner
    QSet<QString> m_remoteKeys;                          // agent keys observed
    QVariantMap m_initialRemoteDefaults;
    QVariantMap m_initialRemoteValues;
    bool m_isSetUp = false;
    QPointer<ZVPreferencesWindowBase> m_prefsWindow;
};
