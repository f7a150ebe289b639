#pragma once
// A connection for chat tests: the shared connection model with the IRC
// protocol object beside it (as the agent's connection has), recording every
// line written, every typed line handed to command processing and connect
// calls instead of using a socket.

#include "agent/engine/protocol/IRCObjectCore.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"

#include <QStringList>

class ChatTestConnection : public ZVAbstractConnection, public IRCObjectCore
{
public:
    ChatTestConnection() { setStatus(ZVStatusConnected); }
    ~ChatTestConnection() override { shutdown(); }

    QStringList written;   // writeString lines
    QStringList processed; // processOutgoingLine lines
    int connectCalls = 0;
    QStringList whoRequests; // queueWhoRequest channel names

    void writeString(const QString &line) override { written.append(line); }
    void disconnectWithReason(qint32) override {}
    void processOutgoingLine(const QString &line) override { processed.append(line); }
    void connect() override { ++connectCalls; }
    void queueWhoRequest(const QString &channel) override { whoRequests.append(channel); }
    QString nickname() const override { return ZVAbstractConnection::nickname(); }
    void setNickname(const QString &nickname) override { ZVAbstractConnection::setNickname(nickname); }
    quint64 encoding() const override { return ZVAbstractConnection::encoding(); }
    void setEncoding(quint64 encoding) override { ZVAbstractConnection::setEncoding(encoding); }
    QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const override
    {
        QList<ZVAbstractPerson *> out;
        for (ZVAbstractChannel *chat : channels())
            if (ZVAbstractPerson *person = chat->personWithName(nickname))
                out.append(person);
        return out;
    }
    // Feeds one received line to the protocol object (005 replies fill isupport()).
    void receive(const QString &line) { processIncomingLine(line); }
};
