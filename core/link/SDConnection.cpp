/*
 * Carries selector calls and their replies between two processes over one stream socket. Incoming
 * data alternates between an 8-byte length read and a body read; bodies go to the authenticator
 * until it reports done, and after that they are decoded, dispatched to the local object and, if
 * the method returns an object, answered. An outgoing call is encoded first, then written, held
 * until authentication is done, queued while the peer asks for that, or dropped, depending on
 * m_authenticated, m_allowWriting and m_isQueueing. A reply travels the same outgoing path and
 * finds its waiting block by handler ID. Delegate callbacks may delete the connection, so code
 * that runs on after one checks a QPointer or makes the callback its last step.
 */
#include "core/link/SDConnection.h"

#include "core/link/SDFrame.h"
#include "core/link/SDLinkTrace.h"
#include "core/link/SDWire.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcWire)

namespace {

// The tag tells onSocketDidRead which half of a frame has arrived. A body read is asked for only
// from a header's callback, and the next header read only after the body is handled, so the two
// never wait together.
constexpr qint64 HeaderTag = 0;
constexpr qint64 BodyTag = 1;

// IDs are unique across the process, not just within one connection: the first is "RH1", the next
// "RH2". The counter is atomic, so connections on different threads can draw from it.
QByteArray newHandlerID()
{
    static std::atomic<quint64> counter{0};
    return QByteArrayLiteral("RH") + QByteArray::number(++counter);
}

// A call decoded from a frame this large answers before its arguments are
// freed, and frees them off this thread.
constexpr qsizetype LargeFrame = qsizetype(1) << 20;

// Drops `arguments` on a worker thread. A decoded tree holds only implicitly
// shared values (atomic counts), so what the callee kept stays valid.
void releaseElsewhere(QVariantList arguments)
{
    // If something else still shares the list, dropping this reference would free nothing, so a
    // worker would gain nothing either.
    if (!arguments.isDetached() || arguments.isEmpty())
        return;
    QThreadPool::globalInstance()->start([arguments = std::move(arguments)]() mutable { arguments = {}; });
}

// These two selectors are written even while m_allowWriting is false. They also overtake frames
// waiting in m_queue, since sendCall tests this before it considers queueing.
bool passesClosedGate(QByteArrayView selector)
{
    return selector == QByteArrayView("registerClient") || selector == QByteArrayView("handshakeFromAgent:");
}

// One lookup serves the proxies of all connections in the process. As a function-local static it
// is built on first use, so it can be set at any point of start-up.
SDConnectionRemoteProxy::SignatureLookup &routedLookup()
{
    static SDConnectionRemoteProxy::SignatureLookup lookup;
    return lookup;
}

} // namespace

SDSocketDelegate::~SDSocketDelegate() = default;
SDLocalObject::~SDLocalObject() = default;

// ---- remote proxy

void SDConnectionRemoteProxy::setRoutedSignatureLookup(SignatureLookup lookup)
{
    routedLookup() = std::move(lookup);
}

// The reply selector is tested first, so neither a protocol nor the routed lookup can redefine it.
// The protocol's own methods come next and the routed lookup last; a null result makes call()
// throw.
const SDMethod *SDConnectionRemoteProxy::methodSignatureForSelector(QByteArrayView selector) const
{
    if (selector == QByteArrayView(SDFrame::ReplySelector))
        return &SDFrame::replySignature();
    if (!m_protocol.isEmpty()) {
        if (const SDMethod *method = SDMethodRegistry::find(QByteArrayView(m_protocol), selector))
            return method;
    }
    if (const auto &lookup = routedLookup()) {
        if (const SDMethod *method = lookup(selector))
            return method;
    }
    return nullptr;
}

// An unknown selector throws before anything is encoded, sent or registered, so the caller has no
// handler to clean up.
std::shared_ptr<SDReturnHandler> SDConnectionRemoteProxy::call(QByteArrayView selector, const QVariantList &arguments,
                                                               SDReturnHandler::Block onResult)
{
    const SDMethod *signature = methodSignatureForSelector(selector);
    if (!signature) {
        qCWarning(lcWire).noquote() << QStringLiteral("ERROR No method signature for %1").arg(SDWire::printable(selector));
        throw SDLinkException(QStringLiteral("Unrecognized selector"),
                              QStringLiteral("%1 is not a method of the remote object (%2)")
                                  .arg(SDWire::printable(selector), QString::fromLatin1(m_protocol)));
    }
    return call(*signature, arguments, std::move(onResult));
}

