#pragma once
// A recording stand-in for the agent's main controller (ZVAgentProtocol):
// answers the settings the engine reads with values a test sets and records
// what the engine reports to it. Later tests extend it with the operations
// they need. FakeAgentScope installs one as ZVCoreBridge's agent for the
// length of a scope.

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QPair>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>

class FakeAgent : public ZVAgentProtocol
{
public:
    struct LineEvent
    {
        QString kind;
        QVariantList data;
        ZVAbstractConnection *connection = nullptr;
    };
    struct Alert
    {
        QString title;
        QString description;
        QObject *target = nullptr;
    };

    // What the engine reported, in order.
    QList<LineEvent> lineEvents;
    QStringList outgoingLines; // "connectionID|line"
    QList<Alert> alerts;

    QObject *processLineOfKind(const QString &kind, const QVariantList &data,
                               ZVAbstractConnection *connection) override;
    void processOutgoingLine(const QString &line, const QString &connectionID) override;
    void notifyWithTitle(const QString &title, const QString &description, QObject *target) override;

    // The buddy/filter-list and DCC requests of persons and list entries, as
    // "operation:name" (the person's nickname or the entry's content), and
    // the files sent.
    QStringList listRequests;
    QList<QPair<QString, ZVAbstractPerson *>> fileSends;
    // What onlineConnectionsOnNetwork answers (for any network).
    QList<ZVAbstractConnection *> onlineConnections;
    // The buddies' persons buddiesWithName answers with (for any network).
    QList<ZVAbstractPerson *> buddies;
    QList<QObject *> buddiesWithName(const QString &name, ZVAbstractNetwork *) const override
    {
        QList<QObject *> out;
        for (ZVAbstractPerson *buddy : buddies)
            if (buddy->nickname() == name)
                out.append(buddy);
        return out;
    }
    void addPersonToFriends(ZVAbstractPerson *person) override;
    void removePersonFromFriends(ZVAbstractPerson *person) override;
    void addPersonToFilters(ZVAbstractPerson *person) override;
    void removePersonFromFilters(ZVAbstractPerson *person) override;
    void addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry) override;
    void addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry) override;
    void sendFileToPerson(const QString &path, ZVAbstractPerson *person) override;
    QList<ZVAbstractConnection *> onlineConnectionsOnNetwork(ZVAbstractNetwork *network) const override;

    // Settings; safe to change while other threads read them.
    void setTerminating(bool terminating) { m_terminating.store(terminating); }
    bool isTerminating() const override { return m_terminating.load(); }
    void setFloodSettings(const ZVFloodSettings &settings);
    ZVFloodSettings floodSettings() const override;

    // ---- line pipeline --------------------------------------------------
    struct PluginCall
    {
        QString selector;
        QVariantMap info;
    };
    struct Sound
    {
        int type = -1;
        ZVAbstractConnection *connection = nullptr;
    };
    struct Notification
    {
        QString title;
        QString text;
        ZVAbstractChannel *chat = nullptr;
    };
    struct DccRequest
    {
        QString word;
        QString argument;
        QString to;
        QString from;
        ZVAbstractConnection *connection = nullptr;
    };
    QList<PluginCall> pluginCalls; // info as the plug-ins got it
    QList<Sound> sounds;
    QList<Notification> notifications;
    QList<DccRequest> dccRequests;
    bool pluginsOn = false;
    bool pluginsPresent = true; // pluginsLoaded()
    // Stands in for the loaded plug-ins: may change `info` or throw.
    std::function<void(const QString &selector, QVariantMap &info)> plugin;
    bool ircColors = true;
    bool autoInviteOn = false;
    // When set, processLineOfKind also hands the event on (to the factory).
    std::function<QObject *(const QString &, const QVariantList &, ZVAbstractConnection *)> lineFactory;

    bool pluginsEnabled() const override { return pluginsOn; }
    bool pluginsLoaded() const override { return pluginsPresent; }
    void notifyPluginsWithSelector(const QString &selector, QVariantMap &info) override;
    void playSoundForType(int type, ZVAbstractConnection *connection) override;
    void notify(const QString &title, const QString &text, ZVAbstractChannel *chat) override;
    void dccRequestReceived(const QString &word, const QString &argument, const QString &to, const QString &from,
                            ZVAbstractConnection *connection) override;
    bool ircColorsEnabled() const override { return ircColors; }
    bool autoInvite() const override { return autoInviteOn; }
    // Connection life cycle.
    struct SSLPrompt
    {
        QString address;
        QByteArray sha256;
        std::function<void(const QVariant &)> answer;
    };
    QList<ZVAbstractConnection *> connectionList; // what connections() answers
    int disconnectAllRemoteCalls = 0;
    QString quitMessage;
    bool frontEndAttached = false; // promptSSLFailure asks only then
    QList<SSLPrompt> sslPrompts;
    QStringList visibleViews;
    QList<ZVAbstractConnection *> spawnedConnections;

    QList<ZVAbstractConnection *> connections() const override { return connectionList; }
    bool disconnectAllRemote() override;
    QString messageForQuit() const override { return quitMessage; }
    bool promptSSLFailure(const QString &serverAddress, const QByteArray &certificateSha256,
                          std::function<void(const QVariant &answer)> answer) override;
    void makeViewVisible(const QString &chatID) override { visibleViews.append(chatID); }
    void spawnConnection(ZVAbstractConnection *connection) override { spawnedConnections.append(connection); }

    // The chat selected in the front end (the makers' default connection).
    ZVAbstractChannel *selected = nullptr;
    ZVAbstractChannel *selectedChannel() const override { return selected; }

    // Chats: the front end's state, what the logs and the occurrence lists got.
    QList<ZVAbstractChannel *> displayed;
    bool attached = false;
    bool active = false;
    bool persistHighlightsSetting = false;
    int whoLimitSetting = 50;
    QString partMessage;
    QList<QPair<QVariantMap, ZVAbstractChannel *>> loggedLines;
    QVariantList starsAdded, starsRemoved, highlightsAdded, highlightsRemoved;
    // Answers processLineOfKind with this object when set (chat echo).
    std::function<QObject *(const QString &kind, const QVariantList &data)> lineMaker;
    QList<ZVAbstractChannel *> displayedChannels() const override { return displayed; }
    bool isAttached() const override { return attached; }
    bool isActive() const override { return active; }
    bool persistHighlights() const override { return persistHighlightsSetting; }
    int whoLimit() const override { return whoLimitSetting; }
    QString messageForPart() const override { return partMessage; }
    void logLineInChat(const QVariantMap &line, ZVAbstractChannel *chat) override { loggedLines.append({line, chat}); }
    void addStars(const QVariantList &o) override { starsAdded += o; }
    void removeStars(const QVariantList &o) override { starsRemoved += o; }
    void addHighlights(const QVariantList &o) override { highlightsAdded += o; }
    void removeHighlights(const QVariantList &o) override { highlightsRemoved += o; }

    // Numeric replies: the ISON replies handed to the presence poll, the
    // calls meant for front-end twins (`onTwinCall` sees each as it comes),
    // the MOTD setting.
    struct TwinCall
    {
        QObject *object = nullptr;
        QByteArray selector;
        QVariantList arguments;
    };
    QList<QPair<QStringList, ZVAbstractConnection *>> isonReplies;
    QList<TwinCall> twinCalls;
    std::function<void(const TwinCall &)> onTwinCall;
    bool showMOTDSetting = true;
    bool showMOTD() const override { return showMOTDSetting; }
    void parseReply(const QStringList &nicknames, ZVAbstractConnection *connection) override
    {
        isonReplies.append({nicknames, connection});
    }
    void callCounterpart(QObject *object, const QByteArray &selector, const QVariantList &arguments) override
    {
        twinCalls.append(TwinCall{object, selector, arguments});
        if (onTwinCall)
            onTwinCall(twinCalls.last());
    }

    // Typed commands: the scripts' and plug-ins' command words (a line whose
    // first word, lower-cased, is listed is claimed) and what they were given;
    // when set, processOutgoingLine also hands the line on (to the matcher).
    QStringList scriptWords, pluginWords;
    QStringList scriptLines;
    QList<QPair<QString, ZVAbstractConnection *>> pluginLines;
    std::function<void(const QString &line, const QString &connectionID)> outgoingHandler;
    bool scriptRespondsToString(const QString &line) const override;
    void scriptProcessString(const QString &line) override { scriptLines.append(line); }
    QStringList scriptMnemonics() const override { return scriptWords; }
    bool pluginRespondsToString(const QString &line) const override;
    void pluginProcessString(const QString &line, ZVAbstractConnection *connection) override
    {
        pluginLines.append({line, connection});
    }
    QStringList pluginMnemonics() const override { return pluginWords; }
    // Lines sent over DCC chats: (text, as action).
    QList<QPair<QString, bool>> directChatMessages;
    void sendDirectChatMessage(QObject *, const QString &text, quint64, bool asAction) override
    {
        directChatMessages.append({text, asAction});
    }

    // Typed commands: what the tool commands asked of the agent, as
    // "operation" or "operation:argument" texts in order, and the direct
    // chats started.
    QString awayMessage;
    bool passiveDCC = false;
    QStringList toolRequests;
    QList<QPair<ZVAbstractPerson *, bool>> directChats;
    QString messageForAway() const override { return awayMessage; }
    bool editNewConnection() override;
    void performUIDebugCommand(int command, const QStringList &arguments) override;
    void toggleStressTester(ZVAbstractChannel *chat) override;
    void compileScripts() override { toolRequests.append(QStringLiteral("compileScripts")); }
    void loadPlugins() override { toolRequests.append(QStringLiteral("loadPlugins")); }
    void tmpMute() override { toolRequests.append(QStringLiteral("tmpMute")); }
    void tmpUnmute() override { toolRequests.append(QStringLiteral("tmpUnmute")); }
    bool dccPassiveMode() const override { return passiveDCC; }
    void startDirectChat(ZVAbstractPerson *person, bool passively) override { directChats.append({person, passively}); }

private:
    std::atomic<bool> m_terminating{false};
    mutable std::mutex m_lock;
    ZVFloodSettings m_flood;
};

class FakeAgentScope
{
public:
    explicit FakeAgentScope(FakeAgent *agent);
    ~FakeAgentScope();
    FakeAgentScope(const FakeAgentScope &) = delete;
    FakeAgentScope &operator=(const FakeAgentScope &) = delete;

private:
    ZVAgentProtocol *m_previous;
};

// Puts this process in the agent's role when made: a test's first member, so
// the objects made after it are the agent's.
struct AgentRole
{
    AgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
};
