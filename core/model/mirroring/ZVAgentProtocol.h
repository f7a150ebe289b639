#pragma once
// What the shared model, the IRC engine and plug-ins ask of the agent's main
// controller (reached through ZVCoreBridge::agent()). Every operation has a
// neutral default so that a partial agent (tests, tools) still links; the
// agent's controller overrides them all.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QObject;
class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVAbstractNetwork;
class ZVAbstractPerson;
class ZVAbstractPseudoPerson;

// The connections' flood control (the agent's flood settings, defaults as
// here): floodEnabled, bufferMax (the byte budget and the longest line that
// can be sent, line end included) and floodDelay (seconds a sent line counts
// against the budget).
struct ZVFloodSettings
{
    bool floodEnabled = true;
    quint32 bufferMax = 512;
    qint32 floodDelay = 10;
};

class ZVAgentProtocol
{
public:
    virtual ~ZVAgentProtocol();

    // Line events of a connection: builds and processes the line object of
    // class "TQ" + kind; answers it (or null).
    virtual QObject *processLineOfKind(const QString &kind, const QVariantList &data, ZVAbstractConnection *connection)
    {
        return nullptr;
    }
    // A typed line for the connection with that identifier ("" for none).
    virtual void processOutgoingLine(const QString &line, const QString &connectionID) {}
    virtual void processPersonDidAppear(ZVAbstractPerson *person) {}
    virtual void processPersonDidDisappear(ZVAbstractPerson *person) {}

    virtual QList<ZVAbstractConnection *> connections() const { return {}; }
    virtual QList<ZVAbstractChannel *> displayedChannels() const { return {}; }
    virtual void setDisplayedChannels(const QList<ZVAbstractChannel *> &channels) {}
    virtual ZVAbstractChannel *selectedChannel() const { return nullptr; }
    virtual void setSelectedChannel(ZVAbstractChannel *channel) {}
    virtual ZVAbstractChannel *currentChannel() const { return selectedChannel(); }
    virtual ZVAbstractChannel *bestTargetForConnection(ZVAbstractConnection *connection) const { return nullptr; }

    virtual QObject *commandController() const { return nullptr; }
    virtual QObject *floodController() const { return nullptr; }
    // Read for every line sent, from the main thread and from the
    // connections' flood-drain threads: must be safe from any thread.
    virtual ZVFloodSettings floodSettings() const { return {}; }
    virtual QObject *dccController() const { return nullptr; }
    virtual QObject *personSpawner() const { return nullptr; }
    virtual QObject *clientController() const { return nullptr; }

    // The user's own persons on every connection.
    virtual QList<ZVAbstractPerson *> allMe() const { return {}; }
    virtual QList<ZVAbstractConnection *> onlineConnectionsOnNetwork(ZVAbstractNetwork *network) const { return {}; }
    virtual QList<ZVAbstractPerson *> onlinePersonsOnNetwork(ZVAbstractNetwork *network, const QString &name) const
    {
        return {};
    }
    virtual QList<QObject *> buddiesWithName(const QString &name, ZVAbstractNetwork *network) const { return {}; }
    virtual QList<QObject *> pseudoBuddiesWithName(const QString &name, ZVAbstractNetwork *network) const
    {
        return {};
    }
    virtual void addBuddyWithName(const QString &name, ZVAbstractNetwork *network) {}
    virtual void addFilterWithMask(const QString &mask, ZVAbstractNetwork *network) {}
    virtual void removeBuddy(QObject *buddy) {}
    virtual void removeFilter(QObject *filter) {}

    virtual void notifyWithTitle(const QString &title, const QString &description, QObject *target) {}

    // Settings the engine reads.
    virtual bool showMOTD() const { return true; }
    virtual bool ircColorsEnabled() const { return true; }
    virtual bool autoInvite() const { return false; }
    virtual bool autoCycle() const { return false; }
    virtual bool awayAll() const { return false; }
    virtual bool nickAll() const { return false; }
    virtual bool trustInvalidCertificates() const { return false; }
    virtual bool persistHighlights() const { return false; }
    virtual bool clearQueriesOnQuit() const { return false; }
    virtual bool isTerminating() const { return false; }
    virtual bool isActive() const { return false; }
    virtual void setIsActive(bool active) {}
    virtual bool updating() const { return false; }
    virtual void setUpdating(bool updating) {}