std::shared_ptr<SDReturnHandler> SDConnectionRemoteProxy::call(const SDMethod &signature,
                                                               const QVariantList &arguments,
                                                               SDReturnHandler::Block onResult)
{
    return m_target->sendCall(signature, arguments, std::move(onResult));
}

// ---- connection

quint16 SDConnection::linkPort()
{
    // Only 1 to 65535 is taken from the environment: "0", "70000" or text that is not a number
    // falls back to DefaultPort.
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZEROVAN_LINK_PORT", &ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : DefaultPort;
}

SDConnection::SDConnection(SDSocketDelegate *delegate, QObject *parent)
    : QObject(parent), m_socket(std::make_unique<RBStreamSocket>()), m_delegate(delegate), m_remoteProxy(this)
{
    m_socket->setDelegate(this);
    // The first header read is queued before there is a connection and waits in the socket. It
    // sets m_readArmed, which keeps onSocketDidConnect from queueing a second one.
    waitForNextMessage();
}

SDConnection::SDConnection(std::unique_ptr<RBStreamSocket> innerSocket, SDSocketDelegate *delegate, QObject *parent)
    : QObject(parent), m_socket(std::move(innerSocket)), m_delegate(delegate), m_remoteProxy(this)
{
    if (!m_socket)
        m_socket = std::make_unique<RBStreamSocket>();
    m_socket->setDelegate(this);
    // Marks the side that accepted, so that a later onSocketDidConnect does not start
    // authentication again in the FrontEnd role.
    m_accepted = true;
    if (m_socket->isConnected())
        startAuthentication(SDLinkAuthenticator::Role::Agent);
    waitForNextMessage();
}

SDConnection::~SDConnection()
{
    // m_delegate and the socket's delegate are both cleared before the socket is closed, so
    // closing it cannot call back into a half-destroyed connection or its owner.
    m_queue.clear();
    m_heldFrames.clear();
    m_delegate = nullptr;
    m_returnHandlers.clear(); // waiting blocks are never called
    if (m_socket) {
        m_socket->setDelegate(nullptr);
        m_socket->disconnectAfterWriting();
        m_socket.reset();
    }
}

bool SDConnection::listen(quint16 port, QString *error)
{
    // A missing key is only logged; the result still tells just whether listening began. Binding
    // to the loopback address limits the link to this machine.
    QString keyError;
    if (!SDLinkAuthenticator::ensureKey(&keyError))
        qCWarning(lcWire).noquote() << "Link key unusable, every link will be refused:" << keyError;
    return m_socket->acceptOnAddress(QHostAddress(QHostAddress::LocalHost), port, error);
}

bool SDConnection::connectToAgent(quint16 port, QString *error)
{
    // True means only that an attempt was started. The outcome comes later through the socket
    // callbacks, and -1 sets no time limit on the attempt.
    return m_socket->connectToHost(QStringLiteral("127.0.0.1"), port, -1, error);
}

void SDConnection::setLocalObject(QObject *object)
{
    // Both members must change together: m_router is the same object seen as an SDLocalObject, or
    // null if it is not one. dispatchFor tests m_localObject before it uses m_router.
    m_localObject = object;
    m_router = dynamic_cast<SDLocalObject *>(object);
}

void SDConnection::setProtocolForRemoteObject(const QByteArray &protocol)
{
    m_remoteProxy.setProtocolForRemoteObject(protocol);
}

void SDConnection::startQueueing()
{
    // A repeated call returns here and so does not extend the deadline that is already running.
    if (m_isQueueing)
        return;
    m_isQueueing = true;
    m_allowWriting = false;
    if (!m_queueTimer) {
        m_queueTimer = new QTimer(this);
        m_queueTimer->setSingleShot(true);
        connect(m_queueTimer, &QTimer::timeout, this, [this] {
            if (!m_isQueueing || !m_socket)
                return;
            qCWarning(lcWire).noquote() << "Closing the link: the peer kept it queueing" << m_queue.size()
                                        << "frames," << m_queuedBytes << "bytes, for" << m_writeTimeoutMs << "ms";
            m_socket->disconnectWithError(
                {RBSocketErrorCode::WriteTimeout, QStringLiteral("The peer kept the link queueing")});
        });
    }
    // onSocketDidWrite restarts this timer whenever a write completes, so the deadline measures
    // how long the peer has taken nothing, not how long queueing has lasted in total.
    if (m_writeTimeoutMs > 0) // without a write time-out, no deadline either
        m_queueTimer->start(m_writeTimeoutMs);
}

