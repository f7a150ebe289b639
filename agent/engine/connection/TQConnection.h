#pragma once
// The agent's object for one IRC server link: connecting (with the wait for a
// usable network and the connect time-out), registration and what follows the
// welcome (services login, user modes, the autoexec list and the automatic
// joins), the keep-alive ping, quitting and disconnecting, the automatic
// reconnect and the prompt for a refused server certificate, plus the chats,
// queries, direct chats and people of the connection.
//
// Time. Every timer runs through ZVDelayedCalls, so tests drive it with the
// manual clock. Calls aimed at callTarget() belong to the current link: the
// status becoming 3 and every close of the socket cancel them (the connect
// time-out, the registration watch, the network wait, a pending retry, the
// autoexec entries). The repeating ping and the certificate prompt are kept
// on a target of their own that only the connection's end cancels.
//
// Reconnect. A drop the user did not cause (reasons 0 to 5) is retried while
// the advanced settings have autoRejoin: the first retry at once, then 2, 4
// and 8 s apart; a fifth failed attempt in a row gives up with "Connection
// failed after 5 consecutive attempts". `cycle` counts the retries and
// returns to 0 five seconds after a welcome. A new connect clears the reason
// of the last disconnect.
//
// Main thread only, but for the socket delegate callbacks (socket thread),
// which hand their work over.

#include "agent/engine/protocol/IRCObject.h"
#include "agent/engine/protocol/ZVSocket.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class ZVAbstractChannel;
class ZVAbstractPerson;
class ZVNickservController;
class ZVRequestSmoother;
class ZVSelfIdentity;

class TQConnection : public IRCObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList directChats READ directChatsValue NOTIFY directChatsChanged)

