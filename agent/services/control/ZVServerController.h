#pragma once
// Accepts the front end's links on 127.0.0.1 (port 6139, or ZEROVAN_LINK_PORT)
// and gives each its own ZVClientController. A link that fails
// authentication is closed by the link itself with one log line; the other
// links are not affected.

#include "agent/services/control/ZVClientController.h"
#include "core/link/SDConnection.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <memory>
#include <vector>

class ZVServerController : public RBSharedObject, public SDSocketDelegate
{
    Q_OBJECT
public:
    ZVServerController();
    ~ZVServerController() override;
    static ZVServerController *shared();

    // Listens on SDConnection::linkPort(); false (logged) when it cannot.
    bool start();
    bool listenOnPort(quint16 port);
    quint16 port() const;

    // Any open front-end link, or null.
    ZVClientController *tempClientController() const;
    qsizetype clientCount() const { return qsizetype(m_clientControllers.size()); }
    void prepareTermination() {}

    // The termination notice: "2" quits for an update, anything else plainly.
    // Also arrives as the session-bus signal TerminateZerovanServerNotification
    // (interface DBusInterface, one string argument) from this user's bus.
    static constexpr char DBusInterface[] = "org.zerovan.Agent";
    Q_INVOKABLE void terminateServer(const QString &object);

private Q_SLOTS:
    void terminateNotice(const QString &object) { terminateServer(object); }

private:
    void clientControllerDidDisconnect(ZVClientController *controller);

    // SDSocketDelegate
    void onSocketDidAcceptNewSocket(SDConnection *listener, std::unique_ptr<SDConnection> connection) override;
    void onSocketWillDisconnect(SDConnection *connection, const RBSocketError &error) override;
    void onSocketDidDisconnect(SDConnection *connection) override;

    std::unique_ptr<SDConnection> m_masterConnection;
    std::vector<std::unique_ptr<ZVClientController>> m_clientControllers;
};
