#pragma once
// The front end's application delegate: start-up in its fixed order, the
// step that runs once the agent's data is in (readyForMainWindow), quitting
// and detaching, URLs, and the answers to the agent's calls that concern the
// whole program. Also the preference observer of its own display settings.

#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/RBPreferencesController.h"
#include "core/utilities/RBSharedObject.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class ZCMainWindowHost;

class ZCController : public RBSharedObject, public RBApplicationDelegate, public RBPreferencesObserver
{
    Q_OBJECT
public:
    ZCController();
    ~ZCController() override;
    static ZCController *shared();

    // --- start-up ---------------------------------------------------------------------
    // The init steps: importer, the three process-wide controllers, the
    // client identifier. Run by the constructor.
    void performInit();
    // Everything up to the link's start: transformers, styles, the window,
    // the preferences, then the agent lookup.
    void processAfterSplash();
    void initDescriptors() {}
    void initTransformers();
    void initStyles() {}
    // The agent finished sending its data (every link).
    void readyForMainWindow();
    bool hasRestored() const { return m_hasRestored; }
    bool imported() const { return m_imported; }
    void updateFromVersion(quint64 version) { m_baseVersion = version; }
    quint64 baseVersion() const { return m_baseVersion; }
    static QString applicationSupportFolder();

    // --- windows ------------------------------------------------------------------------
    void showMainWindow();
    ZCMainWindowHost *mainWindow() const;
    void makeViewVisible(const QString &identifier);
    void bringToFront();

    // --- agent data ------------------------------------------------------------------------
    void setAvailableScripts(const QVariantList &scripts);
    void setAvailablePlugins(const QVariantMap &plugins);
    void setAvailablePluginPaths(const QVariantList &paths);
    QVariantList availableScripts() const { return m_availableScripts; }
    QVariantMap availablePlugins() const { return m_availablePlugins; }
    QStringList availablePluginInstances() const { return m_availablePluginInstances; }

    // --- detach -----------------------------------------------------------------------------
    bool disableDetach() const { return m_disableDetach; }
    void setDisableDetach(bool disable) { m_disableDetach = disable; }
    bool confirmQuit() const { return m_confirmQuit; }

    // --- RBApplicationDelegate --------------------------------------------------------------
    SDConnectionRemoteProxy *counterpart() override;
    QString clientID() override { return m_clientID; }
    QList<RBPreferencesObserver *> preferenceObservers() override;

    // --- RBPreferencesObserver ----------------------------------------------------------------
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // The in-process notice posted on every completed link.
    static inline const QString AgentDidAttachNotification = QStringLiteral("ZVAgentDidAttach");
    static inline const QString ListOfScriptsChangedNotification = QStringLiteral("ZVListOfScriptsChanged");
    static inline const QString ListOfPluginsChangedNotification = QStringLiteral("ZVListOfPluginsChanged");

private:
    void restoreViewFromFile();

    QPointer<ZCMainWindowHost> m_mainWindow;
    QString m_clientID;
    QVariantList m_availableScripts;
    QVariantMap m_availablePlugins;
    QStringList m_availablePluginInstances;
    quint64 m_baseVersion = 0;
    int m_buffer = 100;
    bool m_imported = false;
    bool m_hasRestored = false;
    bool m_disableDetach = false;
    bool m_confirmQuit = false;
    bool m_showBreaks = true;
    bool m_nickColoringEnabled = true;
    bool m_embedMedia = true;
    bool m_globalHistory = true;
    bool m_skipConnections = false;
    bool m_closeChannel = true;
};
