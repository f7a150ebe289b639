/*
 * Runs a stream connection over a QSslSocket, or without a stream for a peer in this process, and
 * reports to a delegate. Reads and writes wait in two queues served from the front: arriving bytes
 * fill the front read, and writes are handed to the stream a window at a time. A TLS marker in
 * both queues fixes the point where encryption starts. Closing, short of destruction, goes through
 * finishClose, which resets the state and posts the last callback. A delegate call may destroy the
 * socket, so a QPointer is tested wherever more work follows one.
 */
#include "core/link/RBStreamSocket.h"

#include "core/link/SDLinkTrace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSocket, "zv.socket")

namespace {
// Shared by the sockets of the whole process, on whatever thread they live, hence atomic. While it
// is set, work that would otherwise wait for the event loop is done at once.
std::atomic<bool> s_terminating{false};

// Whether `thread` runs no deferred delete posted from now on: it has ended
// (or its QThread is gone), or it is the calling thread at its end, which
// runs only the deferred deletes posted before that began.
bool deferredDeletesEnded(QThread *thread)
{
    if (!thread)
        return true;
    if (thread == QThread::currentThread())
        return thread->isFinished();
    // isFinished() may already be true while the thread is still winding down; the wait with no
    // time to spare asks, without blocking, whether it has really ended.
    return thread->isFinished() && thread->wait(QDeadlineTimer(0));
}

// Hands a QObject to the event loop for deletion: never deleted while one of
// its own signals may still be on the stack. On a thread whose loop has
// ended, where nothing of the object's can be under way any more, it goes at
// once: a deferred delete there would never run.
void discard(QObject *object)
{
    if (!object)
        return;
    object->disconnect();
    // Without a parent the object is not deleted along with its owner, which could happen while
    // one of its signals is still on the stack.
    object->setParent(nullptr);
    if (deferredDeletesEnded(object->thread()))
        delete object;
    else
        object->deleteLater();
}
// Released streams still draining, closed when the application ends so
// that none outlives it.
QMutex s_lingeringMutex;
// QPointers, because these sockets delete themselves once they have drained, and their entries
// then turn null.
QList<QPointer<QSslSocket>> s_lingering;
bool s_lingeringRoutine = false;

void closeLingering()
{
    QList<QPointer<QSslSocket>> sockets;
    {
        QMutexLocker lock(&s_lingeringMutex);
        // The list is taken out under the lock and worked through without it, so no socket is
        // closed while the mutex is held.
        sockets = std::exchange(s_lingering, {});
    }
    // A QObject may only be deleted from its own thread while that runs, so sockets living on
    // other threads are left alone.
    for (const QPointer<QSslSocket> &socket : sockets)
        if (socket && socket->thread() == QThread::currentThread()) {
            // abort() can emit disconnected and so queue a deleteLater(); the direct delete that
            // follows takes the queued event away with the object.
            socket->abort();
            delete socket.data();
        }
}

// Lets a released stream finish its pending writes, then closes it; one that
// cannot drain within a minute is dropped.
void closeGracefully(QSslSocket *socket)
{
    // The stream has to outlive the RBStreamSocket that is its parent and is being destroyed.
    socket->setParent(nullptr);
    {
        QMutexLocker lock(&s_lingeringMutex);
        // Entries of sockets that are already gone are swept out here, so the list does not grow
        // with each released stream.
        s_lingering.removeAll(nullptr);
        s_lingering.append(socket);
        if (!s_lingeringRoutine && QCoreApplication::instance()) {
            s_lingeringRoutine = true;
            qAddPostRoutine(closeLingering);
        }
    }
    // Connected before disconnectFromHost(), which can finish at once when nothing is left to
    // send.
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    // The socket is the timer's context, so the callback is dropped if the socket has drained and
    // been deleted before the minute is over.
    QTimer::singleShot(60000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}
} // namespace

RBStreamSocketDelegate::~RBStreamSocketDelegate() = default;

// Accepts connections as QSslSockets, so that accepted streams can start
// encryption like connected ones.
class RBStreamSocketServer : public QTcpServer
{
public:
    explicit RBStreamSocketServer(RBStreamSocket *owner) : m_owner(owner)
    {
        setProxy(QNetworkProxy::NoProxy);
        // Out of descriptors (or memory), the server stops accepting for
        // good; it tries again a little later instead, so that a peer that
        // took every descriptor for a while does not shut the door forever.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            // Other accept errors get no retry here.
            if (error != QAbstractSocket::SocketResourceError)
                return;
            if (!m_reported) {
                m_reported = true;
                qCWarning(lcSocket) << "Cannot accept a connection now (out of descriptors): trying again shortly";
            }
            QTimer::singleShot(kRetryMs, this, [this] { resumeAccepting(); });
        });
        // A connection that gets through ends the shortage, so the next one is logged again;
        // within one shortage the retries stay silent.
        connect(this, &QTcpServer::newConnection, this, [this] { m_reported = false; });
    }

