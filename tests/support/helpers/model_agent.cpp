// The agent side of the two-process connection, chat and person test
// (runAgentHelper): a connection list of two connections; the first has the
// chat "#zerovan" (members alice and bob, a line of history and two live
// lines) and a console. The front end asks for the snapshot and for
// agent-side changes ("perform:").
#include "AgentHelperMain.h"
#include "ModelTwins.h"

#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVIPCProxy.h"

namespace {

// One chat line in the dictionary form that setHistory and setContent take; the identifier tells
// the lines apart, as in "L1" to "L3" below.
QVariantMap line(const QString &id, const QString &text)
{
    return {{QStringLiteral("msgID"), id},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgEmbedded"), true}};
}

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    // Borrowed pointers that Model fills in at the end of its constructor. The methods below use
    // most of them unchecked, so they must be set before the link serves a request.
    ZVAbstractConnectionController *list = nullptr;
    AgentConnection *first = nullptr;
    AgentConnection *second = nullptr;
    ZVAbstractChannel *channel = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
        // Counted before the selector is passed on. The first arrival finds no entry, which reads
        // as 0 and is stored as 1; the next one makes it 2.
        m_counts[name] = m_counts.value(name).toInt() + 1;
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QVariantMap snapshot() const { return {{QStringLiteral("connections"), list->connectionDictionaries()}}; }
    QVariantMap received() const { return {{QStringLiteral("counts"), m_counts}}; }

    // One change made on the agent's side; answers what the test checks.
    QVariant perform(const QString &action)
    {
        if (action == QLatin1String("join")) {
            auto *carol = ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QStringLiteral("carol"), channel);
            // The identity is completed before addPerson, so the person enters the chat with its
            // username and hostname already in place. The answer is the identifier under which the
            // test can look for the twin.
            carol->identity()->setUsername(QStringLiteral("carol"));
            carol->identity()->setHostname(QStringLiteral("host.example"));
            channel->addPerson(carol);
            return carol->description();
        }
        if (action == QLatin1String("part")) {
            ZVAbstractPerson *bob = channel->personWithName(QStringLiteral("bob"));
            // Read before the removal, so the answer does not depend on the person outliving it.
            // It is an empty string when bob is not in the chat.
            const QString id = bob ? bob->description() : QString();
            channel->removePerson(bob);
            return id;
        }
        if (action == QLatin1String("newChat")) {
            // The chat gets its name, connection and first member before addChannel, so the
            // connection receives it complete and not piece by piece.
            auto *chat = new ZVAbstractChannel();
            chat->setName(QStringLiteral("#new"));
            chat->setIsChannel(true);
            chat->setConnection(first);
            chat->addPerson(ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QStringLiteral("dave"), chat));
            first->addChannel(chat);
            return chat->description();
        }
        if (action == QLatin1String("closeChat")) {
            // Finds the chat made by "newChat" by its name, since no pointer to it is kept; the
            // answer is empty if there is none.
            ZVAbstractChannel *chat = first->channelWithName(QStringLiteral("#new"));
            const QString id = chat ? chat->description() : QString();
            first->removeChannel(chat);
            return id;
        }
        if (action == QLatin1String("bigList")) {
            // Longer than a slice of a list that crosses: m0, m1, ...
            QList<ZVAbstractPerson *> members;
            // With a slice of n this makes 2n + 7 members, so the list cannot cross in two slices
            // and the joining of several is put to use.
            for (int i = 0; i < 2 * int(ZVIPCProxy::ListSlice) + 7; ++i)
                members.append(ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QStringLiteral("m%1").arg(i),
                                                                                          channel));
            // Replaces the whole member list in one step, so alice and bob are no longer in it.
            // The count is returned for the test to compare.
            channel->setUsers(members);
            return int(members.size());
        }
        if (action == QLatin1String("settings")) {
            // Announced: nickname, status, expanded. Not announced: the others
            // (the chat's name is announced only by the agent's real chat class).
            first->setNickname(QStringLiteral("me2"));
            first->setStatus(ZVStatusBusy);
            first->setPreferredAddress(QStringLiteral("irc.example.org"));
            first->setUnreadLines(9);
            first->setExpanded(true);
            // Later actions still reach this chat, because they go through the pointer and not the
            // name.
            channel->setName(QStringLiteral("#renamed-here-only"));
            return QVariant();
        }
        if (action == QLatin1String("unread")) {
            channel->setUnreadLines(3);
            channel->setUnreadHighlights(1);
            return QVariant();
        }
        if (action == QLatin1String("dropConnection")) {
            // The identifier is read first, since the connection is then removed and the pointer
            // cleared. That makes this an action for one use per agent process.
            const QString id = second->description();
            list->removeConnection(second);
            second = nullptr;
            return id;
        }
        // Changes nothing: it reports the agent's own view of the chat, so the test can see which
        // of the front end's changes have arrived here.
        if (action == QLatin1String("state")) {
            QStringList users;
            for (ZVAbstractPerson *person : channel->users())
                users.append(person->nickname());
            return QVariantMap{{QStringLiteral("unreadLines"), channel->unreadLines()},
                               {QStringLiteral("unreadHighlights"), channel->unreadHighlights()},
                               {QStringLiteral("stars"), channel->starOccurences()},
                               {QStringLiteral("users"), QVariant(users)}};
        }
        // An unknown action ends here with the same invalid QVariant that "settings" and "unread"
        // return, so the answer alone does not reveal a misspelt name.
        return QVariant();
    }

