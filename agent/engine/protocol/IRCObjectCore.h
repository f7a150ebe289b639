#pragma once
// The IRC client protocol of one server connection, without the connection
// model: reading and parsing received lines and reporting them through
// virtual callbacks, and sending command lines through one writer under flood
// control.
//
// IRCObject, the agent's connection base, is meant to be
//   class IRCObject : public ZVAbstractConnection, public IRCObjectCore
// and to override only the host accessors, which are plain members here:
// nickname() / setNickname() (filter with isAcceptableNickname(), then the
// model's setter), encoding() / setEncoding(), serverPassword(), username()
// and realname() (server and current identity), setMaxTopicLength() (the
// server's network), the agent hooks (echoInConsole: the console's echo;
// showInSelectedChannel: the agent's selected chat; assignCurrentIdentity,
// chooseRegistrationNickname, connectionDidGoOffline: the identities), and
// writeString() / disconnectWithReason(), which both bases declare with the
// same signature. TQConnection then overrides the callbacks. Its destructor
// (or its release hook) calls shutdown() first.
//
// Threads:
// - The socket (ZVSocket) lives on an IRC socket thread; the socket delegate
//   callbacks run there and hand their results to the thread that opened the
//   socket (the main thread) without waiting. Complete lines go over in one
//   queued call per read (at most kReadBatch bytes; what is left follows
//   next); the next batch is handed over only once the main thread has
//   processed the last, so lines keep their order and a slow main thread
//   holds the reading back. A line with no line feed within kLineCap bytes
//   is dropped up to its line feed (one log line), so a peer cannot make
//   the buffer grow without bound.
// - Parsing, dispatch, callbacks and writers run on the main thread.
// - writeString() may be called from any thread; the line is handled on the
//   message queue's thread (the main thread) in the order of the calls.
// - One drain thread per connection sends the lines flood control held back,
//   at most one every 0.8 s. It takes the socket lock, then the queue lock.

#include "agent/engine/protocol/IRCFloodControl.h"
#include "agent/engine/protocol/IRCParser.h"
#include "agent/engine/protocol/ZVSocket.h"
#include "agent/engine/threads/YAMessageQueue.h"
#include "core/model/mirroring/ZVAgentProtocol.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ZVSocketThreadPool;

// A sender's prefix as received ("nick!user@host" or a server name); none
// when the line had none.
using IRCPrefix = std::optional<QString>;

class IRCObjectCore : public ZVSocketDelegate
{
public:
    // Decision codes of behaviorForLength().
    enum FloodBehavior { WriteNow = 0, CountAndWrite = 1, Queue = 2, Refuse = 3 };
    // Seconds between two lines of the drain thread.
    static constexpr double kDrainPace = 0.8;

    IRCObjectCore();
    ~IRCObjectCore() override;
    IRCObjectCore(const IRCObjectCore &) = delete;
    IRCObjectCore &operator=(const IRCObjectCore &) = delete;

    // Ends the drain thread and closes and frees the socket, waiting for its
    // thread. A subclass calls it first in its destructor, so no callback
    // reaches a half-destroyed object. Idempotent.
    void shutdown();

    // ---- the connection's own fields ---------------------------------------

    // Consecutive connection attempts; back to 0 five seconds after 001.
    unsigned cycle() const { return m_cycle; }
    void setCycle(unsigned cycle) { m_cycle = cycle; }
    // The server accepted the registration (001).
    bool isRegistered() const { return m_registered; }
    void setRegistered(bool registered) { m_registered = registered; }
    // Raw mode: received lines and sent lines are shown in the console.
    bool debug() const override { return m_debug.load(); }
    void setDebug(bool debug) { m_debug.store(debug); }
    // The last close of the socket came with an error.
    bool socketError() const { return m_socketError.load(); }

    // ---- host fields (IRCObject answers them from the model) ----------------

