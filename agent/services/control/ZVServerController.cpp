/*
 * Keeps one listening link open on the local port and wraps each link it accepts in a client
 * controller that this object owns until that controller reports its disconnection. The listener
 * calls back through the delegate methods, and the destructor withdraws this object as its
 * delegate. When a front end leaves, the agent-wide client pointer is cleared if it was the one
 * leaving and handed to a registered front end that remains. A termination request, called
 * directly or received over the session bus, records whether an update follows and then ends the
 * event loop.
 */
#include "agent/services/control/ZVServerController.h"

#include "agent/services/control/ZSController.h"
#include "agent/services/process/ZVAgentGlobals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLinkServer, "zerovan.agent.server")

ZVServerController::ZVServerController() : m_masterConnection(std::make_unique<SDConnection>(this))
{
    // The session bus is per user: only this user's processes can post it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The empty service and path match any sender and object path, so only the interface and
    // signal name select the notice.
    if (bus.isConnected())
        bus.connect(QString(), QString(), QString::fromLatin1(DBusInterface),
                    QStringLiteral("TerminateZerovanServerNotification"), this, SLOT(terminateNotice(QString)));
}

ZVServerController::~ZVServerController()
{
    // Cut the signals first: a controller that reports a disconnection while it is destroyed would
    // otherwise re-enter clientControllerDidDisconnect() during the clear().
    for (auto &controller : m_clientControllers)
        disconnect(controller.get(), nullptr, this, nullptr);
    m_clientControllers.clear();
    m_masterConnection->setDelegate(nullptr);
}

ZVServerController *ZVServerController::shared()
{
    return sharedInstance<ZVServerController>();
}

bool ZVServerController::start()
{
    const bool ok = listenOnPort(SDConnection::linkPort());
    qCInfo(lcLinkServer).noquote() << QStringLiteral("Agent has started: %1").arg(ok ? 1 : 0);
    return ok;
}

bool ZVServerController::listenOnPort(quint16 port)
{
    // How long a front end may take none of what it was sent before it is
    // cut off (tests shorten it).
    bool set = false;
    // Text that is not a number reads as 0, so it leaves the link's own timeout in place, as do an
    // unset variable and a negative value.
    const int writeTimeoutMs = qEnvironmentVariableIntValue("ZEROVAN_LINK_WRITE_TIMEOUT_MS", &set);
    if (set && writeTimeoutMs > 0)
        m_masterConnection->setWriteTimeout(writeTimeoutMs);
    QString error;
    if (!m_masterConnection->listen(port, &error)) {
        qCWarning(lcLinkServer).noquote() << "cannot listen on 127.0.0.1 port" << port << ":" << error;
        return false;
    }
    return true;
}

quint16 ZVServerController::port() const
{
    RBStreamSocket *socket = m_masterConnection->socket();
    return socket ? socket->localPort() : 0;
}

ZVClientController *ZVServerController::tempClientController() const
{
    return m_clientControllers.empty() ? nullptr : m_clientControllers.front().get();
}

void ZVServerController::terminateServer(const QString &object)
{
    qCInfo(lcLinkServer).noquote() << "terminateServer:" << object;
    // Set before quit(), so the shutdown that follows can already read it. Text that is not a
    // number converts to 0 and counts as a plain quit.
    ZSController::shared()->setUpdating(object.toInt() == 2);
    QCoreApplication::quit();
}

void ZVServerController::onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection)
{
    auto controller = std::make_unique<ZVClientController>(std::move(connection));
    connect(controller.get(), &ZVClientController::disconnected, this,
            &ZVServerController::clientControllerDidDisconnect);
    controller->setIsAttached(true);
    m_clientControllers.push_back(std::move(controller));
}

void ZVServerController::clientControllerDidDisconnect(ZVClientController *controller)
{
    for (auto it = m_clientControllers.begin(); it != m_clientControllers.end(); ++it) {
        if (it->get() != controller)
            continue;
        if (ZVAgentGlobals::client() == controller->remoteClient())
            ZVAgentGlobals::setClient(nullptr);
        // Called from inside the link's own callback: delete later.
        it->release()->deleteLater();
        // release() above has left an empty pointer here, so erase() destroys no controller. It
        // does invalidate the iterator, hence the break.
        m_clientControllers.erase(it);
        break;
    }
    // Another attached front end stays the target of model changes.
    if (!ZVAgentGlobals::client())
        for (const auto &other : m_clientControllers)
            if (other->isRegistered()) {
                // The list is in order of acceptance, so the longest-connected registered front
                // end takes over.
                ZVAgentGlobals::setClient(other->remoteClient());
                break;
            }
}

void ZVServerController::onSocketWillDisconnect(SDConnection *, const RBSocketError &)
{
    qCWarning(lcLinkServer) << "main connection is disconnecting with an error";
}

void ZVServerController::onSocketDidDisconnect(SDConnection *)
{
    qCWarning(lcLinkServer) << "main connection has disconnected";
}