protected:
    static constexpr int kRetryMs = 250;

    void incomingConnection(qintptr descriptor) override
    {
        m_reported = false;
        auto *stream = new QSslSocket;
        stream->setProxy(QNetworkProxy::NoProxy);
        if (!stream->setSocketDescriptor(descriptor)) {
            qCWarning(lcSocket) << "Could not take an accepted socket:" << stream->errorString();
            delete stream;
            ::close(int(descriptor)); // not the stream's: it did not take it
            return;
        }
        auto accepted = std::make_unique<RBStreamSocket>();
        accepted->adoptSocket(stream);
        // The delegate may keep the new socket or let it be destroyed; the QPointer tells which,
        // after ownership has been given away.
        QPointer<RBStreamSocket> watch(accepted.get());
        QPointer<RBStreamSocket> owner(m_owner);
        if (RBStreamSocketDelegate *delegate = m_owner->delegate())
            delegate->onSocketDidAcceptNewSocket(m_owner, std::move(accepted));
        else
            accepted.reset();
        accepted.reset(); // not kept: closed here
        if (watch) {
            // Queued, so that the delegate can finish taking the socket over, and give it a
            // delegate of its own, before that one hears of the connection. The state is tested
            // again on delivery because the socket may have been closed or destroyed in between.
            QMetaObject::invokeMethod(
                watch.data(),
                [watch] {
                    if (watch && watch->isConnected() && watch->delegate())
                        watch->delegate()->onSocketDidConnect(watch.data(), watch->connectedHost(),
                                                              watch->connectedPort());
                },
                Qt::QueuedConnection);
        }
    }

private:
    RBStreamSocket *m_owner;
    bool m_reported = false;
};

RBStreamSocket::RBStreamSocket(RBStreamSocketDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
}

RBStreamSocket::~RBStreamSocket()
{
    // From here on nothing calls back into the delegate, whatever the stream does while it is let
    // go.
    m_delegate = nullptr;
    if (m_socket) {
        QSslSocket *socket = m_socket;
        m_socket = nullptr;
        // Cuts the signals to this half-destroyed object before the stream is flushed, aborted or
        // left to drain on its own.
        socket->disconnect(this);
        // A thread at its end cannot drain the writes: they are dropped.
        if (m_connected && socket->bytesToWrite() > 0 && !isTerminating()
            && !deferredDeletesEnded(socket->thread()))
            closeGracefully(socket);
        else {
            // No draining in the background while terminating: what the system takes in this one
            // flush is sent, and the rest is lost.
            if (m_connected && isTerminating())
                socket->flush();
            socket->abort();
            discard(socket);
        }
    }
    discard(m_server);
    discard(m_connectTimer);
    discard(m_readTimer);
    discard(m_writeTimer);
}

void RBStreamSocket::setTerminating(bool terminating) { s_terminating.store(terminating); }
bool RBStreamSocket::isTerminating() { return s_terminating.load(); }

// Shared by outgoing and accepted streams. The stream becomes a child of this object and its
// signals lead to the handlers below; a stream that is let go must be disconnected from this
// object first.
void RBStreamSocket::wire(QSslSocket *socket)
{
    m_socket = socket;
    socket->setParent(this);
    connect(socket, &QSslSocket::connected, this, &RBStreamSocket::onConnected);
    connect(socket, &QSslSocket::readyRead, this, &RBStreamSocket::onReadyRead);
    connect(socket, &QSslSocket::bytesWritten, this, &RBStreamSocket::onBytesWritten);
    connect(socket, &QSslSocket::encrypted, this, &RBStreamSocket::onEncrypted);
    connect(socket, &QSslSocket::sslErrors, this, &RBStreamSocket::onSslErrors);
    connect(socket, &QSslSocket::errorOccurred, this, &RBStreamSocket::onStreamError);
    connect(socket, &QSslSocket::disconnected, this, &RBStreamSocket::onStreamDisconnected);
}

// An accepted stream is connected already and will not emit connected, so the state is set here
// instead of in onConnected. The peer's address serves as host, and later as the TLS peer name if
// the settings give none.
void RBStreamSocket::adoptSocket(QSslSocket *socket)
{
    wire(socket);
    m_connected = true;
    m_host = socket->peerAddress().toString();
    m_port = socket->peerPort();
}

