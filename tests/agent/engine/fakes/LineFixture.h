#pragma once
// A small model for line tests: connections whose persons are the members
// of their chats, and chats that record the display batches they get.

#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QStringList>
#include <QVariantList>

class LineTestChat : public ZVAbstractChannel, public ZSDisplayTarget
{
public:
    QVariantList shown; // every display dictionary, in order
    void addLines(const QVariantList &lines) override { shown += lines; }
};

class LineTestConnection : public ZVAbstractConnection
{
public:
    QStringList written;
    void writeString(const QString &line) override { written.append(line); }
    // The members of every chat with that nickname.
    QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const override
    {
        QList<ZVAbstractPerson *> found;
        for (ZVAbstractChannel *chat : channels())
            if (ZVAbstractPerson *person = chat->personWithName(nickname))
                found.append(person);
        return found;
    }
};

namespace LineFixture {

// Model objects made here are the agent's.
inline void useAgentRole()
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
}

inline LineTestChat *addChat(ZVAbstractConnection *connection, const QString &name, bool query = false)
{
    auto *chat = new LineTestChat();
    chat->setName(name);
    chat->setIsChannel(!query);
    chat->setIsQuery(query);
    chat->setConnection(connection);
    chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
    connection->addChannel(chat);
    return chat;
}

inline LineTestChat *addConsole(ZVAbstractConnection *connection)
{
    auto *chat = new LineTestChat();
    chat->setName(QStringLiteral("Console"));
    chat->setIsConsole(true);
    chat->setConnection(connection);
    connection->setConsole(chat);
    return chat;
}

inline ZVAbstractPerson *addMember(ZVAbstractChannel *chat, const QString &nickname)
{
    auto *person = new ZVAbstractPerson();
    person->setIdentity(new ZVAbstractIdentity());
    person->initWithNicknameOnChannel(nickname, chat);
    chat->addPerson(person);
    return person;
}

} // namespace LineFixture
