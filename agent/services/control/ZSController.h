#pragma once
// The agent's main controller: builds the agent's controllers in their fixed
// order at start-up, answers what the IRC engine, the shared model and the
// front-end link ask of the agent, and runs the termination sequence.

#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "core/model/chats/ZVAbstractChannel.h"

class RBLogStore;
class ZSLogController;
class ZSStressTester;

class ZSController : public RBNibLoadedSharedObject,
                     public RBApplicationDelegate,
                     public RBPreferencesObserver,
                     public ZVAgentProtocol
{
    Q_OBJECT
public:
    // The subfolders of the data folder made at start-up ("Logs" is made
    // later, after the importer had the chance to move the old one in).
    static QStringList dataSubfolders();
    // How long termination waits for the QUIT lines to leave (milliseconds).
    static constexpr int QuitFlushMs = 750;

    ZSController();
    ~ZSController() override;
    static ZSController *shared();

    // The start-up sequence; false when the link server could not listen
    // (the agent runs on without a link).
    bool start();
    // The termination sequence (once).
    void applicationWillTerminate();
    void prepareTermination();
    void setupFolders();
    // Saves the connection list.
    void save();

    // Sleep, wake and the network (the sleep monitor, the day watcher and
    // the reachability watcher call these; so may tests). A sleep told twice
    // (by both sleep listeners) is handled once.
    void willSleep() override;
    void didWakeUp() override;
    void restoreAfterCutoff();
    void networkStatusChanged(bool reachable);

    // Shows a chat in the front end; with none attached, leaves the chat's
    // identifier in "Misc.zvrData" and starts the front end.
    void makeViewVisibleAndOrderFront(const QString &identifier);
    // The front-end program: the sibling "zerovan" of this program, by its
    // absolute path (never looked up through PATH).
    static QString frontEndProgram();
    // Starts the front-end program (detached).
    static void openClient();
    void quitClientOnly();
    void quitClientAndAgent();

    // Runs `call` after `delayMs` on the main loop. Tests replace the
    // scheduler to see and drive delayed work; null restores the timer.
    using Scheduler = std::function<void(int delayMs, std::function<void()> call)>;
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }
    void performLater(int delayMs, std::function<void()> call);

    // The rich log store, opened on first use while logging is on (null while
    // it is off: a later call tries again). A store that cannot be opened is
    // reported once ("Can't load Rich-text Logs (...)") and answers null;
    // it is tried again only when `retryFailedOpen` is set (at commit points).
    RBLogStore *logStore(bool retryFailedOpen = false);
    bool isLogStoreOpen() const;

    // The status controller's text for the QUIT before the system sleeps.
    QString messageForSleep() const;

    // RBApplicationDelegate
    SDConnectionRemoteProxy *counterpart() override;

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // ZVAgentProtocol
    void processOutgoingLine(const QString &line, const QString &connectionID) override;
    QList<ZVAbstractConnection *> connections() const override;
    QList<ZVAbstractChannel *> displayedChannels() const override;
    void setDisplayedChannels(const QList<ZVAbstractChannel *> &channels) override;
    ZVAbstractChannel *selectedChannel() const override;
    void setSelectedChannel(ZVAbstractChannel *channel) override { m_selectedChannel = channel; }
    QObject *floodController() const override;
    ZVFloodSettings floodSettings() const override;
    QObject *clientController() const override;
    void addBuddyWithName(const QString &name, ZVAbstractNetwork *network) override;
    void removeBuddy(QObject *buddy) override;
    void removeFilter(QObject *filter) override;
    void processPersonDidDisappear(ZVAbstractPerson *person) override;
    QObject *processLineOfKind(const QString &kind, const QVariantList &data,
                               ZVAbstractConnection *connection) override;
    ZVAbstractChannel *bestTargetForConnection(ZVAbstractConnection *connection) const override;
    QObject *commandController() const override;
    QList<ZVAbstractPerson *> allMe() const override;
    QList<ZVAbstractConnection *> onlineConnectionsOnNetwork(ZVAbstractNetwork *network) const override;
    QList<ZVAbstractPerson *> onlinePersonsOnNetwork(ZVAbstractNetwork *network, const QString &name) const override;
    QList<QObject *> buddiesWithName(const QString &name, ZVAbstractNetwork *network) const override;
    QList<QObject *> pseudoBuddiesWithName(const QString &name, ZVAbstractNetwork *network) const override;
    void addFilterWithMask(const QString &mask, ZVAbstractNetwork *network) override;
    void notifyWithTitle(const QString &title, const QString &description, QObject *target) override;
    void notify(const QString &title, const QString &text, ZVAbstractChannel *chat) override;
    bool disconnectAllRemote() override;
    QString messageForQuit() const override;
    QString messageForPart() const override;
    QString messageForAway() const override;
    QObject *personSpawner() const override;
    void spawnConnection(ZVAbstractConnection *connection) override;
    void parseReply(const QStringList &nicknames, ZVAbstractConnection *connection) override;
    void typedPresenceQuery(ZVAbstractConnection *connection) override;
    bool presenceQueryRefused(ZVAbstractConnection *connection) override;
    bool desktopAlerts() const override;
    bool alertsOnlyWhenInactive() const override;
    bool highlightAlerts() const override;
    bool privateAlerts() const override;
    bool publicAlerts() const override;
    bool matchesHighlight(const QString &text, ZVAbstractChannel *chat, ZVAbstractConnection *connection) const override;
    void addStars(const QVariantList &occurrences) override;
    void removeStars(const QVariantList &occurrences) override;
    void addHighlights(const QVariantList &occurrences) override;
    void removeHighlights(const QVariantList &occurrences) override;
    void playSoundForType(int type, ZVAbstractConnection *connection) override;
    bool alwaysPlayPrivate() const override;
    void tmpMute() override;
    void tmpUnmute() override;
    bool promptSSLFailure(const QString &serverAddress, const QByteArray &certificateSha256,
                          std::function<void(const QVariant &answer)> answer) override;
    void makeViewVisible(const QString &chatID) override { makeViewVisibleAndOrderFront(chatID); }
    void connectionDidChangeIdentityAvatar(const QString &connectionID, const QByteArray &avatarData) override;
    void connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status) override;
    void fixIndexesInArray(const QList<ZVAbstractChannel *> &chats) override;
    void checkIntegrityForNetwork(ZVAbstractNetwork *network) override;
    void addPersonToFriends(ZVAbstractPerson *person) override;
    void removePersonFromFriends(ZVAbstractPerson *person) override;
    void addPersonToFilters(ZVAbstractPerson *person) override;
    void removePersonFromFilters(ZVAbstractPerson *person) override;
    void addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry) override;
    void addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry) override;
    bool showMOTD() const override { return m_showMOTD; }
    bool ircColorsEnabled() const override { return m_ircColorsEnabled; }
    bool autoInvite() const override { return m_autoInvite; }
    bool autoCycle() const override { return m_autoCycle; }
    bool awayAll() const override { return m_awayAll; }
    bool nickAll() const override { return m_nickAll; }
    bool trustInvalidCertificates() const override { return m_trustInvalidCertificates; }
    bool persistHighlights() const override { return m_persistHighlights; }
    bool clearQueriesOnQuit() const override { return m_clearQueriesOnQuit; }
    bool isTerminating() const override { return m_isTerminating; }
    bool isActive() const override;
    void setIsActive(bool active) override { m_isActive = active; }
    bool updating() const override { return m_updating; }
    void setUpdating(bool updating) override { m_updating = updating; }
    void disconnectAll() override;
    void quitAllWithMessage(const QString &message) override;
    void doReconnectIfMatchesReason(int reason) override;
    bool isAttached() const override;
    void logLineInChat(const QVariantMap &line, ZVAbstractChannel *chat) override;
    int whoLimit() const override;
    bool displayPrefix() const override;
    // The attached front end's new-connection editor and debug commands
    // (link calls; nothing without a front end).
    bool editNewConnection() override;
    void performUIDebugCommand(int command, const QStringList &arguments) override;
    bool displayBlank() const override;
    // The debug command "STRESS": starts the one stress tester on the chat
    // (a channel), or stops and drops the running one.
    void toggleStressTester(ZVAbstractChannel *chat) override;
    // Direct transfers and chats (the DCC service).
    QObject *dccController() const override;
    bool dccPassiveMode() const override;
    void dccRequestReceived(const QString &word, const QString &argument, const QString &to, const QString &from,
                            ZVAbstractConnection *connection) override;
    void sendFileToPerson(const QString &path, ZVAbstractPerson *person) override;
    void startDirectChat(ZVAbstractPerson *person, bool passively) override;
    void sendDirectChatMessage(QObject *directChat, const QString &text, quint64 encoding, bool asAction) override;

    // Plug-ins and script commands (their controllers; ZSControllerAddOns.cpp).
    bool pluginsEnabled() const override;
    bool pluginsLoaded() const override;
    void notifyPluginsWithSelector(const QString &selector, QVariantMap &info) override;
    bool pluginRespondsToString(const QString &line) const override;
    void pluginProcessString(const QString &line, ZVAbstractConnection *connection) override;
    QStringList pluginMnemonics() const override;
    void loadPlugins() override;
    bool scriptRespondsToString(const QString &line) const override;
    void scriptProcessString(const QString &line) override;
    QStringList scriptMnemonics() const override;
    void compileScripts() override;

private:
    struct Setting
    {
        const char *key;
        bool ZSController::*field;
        bool fallback;
    };
    static const Setting s_settings[9];

    void watchSleepAndNetwork();
    void useDesktopNotifications();

    Scheduler m_scheduler;
    QPointer<ZSStressTester> m_stressTester;
    std::unique_ptr<RBLogStore> m_logStore;
    QPointer<ZSLogController> m_logController;
    bool m_logStoreFailed = false;
    bool m_logStoreReported = false;

    QList<QPointer<ZVAbstractChannel>> m_displayedChannels;
    QPointer<ZVAbstractChannel> m_selectedChannel;
    bool m_isTerminating = false;
    bool m_terminated = false;
    bool m_asleep = false;
    bool m_isActive = true;
    bool m_autoCycle = true;
    bool m_autoInvite = false;
    bool m_awayAll = true;
    bool m_nickAll = false;
    bool m_ircColorsEnabled = true;
    bool m_showMOTD = true;
    bool m_trustInvalidCertificates = false;
    bool m_persistHighlights = false;
    bool m_clearQueriesOnQuit = false;
    bool m_updating = false;
};