// Makes this object a listener; it is either that or a stream, never both at once. Returns false
// with a message in `error`, which may be null, when it is in use or the listen fails.
bool RBStreamSocket::acceptOnAddress(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server || m_socket) {
        if (error)
            *error = QStringLiteral("The socket is already in use");
        return false;
    }
    m_server = new RBStreamSocketServer(this);
    m_server->setParent(this);
    if (!m_server->listen(address, port)) {
        if (error)
            *error = m_server->errorString();
        discard(m_server);
        // Cleared so that the object can be used again after a failed listen.
        m_server = nullptr;
        return false;
    }
    return true;
}

// True means that the attempt has begun; how it ends is told through the delegate. The checks that
// return false come before any state is changed, so a refused call brings no disconnect callback.
bool RBStreamSocket::connectToHost(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    if (m_server || m_connecting || m_connected) {
        if (error)
            *error = QStringLiteral("The socket is already in use");
        return false;
    }
    if (host.isEmpty()) {
        if (error)
            *error = QStringLiteral("No host to connect to");
        return false;
    }
    if (m_delegate) {
        // The delegate may destroy this object while it decides, in which case not even `error` is
        // filled in.
        QPointer<RBStreamSocket> self(this);
        const bool proceed = m_delegate->onSocketWillConnect(this);
        if (!self)
            return false;
        if (!proceed) {
            if (error)
                *error = QStringLiteral("The connection was cancelled");
            return false;
        }
    }
    if (m_socket) {
        QSslSocket *old = m_socket;
        m_socket = nullptr;
        old->disconnect(this);
        old->abort();
        discard(old);
    }
    // Bytes that the previous connection left unread stay available after its close and are
    // dropped only now, when a new one begins.
    m_buffer.clear();
    m_handedBytes = m_writtenBytes = m_queuedBytes = 0;
    m_tlsStarted = false;
    m_tlsErrors.clear();
    m_closing = false;
    m_host = host;
    m_port = port;
    auto *socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Signals and the m_connecting flag are in place before the attempt starts, because
    // onConnected and the error handlers ignore a stream that is neither connecting nor connected.
    wire(socket);
    m_connecting = true;
    // A negative timeout means no limit.
    if (timeoutMs >= 0) {
        if (!m_connectTimer) {
            m_connectTimer = new QTimer(this);
            m_connectTimer->setSingleShot(true);
            connect(m_connectTimer, &QTimer::timeout, this, &RBStreamSocket::onConnectTimeout);
        }
        m_connectTimer->start(timeoutMs);
    }
    socket->connectToHost(host, port);
    return true;
}

// Queues a read of exactly `length` bytes. A length of 0 completes with empty data once its turn
// comes; a negative one, or a call while closing, is dropped without a callback.
void RBStreamSocket::readDataToLength(qint64 length, int timeoutMs, qint64 tag)
{
    if (length < 0 || m_closing)
        return;
    PendingRead read(ReadKind::Length);
    read.length = length;
    read.timeoutMs = timeoutMs;
    read.tag = tag;
    m_reads.push_back(std::move(read));
    scheduleReads();
}

// Queues a read up to and including the delimiter. `maxLength` counts the delimiter too, and 0 or
// less means no limit. An empty delimiter is dropped without a callback.
void RBStreamSocket::readDataToData(const QByteArray &delimiter, int timeoutMs, qint64 tag, qint64 maxLength)
{
    if (delimiter.isEmpty() || m_closing)
        return;
    PendingRead read(ReadKind::Delimiter);
    read.delimiter = delimiter;
    read.maxLength = maxLength;
    read.timeoutMs = timeoutMs;
    read.tag = tag;
    m_reads.push_back(std::move(read));
    scheduleReads();
}

// Queues a read that takes whatever has arrived, at least one byte.
void RBStreamSocket::readData(int timeoutMs, qint64 tag)
{
    if (m_closing)
        return;
    PendingRead read(ReadKind::Any);
    read.timeoutMs = timeoutMs;
    read.tag = tag;
    m_reads.push_back(std::move(read));
    scheduleReads();
}

// Queues the data and hands over as much as the stream may take now. Before the connection stands
// it just waits for onConnected. Empty data is dropped and gets no onSocketDidWrite.
void RBStreamSocket::writeData(const QByteArray &data, int timeoutMs, qint64 tag)
{
    if (data.isEmpty() || m_closing)
        return;
    PendingWrite write;
    write.data = data;
    write.timeoutMs = timeoutMs;
    write.tag = tag;
    m_queuedBytes += data.size();
    m_writes.push_back(std::move(write));
    handWrites();
}