void SDConnection::stopQueueing()
{
    // Without an earlier startQueueing this does nothing, and in particular does not open the
    // write gate.
    if (!m_isQueueing)
        return;
    m_isQueueing = false;
    m_allowWriting = true;
    if (m_queueTimer)
        m_queueTimer->stop();
    // The count is cleared and the queue taken out before the loop, because each send calls
    // noteBacklog, which may call the delegate; by then these frames must no longer count as
    // queued.
    m_queuedBytes = 0;
    const QList<QByteArray> frames = std::exchange(m_queue, {});
    for (const QByteArray &frame : frames)
        sendDataToRemoteObject(frame);
}

// Replaces the queue and recounts its bytes rather than adding to them. The frames stay put until
// stopQueueing sends them in list order.
void SDConnection::setQueue(QList<QByteArray> queue)
{
    m_queue = std::move(queue);
    m_queuedBytes = 0;
    for (const QByteArray &frame : m_queue)
        m_queuedBytes += frame.size();
    noteBacklog();
}

// Does not look at the write gate; callers decide that. Before authentication the frame is kept in
// m_heldFrames, which applyAuthenticationStep writes out in the same order.
void SDConnection::sendDataToRemoteObject(const QByteArray &frame)
{
    if (!m_authenticated) {
        m_heldFrames.append(frame);
        return;
    }
    m_socket->writeData(frame, m_writeTimeoutMs, 0);
    noteBacklog();
}

// Checked where the backlog grows (each write or queued frame) and where it
// shrinks (each write done), so the peak is exact and a crossing is heard at
// once.
void SDConnection::noteBacklog()
{
    const qint64 held = bytesHeld();
    // The peak is recorded even when no limit is set.
    m_peakBytesToWrite = std::max(m_peakBytesToWrite, held);
    if (m_backlogLimit <= 0)
        return;
    // Two thresholds keep the state from flickering around the limit. With a limit of 1000, 1001
    // bytes held turns it on; it then stays on at 501 and turns off at 500.
    const bool behind = m_behind ? held > m_backlogLimit / 2 : held > m_backlogLimit;
    if (behind == m_behind)
        return;
    // Stored before the delegate is told, so a call the delegate makes from the callback compares
    // against the new state and does not report the same crossing again.
    m_behind = behind;
    if (m_delegate)
        m_delegate->onConnectionBacklogDidChange(this, behind);
}

