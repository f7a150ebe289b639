/*
 * Carries one TCP connection on a socket thread and passes its events to a delegate. Requests such
 * as connecting or listening are posted to that thread, where doConnect() or doListen() sets up
 * the stream; the stream then reports through the onSocket methods. An object serves one attempt:
 * m_setup admits the first request, and m_done, once set, stops a setup that was posted but has
 * not yet run. One timer serves both phases, first waiting for a peer and later watching for
 * idleness.
 */
#include "agent/services/dcc/ZVDirectClientConnection.h"

#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/dcc/ZVPortMapper.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDirect, "zerovan.dcc.connection")

namespace {
// Guards s_timeouts, which the socket threads read while another thread may set it; readers get a
// copy, so no lock is held afterwards.
std::mutex s_timeoutsLock;
ZVDirectClientConnection::Timeouts s_timeouts;
} // namespace

ZVDirectClientConnectionDelegate::~ZVDirectClientConnectionDelegate() = default;

ZVDirectClientConnection::Timeouts ZVDirectClientConnection::timeouts()
{
    std::lock_guard<std::mutex> locker(s_timeoutsLock);
    return s_timeouts;
}

void ZVDirectClientConnection::setTimeouts(const Timeouts &timeouts)
{
    std::lock_guard<std::mutex> locker(s_timeoutsLock);
    s_timeouts = timeouts;
}

ZVDirectClientConnection::ZVDirectClientConnection(ZVDirectClientConnectionDelegate *delegate, bool idleTimeout)
    : m_delegate(delegate), m_idleTimeout(idleTimeout)
{
    // The timer must be a child of this object: moveToThread() takes children along, and a QTimer
    // has to be started and stopped on its own thread.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    if (QThread *thread = ZVDCCThreadPoolServer::sharedInstance()->nextRunLoop())
        moveToThread(thread);
}

ZVDirectClientConnection::~ZVDirectClientConnection()
{
    m_delegate = nullptr;
    if (m_socket)
        m_socket->setDelegate(nullptr);
    closeListener();
}

void ZVDirectClientConnection::closeListener()
{
    if (m_mappedPort) {
        ZVPortMapper::shared()->unmapPort(m_mappedPort);
        m_mappedPort = 0;
    }
    if (!m_listener)
        return;
    // The delegate is cleared before the close, so the end of the listener is not taken for the
    // end of the connection, which would set m_done and tell the delegate.
    m_listener->setDelegate(nullptr);
    // Freed on the next pass: the listener may be on the stack.
    RBStreamSocket *old = m_listener.release();
    old->disconnect();
    old->deleteLater();
}

void ZVDirectClientConnection::connectToHost(const QString &host, quint16 port)
{
    qCInfo(lcDirect).noquote() << "[ZVDirectClientConnection connectToHost]";
    // The atomic exchange lets one setup request through, whichever thread it comes from. A later
    // connect or listen is ignored, even after the first one failed.
    if (m_setup.exchange(true))
        return;
    ZVThreadHop::post(this, [this, host, port] { doConnect(host, port); });
}

void ZVDirectClientConnection::acceptConnectionOnFirstPortInRange(const QHostAddress &address, quint16 first,
                                                                  quint16 last)
{
    qCInfo(lcDirect).noquote() << "[ZVDirectClientConnection acceptConnectionOnFirstPortInRange]";
    if (m_setup.exchange(true))
        return;
    ZVThreadHop::post(this, [this, address, first, last] { doListen(address, first, last); });
}

void ZVDirectClientConnection::disconnect()
{
    ZVThreadHop::post(this, [this] { finish(); });
}

// Unlike disconnect(), this leaves the delegate attached to the stream's events, so it can still
// hear of the last writes and of the end.
void ZVDirectClientConnection::disconnectAfterWriting()
{
    ZVThreadHop::post(this, [this] {
        closeListener();
        if (m_socket)
            m_socket->disconnectAfterWriting();
    });
}

void ZVDirectClientConnection::postWrite(const QByteArray &data, qint64 tag)
{
    ZVThreadHop::post(this, [this, data, tag] { writeData(data, tag); });
}

