/*
 * Runs one IRC connection through its life: waiting for a network, opening the socket,
 * registering, keeping the link alive, and closing or retrying. connect() leads to _connect(), and
 * registeredWithServer() then sends authentication, modes, autoexec lines and joins. A reported
 * close passes through postProcessDisconnected() to linkDidGoDown(), which reads the disconnect
 * reason to choose between a retry and Disconnected, so the reason has to be set before the close
 * is handled. Status is the shared state: setStatus() triggers statusDidChange() through a
 * self-observer, which updates identity, chats and pending calls. Timeouts, retries and pings are
 * named delayed calls.
 */
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/people/ZVSelfIdentity.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/people/ZVNickservController.h"
#include "agent/engine/chats/ZVRequestSmoother.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "core/link/RBNull.h"
#include "core/link/RBStreamSocket.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "core/utilities/observing/RBNotificationCenter.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConnection, "zerovan.engine.connection")

namespace {

// Names under which delayed calls are scheduled, counted and cancelled. A cancel finds its call
// only by the same target and the same name.
const QString kCheckTimer = QStringLiteral("checkTimer");
const QString kConnectCallback = QStringLiteral("connectCallback");
const QString kRegistrationWatch = QStringLiteral("registrationWatch");
const QString kRetry = QStringLiteral("retryConnecting");
const QString kPing = QStringLiteral("pingServerIfNeeded");
const QString kSecure = QStringLiteral("didFailToSecure");

using ZVCoreBridge::agent;

// Adding 0.5 before the cut rounds to the nearest millisecond. Ten autoexec steps of 0.1 s add up
// to 0.9999999999999999, which plain truncation would turn into 999 instead of 1000.
int milliseconds(double seconds)
{
    return int(seconds * 1000.0 + 0.5);
}

// An observed value can be absent in three ways: an invalid variant, a null one, or the RBNull
// marker object. The observers below test old and new values with this before converting them.
bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull() && !RBNull::isNull(value);
}

} // namespace

const QString TQConnection::WillConnectNotification = QStringLiteral("ZVConnectionWillConnectNotification");
const QString TQConnection::WillReconnectNotification = QStringLiteral("ZVConnectionWillReconnectNotification");
const QString TQConnection::DidDisconnectCleanlyNotification =
    QStringLiteral("ZVConnectionDidDisconnectCleanlyNotification");

// ---- creation --------------------------------------------------------------------

TQConnection::TQConnection(QObject *parent) : IRCObject(parent)
{
    initialize();
}

// The timeout is in seconds and limits how long _connect() waits for the socket. It can be set
// after initialize() because nothing there reads it.
TQConnection::TQConnection(unsigned timeout, QObject *parent) : IRCObject(parent)
{
    initialize();
    m_timeout = timeout;
}

void TQConnection::initialize()
{
    // Owner of the delayed calls for the ping, the certificate prompt and the connect that follows
    // the prompt. nilify() cancels them together through it, apart from those on callTarget().
    m_timers = std::make_unique<QObject>();
    m_timers->setObjectName(QStringLiteral("TQConnectionTimers"));
    setAttributes(QVariantMap());
    m_requestSmoother = std::make_unique<ZVRequestSmoother>(this);
    // The index is the number of connections the agent holds at this moment, so with three present
    // this one gets 3.
    if (ZVAgentProtocol *a = agent())
        setIndex(quint64(a->connections().size()));
    // Connections reconnect by default (autoRejoin).
    setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(this));
    generateConsole();
    observeSelfKeys();
    m_nickservController = std::make_unique<ZVNickservController>(this);
    armPing();
}

TQConnection::~TQConnection()
{
    m_timers.reset();
    if (m_requestSmoother)
        m_requestSmoother->invalidate();
    // No socket callback may reach this object once its members are gone.
    shutdown();
}

void TQConnection::generateConsole()
{
    setConsole(AGConsole::consoleWithConnection(this));
}