// The stream sends one buffered chunk per pass of the event loop; a pass
// that processes a flood of received lines takes long, so the calls it made
// would trickle out long after it. They leave at the start of the next pass.
void SDConnection::scheduleFlush()
{
    // However many calls are made in one pass, a single flush is posted. The lambda has this
    // object as its context, so Qt discards it if the connection is deleted first.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushScheduled = false;
            if (m_socket)
                m_socket->flush();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<SDReturnHandler> SDConnection::sendCall(const SDMethod &signature, const QVariantList &arguments,
                                                        SDReturnHandler::Block onResult)
{
    // The returned handler is null for a method that returns no object. For one that does, a
    // handler comes back even if the call is dropped at the gate, but it is not registered then
    // and its block never runs.
    const bool allowed = m_allowWriting;
    std::shared_ptr<SDReturnHandler> handler;
    QByteArray handlerID;
    if (signature.returnsObject()) {
        handlerID = newHandlerID();
        handler = std::make_shared<SDReturnHandler>(std::move(onResult));
    }
    // In pieces (throws: nothing sent or kept): a large snapshot goes to the
    // socket without being copied into one frame first.
    const QList<QByteArray> pieces = SDFrame::writeParts(signature, handlerID, arguments);
    SDLinkTrace::mark("encoded", signature.selector.constData(), pieces.size() == 1 ? pieces.first().size() : -1);
    // The queue and the held list store one entry per frame, so pieces are joined for them; a
    // single piece is shared without copying its bytes.
    auto whole = [&pieces] { return pieces.size() == 1 ? pieces.first() : pieces.join(); };
    if (allowed || passesClosedGate(signature.selector)) {
        // Registered only after encoding succeeded, so a throw from writeParts leaves no entry
        // waiting for a reply that cannot come.
        if (handler)
            m_returnHandlers.insert(handlerID, handler);
        if (m_authenticated) {
            // The pieces must be written back to back: the peer cuts the stream by length, so
            // another frame's bytes between them would be taken as part of this one.
            for (const QByteArray &piece : pieces)
                m_socket->writeData(piece, m_writeTimeoutMs, 0);
            scheduleFlush();
            noteBacklog();
            SDLinkTrace::mark("handed", signature.selector.constData());
        } else {
            sendDataToRemoteObject(whole());
        }
    } else if (m_isQueueing) {
        if (handler)
            m_returnHandlers.insert(handlerID, handler);
        m_queue.append(whole());
        m_queuedBytes += m_queue.last().size();
        noteBacklog();
    }
    // else: dropped at the closed gate, with its handler.
    return handler;
}

// A reply is an ordinary call with two arguments, the value and the caller's handler ID. It
// therefore obeys the same gate: it is queued while queueing and dropped if the gate is closed
// otherwise.
void SDConnection::sendReply(const QVariant &value, const QByteArray &handlerID)
{
    sendCall(SDFrame::replySignature(), {value, QString::fromLatin1(handlerID)}, {});
}

// ---- reading

void SDConnection::waitForNextMessage()
{
    m_readArmed = true;
    // The 8 bytes are the length of the next body. There is no time-out here because a link may
    // stay idle between frames; only the body read has one.
    m_socket->readDataToLength(8, -1, HeaderTag);
}

void SDConnection::onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag)
{
    // Handling a body can run code that deletes this connection, so the guard is tested below
    // before any member is touched.
    QPointer<SDConnection> self(this);
    if (tag == HeaderTag) {
        // Big-endian: the bytes 00 00 00 00 00 00 01 2C announce a body of 300 bytes.
        const quint64 length = qFromBigEndian<quint64>(data.constData());
        if (length == 0) { // no writer makes one: skipped
            waitForNextMessage();
            return;
        }
        // Both limits are checked before the body read is asked for, since that read allocates a
        // buffer of the full announced length. Until authentication is done the peer is held to
        // its own separate limit.
        if (!m_authenticated && length > SDLinkAuthenticator::MaxBodyBeforeSuccess) {
            failAuthentication(QStringLiteral("a frame of %1 bytes came before authentication").arg(length));
            return;
        }
        if (length > SDLinkAuthenticator::MaxBodyAfterSuccess) {
            closeForProtocolError(QStringLiteral("a frame of %1 bytes exceeds the link's limit").arg(length));
            return;
        }
        SDLinkTrace::mark("header", "", qint64(length));
        socket->readDataToLength(qint64(length), m_bodyTimeoutMs, BodyTag);
        return;
    }
    SDLinkTrace::mark("body", "", data.size());
    handleBody(std::move(data));
    // The next header is asked for only now, so frames are handled one at a time and in order. A
    // link closed by the handler gets no further read.
    if (self && m_socket && m_socket->isConnected())
        waitForNextMessage();
}

void SDConnection::handleBody(QByteArray body)
{
    if (m_authenticated)
        handleFrame(std::move(body));
    else
        handleAuthenticationFrame(body);
}

SDDispatch SDConnection::dispatchFor(QByteArrayView selector) const
{
    QObject *object = m_localObject.data();
    if (!object)
        return {};
    // A router chooses both target and method for the selector; without one, the method is looked
    // up on the local object itself.
    if (m_router)
        return m_router->linkDispatch(selector);
    return SDDispatch{object, SDMethodRegistry::find(object, selector)};
}

QString SDConnection::localDescription() const
{
    QObject *object = m_localObject.data();
    return object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(no local object)");
}