private:
    QVariantMap m_counts;
};

} // namespace

// These names must match the signatures that ModelProtocol::registerSignatures adds for
// "ModelServerProto"; the colon in "perform:" stands for its one argument.
SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "received", received);
    SD_REGISTER(AgentLink, "perform:", perform);
}

namespace {

// Members are destroyed in reverse order of declaration, so the link goes before the list it
// points to. Keep the list declared first.
struct Model : AgentHelperModel
{
    ZVAbstractConnectionController list;
    AgentLink link;

    Model()
    {
        auto *first = new AgentConnection();
        first->setNickname(QStringLiteral("me"));
        first->setStatus(ZVStatusConnected);
        auto *channel = new ZVAbstractChannel();
        channel->setName(QStringLiteral("#zerovan"));
        channel->setIsChannel(true);
        channel->setConnection(first);
        // One line goes to the history and two to the live content, so a twin that mixes up the
        // two lists shows a wrong count in both.
        channel->setHistory({line(QStringLiteral("L1"), QStringLiteral("earlier"))});
        channel->setContent({line(QStringLiteral("L2"), QStringLiteral("hello")), line(QStringLiteral("L3"), QStringLiteral("world"))});
        for (const char *nick : {"alice", "bob"})
            channel->addPerson(ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QLatin1String(nick), channel));
        first->addChannel(channel);
        // The console is attached with setConsole and not addChannel, which keeps it apart from
        // the chats and gives it its own key in the connection's dictionary.
        auto *console = new ZVAbstractChannel();
        console->setName(QStringLiteral("console"));
        console->setIsConsole(true);
        console->setConnection(first);
        first->setConsole(console);
        auto *second = new AgentConnection();
        second->setNickname(QStringLiteral("other"));
        list.addConnection(first);
        list.addConnection(second);

        link.list = &list;
        link.first = first;
        link.second = second;
        link.channel = channel;
    }
    ZVLinkDispatcher *linkObject() override { return &link; }
};

} // namespace

int main(int argc, char **argv)
{
    // The model is passed as a function that makes it, so it is built inside runAgentHelper and
    // not before that call.
    return runAgentHelper(argc, argv, "ModelClientProto", [] { return std::make_unique<Model>(); });
}

#include "model_agent.moc"