void TQConnection::observeSelfKeys()
{
    // A new nickname means authenticating again, but only while connected and only for a real
    // change: "Bob" to "bob" compares equal without case and sends nothing.
    observeSelf(QStringLiteral("nickname"), SDKVO::New | SDKVO::Old, [this](RBObservable *, const RBChange &change) {
        if (!isPresent(change.oldValue) || !isPresent(change.newValue) || status() != ZVStatusConnected)
            return;
        if (change.oldValue.toString().compare(change.newValue.toString(), Qt::CaseInsensitive) != 0)
            performNickservAuth();
    });
    // A missing old status is passed on as -1, so statusDidChange() can still compare it with
    // Disconnected.
    observeSelf(QStringLiteral("status"), SDKVO::New | SDKVO::Old, [this](RBObservable *, const RBChange &change) {
        const qint16 oldStatus = isPresent(change.oldValue) ? qint16(change.oldValue.toInt()) : qint16(-1);
        statusDidChange(oldStatus, qint16(change.newValue.toInt()));
    });
    // Copies the identity's status to our own person in each chat, then tells the agent.
    // statusDidChange() sets the identity's status too, so connecting and disconnecting also come
    // through here.
    observeSelf(QStringLiteral("currentIdentity.status"), SDKVO::New, [this](RBObservable *, const RBChange &change) {
        if (!isPresent(change.newValue))
            return;
        const qint16 identityStatus = qint16(change.newValue.toInt());
        for (ZVAbstractPerson *person : me()) {
            if (ZVAbstractIdentity *identity = person->identity())
                identity->setStatus(identityStatus);
        }
        if (ZVAgentProtocol *a = agent())
            a->connectionDidChangeStatus(this, identityStatus);
    });
    observeSelf(QStringLiteral("currentIdentity.avatarData"), SDKVO::New,
                [this](RBObservable *, const RBChange &change) {
                    if (ZVAgentProtocol *a = agent())
                        a->connectionDidChangeIdentityAvatar(description(), change.newValue.toByteArray());
                });
    // The old value holds the chats that were removed or replaced; without one nothing has left.
    // Their queue entries go, together with entries whose object has been destroyed, and a removal
    // also has the agent renumber the chats that remain.
    observeSelf(QStringLiteral("channels"), SDKVO::New | SDKVO::Old, [this](RBObservable *, const RBChange &change) {
        if (!isPresent(change.oldValue))
            return;
        for (const QVariant &value : change.oldValue.toList()) {
            QObject *chat = value.value<QObject *>();
            m_queue.removeIf([chat](const QPointer<QObject> &entry) { return !entry || entry.data() == chat; });
        }
        if (change.kind == RBChangeRemoval) {
            if (ZVAgentProtocol *a = agent())
                a->fixIndexesInArray(channels());
        }
    });
}

// ---- fields -----------------------------------------------------------------------

bool TQConnection::hasCheckTimer() const
{
    // True while connect() has a further check scheduled, either for a missing network or for a
    // socket that is still closing.
    return callTarget() && ZVDelayedCalls::pendingCount(callTarget(), kCheckTimer) > 0;
}

QList<QObject *> TQConnection::queue() const
{
    // Entries are guarded pointers that turn null when their object is destroyed, so the list
    // returned can be shorter than m_queue.
    QList<QObject *> out;
    for (const QPointer<QObject> &entry : m_queue) {
        if (entry)
            out.append(entry.data());
    }
    return out;
}

void TQConnection::setQueue(const QList<QObject *> &queue)
{
    m_queue.clear();
    for (QObject *entry : queue)
        m_queue.append(entry);
}

QString TQConnection::serverAddress() const
{
    // Empty without a server, which _connect() treats as a failed attempt.
    return server() ? server()->address() : QString();
}

quint16 TQConnection::serverPort() const
{
    return server() ? quint16(server()->port()) : quint16(0);
}

bool TQConnection::autoRejoinEnabled() const
{
    // Connections reconnect by default.
    return advancedSettings() ? advancedSettings()->autoRejoin() : true;
}

void TQConnection::echoLine(const QString &text)
{
    // Without a console the text goes to the log, so messages are not lost before one is set.
    if (ZVAbstractChannel *chat = console())
        chat->echo(text);
    else
        qCInfo(lcConnection).noquote() << text;
}

// ---- connecting -----------------------------------------------------------------

bool TQConnection::isNetworkUsable() const
{
    return ZVReachability::shared()->isNetworkUsable();
}

void TQConnection::connect()
{
    // Entered by callers and again by its own timers: the network check, the retry and the
    // accepted certificate. Each pass ends in one of three ways: the socket is already open, the
    // network is missing and another check is scheduled, or the attempt goes on to _ircRunloop().
    if (isConnected()) {
        qCInfo(lcConnection) << "Already connected!";
        m_checkTimes = 0;
        ZVDelayedCalls::cancel(callTarget(), kCheckTimer);
        if (status() == ZVStatusDisconnected) {
            // The model says disconnected while the socket is still open:
            // close it and try again until it has closed.
            disconnectWithReason(ZVDisconnectSocketStillOpen);
            // Scheduled after the disconnect, because the status observer runs
            // cancelDelayedCalls() when the status becomes Disconnected.
            scheduleCheck(0.5);
        }
        return;
    }
    // A new attempt: the reason of the last disconnect no longer applies.
    setDisconnectReason(ZVDisconnectTeardown);
    // A connect by hand may overtake a waiting retry; left in place, the retry would call
    // connect() a second time.
    ZVDelayedCalls::cancel(callTarget(), kRetry);
    // Busy also makes the observer mark the auto-join chats as joining, even while the network is
    // still awaited.
    setStatus(ZVStatusBusy);
    if (!IRCStringExtensions::isLocal(serverAddress()) && !isNetworkUsable()) {
        qCInfo(lcConnection) << "> Waiting...";
        ZVDelayedCalls::cancel(callTarget(), kCheckTimer);
        // The first kNetworkWaits passes without a network each schedule another check one second
        // later, and the next pass gives up. The counter returns to 0 here and whenever the
        // network is found, so a later attempt gets the full wait again.
        if (m_checkTimes >= kNetworkWaits) {
            m_checkTimes = 0;
            if (ZVAgentProtocol *a = agent())
                a->disconnectAllRemote();
            // Without an agent that knows this connection it would stay busy.
            if (status() != ZVStatusDisconnected)
                disconnectWithReason(ZVDisconnectNetworkUnreachable);
            qCInfo(lcConnection) << "Giving up! No network is available.";
            return;
        }
        ++m_checkTimes;
        scheduleCheck(1.0);
        return;
    }
    m_checkTimes = 0;
    ZVDelayedCalls::cancel(callTarget(), kCheckTimer);
    RBNotificationCenter::defaultCenter().post(WillConnectNotification, QVariant::fromValue<QObject *>(this));
    // -1 stands for "no byte yet", which no real byte (0 to 255) can equal. It is reset for each
    // attempt because postProcessDisconnected() judges the close by it.
    m_firstByte.store(-1);
    _ircRunloop();
}