void SDConnection::handleFrame(QByteArray body)
{
    QPointer<SDConnection> self(this);
    SDDispatch dispatch;
    bool authenticationSelector = false;
    bool unanswered = false;
    QByteArray unansweredSelector;
    // The decoder gets the method from this lambda. A null answer makes the call undecodable, and
    // the flags record why, so that the right warning can be logged afterwards.
    auto lookup = [&](QByteArrayView selector) -> const SDMethod * {
        if (SDLinkAuthenticator::isAuthenticationSelector(selector)) {
            authenticationSelector = true;
            return nullptr;
        }
        dispatch = dispatchFor(selector);
        if (!dispatch) {
            unanswered = true;
            // Copied because the view need not outlive the decoding, and cut to 256 bytes to bound
            // what a peer can put in the log.
            unansweredSelector = selector.first(std::min<qsizetype>(selector.size(), 256)).toByteArray();
            return nullptr;
        }
        return dispatch.method;
    };
    QByteArray selectorForLog;
    // Measured before the body is moved into the decoder. The threshold is 1 << 20, so a frame of
    // 1048576 bytes already counts as large.
    const bool large = body.size() >= LargeFrame;
    try {
        std::optional<SDFrame::Call> call = SDFrame::read(std::move(body), lookup, localDescription());
        if (!call) {
            if (authenticationSelector) {
                qCWarning(lcWire) << "Dropped an authentication frame on an open link";
            } else if (unanswered) {
                qCWarning(lcWire).noquote() << QStringLiteral("Warning: local object %1 does not respond to selector %2")
                                                   .arg(localDescription(), SDWire::printable(unansweredSelector));
            }
            return;
        }
        selectorForLog = call->selector;
        SDLinkTrace::mark("decoded", selectorForLog.constData());
        if (call->method == &SDFrame::replySignature()) {
            const QByteArray handlerID = call->arguments.value(1).toString().toLatin1();
            // take() removes the handler, so a block runs at most once per call. A reply with an
            // unknown or repeated ID yields null and is ignored.
            std::shared_ptr<SDReturnHandler> handler = m_returnHandlers.take(handlerID);
            if (handler && handler->returnHandlerBlock()) {
                const SDReturnHandler::Block block = handler->returnHandlerBlock();
                block(call->arguments.value(0));
            }
            return;
        }
        // The invoked method may delete this connection; the result and the arguments are locals,
        // so they stay usable until the check that follows.
        const QVariant result = dispatch.method->invoker(dispatch.target, call->arguments);
        SDLinkTrace::mark("invoked", selectorForLog.constData());
        if (!self)
            return;
        if (dispatch.method->returnsObject()) {
            sendReply(result, call->handlerID);
            if (!self)
                return;
            if (large && m_socket)
                m_socket->flush(); // the answer leaves before the arguments are freed
            SDLinkTrace::mark("replied", selectorForLog.constData());
        }
        if (large)
            releaseElsewhere(std::move(call->arguments));
    } catch (const std::exception &e) {
        // An exception ends here and leaves the link open for the next frame. No member is used in
        // these handlers, so they also work if the callee deleted the connection before throwing.
        // The selector is empty when decoding itself failed.
        qCWarning(lcWire).noquote() << QStringLiteral("Exception while handling %1: %2")
                                           .arg(SDWire::printable(selectorForLog), QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcWire).noquote() << QStringLiteral("Exception while handling %1").arg(SDWire::printable(selectorForLog));
    }
}

// ---- authentication

void SDConnection::startAuthentication(SDLinkAuthenticator::Role role)
{
    m_authenticated = false;
    m_authenticator = std::make_unique<SDLinkAuthenticator>(role);
    if (!m_authTimer) {
        m_authTimer = new QTimer(this);
        m_authTimer->setSingleShot(true);
        connect(m_authTimer, &QTimer::timeout, this, [this] {
            if (!m_authenticated)
                failAuthentication(QStringLiteral("no authentication within %1 ms").arg(m_authTimeoutMs));
        });
    }
    // Started before the first step is applied, because that step may finish or fail and stop the
    // timer; starting it afterwards would leave it running.
    m_authTimer->start(m_authTimeoutMs);
    applyAuthenticationStep(m_authenticator->start());
}

void SDConnection::handleAuthenticationFrame(const QByteArray &body)
{
    // There is no authenticator before the link has connected or after authentication has failed,
    // so a frame at such a time closes the link.
    if (!m_authenticator) {
        failAuthentication(QStringLiteral("a frame came before the link was set up"));
        return;
    }
    bool other = false;
    auto lookup = [&other](QByteArrayView selector) -> const SDMethod * {
        const SDMethod *method = SDLinkAuthenticator::signature(selector);
        // Separates a frame with a foreign selector from one that is damaged; both fail, but with
        // different reasons in the log.
        other = !method;
        return method;
    };
    std::optional<SDFrame::Call> call = SDFrame::read(body, lookup, QStringLiteral("link authentication"));
    if (!call) {
        failAuthentication(other ? QStringLiteral("another frame came before authentication")
                                 : QStringLiteral("an authentication frame did not decode"));
        return;
    }
    applyAuthenticationStep(m_authenticator->handle(*call));
}

