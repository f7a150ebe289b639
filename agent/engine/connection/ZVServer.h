#pragma once
// The agent's server: what it adds to the shared server model is its own
// equality (address ignoring case, effective port, secure flag; password and
// trust left out), the rotating choice of the next server when a connection
// retries, and a maker for a server of a network.
//
// The password is a secret: archives keep it in the credential store (see
// ZVAbstractServer) and nothing here logs it.

#include "core/model/directory/ZVAbstractServer.h"

class ZVServer : public ZVAbstractServer
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVServer(QObject *parent = nullptr);
    ~ZVServer() override;

    // A new server with that address and network; the caller adds it to the
    // network's list.
    static ZVServer *setWithAddress(const QString &address, ZVAbstractNetwork *network);

    // Same class (or a subclass of the receiver's), addresses equal ignoring
    // case, equal effective ports and secure flags.
    bool isEqual(const QObject *other) const override;

    // The server after this one in its network's list, wrapping after the
    // last; this server itself when it has no network or is not listed.
    ZVAbstractServer *nextServerInNetwork();
};
