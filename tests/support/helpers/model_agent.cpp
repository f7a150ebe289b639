// The agent side of the two-process model test. Runs in the agent role over
// ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end with a connection list of
// two connections; the first has the chat "#zerovan" (members alice and
// bob, a line of history and two live lines) and a console. The front end
// asks for the snapshot and for agent-side changes ("perform:"). The helper
// ends when that link closes or when the process that started it goes away.
#include "ModelTwins.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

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
    ZVAbstractConnectionController *list = nullptr;
    AgentConnection *first = nullptr;
    AgentConnection *second = nullptr;
    ZVAbstractChannel *channel = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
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
            carol->identity()->setUsername(QStringLiteral("carol"));
            carol->identity()->setHostname(QStringLiteral("host.example"));
            channel->addPerson(carol);
            return carol->description();
        }
        if (action == QLatin1String("part")) {
            ZVAbstractPerson *bob = channel->personWithName(QStringLiteral("bob"));
            const QString id = bob ? bob->description() : QString();
            channel->removePerson(bob);
            return id;
        }
        if (action == QLatin1String("newChat")) {
            auto *chat = new ZVAbstractChannel();
            chat->setName(QStringLiteral("#new"));
            chat->setIsChannel(true);
            chat->setConnection(first);
            chat->addPerson(ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QStringLiteral("dave"), chat));
            first->addChannel(chat);
            return chat->description();
        }
        if (action == QLatin1String("closeChat")) {
            ZVAbstractChannel *chat = first->channelWithName(QStringLiteral("#new"));
            const QString id = chat ? chat->description() : QString();
            first->removeChannel(chat);
            return id;
        }
        if (action == QLatin1String("settings")) {
            // Announced: nickname, status. Not announced: the others (the
            // chat's name is announced only by the agent's real chat class).
            first->setNickname(QStringLiteral("me2"));
            first->setStatus(ZVStatusBusy);
            first->setPreferredAddress(QStringLiteral("irc.example.org"));
            first->setUnreadLines(9);
            first->setExpanded(true);
            channel->setName(QStringLiteral("#renamed-here-only"));
            return QVariant();
        }
        if (action == QLatin1String("unread")) {
            channel->setUnreadLines(3);
            channel->setUnreadHighlights(1);
            return QVariant();
        }
        if (action == QLatin1String("dropConnection")) {
            const QString id = second->description();
            list->removeConnection(second);
            second = nullptr;
            return id;
        }
        if (action == QLatin1String("state")) {
            QStringList users;
            for (ZVAbstractPerson *person : channel->users())
                users.append(person->nickname());
            return QVariantMap{{QStringLiteral("unreadLines"), channel->unreadLines()},
                               {QStringLiteral("unreadHighlights"), channel->unreadHighlights()},
                               {QStringLiteral("stars"), channel->starOccurences()},
                               {QStringLiteral("users"), QVariant(users)}};
        }
        return QVariant();
    }

private:
    QVariantMap m_counts;
};

class Agent : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    AgentLink *link = nullptr;

    SDConnectionRemoteProxy *counterpart() override { return m_client ? m_client->proxyForRemoteObject() : nullptr; }

    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection) override
    {
        if (m_client)
            return; // one front end at a time: the new link is closed
        m_client = std::move(connection);
        m_client->setDelegate(this);
        m_client->setLocalObject(link);
        m_client->setProtocolForRemoteObject("ModelClientProto");
    }
    void onConnectionDidAuthenticate(SDConnection *connection) override { connection->setAllowWriting(true); }
    void onSocketDidDisconnect(SDConnection *connection) override
    {
        if (connection == m_client.get())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    std::unique_ptr<SDConnection> m_client;
};

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "received", received);
    SD_REGISTER(AgentLink, "perform:", perform);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    auto *list = new ZVAbstractConnectionController();
    auto *first = new AgentConnection();
    first->setNickname(QStringLiteral("me"));
    first->setStatus(ZVStatusConnected);
    auto *channel = new ZVAbstractChannel();
    channel->setName(QStringLiteral("#zerovan"));
    channel->setIsChannel(true);
    channel->setConnection(first);
    channel->setHistory({line(QStringLiteral("L1"), QStringLiteral("earlier"))});
    channel->setContent({line(QStringLiteral("L2"), QStringLiteral("hello")), line(QStringLiteral("L3"), QStringLiteral("world"))});
    for (const char *nick : {"alice", "bob"})
        channel->addPerson(ZVAbstractPerson::personWithNicknameOnChannel<AgentPerson>(QLatin1String(nick), channel));
    first->addChannel(channel);
    auto *console = new ZVAbstractChannel();
    console->setName(QStringLiteral("console"));
    console->setIsConsole(true);
    console->setConnection(first);
    first->setConsole(console);
    auto *second = new AgentConnection();
    second->setNickname(QStringLiteral("other"));
    list->addConnection(first);
    list->addConnection(second);

    AgentLink link;
    link.list = list;
    link.first = first;
    link.second = second;
    link.channel = channel;
    Agent agent;
    agent.link = &link;
    RBApplicationDelegate::setCurrent(&agent);

    SDConnection listener(&agent);
    QString error;
    if (!listener.listen(0, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("PORT %u\n", unsigned(listener.socket()->localPort()));
    std::fflush(stdout);

    const pid_t parent = getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::quit();
    });
    watch.start(200);
    const int status = app.exec();
    RBApplicationDelegate::setCurrent(nullptr);
    delete list;
    return status;
}

#include "model_agent.moc"