    virtual QString nickname() const { return m_nickname; }
    // Ignores an empty value and "*".
    virtual void setNickname(const QString &nickname);
    static bool isAcceptableNickname(const QString &nickname);
    // Text encoding of the connection (default UTF-8).
    quint64 encoding() const override { return m_encoding.load(); }
    virtual void setEncoding(quint64 encoding) { m_encoding.store(encoding); }
    // Sent as PASS when not empty and not a single blank.
    virtual QString serverPassword() const { return m_serverPassword; }
    void setServerPassword(const QString &password) { m_serverPassword = password; }
    // The USER line's user name and real name.
    virtual QString username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }
    virtual QString realname() const { return m_realname; }
    void setRealname(const QString &realname) { m_realname = realname; }
    // TOPICLEN of the server's 005 reply (the network's maxTopicLength).
    virtual void setMaxTopicLength(qint16 length) { m_maxTopicLength = length; }
    qint16 maxTopicLength() const { return m_maxTopicLength; }
    // Every KEY=VALUE (and bare KEY) token of the server's 005 replies since
    // the socket connected; keys upper-cased.
    QHash<QString, QString> isupport() const { return m_isupport; }

    // ---- the agent around the connection ------------------------------------

    virtual bool isAgentTerminating() const;
    virtual ZVFloodSettings floodSettings() const;
    // A raw line in the connection's console (main thread).
    virtual void echoInConsole(const QString &text) {}
    // A notice of the flood control in the chat the user looks at.
    virtual void showInSelectedChannel(const QString &text) {}
    // The connection's own disconnect (IRCObject's override does the work).
    virtual void disconnectWithReason(qint32 reason);
    // Registration steps that need the identities: the identity choice, the
    // first nickname (default: changeNick with nickname()) and the notice
    // that the connection went offline.
    virtual void assignCurrentIdentity() {}
    virtual void chooseRegistrationNickname();
    virtual void connectionDidGoOffline() {}
    // A channel whose member list is known asks for its members' WHO rows;
    // the agent's connection spreads these requests over time.
    virtual void queueWhoRequest(const QString &channel) {}

    // ---- socket -----------------------------------------------------------

    // Makes a new socket on the next IRC socket thread and starts connecting
    // it (the socket thread does the work; this waits only for the start).
    // The message queue is bound to the calling thread. False and `error`
    // when no attempt could be started.
    bool openSocket(const QString &host, quint16 port, int timeoutMs = -1, QString *error = nullptr);
    // Closes the socket through the message queue, so lines written before
    // leave first (after the queued writes when `afterWriting`).
    void disconnectSocket(bool afterWriting = true);
    ZVSocket *socket() const { return m_socket.load(); }
    // Connected, as last reported by the socket's thread; safe from any thread.
    virtual bool isConnected() const { return m_socketOpen.load(); }
    // The pool the next socket goes to (default: ZVThreadPoolServer).
    void setThreadPool(ZVSocketThreadPool *pool) { m_threadPool = pool; }
    // Proxy and TLS set-up just before the TCP connect, on the socket thread;
    // false cancels the connect.
    virtual bool socketWillConnect(ZVSocket *socket) { return true; }

    // ---- receiving (main thread) ---------------------------------------

    // Registration: "Connected to host." in the console, the identity choice,
    // PASS (when set), the first nickname, USER.
    virtual void postProcessConnected();
    // The socket closed: not registered, the identity told, the write queue
    // emptied (the drain thread ends), pending delayed calls cancelled.
    virtual void postProcessDisconnected();
    // Bytes of complete lines: split at CR and LF, each non-empty line
    // decoded by itself with the connection's encoding (and its fallbacks)
    // and processed; a line whose processing throws is logged ("Discarding
    // line (%@): %@") and the next goes on.
    void postProcessReadData(const QByteArray &data);
    // One line as received: shown in the console in raw mode, then parsed and
    // dispatched. Throws what the parser or a callback throws.
    void processIncomingLine(QStringView line);
    void doProcessIncomingLine(QStringView line);

    // ---- callbacks (empty here but for the first three) --------------------

    // Sets registered; resetCycle 5 s later.
    virtual void registeredWithServer();
    virtual void resetCycle();
    // Clears registered.
    virtual void couldNotRegister(const QString &reason);
    virtual void newNickNeededWhileRegistering() {}
    virtual void numericCommandReceived(const QString &command, const QStringList &params,
                                        const IRCPrefix &from)
    {}
    virtual void nickChangedTo(const QString &nickname, const IRCPrefix &from) {}
    virtual void channelJoined(const QString &channel, const IRCPrefix &from) {}
    virtual void channelParted(const QString &channel, const std::optional<QString> &message,
                               const IRCPrefix &from)
    {}
    virtual void quitIRCWithMessage(const QString &message, const IRCPrefix &from) {}
    virtual void topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from) {}
    virtual void messageReceived(const QString &text, const QString &to, const IRCPrefix &from) {}
    virtual void noticeReceived(const QString &text, const QString &to, const IRCPrefix &from) {}
    virtual void actionReceived(const QString &text, const QString &to, const IRCPrefix &from) {}
    virtual void CTCPRequestReceived(const QString &word, const std::optional<QString> &argument,
                                     const QString &to, const IRCPrefix &from)
    {}
    virtual void CTCPReplyReceived(const QString &word, const std::optional<QString> &argument,
                                   const QString &to, const IRCPrefix &from)
    {}
    virtual void modeChanged(const QString &mode, const QString &target, const QStringList &params,
                             const IRCPrefix &from)
    {}
    virtual void userKicked(const QString &nickname, const QString &channel,
                            const std::optional<QString> &reason, const IRCPrefix &from)
    {}
    virtual void invitedTo(const QString &channel, const IRCPrefix &from) {}
    virtual void gotKilledOn(const QString &nickname, const QString &reason) {}
    virtual void pingReceivedWithArgument(const QString &argument, const IRCPrefix &from) {}
    virtual void pongReceivedWithArgument(const QString &argument, const IRCPrefix &from) {}
    virtual void wallopsReceived(const QString &text, const IRCPrefix &from) {}
    virtual void errorReceived(const QString &text) {}

    // ---- sending ------------------------------------------------------------

    // The one entry point for a line (without CR LF): handled by _writeString
    // on the message queue's thread, in call order; at once while the socket
    // layer terminates. From any thread.
    virtual void writeString(const QString &line);
    // Runs `written` on the main thread once `line`, handed to writeString()
    // after this call, has gone to the socket, or once it was dropped or
    // refused: for what waits on a line, such as a reply time-out. A line
    // that never reaches this writer (a subclass that intercepts
    // writeString()) never runs it.
    void notifyWhenWritten(const QString &line, std::function<void()> written);
    // Refuses (logs and drops) a line holding CR, LF or NUL; drops an empty
    // line or one sent while not connected; then writes, counts, queues or
    // refuses it as flood control decides.
    void _writeString(const QString &line);
    // 0 write now, 1 count and write, 2 queue, 3 refuse (see the .cpp).
    static int behaviorForLength(quint32 length, bool highPriority, bool bufferEmpty, bool secondaryThread,
                                 const ZVFloodSettings &settings, quint64 buffer);
    int behaviorForLength(quint32 length, bool highPriority, bool bufferEmpty, bool secondaryThread);
    // PING, PONG, JOIN, PART and QUIT, and DH1080 key-exchange notices,
    // bypass the flood queue uncounted.
    static bool isHighPriority(QStringView line);
    static bool isKeyExchangeNotice(QStringView line);
    // Bytes (line end included) straight to the socket.
    virtual void writeDataLowLevel(const QByteArray &data);

    // Bytes counted against the flood budget now.
    quint64 buffer();
    double latestSend() const { return m_latestSend.load(); }
    // Lines held back, oldest first.
    QStringList outBuffer() const;
    bool isDraining() const;
    // Empties the held-back lines and the budget; a running drain thread ends.
    void clearOutBuffer();
    void setClock(std::shared_ptr<IRCClock> clock);
    std::shared_ptr<IRCClock> clock() const { return m_clock; }

    YAMessageQueue &messageQueue() { return m_messageQueue; }
    // The object queued calls and delayed calls of this connection belong to
    // (lives on the main thread; its going away drops them).
    QObject *callTarget() const { return m_context.get(); }
    void cancelDelayedCalls();

    // Writers. A token argument (nickname, channel, server, mask, password,
    // port, count, mode string) is cut at its first blank, CR, LF or NUL; a
    // token whose cut is empty or begins with ":" raises IRCException and
    // nothing is sent. Mode parameters go in whole: one that is empty, holds
    // a blank or begins with ":" raises likewise. An empty required argument
    // sends nothing; an empty optional one picks the shorter line. Free text,
    // always the last parameter, goes in unchanged.
    void changeNick(const QString &nickname);
    void partChannel(const QString &channel, const QString &message = QString());
    void joinChannel(const QString &channel, const QString &password = QString());
    void sendMessage(const QString &text, const QString &to);
    void sendNotice(const QString &text, const QString &to);
    void sendAction(const QString &text, const QString &to);
    void becomeOperatorWithName(const QString &name, const QString &password);
    void requestNamesOnChannel(const QString &channel = QString());
    void requestMOTDOnServer(const QString &server = QString());
    void requestSizeInformationFromServer(const QString &mask = QString(), const QString &target = QString());
    void requestVersionOfServer(const QString &server = QString());
    void requestServerStats(const QString &server = QString(), const QString &query = QString());
    void requestServerLink(const QString &mask = QString(), const QString &server = QString());
    void requestTimeOnServer(const QString &server = QString());
    void requestServerToConnect(const QString &remoteServer, const QString &targetServer,
                                const QString &port);
    void requestTraceOnServer(const QString &server = QString());
    void requestAdministratorOnServer(const QString &server = QString());
    void requestInfoOnServer(const QString &server = QString());
    void requestServerRehash();
    void requestServerShutdown();
    void requestServerRestart();
    void requestUserInfoOnServer(const QString &server = QString());
    void sendWallops(const QString &text);
    void listWho(const QString &mask, bool onlyOperators);
    void whois(const QString &nickname, const QString &server = QString());
    void whowas(const QString &nickname, const QString &server = QString(), const QString &count = QString());
    void kill(const QString &nickname, const QString &comment);
    void setTopicForChannel(const QString &channel, const QString &topic = QString());
    void setMode(const QString &mode, const QString &target, const QStringList &params = QStringList());
    void invite(const QString &nickname, const QString &channel);
    void kick(const QString &nickname, const QString &channel, const QString &reason = QString());
    void sendPingWithArgument(const QString &argument);
    void sendPongWithArgument(const QString &argument);

    // The text before the first blank, CR, LF or NUL.
    static QString cutToken(const QString &token);
    // A cut token the writers accept in a middle position: not empty and not
    // beginning with ":" (which would start the line's last parameter).
    static bool isUsableMiddle(const QString &token);

    // ---- socket delegate (socket thread) ------------------------------------
    bool onSocketWillConnect(RBStreamSocket *socket) override;
    void onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port) override;
    void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) override;
    void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) override;
    void onSocketDidDisconnect(RBStreamSocket *socket) override;
    // Raw-mode echo of the socket's writes.
    void echo(const QString &text) override { echoInConsole(text); }