    virtual void disconnectAll() {}
    // True when at least one connection was disconnected.
    virtual bool disconnectAllRemote() { return false; }
    virtual void quitAllWithMessage(const QString &message) {}
    virtual void doReconnectIfMatchesReason(int reason) {}

    // Line pipeline: plug-ins, event sounds, desktop alerts and the
    // direct-transfer service.
    virtual bool pluginsEnabled() const { return false; }
    // False when no plug-in is loaded, so nothing can see or change a line's
    // event.
    virtual bool pluginsLoaded() const { return true; }
    // Calls the plug-in operation `selector` (such as "incomingJoin:") on
    // every loaded plug-in with `info`, which plug-ins may change. May throw.
    virtual void notifyPluginsWithSelector(const QString &selector, QVariantMap &info) {}
    // Sound numbers: 0 private message, 1 public message, 2 join, 3 part,
    // 4 quit, 5 kick, 7 error, 8 notice, 9 mode, 10 highlight.
    virtual void playSoundForType(int type, ZVAbstractConnection *connection) {}
    // A desktop notification about a chat.
    virtual void notify(const QString &title, const QString &text, ZVAbstractChannel *chat) {}
    // A CTCP "DCC" request, unchanged (argument null when there was none).
    virtual void dccRequestReceived(const QString &word, const QString &argument, const QString &to,
                                    const QString &from, ZVAbstractConnection *connection)
    {}

