#pragma once
// Chats of the agent's own model for the log benchmarks: `connections`
// connections to unreachable hosts ("Network 0"...), each holding
// `channels` channels and then queries up to `chatsEach` chats.

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"

#include <QList>

inline QList<TQChannel *> makeBenchChats(int connections, int chatsEach, int channels)
{
    QList<TQChannel *> chats;
    for (int n = 0; n < connections; ++n) {
        const ZVConnectionMaker::Result made = ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(
            QStringLiteral("irc%1.bench.invalid").arg(n), 6667);
        auto *connection = qobject_cast<TQConnection *>(made.connection);
        if (!connection)
            qFatal("no connection: %s", qPrintable(made.error));
        connection->server()->network()->setName(QStringLiteral("Network %1").arg(n));
        connection->setNickname(QStringLiteral("bencher"));
        for (int c = 0; c < chatsEach; ++c) {
            TQChannel *chat = c < channels
                                  ? TQChannel::channelWithName(QStringLiteral("#chan%1").arg(c), QString(), connection)
                                  : TQQuery::queryWithName(QStringLiteral("peer%1").arg(c), connection);
            connection->addChannel(chat);
            chats.append(chat);
        }
    }
    return chats;
}

// A connection of the agent's own model, named "me", that starts connecting
// to a server on 127.0.0.1 at `port`.
inline TQConnection *connectBenchConnection(quint16 port, const QString &realname)
{
    auto *ircServer = new ZVAbstractServer();
    ircServer->setAddress(QStringLiteral("127.0.0.1"));
    ircServer->setPort(port);
    auto *connection = new TQConnection();
    connection->setServer(ircServer);
    connection->setConsole(AGConsole::consoleWithConnection(connection));
    connection->setNickname(QStringLiteral("me"));
    connection->setUsername(QStringLiteral("me"));
    connection->setRealname(realname);
    connection->connect();
    return connection;
}
