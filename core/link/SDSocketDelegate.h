#pragma once
// The socket callbacks an SDConnection passes on to its delegate, with the
// connection in place of the socket. Every method is optional.

#include "core/link/RBStreamSocket.h"

#include <memory>

class SDConnection;

class SDSocketDelegate
{
public:
    virtual ~SDSocketDelegate();
    virtual void onSocketDidConnect(SDConnection *connection, const QString &host, quint16 port) {}
    // A listening connection accepted a link, already wrapped in a connection
    // of its own (reading and authentication started). Keep it (move it out)
    // or it is closed when this returns.
    virtual void onSocketDidAcceptNewSocket(SDConnection *listener, std::unique_ptr<SDConnection> connection) {}
    virtual void onSocketWillDisconnect(SDConnection *connection, const RBSocketError &error) {}
    virtual void onSocketDidDisconnect(SDConnection *connection) {}
    // Both sides proved that they hold the link key; calls now flow.
    virtual void onConnectionDidAuthenticate(SDConnection *connection) {}
    // The peer fell behind the connection's backlog limit (true), or caught
    // up to half of it again (false).
    virtual void onConnectionBacklogDidChange(SDConnection *connection, bool behind) {}
};
