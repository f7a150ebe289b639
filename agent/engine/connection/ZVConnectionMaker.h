#pragma once
// The one place that makes connections (a shared instance): from a server,
// a network, a network identifier, or a host and port (found or made by the
// network directory). A new connection takes its preferred network, address
// and effective port from the server, shows expanded and selected, and goes
// into the connection list, which owns it; connecting is the caller's step.
//
// The connection class is registered at start (registerConnectionClass), so
// the engine's connection plugs in here without this file knowing it.
//
// The network directory and the connection list are the process's singletons
// found in the object directory ("NetworkDirectory", "ConnectionController").
// A failure comes back as an error text in the result, never as an exception.

#include "core/utilities/observing/RBSharedObject.h"

#include <QString>

#include <functional>

class ZVAbstractConnection;
class ZVAbstractConnectionController;
class ZVAbstractNetwork;
class ZVAbstractNetworkDirectory;
class ZVAbstractServer;

class ZVConnectionMaker : public RBSharedObject
{
    Q_OBJECT
public:
    using ConnectionFactory = std::function<ZVAbstractConnection *()>;

    struct Result
    {
        ZVAbstractConnection *connection = nullptr; // owned by the connection list
        QString error;                              // set when no connection was made
        explicit operator bool() const { return connection != nullptr; }
    };

    static inline const QString NullServerError = QStringLiteral("Can't create a connection with a null server");
    static inline const QString NoNetworkError = QStringLiteral("Server needs to belong to a network");
    static inline const QString NoConnectionClassError = QStringLiteral("No connection class is registered");
    // The makers' own network, asked for by name.
    static inline const QString HomeNetworkName = QStringLiteral("Hollowmere");

    Q_INVOKABLE explicit ZVConnectionMaker(QObject *parent = nullptr);
    ~ZVConnectionMaker() override;
    static ZVConnectionMaker *sharedInstance();

    // --- the connection class of the process -------------------------------------------
    static void setConnectionClass(ConnectionFactory factory);
    static ConnectionFactory connectionClass();
    template<class T>
    static void registerConnectionClass()
    {
        setConnectionClass([]() -> ZVAbstractConnection * { return new T(); });
    }

    // --- making ----------------------------------------------------------------------
    Result newConnectionWithServer(ZVAbstractServer *server);
    // With the network's first server.
    Result newConnectionWithNetwork(ZVAbstractNetwork *network);
    // The directory's network with that identifier (none: the null-server
    // failure).
    Result newConnectionWithNetworkID(const QString &identifier);
    // The directory's server for host and port (port 0: the default port).
    Result newConnectionWithHostnamePort(const QString &host, quint64 port);
    // The same; a non-empty password is set on the server.
    Result newConnectionWithHostnamePortPassword(const QString &host, quint64 port, const QString &password);
    // A connection to the makers' own network ("Hollowmere", port 0).
    Result newConnection();

    static ZVAbstractNetworkDirectory *networkDirectory();
    static ZVAbstractConnectionController *connectionController();
};