public:
    // Seconds between two keep-alive pings.
    static constexpr double kPingInterval = 120.0;
    // A registered link that received nothing for this long is dropped.
    static constexpr double kSilenceLimit = 240.0;
    // Seconds from the TCP connect to the welcome (001).
    static constexpr double kRegistrationLimit = 60.0;
    // Network waits before the agent drops every remote connection.
    static constexpr quint32 kNetworkWaits = 20;
    // Attempts in a row before the reconnect gives up.
    static constexpr unsigned kAttempts = 5;

    // Notices posted with the connection as object.
    static const QString WillConnectNotification;
    static const QString WillReconnectNotification;
    static const QString DidDisconnectCleanlyNotification;

    Q_INVOKABLE explicit TQConnection(QObject *parent = nullptr);
    // initWithTimeout:
    explicit TQConnection(unsigned timeout, QObject *parent = nullptr);
    ~TQConnection() override;

    // ---- fields ----------------------------------------------------------------
    // Seconds the TCP connect may take (default 15).
    unsigned timeout() const { return m_timeout; }
    void setTimeout(unsigned seconds) { m_timeout = seconds; }
    // Network waits in a row so far.
    quint32 checkTimes() const { return m_checkTimes; }
    void setCheckTimes(quint32 times) { m_checkTimes = times; }
    // A network wait or a stale-socket check is pending.
    bool hasCheckTimer() const;
    // The queries and buddies whose presence the agent polls here.
    QList<QObject *> queue() const;
    void setQueue(const QList<QObject *> &queue);
    bool requestsNamesAutomatically() const { return m_requestsNamesAutomatically; }
    void setRequestsNamesAutomatically(bool on) { m_requestsNamesAutomatically = on; }
    // User modes asked for after registration (i on, w and s off).
    bool shouldHaveIMode() const { return m_shouldHaveIMode; }
    void setShouldHaveIMode(bool on) { m_shouldHaveIMode = on; }
    bool shouldHaveWMode() const { return m_shouldHaveWMode; }
    void setShouldHaveWMode(bool on) { m_shouldHaveWMode = on; }
    bool shouldHaveSMode() const { return m_shouldHaveSMode; }
    void setShouldHaveSMode(bool on) { m_shouldHaveSMode = on; }
    // Channel-list batching (numeric replies).
    QVariantList tmpList() const { return m_tmpList; }
    void setTmpList(const QVariantList &list) { m_tmpList = list; }
    double lastEntry() const { return m_lastEntry; }
    void setLastEntry(double seconds) { m_lastEntry = seconds; }
    // The fingerprint (raw SHA-256 of the leaf certificate) of the last
    // refused TLS handshake; empty when none.
    QByteArray refusedCertificateSha256() const { return m_refusedSha256; }

    // NickServ status checks, and the per-channel requests spread over time
    // (a new smoother after every disconnect).
    ZVNickservController *nickservController() const { return m_nickservController.get(); }
    ZVRequestSmoother *requestSmoother() const { return m_requestSmoother.get(); }

    // Makes the console chat and sets it as `console`.
    void generateConsole();

    // ---- life cycle ----------------------------------------------------------------
    void connect() override;
    void disconnectWithReason(qint32 reason) override;
    // quitWithMessage with the status controller's quit message.
    void quit() override;
    // Sends QUIT (":message" when not empty), status 4, closes after the write.
    void quitWithMessage(const QString &message);
    // Quits when connected, removes every chat, then the base's invalidate
    // (hides the base's non-virtual one).
    void invalidate();
    void nilify() override;
    void rehashNetworkIfPossible() override;
    // The reconnect step after a drop (nothing while the agent terminates).
    void retryConnecting();
    // Reasons 6 to 9.
    bool disconnectionWasUserInitiated() const;
    void switchToAvailable() override;
    void switchToAway() override;
    void switchToOffline() override;
    void switchAwayState(qint16 from, const QString &line);
    void couldNotResolve();

    // After the welcome: services login, user modes, autoexec.
    void resume();
    void performNickservAuth();
    ZVSelfIdentity *selfIdentity() const;
    void performConnectionModes();
    // The timer action of the keep-alive ping.
    void pingServerIfNeeded();

    // ---- autoexec, chats and people ------------------------------------------------
    // Schedules the autoexec commands (0.1 s apart, numeric entries pause),
    // then the joins of the auto-join chats after joinDelay, then starts the
    // presence poll.
    void performAutoexec();
    void processOutgoingLine(const QString &line) override;
    // processOutgoingLine with the command form of a typed line.
    void processCommand(const QString &line);
    void addChannel(ZVAbstractChannel *channel) override;
    // A console becomes `console` when none is set (else it is dropped); any
    // other chat gets focusAfterAdd = select and is appended.
    void addChannel(ZVAbstractChannel *channel, bool select);
    // Joined already: the front end shows it; known: JOIN; unknown: a new
    // channel, added and selected, then JOIN. Hides the base's writer, which
    // it uses.
    void joinChannel(const QString &name, const QString &password = QString());
    // Known and not joined: nothing; joined: status 1 and PART; unknown: PART.
    void partChannel(const QString &name, const QString &message = QString());
    QList<ZVAbstractChannel *> channelsForPersonForName(const QString &nickname) const;
    QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const override;
    QList<QObject *> personsWithNameIncludeBuddies(const QString &nickname, bool includeBuddies) const;
    // As above, but only channels (no queries) give persons.
    QList<QObject *> onlinePersonsWithName(const QString &nickname, bool includeBuddies) const;
    // The user's own persons (personsWithName of the nickname).
    QList<ZVAbstractPerson *> me() const;
    // The user's mode letters under "TQConnectionModes" in `attributes`,
    // sorted ignoring case.
    void setValue(bool value, const QString &mode);
    QList<QObject *> directChats() const;
    void addDirectChat(QObject *chat);
    void removeDirectChat(QObject *chat);
    // Queues a NickServ status check when the network uses service 1.
    void addNickservRequest(ZVAbstractPerson *person, bool highPriority) override;
    // Into the request smoother's queue.
    void queueWhoRequest(const QString &channel) override;

    // ---- parser callbacks of the life cycle ---------------------------------------
    void registeredWithServer() override;
    void newNickNeededWhileRegistering() override;
    // The self identity chooses the nicknames and learns that the link went offline.
    void chooseRegistrationNickname() override;
    void connectionDidGoOffline() override;
    void pingReceivedWithArgument(const QString &argument, const IRCPrefix &from) override;
    void pongReceivedWithArgument(const QString &argument, const IRCPrefix &from) override;

    // ---- Line events (TQConnectionEvents.cpp) ---------------------------------------
    // The overrides of the remaining parser callbacks go here.
    // Each reports one line event (kind and data array) to the agent, raises
    // an alert or hands the message to another service, then calls the base.
    void channelJoined(const QString &channel, const IRCPrefix &from) override;
    void channelParted(const QString &channel, const std::optional<QString> &message, const IRCPrefix &from) override;
    void quitIRCWithMessage(const QString &message, const IRCPrefix &from) override;
    void nickChangedTo(const QString &nickname, const IRCPrefix &from) override;
    void topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from) override;
    void messageReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void actionReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void noticeReceived(const QString &text, const QString &to, const IRCPrefix &from) override;
    void wallopsReceived(const QString &text, const IRCPrefix &from) override;
    void modeChanged(const QString &mode, const QString &target, const QStringList &params,
                     const IRCPrefix &from) override;
    void userKicked(const QString &nickname, const QString &channel, const std::optional<QString> &reason,
                    const IRCPrefix &from) override;
    void CTCPRequestReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                             const IRCPrefix &from) override;
    void CTCPReplyReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                           const IRCPrefix &from) override;
    void errorReceived(const QString &text) override;
    void couldNotRegister(const QString &reason) override;
    void invitedTo(const QString &channel, const IRCPrefix &from) override;
    void gotKilledOn(const QString &nickname, const QString &reason) override;
    // The agent's processLineOfKind with this connection.
    void reportLineEvent(const QString &kind, const QVariantList &data);
    // A channel name the auto-join on invite may join as it is: a channel
    // prefix and at least one more character, no blank, comma, ":" or
    // control character.
    static bool isInvitationChannelToken(const QString &channel);

    // ---- Numeric replies (TQConnectionNumerics.cpp) ----------------------------------
    // Every numeric reply: `params` follow our own nickname, `from` is the
    // sender. Updates the model, reports the reply line kinds, echoes server
    // texts and raises alerts (see the .cpp for the table of codes).
    void numericCommandReceived(const QString &command, const QStringList &params, const IRCPrefix &from) override;
    // Seconds between two hand-overs of channel-list entries while a LIST runs.
    static constexpr double kListBatchInterval = 0.5;
    // One 322 reply as a channel-list entry ("name", "users", "topic",
    // "hasTopic"); hidden ("*") and short replies are skipped. Hands the batch
    // on when more than kListBatchInterval passed since the last hand-over.
    void addListEntry(const QStringList &params);
    // Appends tmpList to channelList, hands it to the front end
    // (didUpdateList) and starts a new one.
    void purgeTempList();
    // The front-end twin gets the entries (its channel-list window).
    void didUpdateList(const QVariantList &entries) override;
    // Asks the front-end twin to open its channel-list window.
    void fetchConnectionList() override;
    // Empties channelList and tmpList.
    void resetList();
    // The clock of the list batching for every connection (null: the system
    // clock); tests install a manual one.
    static void setListClock(std::shared_ptr<class ZVEngineClock> clock);

    // ---- Stored form and snapshot (TQConnectionArchive.cpp) --------------------------
    // Keys in the order written: "UUID", "channels", "settings", "serverUUID",
    // "currentIdentityUUID", "nextIdentityUUID", "preferredNetworkUUID",
    // "preferredAddress", "preferredPort", "autoexec", "description",
    // "encoding", the three mode flags, "expanded", "timeout", "console",
    // "proxy", "Advanced settings". Reading ends by connecting (autoJoin) or
    // with status 3; older files' keys are read too.
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    void decodeServerUsingCoder(RBCoder &coder);
    // "Index", "Highlights", "joinDelay", "Nickname".
    QVariantMap settings() const;
    void setSettings(const QVariantMap &settings);
    void restoreChannels(const QList<ZVAbstractChannel *> &chats);
    // The front end's snapshot of the connection.
    QVariantMap dictionary() const override;
    // The front end's choice of identity, as its dictionary: the listed
    // identity with that identifier; an unknown one changes nothing.
    void setCurrentIdentityDictionary(const QVariantMap &dictionary) override;
    void setNextIdentityDictionary(const QVariantMap &dictionary) override;

    // ---- FiSH keys (TQConnectionFish.cpp) --------------------------------------------
    // The query with that nickname (any case), or a new one made by the channel
    // maker without selecting it; a non-empty key becomes its FiSH key with
    // FiSH switched on (advanced settings made when the query has none).
    ZVAbstractChannel *addQueryWithName(const QString &nickname, const QString &blowfishKey = QString());

    // ---- Typed commands (TQConnectionCommands.cpp) -----------------------------------

    // ---- socket -------------------------------------------------------------------
    void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) override;
    void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) override;
    // Proxy and TLS of the attempt (socket thread): the set-up made when the
    // attempt started.
    bool socketWillConnect(ZVSocket *socket) override;
    // First-use pinning: the server keeps the certificate (main thread).
    void socketDidPinCertificate(ZVSocket *socket, const QByteArray &sha256) override;
    void postProcessConnected() override;
    void postProcessDisconnected() override;
    // Main-thread halves of the socket's close; `refused` is the TLS
    // refusal of the policy, when that closed it.
    void postProcessDisconnectWithError(const RBSocketError &error, const std::optional<ZVTlsFailure> &refused);
    void postProcessDidDisconnect();