void TQConnection::scheduleCheck(double seconds)
{
    ZVDelayedCalls::perform(callTarget(), milliseconds(seconds), kCheckTimer, [this] { connect(); });
}

void TQConnection::_ircRunloop()
{
    // Silence is counted from the start of the attempt, not from data of an earlier link.
    m_lastReceived.store(ZVDelayedCalls::now());
    _connect();
}

bool TQConnection::startSocket(const QString &host, quint16 port, QString *error)
{
    // Only starts the opening; the time limit for the attempt is connectCallback(), which
    // _connect() schedules after this succeeds.
    return openSocket(host, port, -1, error);
}

void TQConnection::stopSocket(bool afterWriting)
{
    // The close is queued behind the writes; with no socket there is nothing
    // to close (and a later socket must not be closed by it).
    if (socket())
        disconnectSocket(afterWriting);
}

ZVSocketSetup TQConnection::socketSetup() const
{
    // Without an agent the last argument is false.
    ZVAgentProtocol *a = agent();
    return ZVSocketSetup::forConnection(proxy(), server(), a && a->trustInvalidCertificates());
}

bool TQConnection::socketWillConnect(ZVSocket *socket)
{
    // Uses the snapshot _connect() stored before opening the socket instead of reading proxy() and
    // server() here. The lock pairs with the one in _connect().
    std::lock_guard<std::mutex> locker(m_setupLock);
    socket->setSetup(m_setup);
    return true;
}

void TQConnection::socketDidPinCertificate(ZVSocket *socket, const QByteArray &sha256)
{
    // A report from a socket this connection has already replaced must not change the current
    // server's trust.
    if (socket != this->socket())
        return;
    // The fingerprint is captured by value, since the reference passed in need not outlive this
    // call while the posted work runs later.
    ZVThreadHop::post(callTarget(), [this, sha256] {
        if (ZVAbstractServer *s = server()) {
            s->setTrustedCertificateSha256(ZVTlsPolicy::hex(sha256));
            s->setTrust(true);
        }
    });
}

void TQConnection::_connect()
{
    const QString address = serverAddress();
    const quint16 port = serverPort();
    {
        // Built before the lock is taken, so the lock covers only the assignment. It has to be
        // stored before startSocket(), because socketWillConnect() reads it.
        const ZVSocketSetup setup = socketSetup();
        std::lock_guard<std::mutex> locker(m_setupLock);
        m_setup = setup;
    }
    QString error;
    // An empty address skips startSocket(), which leaves the error text empty; the failure branch
    // then supplies its own.
    if (!address.isEmpty() && startSocket(address, port, &error)) {
        echoLine(ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("CONNECTING"),
                                                 {address, QString::number(port)}));
        ZVDelayedCalls::perform(callTarget(), milliseconds(m_timeout), kConnectCallback, [this] { connectCallback(); });
        return;
    }
    if (error.isEmpty())
        error = QStringLiteral("no server address");
    echoLine(ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("COULD_NOT_CONNECT"),
                                             {address, QString::number(port), error}));
    // No socket will report a close: take the path of a dropped link now.
    linkDidGoDown();
}

void TQConnection::connectCallback()
{
    // Only an attempt whose socket has not connected times out here. Once the socket is up, the
    // registration watch set in postProcessConnected() takes over.
    if (!isConnected() && status() == ZVStatusBusy) {
        echoLine(QStringLiteral("Timeout reached"));
        disconnectWithReason(ZVDisconnectTimeout);
    }
    ZVDelayedCalls::cancel(callTarget(), kConnectCallback);
}

void TQConnection::postProcessConnected()
{
    // Lets postProcessDisconnected() tell a link that came up and was closed from one that did not
    // come up at all.
    m_linkUp = true;
    IRCObject::postProcessConnected();
    m_lastReceived.store(ZVDelayedCalls::now());
    // A second time limit, for a server that accepts the socket but does not finish registration.
    // registeredWithServer() cancels it, and the checks inside also keep it from acting on a
    // connection that is no longer busy.
    ZVDelayedCalls::perform(callTarget(), milliseconds(kRegistrationLimit), kRegistrationWatch, [this] {
        if (!isRegistered() && status() == ZVStatusBusy) {
            echoLine(QStringLiteral("Timeout reached"));
            disconnectWithReason(ZVDisconnectTimeout);
        }
    });
}

void TQConnection::onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag)
{
    // Incoming data of any kind counts as a sign of life, not only the answer to our PING.
    m_lastReceived.store(ZVDelayedCalls::now());
    if (!data.isEmpty()) {
        int none = -1;
        // The exchange succeeds only while the value is still -1, so later reads leave the first
        // byte alone. The uchar cast matters where char is signed: 0xFF would otherwise become -1
        // and look like no byte. This has to come before the base call, which takes the data away.
        m_firstByte.compare_exchange_strong(none, int(uchar(data.at(0))));
    }
    IRCObject::onSocketDidRead(socket, std::move(data), tag);
}