    // Connection life cycle.
    // The status controller's quit message (messageForQuit).
    virtual QString messageForQuit() const { return {}; }
    // Asks the attached front end whether to trust a server whose certificate
    // was refused (`promptSSLFailure:` with the address); `answer` receives
    // its reply (1: trust). False when no front end is attached: nothing is
    // asked and `answer` never runs.
    virtual bool promptSSLFailure(const QString &serverAddress, const QByteArray &certificateSha256,
                                  std::function<void(const QVariant &answer)> answer)
    {
        return false;
    }
    // Asks the attached front end to show the chat with that identifier.
    virtual void makeViewVisible(const QString &chatID) {}
    // Tells the attached front end that a connection's identity changed its avatar.
    virtual void connectionDidChangeIdentityAvatar(const QString &connectionID, const QByteArray &avatarData) {}
    // The status controller: a connection's identity changed its status.
    virtual void connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status) {}
    // The status controller renumbers the chats' `index` values.
    virtual void fixIndexesInArray(const QList<ZVAbstractChannel *> &chats) {}
    // The buddy list checks its entries for that network.
    virtual void checkIntegrityForNetwork(ZVAbstractNetwork *network) {}
    // Starts the presence poll for a connection (the person spawner).
    virtual void spawnConnection(ZVAbstractConnection *connection) {}

    // Chats (agent channel): whether a front end is linked; the plain and rich
    // logs of a new line; the highlights-and-stars controller's occurrence
    // lists; the status settings' part message; the flood settings' WHO limit
    // (a channel smaller than it asks for WHO after NAMES).
    virtual bool isAttached() const { return false; }
    virtual void logLineInChat(const QVariantMap &line, ZVAbstractChannel *chat) {}
    virtual void addStars(const QVariantList &occurrences) {}
    virtual void removeStars(const QVariantList &occurrences) {}
    virtual void addHighlights(const QVariantList &occurrences) {}
    virtual void removeHighlights(const QVariantList &occurrences) {}
    virtual QString messageForPart() const { return {}; }
    virtual int whoLimit() const { return 50; }
    // Incoming lines: the highlight matcher (on the clear text of a line for
    // a chat), the sound setting "alwaysPlayPrivate", the style setting
    // "displayPrefix", and the notifier's desktop-alert settings.
    virtual bool matchesHighlight(const QString &text, ZVAbstractChannel *chat, ZVAbstractConnection *connection) const
    {
        return false;
    }
    virtual bool alwaysPlayPrivate() const { return false; }
    virtual bool displayPrefix() const { return false; }
    virtual bool desktopAlerts() const { return false; }
    virtual bool alertsOnlyWhenInactive() const { return false; }
    virtual bool highlightAlerts() const { return false; }
    virtual bool privateAlerts() const { return false; }
    virtual bool publicAlerts() const { return false; }

    // The shared buddy and filter lists on behalf of a person (the lists'
    // addPerson: / removePerson:) and of a list entry (addPseudoPerson: /
    // removePseudoPerson:).
    virtual void addPersonToFriends(ZVAbstractPerson *person) {}
    virtual void removePersonFromFriends(ZVAbstractPerson *person) {}
    virtual void addPersonToFilters(ZVAbstractPerson *person) {}
    virtual void removePersonFromFilters(ZVAbstractPerson *person) {}
    virtual void addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry) {}
    virtual void removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry) {}
    virtual void addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry) {}
    virtual void removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry) {}
    // A DCC send of the file to the person (the DCC service's upload,
    // passive when its settings say so).
    virtual void sendFileToPerson(const QString &path, ZVAbstractPerson *person) {}

    // Numeric replies: the nicknames of an ISON reply for the presence poll
    // (the person spawner's parseReply:onConnection:), and a call of
    // `selector` on the front-end twin of a mirrored object (by default its
    // counterpart; lost while no front end is attached; a call the twin's
    // class does not list is logged and dropped).
    virtual void parseReply(const QStringList &nicknames, ZVAbstractConnection *connection) {}
    // A typed ISON went out on the connection (its reply is not the poll's);
    // the server refused an ISON there (true: it was the poll's own, which
    // nobody needs to hear about).
    virtual void typedPresenceQuery(ZVAbstractConnection *connection) {}
    virtual bool presenceQueryRefused(ZVAbstractConnection *connection) { return false; }
    virtual void callCounterpart(QObject *object, const QByteArray &selector, const QVariantList &arguments);
    // Typed commands (the command matcher): user scripts and plug-ins that
    // claim a command line by its command word, and their command words.
    // `scriptProcessString` runs the script on the selected chat.
    virtual bool scriptRespondsToString(const QString &line) const { return false; }
    virtual void scriptProcessString(const QString &line) {}
    virtual QStringList scriptMnemonics() const { return {}; }
    virtual bool pluginRespondsToString(const QString &line) const { return false; }
    virtual void pluginProcessString(const QString &line, ZVAbstractConnection *connection) {}
    virtual QStringList pluginMnemonics() const { return {}; }
    // A typed message over a query's DCC chat (the chat object the query
    // holds), in that encoding, as an action when asked.
    virtual void sendDirectChatMessage(QObject *directChat, const QString &text, quint64 encoding, bool asAction) {}
    // The style setting "displayBlank": a blank in front of a shown nickname
    // without a privilege prefix (with "displayPrefix").
    virtual bool displayBlank() const { return false; }

    // Typed commands of the engine: the status settings' away message; the
    // attached front end's new-connection editor (false when no front end is
    // attached: nothing happens) and its debug commands (3 to 6, with all the
    // typed words); the one stress tester (started for the chat, or stopped
    // when one runs); recompiling the scripts, reloading the plug-ins; the
    // sound controller's temporary mute; the DCC service's direct chat (the
    // person stands for the peer; passive when its "passiveMode" is on).
    virtual QString messageForAway() const { return {}; }
    virtual bool editNewConnection() { return false; }
    virtual void performUIDebugCommand(int command, const QStringList &arguments) {}
    virtual void toggleStressTester(ZVAbstractChannel *chat) {}
    virtual void compileScripts() {}
    virtual void loadPlugins() {}
    virtual void tmpMute() {}
    virtual void tmpUnmute() {}
    virtual bool dccPassiveMode() const { return false; }
    virtual void startDirectChat(ZVAbstractPerson *person, bool passively) {}
};