void ZVDirectClientConnection::destroy()
{
    // The caller no longer listens: nothing may reach it from here on.
    QThread *thread = this->thread();
    // A call posted to a stopped thread would not run, so the object is then closed and deleted
    // here, as it is when the caller is already on its thread. Either way the caller must not use
    // the pointer afterwards.
    if (!thread || thread == QThread::currentThread() || !thread->isRunning()) {
        m_delegate = nullptr;
        finish();
        delete this;
        return;
    }
    ZVThreadHop::post(this, [this] {
        m_delegate = nullptr;
        finish();
        deleteLater();
    });
}

void ZVDirectClientConnection::doConnect(const QString &host, quint16 port)
{
    if (m_socket || m_listener || m_done)
        return;
    qCInfo(lcDirect).noquote() << "... connecting to" << host << "on port" << port;
    m_socket = std::make_unique<RBStreamSocket>(this);
    QString error;
    if (!m_socket->connectToHost(host, port, timeouts().connectMs, &error)) {
        qCWarning(lcDirect).noquote() << QStringLiteral("can't connect to DCC %1 on port %2: %3").arg(host).arg(port).arg(error);
        // Only a failure to start is handled here, with the delegate told in the same order as for
        // a stream that fails later: the error, then the disconnect.
        m_socket.reset();
        if (m_delegate)
            m_delegate->directClientConnectionWillDisconnectWithError(this, {RBSocketErrorCode::ConnectFailed, error});
        if (m_delegate)
            m_delegate->directClientConnectionDidDisconnect(this);
        m_done = true;
        return;
    }
    qCInfo(lcDirect).noquote() << QStringLiteral("connected to DCC %1 on port %2").arg(host).arg(port);
}

void ZVDirectClientConnection::doListen(const QHostAddress &address, quint16 first, quint16 last)
{
    if (m_socket || m_listener || m_done)
        return;
    // Never every address: without the IRC socket's own there is nothing to bind.
    if (address.isNull() || address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)) {
        m_done = true;
        if (m_delegate)
            m_delegate->directClientConnectionCannotListen(this);
        return;
    }
    // One pass over the range.
    for (quint32 p = first; p <= last && p > 0 && p <= 65535; ++p) {
        auto listener = std::make_unique<RBStreamSocket>(this);
        if (listener->acceptOnAddress(address, quint16(p))) {
            m_listener = std::move(listener);
            ZVPortMapper *mapper = ZVPortMapper::shared();
            if (mapper->isEnabled()) {
                // Remembered so that closeListener() can take back exactly this mapping.
                m_mappedPort = quint16(p);
                mapper->mapPort(m_mappedPort);
            }
            const int ms = timeouts().listenMs;
            QObject::disconnect(m_timer, nullptr, this, nullptr);
            connect(m_timer, &QTimer::timeout, this, [this] { expire(QStringLiteral("No peer connected in time")); });
            if (ms > 0)
                m_timer->start(ms);
            if (m_delegate)
                m_delegate->directClientConnectionAcceptingConnections(this, address, quint16(p));
            return;
        }
    }
    qCWarning(lcDirect).noquote() << QStringLiteral("no free port from %1 to %2 on %3").arg(first).arg(last).arg(address.toString());
    m_done = true;
    if (m_delegate)
        m_delegate->directClientConnectionCannotListen(this);
}

void ZVDirectClientConnection::finish()
{
    m_timer->stop();
    closeListener();
    if (m_socket) {
        m_socket->setDelegate(nullptr);
        m_socket->disconnect();
        m_socket.reset();
    }
    m_done = true;
}

void ZVDirectClientConnection::touch()
{
    if (!m_idleTimeout)
        return;
    const int ms = timeouts().idleMs;
    // Starting a running timer restarts it, so the wait counts from the latest read or write: with
    // 120 s, a byte at 100 s moves the end to 220 s. A value of 0 or less sets no limit.
    if (ms > 0)
        m_timer->start(ms);
}