void RBStreamSocket::flush()
{
    if (m_connected && m_socket && !m_closed)
        m_socket->flush();
}

// Puts a marker at the end of both queues. Encryption starts when both markers have reached the
// front, so reads and writes queued earlier are completed in plain form and those queued later
// wait for TLS.
void RBStreamSocket::startTLS(const RBTLSSettings &settings)
{
    if (m_tlsStarted || m_closing)
        return;
    m_tls = settings;
    m_reads.push_back(PendingRead(ReadKind::TLS));
    PendingWrite marker;
    marker.tls = true;
    m_writes.push_back(std::move(marker));
    maybeStartTLS();
}

bool RBStreamSocket::isSecure() const { return m_socket && m_socket->isEncrypted(); }

QList<QSslCertificate> RBStreamSocket::peerCertificateChain() const
{
    return m_socket ? m_socket->peerCertificateChain() : QList<QSslCertificate>();
}

bool RBStreamSocket::isConnected() const { return m_connected; }
bool RBStreamSocket::isListening() const { return m_server && m_server->isListening(); }
bool RBStreamSocket::isDisconnected() const { return !m_connected && !m_connecting && !isListening(); }

QHostAddress RBStreamSocket::connectedAddress() const
{
    return m_socket && m_connected ? m_socket->peerAddress() : QHostAddress();
}
QString RBStreamSocket::connectedHost() const { return m_connected ? connectedAddress().toString() : QString(); }
quint16 RBStreamSocket::connectedPort() const { return m_socket && m_connected ? m_socket->peerPort() : 0; }

QHostAddress RBStreamSocket::localAddress() const
{
    if (m_server)
        return m_server->serverAddress();
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

quint16 RBStreamSocket::localPort() const
{
    if (m_server)
        return m_server->serverPort();
    return m_socket ? m_socket->localPort() : 0;
}

QByteArray RBStreamSocket::unreadData() const
{
    // The buffered bytes arrived before those still in the stream and so come first; peek leaves
    // the stream's bytes in place for later reads.
    QByteArray out = m_buffer;
    if (m_socket && m_socket->bytesAvailable() > 0)
        out += m_socket->peek(m_socket->bytesAvailable());
    return out;
}

qintptr RBStreamSocket::socketDescriptor() const { return m_socket && m_connected ? m_socket->socketDescriptor() : -1; }

// ---- a peer in this process

void RBStreamSocket::openInProcess()
{
    if (m_server || m_socket || m_connecting || m_connected)
        return;
    // Connected without a stream: handWrites does nothing then, so writes stay queued until
    // takeWritten collects them, while receive supplies the incoming bytes.
    m_connected = true;
}

void RBStreamSocket::receive(const QByteArray &bytes)
{
    if (!m_connected || m_closing)
        return;
    m_buffer += bytes;
    processReads();
}

QByteArray RBStreamSocket::takeWritten()
{
    QByteArray taken;
    if (m_socket)
        return taken; // the stream sends them
    QPointer<RBStreamSocket> self(this);
    // Collects the queued writes in order, as far as a TLS marker. The queue is looked at afresh
    // on each turn, because the delegate may add writes or close the socket from onSocketDidWrite.
    while (!m_writes.empty() && !m_writes.front().tls) {
        PendingWrite write = std::move(m_writes.front());
        m_writes.pop_front();
        taken += write.data;
        m_queuedBytes = std::max<qint64>(0, m_queuedBytes - write.data.size());
        if (m_delegate)
            m_delegate->onSocketDidWrite(this, write.tag);
        // The bytes taken so far still go to the caller, even though the socket is gone.
        if (!self)
            return taken;
    }
    // The queue has run empty after disconnectAfterWriting, so the postponed close happens now.
    if (m_closing && m_writes.empty())
        disconnect();
    return taken;
}

// ---- reads

void RBStreamSocket::scheduleReads()
{
    // A running processReads finds the new read by itself, and before the connection stands
    // onConnected will call again.
    if (m_processingReads || !m_connected)
        return;
    if (isTerminating()) {
        processReads();
        return;
    }
    if (m_readsScheduled)
        return;
    // Several reads queued in a row share one pass. It runs later from the event loop, so the
    // delegate is not called from inside its own request to read.
    m_readsScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the reads run, since the delegate may destroy this object during
            // them.
            m_readsScheduled = false;
            processReads();
        },
        Qt::QueuedConnection);
}