void SDConnection::applyAuthenticationStep(const SDLinkAuthenticator::Step &step)
{
    if (step.failed) {
        failAuthentication(step.reason);
        return;
    }
    // Written straight to the socket, since sendDataToRemoteObject would hold it. It goes ahead of
    // the held frames, so the peer sees the last authentication frame before the first ordinary
    // one.
    if (!step.frame.isEmpty())
        m_socket->writeData(step.frame, m_writeTimeoutMs, 0);
    if (!step.done)
        return;
    m_authenticated = true;
    m_authenticator.reset();
    if (m_authTimer)
        m_authTimer->stop();
    const QList<QByteArray> held = std::exchange(m_heldFrames, {});
    for (const QByteArray &frame : held)
        m_socket->writeData(frame, m_writeTimeoutMs, 0);
    // Comes last, once the held frames are in the socket, so calls the delegate makes here follow
    // them on the wire.
    if (m_delegate)
        m_delegate->onConnectionDidAuthenticate(this);
}

void SDConnection::failAuthentication(const QString &reason)
{
    qCWarning(lcWire).noquote() << "Link authentication failed, closing:" << reason;
    m_authenticator.reset();
    if (m_authTimer)
        m_authTimer->stop();
    // Frames held for the peer are dropped, never sent to one that did not authenticate. The
    // detailed reason stays in the log; the delegate gets the general message.
    m_heldFrames.clear();
    m_socket->disconnectWithError({RBSocketErrorCode::ProtocolError, QStringLiteral("Link authentication failed")});
}

void SDConnection::closeForProtocolError(const QString &reason)
{
    qCWarning(lcWire).noquote() << "Closing the link:" << reason;
    m_socket->disconnectWithError({RBSocketErrorCode::ProtocolError, reason});
}

// ---- socket callbacks

void SDConnection::onSocketDidConnect(RBStreamSocket *, const QString &host, quint16 port)
{
    QPointer<SDConnection> self(this);
    // On a first connect the constructor's read is still waiting. After a disconnect the flag is
    // false, as the socket dropped its reads, so a reconnect needs a new one.
    if (!m_readArmed)
        waitForNextMessage();
    if (!m_accepted)
        startAuthentication(SDLinkAuthenticator::Role::FrontEnd);
    // Starting authentication may already have failed and closed the link; the delegate is then
    // not told of a connect. If it is told, authentication is usually still under way and calls it
    // makes are held.
    if (!self || !m_socket->isConnected())
        return;
    if (m_delegate)
        m_delegate->onSocketDidConnect(this, host, port);
}

void SDConnection::onSocketDidAcceptNewSocket(RBStreamSocket *, std::unique_ptr<RBStreamSocket> newSocket)
{
    auto connection = std::make_unique<SDConnection>(std::move(newSocket), nullptr);
    connection->setBodyTimeout(m_bodyTimeoutMs);
    connection->setAuthenticationTimeout(m_authTimeoutMs);
    connection->setWriteTimeout(m_writeTimeoutMs);
    // The constructor already started authentication with the connection's own default time,
    // before the setters ran; this restarts the timer with the listener's value.
    if (connection->m_authTimer)
        connection->m_authTimer->start(m_authTimeoutMs);
    // Ownership passes to the delegate, which must also set itself on the new connection, created
    // with none. Without a delegate here the connection is destroyed on return.
    if (m_delegate)
        m_delegate->onSocketDidAcceptNewSocket(this, std::move(connection));
}

void SDConnection::onSocketDidWrite(RBStreamSocket *, qint64)
{
    // The peer is still taking what it was sent (a large handshake, say).
    if (m_isQueueing && m_queueTimer && m_queueTimer->isActive())
        m_queueTimer->start(m_writeTimeoutMs);
    // A completed write only shrinks the backlog, so only the crossing back below half the limit
    // can happen here.
    if (m_behind)
        noteBacklog();
}

void SDConnection::onSocketWillDisconnect(RBStreamSocket *, const RBSocketError &error)
{
    if (m_delegate)
        m_delegate->onSocketWillDisconnect(this, error);
}

void SDConnection::onSocketDidDisconnect(RBStreamSocket *)
{
    // Closing drops the socket's pending reads; clearing the flag lets the next connect queue a
    // header read again.
    m_readArmed = false;
    m_behind = false; // nothing is held any more; the delegate hears of the close
    m_queue.clear();
    m_queuedBytes = 0;
    if (m_queueTimer)
        m_queueTimer->stop();

    m_authenticated = false;
    m_authenticator.reset();
    m_heldFrames.clear();
    if (m_authTimer)
        m_authTimer->stop();
    // Comes after all state is reset, so the delegate may reconnect or delete the connection from
    // this callback.
    if (m_delegate)
        m_delegate->onSocketDidDisconnect(this);
}
