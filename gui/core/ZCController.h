#pragma once
// The front end's application delegate: start-up in its fixed order, the
// step that runs once the agent's data is in (readyForMainWindow), quitting
// and detaching, URLs, and the answers to the agent's calls that concern the
// whole program. Also the preference observer of its own display settings.

#include "core/shell/HMApplication.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/RBObservable.h"
#include "core/utilities/RBPreferencesController.h"
#include "core/utilities/RBSharedObject.h"

#include <QPointer>

#include <functional>
#include <QStringList>
#include <QVariantMap>

class ZCMainWindowHost;
class ZVChannelUI;
Q_MOC_INCLUDE("gui/core/ZVChannelUI.h")

// Observable (RBObservable) for the selection hub's two keys.
class ZCController : public RBObservable,
                     public RBApplicationDelegate,
                     public HMApplicationDelegate,
                     public RBPreferencesObserver
{
    Q_OBJECT
    Q_PROPERTY(ZVChannelUI *selectedChannel READ selectedChannel WRITE setSelectedChannel NOTIFY selectedChannelChanged)
    Q_PROPERTY(QList<ZVChannelUI *> displayedChannels READ displayedChannels NOTIFY displayedChannelsChanged)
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
    // Installs the shipped styles and emoticon sets, then lists them.
    void initStyles();
    // The agent finished sending its data (every link).
    void readyForMainWindow();
    bool hasRestored() const { return m_hasRestored; }
    bool imported() const { return m_imported; }
    void updateFromVersion(quint64 version) override { m_baseVersion = version; }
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

    // --- quit, detach and URLs ----------------------------------------------------------------
    bool disableDetach() const { return m_disableDetach; }
    void setDisableDetach(bool disable) { m_disableDetach = disable; }
    bool confirmQuit() const { return m_confirmQuit; }
    bool isUpdating() const { return m_updating; }

    // Who asks to quit: the user (Quit action), the agent (its quit calls,
    // which decide detaching themselves), or a signal or the session's end
    // (nothing is asked).
    enum class QuitSource { User, Agent, Signal };
    // The one way out: asks what the settings call for, tells the agent
    // (unregisterClient; when not detaching the termination notice), then
    // terminates. False when the user cancelled.
    bool requestQuit(QuitSource source = QuitSource::User);
    // Replaces how the program ends (tests).
    void setTerminator(std::function<void()> terminate) { m_terminate = std::move(terminate); }
    // The termination notice to the agent: the session-bus signal it hears
    // and the same notice over the link (for agents without a bus). "1" for
    // a quit, "2" for an update.
    static void postTerminateNotification(const QString &object);

    // A URL handed over whole to the agent (never logged); kept until the
    // agent is attached.
    void handleStringURL(const QString &url);
    static QString supportedURLScheme() { return QStringLiteral("irc"); }
    // The makers' addresses (information property list; empty: no action).
    static QString supportChatURL();
    static QString helpURL();
    static QString websiteURL();
    void chatWithUs();
    void help();
    void visit();

    // The agent's two questions (the link's reading waits while one is open).
    int promptDCCChat(const QString &nickname);
    int promptSSLFailure(const QString &server);

    // --- RBApplicationDelegate --------------------------------------------------------------
    SDConnectionRemoteProxy *counterpart() override;
    QString clientID() override { return m_clientID; }
    QList<RBPreferencesObserver *> preferenceObservers() override;

    // --- RBPreferencesObserver ----------------------------------------------------------------
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // --- selection hub -------------------------------------------------------------------
    // The chat that has the focus and the chats on screen, in display order.
    // A connection given here stands for its console. Each change is handled
    // here (agent sync, the chats' page hooks, the source list) before the
    // signal goes out.
    ZVChannelUI *selectedChannel() const;
    void setSelectedChannel(QObject *chatOrConnection);
    QList<ZVChannelUI *> displayedChannels() const;
    void setDisplayedChannels(const QList<QObject *> &chatsOrConnections);
    ZVChannelUI *previousChannel() const;
    void setPreviousChannel(QObject *chatOrConnection);
    bool skipConnections() const { return m_skipConnections; }
    // The chat a connection stands for (its console); chats as they are.
    static ZVChannelUI *chatForObject(QObject *chatOrConnection);

    // Navigation and pane actions.
    void focusUp();
    void focusDown();
    void goUp();
    void goDown();
    void previousActive();
    void nextActive();
    void lastViewed();
    void rearrange();
    void scrollDown();
    void lastBreak();
    void prevHighlight();
    void nextHighlight();
    void showConnections();
    void hideConnections();
    void showUsers();
    void hideUsers();
    void toggleInspector();
    void toggleSpecial();
    void toggleBuddies();
    void toggleFilters();
    void showTransfers();
    void showMain();
    // Searches the active chat page for the text of the main window's find
    // field (or of `field` when given).
    void find(QObject *field = nullptr);
    void scrollDisplayedChatsToBottom();
    // The main window's find field (not owned).
    QObject *findTextField() const { return m_findTextField; }
    void setFindTextField(QObject *field) { m_findTextField = field; }
    // Both values again to the agent (after a new handshake).
    void resyncSelection();

Q_SIGNALS:
    void selectedChannelChanged(ZVChannelUI *oldChat, ZVChannelUI *newChat);
    void displayedChannelsChanged(const QList<ZVChannelUI *> &oldChats, const QList<ZVChannelUI *> &newChats);

public:
    // The in-process notice posted on every completed link.
    static inline const QString AgentDidAttachNotification = QStringLiteral("ZVAgentDidAttach");
    static inline const QString ListOfScriptsChangedNotification = QStringLiteral("ZVListOfScriptsChanged");
    static inline const QString ListOfPluginsChangedNotification = QStringLiteral("ZVListOfPluginsChanged");

private:
    void restoreViewFromFile();

    // --- selection hub ---------------------------------------------------------------
    void selectedChannelDidChange(ZVChannelUI *oldChat, ZVChannelUI *newChat);
    void displayedChannelsDidChange(const QList<ZVChannelUI *> &oldChats, const QList<ZVChannelUI *> &newChats);
    void syncSelectedChannel() const;
    void syncDisplayedChannels() const;
    // Walks the source list from the selected row; `test` accepts a row's object.
    void walkSourceList(bool forward, const std::function<bool(QObject *)> &test);
    void toggleWindow(const QString &className);
    QPointer<ZVChannelUI> m_selectedChannel;
    QList<QPointer<ZVChannelUI>> m_displayedChannels;
    QPointer<ZVChannelUI> m_previousChannel;
    QPointer<QObject> m_findTextField;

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
    bool m_updating = false;
    bool m_quitting = false;
    QStringList m_pendingURLs;
    std::function<void()> m_terminate;
};