QByteArray RBStreamSocket::takeAvailable()
{
    // What the socket holds, in one block of its size: readAll() grows its
    // result a chunk at a time and tries once more past the end, for every
    // read of a busy connection.
    return m_socket->read(m_socket->bytesAvailable());
}

// Tries to finish one read with the bytes at hand. False means that it must wait; the progress
// stays in the read itself, and `filled` = -1 tells processReads that the length limit was passed.
bool RBStreamSocket::completeRead(PendingRead &read)
{
    switch (read.kind) {
    case ReadKind::Length: {
        // The result gets its full size on the first attempt; later attempts find it in place and
        // go on at `filled`.
        if (read.buffer.size() != read.length)
            read.buffer = QByteArray(read.length, Qt::Uninitialized);
        // Bytes in m_buffer are older than those in the stream and must be used up first.
        if (!m_buffer.isEmpty() && read.filled < read.length) {
            const qint64 n = std::min<qint64>(read.length - read.filled, m_buffer.size());
            std::memcpy(read.buffer.data() + read.filled, m_buffer.constData(), size_t(n));
            read.filled += n;
            m_buffer.remove(0, n);
        }
        if (read.filled < read.length && m_socket) {
            // Read straight into the result, without passing through m_buffer, which spares large
            // reads a copy.
            const qint64 n = m_socket->read(read.buffer.data() + read.filled, read.length - read.filled);
            if (n > 0 && read.filled == 0 && read.length >= (qint64(1) << 20))
                SDLinkTrace::mark("first-bytes", "", read.length);
            if (n > 0)
                read.filled += n;
        }
        return read.filled == read.length;
    }
    case ReadKind::Delimiter: {
        if (m_socket && m_socket->bytesAvailable() > 0)
            m_buffer += takeAvailable();
        // The search resumes just early enough to find a delimiter split between two arrivals.
        // With 10 bytes scanned and a 4-byte delimiter it starts at 7, where the delimiter's first
        // three bytes may already lie.
        const qsizetype from = std::max<qsizetype>(0, read.scanned - read.delimiter.size() + 1);
        const qsizetype at = m_buffer.indexOf(read.delimiter, from);
        if (at < 0) {
            read.scanned = m_buffer.size();
            // Once this many bytes hold no delimiter, one found later would end past the limit, so
            // the read fails without waiting for more.
            if (read.maxLength > 0 && m_buffer.size() >= read.maxLength)
                read.filled = -1; // maxed out
            return false;
        }
        const qsizetype end = at + read.delimiter.size();
        // The delimiter may also be there but end too late: at offset 8 with 4 bytes it ends at
        // 12, which is over a limit of 10.
        if (read.maxLength > 0 && end > read.maxLength) {
            read.filled = -1;
            return false;
        }
        read.buffer = m_buffer.left(end);
        m_buffer.remove(0, end);
        return true;
    }
    case ReadKind::Any: {
        if (m_socket && m_socket->bytesAvailable() > 0)
            m_buffer += takeAvailable();
        if (m_buffer.isEmpty())
            return false;
        read.buffer = std::move(m_buffer);
        m_buffer = QByteArray();
        return true;
    }
    case ReadKind::TLS:
        return false;
    }
    return false;
}

// Serves the queued reads from the front until one has to wait. The flag keeps a nested call, such
// as receive() from within the delegate, from starting a second loop over the same queue.
void RBStreamSocket::processReads()
{
    if (m_processingReads || !m_connected)
        return;
    m_processingReads = true;
    QPointer<RBStreamSocket> self(this);
    while (!m_reads.empty() && m_connected && !m_closing) {
        PendingRead &read = m_reads.front();
        if (read.kind == ReadKind::TLS) {
            // Released first, because maybeStartTLS schedules the reads behind the marker and
            // scheduleReads refuses while the flag is set.
            m_processingReads = false;
            maybeStartTLS();
            return;
        }
        // The timeout runs from the moment the read reaches the front, not from when it was
        // queued, and arriving parts do not restart it.
        if (!read.started) {
            read.started = true;
            armReadTimer();
        }
        if (!completeRead(read)) {
            if (read.filled < 0) {
                // Released before the close, as the delegate may destroy this object during it.
                m_processingReads = false;
                closeWithError({RBSocketErrorCode::ReadMaxedOut,
                                QStringLiteral("No delimiter within %1 bytes").arg(read.maxLength)},
                               true);
                return;
            }
            break;
        }
        // Taken out of the queue before the delegate is called, which may queue further reads or
        // close and so clear the queue. The reference `read` is not valid after this.
        PendingRead done = std::move(m_reads.front());
        m_reads.pop_front();
        if (m_readTimer)
            m_readTimer->stop();
        if (m_delegate)
            m_delegate->onSocketDidRead(this, std::move(done.buffer), done.tag);
        if (!self)
            return;
    }
    m_processingReads = false;
}