// ---- registration ----------------------------------------------------------------

void TQConnection::registeredWithServer()
{
    // Connected is set before resume(), so the status observer has updated the identity and our
    // persons before authentication and autoexec begin.
    IRCObject::registeredWithServer();
    ZVDelayedCalls::cancel(callTarget(), kRegistrationWatch);
    m_lastReceived.store(ZVDelayedCalls::now());
    setStatus(ZVStatusConnected);
    resume();
}

void TQConnection::resume()
{
    // Authentication is requested before the autoexec lines and joins are scheduled, so that it
    // has a head start on channels that may depend on it.
    performNickservAuth();
    performConnectionModes();
    performAutoexec();
}

ZVSelfIdentity *TQConnection::selfIdentity() const
{
    // Null when no identity is set or when it is of another class; the callers then do nothing or
    // use the base behaviour.
    return qobject_cast<ZVSelfIdentity *>(currentIdentity());
}

void TQConnection::performNickservAuth()
{
    if (ZVSelfIdentity *identity = selfIdentity())
        identity->performNickservAuthOnConnection(this);
}

void TQConnection::chooseRegistrationNickname()
{
    if (ZVSelfIdentity *identity = selfIdentity())
        identity->connectionNeedsNickWhileRegistering(this);
    else
        IRCObject::chooseRegistrationNickname();
}

void TQConnection::connectionDidGoOffline()
{
    if (ZVSelfIdentity *identity = selfIdentity())
        identity->connectionDidChangeStatusToOffline(this);
}

void TQConnection::performConnectionModes()
{
    // Collects the wanted letters into a single command: with i and w set and the nickname bob it
    // sends "MODE bob +iw". With none set nothing is sent.
    QString modes;
    if (m_shouldHaveIMode)
        modes += QLatin1Char('i');
    if (m_shouldHaveWMode)
        modes += QLatin1Char('w');
    if (m_shouldHaveSMode)
        modes += QLatin1Char('s');
    if (!modes.isEmpty())
        writeString(QStringLiteral("MODE %1 +%2").arg(nickname(), modes));
}

void TQConnection::newNickNeededWhileRegistering()
{
    if (ZVSelfIdentity *identity = selfIdentity())
        identity->connectionNeedsNewNickWhileRegistering(this);
    else
        IRCObject::newNickNeededWhileRegistering();
}

// ---- keep-alive ----------------------------------------------------------------------

void TQConnection::armPing()
{
    // Each run schedules the next one before it pings, so an early return or a disconnect in
    // pingServerIfNeeded() does not end the cycle. It keeps running while disconnected, where the
    // ping does nothing.
    ZVDelayedCalls::perform(m_timers.get(), milliseconds(kPingInterval), kPing, [this] {
        armPing();
        pingServerIfNeeded();
    });
}

void TQConnection::pingServerIfNeeded()
{
    if (status() != ZVStatusConnected)
        return;
    // Both values are in seconds. Each read moves m_lastReceived forward, so only a link that has
    // been silent for the whole limit is dropped; the PING below gives a quiet server a reason to
    // answer in time.
    if (ZVDelayedCalls::now() - m_lastReceived.load() >= kSilenceLimit) {
        qCInfo(lcConnection) << "Nothing received for" << kSilenceLimit << "s; dropping the link";
        echoLine(QStringLiteral("Timeout reached"));
        disconnectWithReason(ZVDisconnectTimeout);
        return;
    }
    writeString(QStringLiteral("PING %1").arg(QDateTime::currentSecsSinceEpoch()));
}

void TQConnection::pingReceivedWithArgument(const QString &argument, const IRCPrefix &from)
{
    IRCObject::pingReceivedWithArgument(argument, from);
    // The argument goes back unchanged, because the server matches the PONG to its PING by it.
    sendPongWithArgument(argument);
}

void TQConnection::pongReceivedWithArgument(const QString &argument, const IRCPrefix &from)
{
    IRCObject::pongReceivedWithArgument(argument, from);
}

// ---- quitting and disconnecting ------------------------------------------------------

void TQConnection::quit()
{
    ZVAgentProtocol *a = agent();
    // Without an agent the message is empty and a bare QUIT is sent.
    quitWithMessage(a ? a->messageForQuit() : QString());
}

void TQConnection::quitWithMessage(const QString &message)
{
    if (!isConnected()) {
        // No socket to close after the write: nothing would report the close.
        disconnectWithReason(ZVDisconnectQuit);
        return;
    }
    // The reason is set before the close because linkDidGoDown() reads it later to decide on a
    // retry. The status stays Busy until the socket reports its close, and that path then sets
    // Disconnected.
    setDisconnectReason(ZVDisconnectQuit);
    writeString(message.isEmpty() ? QStringLiteral("QUIT") : QStringLiteral("QUIT :%1").arg(message));
    setStatus(ZVStatusBusy);
    // Closes only after pending writes, so that the QUIT line still goes out.
    stopSocket(true);
}