protected:
    // Handlers of the named commands (the command table), each given the
    // command word, the prefix and the parameters.
    using Handler = void (IRCObjectCore::*)(const QString &, const IRCPrefix &, const QStringList &);
    void receivedNick(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedJoin(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedPart(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedQuit(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedTopic(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedPrivmsg(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedNotice(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedMode(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedKick(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedKill(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedInvite(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedPing(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedPong(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedWallops(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedError(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void receivedCAction(const QString &command, const IRCPrefix &prefix, const std::optional<QString> &rest,
                         const QString &to);
    void receivedCCustom(const QString &command, const IRCPrefix &prefix, const std::optional<QString> &rest,
                         const QString &to, const QString &ctcp);
    static Handler handlerForCommand(QStringView command);

private:
    struct HeldLine
    {
        QString text;
        QByteArray bytes; // encoded, CR LF included
        std::function<void()> written; // may be empty
    };

    void scanISupport(const QStringList &params);
    void registrationOutcome(const QString &command, const IRCPrefix &prefix, const QStringList &params);
    void readFromServer(ZVSocket *socket, quint64 generation);
    bool handOverLines(quint64 serial, quint64 generation);
    bool dropOverlongLine();
    void requestRead(quint64 generation);
    std::optional<quint64> serialOfCurrentSocket(RBStreamSocket *socket) const;
    void discardSocket(ZVSocket *socket, bool wait);
    void startDrainThread();
    void flushBuffer();
    void postNotice(const QString &key);

    // Plain fields.
    unsigned m_cycle = 0;
    bool m_registered = false;
    std::atomic<bool> m_debug{false};
    std::atomic<bool> m_socketError{false};
    QString m_nickname;
    std::atomic<quint64> m_encoding;
    QString m_serverPassword;
    QString m_username;
    QString m_realname;
    qint16 m_maxTopicLength = 0;
    QHash<QString, QString> m_isupport;

    // Main-thread presence: target of queued and delayed calls.
    std::unique_ptr<QObject> m_context;
    YAMessageQueue m_messageQueue;
    std::shared_ptr<YAMessageQueueingProxy> m_writeProxy; // for callTarget()
    bool m_shutDown = false;

    // Socket. m_socketLock guards replacing it (the drain thread's first lock).
    std::mutex m_socketLock;
    std::atomic<ZVSocket *> m_socket{nullptr};
    std::atomic<bool> m_socketOpen{false};
    std::atomic<quint64> m_socketSerial{0};   // one per openSocket
    std::atomic<quint64> m_readGeneration{0}; // one per connect and close
    ZVSocketThreadPool *m_threadPool = nullptr;
    static constexpr qsizetype kReadBatch = 64 * 1024;
    // A received line with no line feed within this many bytes is dropped.
    static constexpr qsizetype kLineCap = 64 * 1024;
    // Socket thread only: bytes read and not yet handed over, from m_readOffset.
    QByteArray m_readPartial;
    qsizetype m_readOffset = 0;
    bool m_skippingLine = false; // inside an overlong line, up to its line feed
    QStringView m_rest; // the unparsed rest of the line being processed

    // Flood control. m_outLock guards the held lines and the drain state.
    mutable std::mutex m_outLock;
    std::deque<HeldLine> m_outBuffer;
    std::deque<std::pair<QString, std::function<void()>>> m_writeWaiters; // notifyWhenWritten
    std::atomic<std::size_t> m_outCount{0};
    bool m_drainRunning = false;
    std::atomic<bool> m_stopDrain{false};
    std::mutex m_drainThreadLock;
    std::thread m_drainThread;
    std::shared_ptr<IRCClock> m_clock;
    IRCFloodAccountant m_accountant;
    std::atomic<double> m_latestSend{0};
};