void RBStreamSocket::armReadTimer()
{
    // With no read waiting, or one with a negative timeout, a timer left from an earlier read must
    // not go on running.
    if (m_reads.empty() || m_reads.front().timeoutMs < 0) {
        if (m_readTimer)
            m_readTimer->stop();
        return;
    }
    if (!m_readTimer) {
        m_readTimer = new QTimer(this);
        m_readTimer->setSingleShot(true);
        connect(m_readTimer, &QTimer::timeout, this, &RBStreamSocket::onReadTimeout);
    }
    m_readTimer->start(m_reads.front().timeoutMs);
}

void RBStreamSocket::onReadyRead() { processReads(); }

// ---- writes

void RBStreamSocket::handWrites()
{
    if (!m_connected || !m_socket)
        return;
    // How far the stream may run ahead of what it reported written; in
    // terminating mode everything goes at once.
    constexpr qint64 Window = qint64(4) << 20;
    // Hands queued writes to the stream in order. The first m_handedWrites entries have been
    // passed on completely but stay queued until they are reported written. Idle means that
    // nothing handed over is still outstanding.
    const bool wasIdle = m_handedBytes == m_writtenBytes;
    bool handedAny = false;
    while (m_handedWrites < m_writes.size()) {
        PendingWrite &write = m_writes[m_handedWrites];
        if (write.tls)
            break; // later writes wait for encryption to start
        const qint64 size = write.data.size();
        // With 3 MiB outstanding, a 2 MiB write gets room for 1 MiB; its offset then stands at 1
        // MiB and the rest follows when onBytesWritten makes room.
        const qint64 room = isTerminating() ? size - write.offset : Window - (m_handedBytes - m_writtenBytes);
        if (room <= 0)
            break;
        const qint64 n = std::min(room, size - write.offset);
        const qint64 written = write.offset == 0 && n == size ? m_socket->write(write.data)
                                                             : m_socket->write(write.data.constData() + write.offset, n);
        // The counters rest on complete writes, so a short one ends the connection. The close
        // empties m_writes and may destroy this object, so nothing may be touched after it.
        if (written != n) {
            closeWithError({RBSocketErrorCode::SocketError, m_socket->errorString()}, true);
            return;
        }
        write.offset += n;
        m_handedBytes += n;
        handedAny = true;
        if (write.offset < size)
            break;
        // The position in the stream where this write ends. After writes of 100 and 50 bytes the
        // ends are 100 and 150, so a total of 120 reported written completes the first alone.
        write.end = m_handedBytes;
        write.handed = true;
        // The stream has the bytes now; the entry lives on for its tag and timeout, and the memory
        // is let go.
        write.data = QByteArray();
        ++m_handedWrites;
    }
    // A timer that is already running belongs to the front write and must not be started afresh by
    // writes queued behind it.
    if (handedAny && wasIdle && !(m_writeTimer && m_writeTimer->isActive()))
        armWriteTimer();
    if (handedAny && isTerminating())
        m_socket->flush();
}

void RBStreamSocket::armWriteTimer()
{
    // The TLS marker has no timeout of its own, and a negative one means no limit.
    if (m_writes.empty() || m_writes.front().tls || m_writes.front().timeoutMs < 0) {
        if (m_writeTimer)
            m_writeTimer->stop();
        return;
    }
    if (!m_writeTimer) {
        m_writeTimer = new QTimer(this);
        m_writeTimer->setSingleShot(true);
        connect(m_writeTimer, &QTimer::timeout, this, &RBStreamSocket::onWriteTimeout);
    }
    m_writeTimer->start(m_writes.front().timeoutMs);
}

void RBStreamSocket::onBytesWritten(qint64 bytes)
{
    m_writtenBytes += bytes;
    m_queuedBytes = std::max<qint64>(0, m_queuedBytes - bytes);
    if (m_writtenBytes == m_handedBytes && m_handedWrites == m_writes.size())
        SDLinkTrace::mark("drained", "", m_writtenBytes);
    QPointer<RBStreamSocket> self(this);
    processWrites();
    // The callbacks in processWrites may have closed or destroyed the socket. If not, the bytes
    // just written have made room in the window for more.
    if (self && m_connected)
        handWrites();
}