void TQConnection::disconnectWithReason(qint32 reason)
{
    // Reason first, then status, then the socket: the observer's cleanup for Disconnected runs
    // before the close is requested, and the close handling finds the reason in place. Pending
    // writes are not waited for, unlike in quitWithMessage().
    setDisconnectReason(reason);
    IRCObjectCore::disconnectWithReason(reason); // the log line
    setStatus(ZVStatusDisconnected);
    stopSocket(false);
}

bool TQConnection::disconnectionWasUserInitiated() const
{
    return ZVDisconnectReasonIsDeliberate(disconnectReason());
}

void TQConnection::rehashNetworkIfPossible()
{
    // Posts only at Disconnected, so linkDidGoDown() has to set the status before calling this.
    if (status() == ZVStatusDisconnected)
        RBNotificationCenter::defaultCenter().post(DidDisconnectCleanlyNotification,
                                                   QVariant::fromValue<QObject *>(this));
}

void TQConnection::invalidate()
{
    // QUIT is written while the chats are still there; they are removed afterwards.
    if (isConnected())
        quit();
    removeAllChannels();
    IRCObject::invalidate();
}

void TQConnection::nilify()
{
    // The calls capture this connection, so they are cancelled before the members they use are
    // emptied. The owner object itself stays.
    if (m_timers)
        ZVDelayedCalls::cancelAll(m_timers.get());
    m_nickservController.reset();
    m_queue.clear();
    m_directChats.clear();
    m_tmpList.clear();
    IRCObject::nilify();
}

// ---- the socket's close --------------------------------------------------------------

void TQConnection::onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error)
{
    IRCObject::onSocketWillDisconnect(socket, error);
    // The close of a socket that has already been replaced must not be reported as the end of the
    // current link.
    if (!socket || socket != this->socket())
        return;
    std::optional<ZVTlsFailure> refused;
    // Read here, while the socket is at hand; the posted call carries copies and does not touch
    // the socket.
    if (error.code == RBSocketErrorCode::TLSFailed)
        refused = static_cast<ZVSocket *>(socket)->tlsFailure();
    ZVThreadHop::post(callTarget(), [this, error, refused] { postProcessDisconnectWithError(error, refused); });
}

void TQConnection::postProcessDisconnectWithError(const RBSocketError &error, const std::optional<ZVTlsFailure> &refused)
{
    // A clean close by the server carries no error text to report.
    if (error.message.isEmpty())
        qCInfo(lcConnection).noquote() << QStringLiteral("Disconnected (Server is %1)").arg(serverAddress());
    else
        qCInfo(lcConnection).noquote()
            << QStringLiteral("Disconnected with error: %1 (Server is %2)").arg(error.message, serverAddress());
    // A certificate the policy refused can be trusted by the user; a
    // handshake that broke without one is an ordinary error.
    if (error.code == RBSocketErrorCode::TLSFailed && refused) {
        qCInfo(lcConnection).noquote() << QStringLiteral("SSL did not validate: %1").arg(refused->summary());
        // Kept for didFailToSecure(), which shows it to the user and pins it if the answer is yes.
        m_refusedSha256 = refused->sha256;
        echoLine(QStringLiteral("The SSL certificate used by this server is not trusted."));
        echoLine(refused->summary());
        disconnectWithReason(ZVDisconnectUntrustedOrOffline);
        // Scheduled after disconnectWithReason(), whose status change runs cancelDelayedCalls(),
        // and on m_timers, not callTarget().
        ZVDelayedCalls::perform(m_timers.get(), 200, kSecure, [this] { didFailToSecure(); });
        return;
    }
    if (socketError()) {
        const QString text = ZVStringTables::components(QStringLiteral("ERROR"));
        echoLine(error.message.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, error.message));
    }
}

void TQConnection::postProcessDisconnected()
{
    // The server hung up on our registration without a word of IRC: nothing
    // at all, or a TLS record (content types 20 to 23) answering plain text.
    // That is a TLS port spoken to in plain text; a retry would fail alike.
    const int first = m_firstByte.load();
    // Worked out before m_linkUp is cleared below. The Teardown reason is the one connect() sets,
    // so it means that nothing on our side ended the link. A first byte of 21, a TLS alert, counts
    // as unanswered, as does -1 for no data; a ":" (58) opening an IRC line does not.
    const bool unanswered = m_linkUp && !isRegistered() && disconnectReason() == ZVDisconnectTeardown
                            && !(server() && server()->secure()) && (first < 0 || (first >= 20 && first <= 23));
    m_linkUp = false;
    IRCObject::postProcessDisconnected();
    if (unanswered) {
        qCInfo(lcConnection).noquote()
            << QStringLiteral("Closed by %1 during registration without an IRC reply").arg(serverAddress());
        echoLine(QStringLiteral("The server closed the connection during registration; is this a TLS port?"));
        // Replaces the Teardown reason before postProcessDidDisconnect(), since linkDidGoDown()
        // picks between retry and Disconnected by it.
        setDisconnectReason(ZVDisconnectUntrustedOrOffline);
    }
    postProcessDidDisconnect();
}

void TQConnection::postProcessDidDisconnect()
{
    // Names still queued belong to the link that was lost. The new smoother starts empty and with
    // its own timer.
    if (m_requestSmoother)
        m_requestSmoother->invalidate();
    m_requestSmoother = std::make_unique<ZVRequestSmoother>(this);
    echoLine(ZVStringTables::alerts(QStringLiteral("ALERT7")));
    linkDidGoDown();
}

