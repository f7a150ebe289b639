#pragma once
// The front end's application delegate: start-up in its fixed order, the
// step that runs once the agent's data is in (readyForMainWindow), quitting
// and detaching, URLs, and the answers to the agent's calls that concern the
// whole program. Also the preference observer of its own display settings.

#include "core/shell/HMApplication.h"
#include "core/shell/RBURLSchemeHandlers.h"
#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>
#include <QStringList>
#include <QVariantMap>

class ZVChannelUI;
class ZVSplashWindow;
class ZVWindow;
Q_MOC_INCLUDE("gui/core/counterparts/ZVChannelUI.h")

// Observable (RBObservable) for the selection hub's two keys.
class ZCController : public RBObservable,
                     public RBApplicationDelegate,
                     public HMApplicationDelegate,
                     public RBPreferencesObserver,
                     public RBURLSchemeSupport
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
    // The program's start: the splash page when it is due (a first launch,
    // or "WantsWelcome"), else straight on with processAfterSplash.
    void awakeFromNib();
    // Shows the splash; closing it continues the start-up.
    void showSplash();
    // The splash page asked for the support chat, then closed.
    void goToZerovanChannel();
    // The splash closed: the start-up goes on (or, were the window already
    // up, the support chat opens when the page asked for it).
    void stopSplash();
    bool gotoZerovan() const { return m_gotoZerovan; }
    // The splash window while it is up (null otherwise).
    ZVSplashWindow *splashWindow() const;
    // Runs `step` once the start-up is past the splash (on the next pass when
    // it is already).
    void runAfterSplash(std::function<void()> step);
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
    // The main window (null until the main window controller exists).
    ZVWindow *mainWindow() const;
    void makeViewVisible(const QString &identifier);
    void bringToFront();
    // The menu of the selected users (the main menu's User menu), set by the
    // menu controller; null until it exists.
    QMenu *userMenu() const { return m_userMenu; }
    void setUserMenu(QMenu *menu) { m_userMenu = menu; }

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
    // The scheme the "Default IRC application" pop-up lists handlers of.
    QString supportedURLScheme() const override { return QStringLiteral("irc"); }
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
    // Observers owned by later layers (the input line, the colour
    // transformer...) join the fixed list at their place (1-10, the order
    // of the preferences' observer table); registered before start-up.
    static void registerPreferenceObserver(int place, std::function<RBPreferencesObserver *()> provider);

    // --- RBPreferencesObserver ----------------------------------------------------------------
    QVariantMap defaults() const override;
    // Takes the display settings; a lowered "buffer" reloads every chat's page.
    void loadPreferences(const QVariantMap &values) override;
    // The most messages a chat page keeps ("buffer", at least 50; before the
    // first load the stored setting).
    int buffer() const;
    bool showBreaks() const { return m_showBreaks; }
    bool nickColoringEnabled() const { return m_nickColoringEnabled; }
    bool embedMedia() const { return m_embedMedia; }
    bool globalHistory() const { return m_globalHistory; }
    void setGlobalHistory(bool on) { m_globalHistory = on; }
    bool closeChannel() const { return m_closeChannel; }
    bool backgroundAlphaEnabled() const { return m_backgroundAlphaEnabled; }
    double backgroundAlphaValue() const { return m_backgroundAlphaValue; }
    bool foregroundAlphaEnabled() const { return m_foregroundAlphaEnabled; }
    double foregroundAlphaValue() const { return m_foregroundAlphaValue; }

    // --- appearance and commands -------------------------------------------------------------
    // The main window's opacity while the application is active.
    void applyTransparencySettings();
    // The application came to the front / went to the back (followed from
    // the application's state once the main window is set up).
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // "closeChannel": Ctrl+W on the File menu's second item (on) or first
    // (off), Ctrl+Shift+W on the other. The File menu is the main window's
    // menu named "fileMenu"; nothing without one.
    void applyCloseShortcut();
    // Opens the log viewer, then tells the user when the agent keeps no logs
    // or no rich-text logs.
    void showLogViewer();
    // The style preview's records: "demo", or "test" with Alt; with Ctrl the
    // test records twice or the demo records 38 times. None for a missing
    // resource without Ctrl (an empty list with it).
    std::optional<QVariantList> demoLines(Qt::KeyboardModifiers modifiers) const;
    std::optional<QVariantList> demoLines() const;
    // The progress pie over the application icon (0..1).
    void setProgress(float progress);
    void saveAgent();
    void editNewConnection();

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

    // The window whose opacity and File menu the settings change.
    QWidget *transparentWindow() const;

    QString m_clientID;
    QVariantList m_availableScripts;
    QVariantMap m_availablePlugins;
    QStringList m_availablePluginInstances;
    quint64 m_baseVersion = 0;
    int m_buffer = 0; // 0 until the first load
    bool m_imported = false;
    bool m_hasRestored = false;
    bool m_gotoZerovan = false;
    bool m_pastSplash = false;
    QPointer<QWidget> m_splashWindow; // a ZVSplashWindow
    std::vector<std::function<void()>> m_afterSplash;
    bool m_disableDetach = false;
    bool m_confirmQuit = false;
    bool m_showBreaks = true;
    bool m_nickColoringEnabled = true;
    bool m_embedMedia = true;
    bool m_globalHistory = true;
    bool m_skipConnections = false;
    bool m_closeChannel = true;
    bool m_backgroundAlphaEnabled = false;
    double m_backgroundAlphaValue = 0.6;
    bool m_foregroundAlphaEnabled = false;
    double m_foregroundAlphaValue = 0.9;
    bool m_updating = false;
    bool m_quitting = false;
    QStringList m_pendingURLs;
    std::function<void()> m_terminate;
    QPointer<QMenu> m_userMenu;
};