void RBStreamSocket::processWrites()
{
    QPointer<RBStreamSocket> self(this);
    bool popped = false;
    while (!m_writes.empty() && m_writes.front().handed && m_writes.front().end <= m_writtenBytes) {
        // Copied before the pop, which destroys the entry; the delegate then sees a queue without
        // this write.
        const qint64 tag = m_writes.front().tag;
        m_writes.pop_front();
        // The count covers entries from the front of the queue, so it must shrink with each one
        // removed.
        --m_handedWrites;
        popped = true;
        if (m_delegate)
            m_delegate->onSocketDidWrite(this, tag);
        if (!self)
            return;
    }
    // The next write is at the front now, and its timeout counts from here.
    if (popped)
        armWriteTimer();
    // The writes before the marker are reported written, so the write side is ready for
    // encryption; maybeStartTLS still checks the read side.
    if (!m_writes.empty() && m_writes.front().tls)
        maybeStartTLS();
    // Closed on the next pass: this runs inside the stream's bytesWritten,
    // and a TLS stream aborted there still flushes into its freed session.
    if (m_closing && m_writes.empty()) {
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_closing && self->m_writes.empty())
                    self->disconnect();
            },
            Qt::QueuedConnection);
    }
}

// ---- TLS

void RBStreamSocket::maybeStartTLS()
{
    // Called whenever one of the conditions may have changed, and does nothing until they hold
    // together: a connected stream, no TLS yet, and the marker at the front of both queues.
    if (!m_connected || !m_socket || m_tlsStarted)
        return;
    if (m_reads.empty() || m_reads.front().kind != ReadKind::TLS)
        return;
    if (m_writes.empty() || !m_writes.front().tls)
        return;
    m_reads.pop_front();
    m_writes.pop_front(); // the marker, never handed
    m_tlsStarted = true;
    // The extra certificates are added to the default authorities and do not replace them.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_tls.extraCaCertificates.isEmpty())
        config.addCaCertificates(m_tls.extraCaCertificates);
    m_socket->setSslConfiguration(config);
    // The name the certificate must match: the one from the settings, else the host of the
    // connection.
    m_socket->setPeerVerifyName(m_tls.peerName.isEmpty() ? m_host : m_tls.peerName);
    // This side takes the client's role in the handshake, on an accepted stream too.
    m_socket->startClientEncryption();
    // The writes behind the marker need not wait for onEncrypted: QSslSocket holds them back until
    // the handshake is done.
    handWrites();
    scheduleReads();
}

void RBStreamSocket::onEncrypted()
{
    if (m_delegate)
        m_delegate->onSocketDidSecure(this);
}

// Reached when verification found errors. If a pin is set and equals the SHA-256 digest of the
// peer's own certificate, as raw bytes rather than hex, these errors are ignored and the handshake
// goes on. Otherwise the handshake fails and onStreamError reports it.
void RBStreamSocket::onSslErrors(const QList<QSslError> &errors)
{
    m_tlsErrors = errors;
    if (m_tls.pinnedSha256.isEmpty() || !m_socket)
        return;
    const QSslCertificate leaf = m_socket->peerCertificate();
    if (!leaf.isNull() && leaf.digest(QCryptographicHash::Sha256) == m_tls.pinnedSha256)
        m_socket->ignoreSslErrors(errors);
}

// ---- closing

void RBStreamSocket::onStreamError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // The peer closing its end counts as a normal end of the stream, so its last bytes are still
    // handed out.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onStreamDisconnected();
        return;
    }
    if (!m_connecting && !m_connected)
        return;
    RBSocketError e;
    e.message = m_socket->errorString();
    // The state decides first: whatever goes wrong before the connection stands is a failed
    // connect, and the TLS codes matter only after that.
    if (m_connecting)
        e.code = RBSocketErrorCode::ConnectFailed;
    else if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
             || error == QAbstractSocket::SslInvalidUserDataError)
        e.code = RBSocketErrorCode::TLSFailed;
    else
        e.code = RBSocketErrorCode::SocketError;
    closeWithError(e, true);
}

void RBStreamSocket::onStreamDisconnected()
{
    // A close by the peer can arrive twice, as an error and as a disconnect; the second finds both
    // flags cleared and stops here.
    if (!m_connected && !m_connecting)
        return;
    if (m_connected && m_socket) {
        // Hand out what arrived before the close.
        if (m_socket->bytesAvailable() > 0)
            m_buffer += m_socket->readAll();
        QPointer<RBStreamSocket> self(this);
        processReads();
        // The delegate may have closed or destroyed the socket while it took the last reads, and
        // then the close must not be announced again.
        if (!self || (!m_connected && !m_connecting))
            return;
    }
    closeWithError({}, true);
}