void TQConnection::linkDidGoDown()
{
    // The chats are no longer joined; the auto-join ones are marked busy
    // again when the connection reconnects.
    for (ZVAbstractChannel *chat : channels())
        chat->setStatus(ZVStatusParted);
    // The chats are parted before this choice on purpose: a retry sets Busy, which marks the
    // auto-join chats as joining, and parting them afterwards would undo that.
    if (!disconnectionWasUserInitiated() && autoRejoinEnabled()) {
        retryConnecting();
    } else {
        setStatus(ZVStatusDisconnected);
        rehashNetworkIfPossible();
    }
}

// ---- reconnecting ------------------------------------------------------------------

void TQConnection::retryConnecting()
{
    // During shutdown no retry is scheduled, and the status is left as it is.
    if (RBStreamSocket::isTerminating() || isAgentTerminating())
        return;
    _retryConnecting();
}

void TQConnection::_retryConnecting()
{
    // cycle() counts retries, and the first connect is an attempt as well, so the series ends at
    // kAttempts - 1 retries. The count goes back to 0 so that a later connect has the full series
    // again.
    if (cycle() >= kAttempts - 1) {
        echoLine(QStringLiteral("Connection failed after %1 consecutive attempts").arg(kAttempts));
        setStatus(ZVStatusDisconnected);
        setCycle(0);
        return;
    }
    echoLine(QStringLiteral("Reconnecting..."));
    // The first retry at once, then 2, 4 and 8 s apart.
    const unsigned retries = cycle();
    // Zero is a case of its own, because 1u << 0 would give a wait of 1 s. With retries at 1 the
    // shift gives 2 s, at 3 it gives 8 s.
    const double delay = retries == 0 ? 0.0 : double(1u << retries);
    setCycle(retries + 1);
    setStatus(ZVStatusBusy);
    // Observers hear of the reconnect first; connect() posts its own notification only once the
    // network check has passed.
    ZVDelayedCalls::perform(callTarget(), milliseconds(delay), kRetry, [this] {
        RBNotificationCenter::defaultCenter().post(WillReconnectNotification, QVariant::fromValue<QObject *>(this));
        connect();
    });
}

// ---- the certificate prompt -------------------------------------------------------------

void TQConnection::didFailToSecure()
{
    ZVAgentProtocol *a = agent();
    if (!a)
        return;
    // The answer can arrive after this connection is gone, hence the guarded pointer. The
    // fingerprint is copied so that the answer applies to the certificate that was shown, even if
    // another refusal changes m_refusedSha256 meanwhile.
    const QPointer<TQConnection> self(this);
    const QByteArray fingerprint = m_refusedSha256;
    a->promptSSLFailure(serverAddress(), fingerprint, [self, fingerprint](const QVariant &answer) {
        // Only the answer 1 accepts; any other value leaves the connection disconnected and the
        // server's trust unchanged.
        if (!self || answer.toInt() != 1)
            return;
        if (ZVAbstractServer *server = self->server()) {
            // Trust means this one certificate: later only it passes.
            server->setTrustedCertificateSha256(QString::fromLatin1(fingerprint.toHex()));
            server->setTrust(true);
        }
        // Connecting is put off to a separate call so that the prompt's callback can return first.
        // The pointer is tested again, since the connection may go away in between.
        ZVDelayedCalls::perform(self->m_timers.get(), 0, QStringLiteral("connect"), [self] {
            if (self)
                self->connect();
        });
    });
}

// ---- status ------------------------------------------------------------------------------

void TQConnection::statusDidChange(qint16 oldStatus, qint16 newStatus)
{
    // Only Connected makes us available; Busy and Disconnected both count as offline here.
    const qint16 identityStatus = newStatus == ZVStatusConnected ? ZVStatusAvailable : ZVStatusOffline;
    if (ZVAbstractSelfIdentity *identity = currentIdentity())
        identity->setStatus(identityStatus);
    for (ZVAbstractPerson *person : me()) {
        if (ZVAbstractIdentity *identity = person->identity())
            identity->setStatus(identityStatus);
    }
    if (newStatus == ZVStatusDisconnected) {
        // Unsent lines and waiting calls belong to the lost link and must not run on the next one.
        // A retry is not affected after disconnectWithReason(), because it is scheduled later,
        // when the socket's close is handled.
        clearOutBuffer();
        connectionDidGoOffline();
        cancelDelayedCalls();
        for (ZVAbstractChannel *chat : channels()) {
            chat->clearActivity();
            chat->setStatus(ZVStatusParted);
            ZVDelayedCalls::cancelAll(chat);
        }
        if (ZVAbstractSelfIdentity *identity = currentIdentity())
            identity->setStatus(ZVStatusAvailable);
        // Reset only on a real change into Disconnected, not when the status is set to it again.
        // The controller can be null before initialize() has made it and after nilify().
        if (oldStatus != ZVStatusDisconnected && m_nickservController)
            m_nickservController->reset();
        if (ZVAgentProtocol *a = agent()) {
            if (server())
                a->checkIntegrityForNetwork(server()->network());
        }
    } else if (newStatus == ZVStatusBusy) {
        // Shows the auto-join chats as joining from the start of the attempt; performAutoexec()
        // sends the actual joins after registration.
        for (ZVAbstractChannel *chat : channels()) {
            if (chat->advancedSettings() && chat->advancedSettings()->autoJoin())
                chat->setStatus(ZVStatusJoining);
        }
    }
}