void ZVDirectClientConnection::expire(const QString &message)
{
    // Without a peer there is no stream to report the end, so the delegate is told directly. Once
    // a peer was accepted, the stream is closed with the error instead.
    if (m_listener && !m_socket) {
        closeListener();
        m_done = true;
        if (m_delegate)
            m_delegate->directClientConnectionWillDisconnectWithError(this, {RBSocketErrorCode::ConnectTimeout, message});
        if (m_delegate)
            m_delegate->directClientConnectionDidDisconnect(this);
        return;
    }
    if (m_socket)
        m_socket->disconnectWithError({RBSocketErrorCode::ReadTimeout, message});
}

void ZVDirectClientConnection::readDataToLength(qint64 length, qint64 tag)
{
    if (m_socket)
        m_socket->readDataToLength(length, -1, tag);
}

void ZVDirectClientConnection::readDataToData(const QByteArray &delimiter, qint64 tag, qint64 maxLength)
{
    if (m_socket)
        m_socket->readDataToData(delimiter, -1, tag, maxLength);
}

void ZVDirectClientConnection::readData(qint64 tag)
{
    if (m_socket)
        m_socket->readData(-1, tag);
}

// Data is dropped without a word to the delegate unless the stream is connected at this moment,
// which also holds for a postWrite() that runs late.
void ZVDirectClientConnection::writeData(const QByteArray &data, qint64 tag)
{
    if (m_socket && m_socket->isConnected())
        m_socket->writeData(data, -1, tag);
}

bool ZVDirectClientConnection::isConnected() const { return m_socket && m_socket->isConnected(); }

void ZVDirectClientConnection::flush()
{
    if (m_socket)
        m_socket->flush();
}

int ZVDirectClientConnection::takeSocket(QByteArray *unread)
{
    const qintptr own = m_socket ? m_socket->socketDescriptor() : -1;
    // The copy is made and checked first, so a failure returns -1 with the stream still in place
    // and `unread` untouched. O_NONBLOCK belongs to the open connection, so setting it on the copy
    // also affects the stream's own descriptor.
    const int fd = own >= 0 ? ::fcntl(int(own), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
    *unread = m_socket->unreadData();
    m_timer->stop();
    // Closing the stream's own descriptor leaves the connection to the copy.
    RBStreamSocket *old = m_socket.release();
    old->setDelegate(nullptr);
    old->disconnect();
    old->deleteLater();
    return fd;
}

void ZVDirectClientConnection::onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port)
{
    // Swaps the listening handler for the idle one; without this, both would fire on the same
    // timer. The class's own disconnect() hides QObject's, hence the qualified name. With the idle
    // time-out off, touch() leaves the timer stopped.
    QObject::disconnect(m_timer, nullptr, this, nullptr);
    m_timer->stop();
    connect(m_timer, &QTimer::timeout, this, [this] { expire(QStringLiteral("The connection was idle too long")); });
    touch();
    if (m_delegate)
        m_delegate->directClientConnectionDidConnect(this, host, port);
}

void ZVDirectClientConnection::onSocketDidAcceptNewSocket(RBStreamSocket *listener, std::unique_ptr<RBStreamSocket> newSocket)
{
    // At most one peer: the listener closes with the first.
    if (!m_socket) {
        m_socket = std::move(newSocket);
        m_socket->setDelegate(this);
    }
    if (m_listener.get() == listener)
        closeListener();
}

void ZVDirectClientConnection::onSocketDidRead(RBStreamSocket *, QByteArray data, qint64 tag)
{
    touch();
    if (m_delegate)
        m_delegate->directClientConnectionDidRead(this, std::move(data), tag);
}

void ZVDirectClientConnection::onSocketDidWrite(RBStreamSocket *, qint64 tag)
{
    touch();
    if (m_delegate)
        m_delegate->directClientConnectionDidWrite(this, tag);
}

void ZVDirectClientConnection::onSocketWillDisconnect(RBStreamSocket *, const RBSocketError &error)
{
    if (m_delegate)
        m_delegate->directClientConnectionWillDisconnectWithError(this, error);
}

// The stream object is kept, as this call comes from it; finish() or the destructor frees it
// later.
void ZVDirectClientConnection::onSocketDidDisconnect(RBStreamSocket *)
{
    m_timer->stop();
    m_done = true;
    if (m_delegate)
        m_delegate->directClientConnectionDidDisconnect(this);
}