Q_SIGNALS:
    void directChatsChanged();

protected:
    // The socket steps, replaceable by tests (a socket that never connects).
    virtual bool startSocket(const QString &host, quint16 port, QString *error);
    virtual void stopSocket(bool afterWriting);
    // The network check before connecting to a remote server.
    virtual bool isNetworkUsable() const;
    // The proxy and TLS set-up of a new attempt (main thread).
    virtual ZVSocketSetup socketSetup() const;
    // The connect time-out step.
    void connectCallback();
    // The delayed certificate prompt.
    void didFailToSecure();

private:
    void initialize();
    void observeSelfKeys();
    void statusDidChange(qint16 oldStatus, qint16 newStatus);
    void armPing();
    void scheduleCheck(double seconds);
    void _ircRunloop();
    void _connect();
    void _retryConnecting();
    // The link is gone (closed, or never opened): retry or stay down.
    void linkDidGoDown();
    bool autoRejoinEnabled() const;
    void echoLine(const QString &text);
    QVariantList directChatsValue() const;
    QString serverAddress() const;
    quint16 serverPort() const;

    unsigned m_timeout = 15;
    quint32 m_checkTimes = 0;
    QList<QPointer<QObject>> m_queue;
    QList<QPointer<QObject>> m_directChats;
    QVariantList m_tmpList;
    double m_lastEntry = 0;
    bool m_requestsNamesAutomatically = false;
    bool m_shouldHaveIMode = true;
    bool m_shouldHaveWMode = false;
    bool m_shouldHaveSMode = false;
    QByteArray m_refusedSha256;
    std::mutex m_setupLock;
    ZVSocketSetup m_setup; // of the attempt being started
    // Seconds (ZVDelayedCalls::now) of the last bytes received; set on the
    // socket thread.
    std::atomic<double> m_lastReceived{0};
    // The first byte the server sent on this attempt (-1: none yet); set on
    // the socket thread. Whether the link came up (main thread).
    std::atomic<int> m_firstByte{-1};
    bool m_linkUp = false;
    // Target of the calls that outlive a link (ping, certificate prompt).
    std::unique_ptr<QObject> m_timers;
    std::unique_ptr<ZVNickservController> m_nickservController;
    std::unique_ptr<ZVRequestSmoother> m_requestSmoother;
};