// Sends `line` when the identity is in `from`; a disconnected link connects.
void TQConnection::switchAwayState(qint16 from, const QString &line)
{
    switch (status()) {
    case ZVStatusConnected:
        // An identity in another state is left alone, so asking for away twice sends one line. For
        // a disconnected link the line is dropped and only connect() runs; while busy nothing
        // happens.
        if (currentIdentity() && currentIdentity()->status() == from)
            processOutgoingLine(line);
        break;
    case ZVStatusDisconnected:
        connect();
        break;
    default:
        break;
    }
}

void TQConnection::switchToAvailable()
{
    switchAwayState(ZVStatusAway, QStringLiteral("AWAY"));
}

void TQConnection::switchToAway()
{
    // The trailing space is all that separates this from the line in switchToAvailable(); trimming
    // it would make the two requests identical.
    switchAwayState(ZVStatusAvailable, QStringLiteral("AWAY "));
}

void TQConnection::switchToOffline()
{
    switch (status()) {
    case ZVStatusConnected:
        quit();
        break;
    case ZVStatusBusy:
        // No registered session has to be quit here, so the attempt is dropped at once.
        disconnectWithReason(ZVDisconnectUntrustedOrOffline);
        break;
    default:
        break;
    }
}

void TQConnection::couldNotResolve()
{
    errorReceived(ZVStringTables::components(QStringLiteral("COULD_NOT_RESOLVE")));
}

// ---- autoexec ---------------------------------------------------------------------------

void TQConnection::performAutoexec()
{
    // Running offset in seconds from now. A numeric entry adds a pause, other entries are sent as
    // commands 0.1 s apart. With "/msg x hi", "2", "/msg y hi" the first goes at 0 s and the
    // second at 2.1 s, and the auto-joins follow at joinDelay() + 2.2 s.
    double delay = 0;
    for (const QVariant &entry : autoexec()) {
        const QString content = entry.toMap().value(QStringLiteral("content")).toString();
        if (content.isEmpty())
            continue;
        bool isNumber = false;
        const double pause = content.trimmed().toDouble(&isNumber);
        // An entry of "0" is no pause and falls through to be handled as a command line.
        if (isNumber && pause != 0) {
            delay += pause;
            continue;
        }
        QString line = IRCStringExtensions::formattedCommand(content);
        // A line such as "mode bob +i" becomes "RAW mode bob +i" before it goes to the agent.
        if (line.startsWith(QLatin1StringView("mode "), Qt::CaseInsensitive))
            line.prepend(QStringLiteral("RAW "));
        ZVDelayedCalls::perform(callTarget(), milliseconds(delay), QStringLiteral("processOutgoingLine"),
                                [this, line] { processOutgoingLine(line); });
        delay += 0.1;
    }
    for (ZVAbstractChannel *chat : channels()) {
        if (!chat->advancedSettings() || !chat->advancedSettings()->autoJoin())
            continue;
        // The chat may be closed before its join is due; the guarded pointer then turns the call
        // into a no-op.
        const QPointer<ZVAbstractChannel> target(chat);
        ZVDelayedCalls::perform(callTarget(), milliseconds(joinDelay() + delay), QStringLiteral("join"), [target] {
            if (target)
                target->join();
        });
    }
    if (ZVAgentProtocol *a = agent())
        a->spawnConnection(this);
}

void TQConnection::processOutgoingLine(const QString &line)
{
    // The agent interprets the line and finds the connection by its description. Without an agent
    // the line is dropped, autoexec lines included.
    if (ZVAgentProtocol *a = agent())
        a->processOutgoingLine(line, description());
}

void TQConnection::processCommand(const QString &line)
{
    processOutgoingLine(IRCStringExtensions::formattedCommand(line));
}

// ---- chats --------------------------------------------------------------------------------

void TQConnection::addChannel(ZVAbstractChannel *channel)
{
    addChannel(channel, false);
}

void TQConnection::addChannel(ZVAbstractChannel *channel, bool select)
{
    if (!channel)
        return;
    // A console is kept apart from the chat list: it becomes the connection's console if there is
    // none yet, and is otherwise not added.
    if (channel->isConsole()) {
        if (!console())
            setConsole(channel);
        return;
    }
    // Set before the add, so that code reacting to the new chat can already read whether to select
    // it.
    channel->setFocusAfterAdd(select);
    IRCObject::addChannel(channel);
}

void TQConnection::joinChannel(const QString &name, const QString &password)
{
    // Three cases: a joined chat is only brought into view, a known but unjoined one is joined
    // again, and an unknown one is created first. Creating it before the join means that the
    // server's replies find a chat of that name.
    if (ZVAbstractChannel *chat = channelWithName(name)) {
        if (chat->status() == ZVStatusJoined) {
            if (ZVAgentProtocol *a = agent())
                a->makeViewVisible(chat->description());
            return;
        }
        IRCObject::joinChannel(name, password);
        return;
    }
    addChannel(TQChannel::channelWithName(name, password, this), true);
    IRCObject::joinChannel(name, password);
}

