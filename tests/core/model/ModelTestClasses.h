#pragma once
// Small stand-ins for the agent's classes, shared by the connection, chat and
// person model tests (agent role): a person that makes its own identity and a
// connection that records what it is asked to send.

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

class TestPerson : public ZVAbstractPerson
{
public:
    TestPerson() { setIdentity(new ZVAbstractIdentity()); }
};

class RecordingConnection : public ZVAbstractConnection
{
public:
    void writeString(const QString &line) override { written.append(line); }
    void processOutgoingLine(const QString &line) override { processed.append(line); }
    QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const override
    {
        QList<ZVAbstractPerson *> out;
        for (const QPointer<ZVAbstractPerson> &person : namesakes) {
            if (person && person->nickname().compare(nickname, Qt::CaseInsensitive) == 0)
                out.append(person.data());
        }
        return out;
    }
    QStringList written;
    QStringList processed;
    QList<QPointer<ZVAbstractPerson>> namesakes;
};

namespace modeltest {

inline ZVAbstractChannel *chat(const QString &name, bool query = false)
{
    auto *channel = new ZVAbstractChannel();
    channel->setName(name);
    channel->setIsQuery(query);
    channel->setIsChannel(!query);
    return channel;
}

inline TestPerson *member(ZVAbstractChannel *channel, const QString &nickname)
{
    return ZVAbstractPerson::personWithNicknameOnChannel<TestPerson>(nickname, channel);
}

inline bool registered(const QString &identifier)
{
    return ZVDirectory::sharedInstance()->objectWithID(identifier) != nullptr;
}

// Runs the deferred deletions of objects that left their lists.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace modeltest