void RBStreamSocket::onConnectTimeout()
{
    if (m_connecting)
        closeWithError({RBSocketErrorCode::ConnectTimeout, QStringLiteral("Connect timed out")}, true);
}

void RBStreamSocket::onReadTimeout()
{
    if (m_connected)
        closeWithError({RBSocketErrorCode::ReadTimeout, QStringLiteral("Read timed out")}, true);
}

void RBStreamSocket::onWriteTimeout()
{
    if (m_connected)
        closeWithError({RBSocketErrorCode::WriteTimeout, QStringLiteral("Write timed out")}, true);
}

void RBStreamSocket::onConnected()
{
    if (!m_connecting)
        return;
    if (m_connectTimer)
        m_connectTimer->stop();
    // Set before the delegate is told, so that it can already ask for the peer and queue reads and
    // writes from the callback.
    m_connecting = false;
    m_connected = true;
    QPointer<RBStreamSocket> self(this);
    if (m_delegate)
        m_delegate->onSocketDidConnect(this, m_host, m_port);
    if (!self || !m_connected)
        return;
    // Sends what was queued while connecting. A failed write in here can close or destroy the
    // socket, hence the second test.
    handWrites();
    if (!self || !m_connected)
        return;
    maybeStartTLS();
    scheduleReads();
}


// Closes with a reason. The delegate hears onSocketWillDisconnect while the connection is still in
// place, so it can still look at unreadData; onSocketDidDisconnect follows from finishClose. Does
// nothing when no connection is open or under way.
void RBStreamSocket::closeWithError(const RBSocketError &error, bool notifyWill)
{
    if (!m_connected && !m_connecting)
        return;
    if (error.isError())
        qCDebug(lcSocket) << "Socket closes:" << error.message;
    if (notifyWill && m_delegate) {
        QPointer<RBStreamSocket> self(this);
        m_delegate->onSocketWillDisconnect(this, error);
        // If the delegate closed the socket itself in the callback, finishClose has already run.
        if (!self || (!m_connected && !m_connecting))
            return;
    }
    finishClose();
}

void RBStreamSocket::finishClose()
{
    // Remembered before the flags are cleared, so that a second close, or the close of a mere
    // listener, posts no disconnect callback.
    const bool wasActive = m_connected || m_connecting;
    m_connected = m_connecting = false;
    m_closing = false;
    m_reads.clear();
    m_writes.clear();
    m_handedWrites = 0;
    m_queuedBytes = 0;
    for (QTimer *timer : {m_connectTimer, m_readTimer, m_writeTimer}) {
        if (timer)
            timer->stop();
    }
    if (m_socket) {
        // The unread bytes move to m_buffer, where unreadData still finds them after the stream is
        // gone.
        if (m_socket->bytesAvailable() > 0)
            m_buffer += m_socket->readAll();
        QSslSocket *socket = m_socket;
        // Forgotten and disconnected before the abort, so that the signals abort() emits do not
        // lead back into this object.
        m_socket = nullptr;
        socket->disconnect(this);
        if (isTerminating())
            socket->flush();
        socket->abort();
        discard(socket);
    }
    if (wasActive)
        postDidDisconnect();
}

void RBStreamSocket::postDidDisconnect()
{
    if (isTerminating()) {
        if (m_delegate)
            m_delegate->onSocketDidDisconnect(this);
        return;
    }
    // Posted, so that the delegate is not called from inside its own call to disconnect. The call
    // is dropped if this object is destroyed first, and goes to whichever delegate is set on
    // delivery.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_delegate)
                m_delegate->onSocketDidDisconnect(this);
        },
        Qt::QueuedConnection);
}

// Closes at once: queued reads and writes are dropped, and onSocketWillDisconnect is not called.
// It stops a listener as well.
void RBStreamSocket::disconnect()
{
    if (m_server) {
        m_server->close();
        discard(m_server);
        m_server = nullptr;
    }
    finishClose();
}

void RBStreamSocket::disconnectWithError(const RBSocketError &error)
{
    closeWithError(error, true);
}

void RBStreamSocket::disconnectAfterWriting()
{
    if (!m_connected && !m_connecting) {
        disconnect();
        return;
    }
    // From now on new reads and writes are refused. Those writes already queued still go out,
    // after connecting if need be, and processWrites or takeWritten closes the socket when the
    // last is gone.
    m_closing = true;
    m_reads.clear();
    if (m_readTimer)
        m_readTimer->stop();
    if (m_writes.empty())
        disconnect();
}