void TQConnection::partChannel(const QString &name, const QString &message)
{
    // Nothing is sent for a known chat that is not joined. A name without a chat still goes to the
    // server. The joined chat is marked Joining meanwhile, so a second call before the reply
    // returns early.
    if (ZVAbstractChannel *chat = channelWithName(name)) {
        if (chat->status() != ZVStatusJoined)
            return;
        chat->setStatus(ZVStatusJoining);
    }
    IRCObject::partChannel(name, message);
}

// ---- people -------------------------------------------------------------------------------

QList<ZVAbstractChannel *> TQConnection::channelsForPersonForName(const QString &nickname) const
{
    QList<ZVAbstractChannel *> out;
    for (ZVAbstractChannel *chat : channels()) {
        // A query matches by its own name, even if it holds no person; any other chat matches by
        // having the person as a member.
        if (chat->isQuery() ? chat->name().compare(nickname, Qt::CaseInsensitive) == 0
                            : chat->personWithName(nickname) != nullptr)
            out.append(chat);
    }
    return out;
}

QList<ZVAbstractPerson *> TQConnection::personsWithName(const QString &nickname) const
{
    // The chats of channelsForPersonForName, each member looked up once.
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractChannel *chat : channels()) {
        // A query with another name is skipped even if it lists this nickname, for instance
        // because we are in it ourselves.
        if (chat->isQuery() && chat->name().compare(nickname, Qt::CaseInsensitive) != 0)
            continue;
        if (ZVAbstractPerson *person = chat->personWithName(nickname))
            out.append(person);
    }
    return out;
}

QList<QObject *> TQConnection::personsWithNameIncludeBuddies(const QString &nickname, bool includeBuddies) const
{
    QList<QObject *> out;
    for (ZVAbstractPerson *person : personsWithName(nickname))
        out.append(person);
    if (includeBuddies) {
        // Buddies come from the agent and are limited to this server's network; without a server
        // the network passed is null.
        if (ZVAgentProtocol *a = agent())
            out += a->buddiesWithName(nickname, server() ? server()->network() : nullptr);
    }
    return out;
}

QList<QObject *> TQConnection::onlinePersonsWithName(const QString &nickname, bool includeBuddies) const
{
    QList<QObject *> out;
    for (ZVAbstractChannel *chat : channelsForPersonForName(nickname)) {
        // Being a member of a channel shows that a person is online, whereas an open query does
        // not, so queries are left out.
        if (!chat->isChannel())
            continue;
        if (ZVAbstractPerson *person = chat->personWithName(nickname))
            out.append(person);
    }
    if (includeBuddies) {
        if (ZVAgentProtocol *a = agent())
            out += a->buddiesWithName(nickname, server() ? server()->network() : nullptr);
    }
    return out;
}

QList<ZVAbstractPerson *> TQConnection::me() const
{
    // One entry for each chat that lists our current nickname, looked up afresh on each call. The
    // list is empty while no chat holds us.
    return personsWithName(nickname());
}

void TQConnection::setValue(bool value, const QString &mode)
{
    // Works on a copy and writes the whole map back, so the change goes through setAttributes().
    // With i and w stored, adding s gives i, s, w, and adding i again changes nothing. Sorting
    // ignores case but the duplicate test does not, so "i" and "I" can both be stored.
    QVariantMap all = attributes();
    QStringList modes = all.value(QStringLiteral("TQConnectionModes")).toStringList();
    if (value) {
        if (!modes.contains(mode))
            modes.append(mode);
        std::sort(modes.begin(), modes.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    } else {
        modes.removeAll(mode);
    }
    all.insert(QStringLiteral("TQConnectionModes"), modes);
    setAttributes(all);
}

QList<QObject *> TQConnection::directChats() const
{
    QList<QObject *> out;
    for (const QPointer<QObject> &chat : m_directChats) {
        if (chat)
            out.append(chat.data());
    }
    return out;
}

QVariantList TQConnection::directChatsValue() const
{
    QVariantList out;
    for (QObject *chat : directChats())
        out.append(QVariant::fromValue(chat));
    return out;
}

void TQConnection::addDirectChat(QObject *chat)
{
    if (!chat)
        return;
    // Duplicates are not filtered: a chat added twice is listed twice, and removeDirectChat()
    // takes out both entries at once.
    m_directChats.append(chat);
    Q_EMIT directChatsChanged();
}

void TQConnection::removeDirectChat(QObject *chat)
{
    // The signal is sent only if an entry was really removed, so removing an unknown chat causes
    // no update.
    if (m_directChats.removeAll(chat) > 0)
        Q_EMIT directChatsChanged();
}

void TQConnection::addNickservRequest(ZVAbstractPerson *person, bool highPriority)
{
    // The request is dropped silently unless the server belongs to a network whose authService()
    // is 1 and the controller still exists, which ends with nilify().
    if (!person || !m_nickservController || !server() || !server()->network() ||
        server()->network()->authService() != 1)
        return;
    if (highPriority)
        m_nickservController->addHighPriorityRequest(person);
    else
        m_nickservController->addLowPriorityRequest(person);
}

void TQConnection::queueWhoRequest(const QString &channel)
{
    // Names queued here do not survive a lost link, because postProcessDidDisconnect() replaces
    // the smoother.
    if (m_requestSmoother)
        m_requestSmoother->addChannel(channel);
}
