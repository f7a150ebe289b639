// The connection and chat makers with small stand-ins registered as the
// connection, channel, query and console classes: what a new connection
// takes from its server, where new objects go, channel names, FiSH keys of
// new queries, and failures returned as error texts.
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/connection/ZVServer.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/directory/ZVAbstractNetworkDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include "FakeAgent.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace makers_test {

namespace {

// The agent's directory finds or makes servers; this one finds them by
// address and records what it was asked.
class StandInDirectory : public ZVAbstractNetworkDirectory
{
public:
    using ZVAbstractNetworkDirectory::serverWithHostname;
    // The port is recorded but plays no part in the search. Each network is tried by its name
    // first, which gives its first server, and then by the addresses of its servers, ignoring
    // case. So "Hollowmere" with port 0 finds the first server of that network, and an unknown
    // host gives null.
    ZVAbstractServer *serverWithHostname(const QString &host, quint64 port) override
    {
        asked.append(QStringLiteral("%1:%2").arg(host).arg(port));
        for (ZVAbstractNetwork *network : networks()) {
            // A network without servers cannot answer by name; the search goes on to the next one.
            if (network->name().compare(host, Qt::CaseInsensitive) == 0 && !network->servers().isEmpty())
                return network->servers().first();
            for (ZVAbstractServer *server : network->servers()) {
                if (server->address().compare(host, Qt::CaseInsensitive) == 0)
                    return server;
            }
        }
        return nullptr;
    }
    QStringList asked;
};

class StandInChat : public ZVAbstractChannel
{
public:
    // The kind sets exactly one of the three flags: 0 makes a console, 1 a channel and 2 a query.
    // The factories in SetUp pass these numbers.
    StandInChat(const QString &name, ZVAbstractConnection *connection, int kind)
    {
        setName(name);
        setConnection(connection);
        setIsConsole(kind == 0);
        setIsChannel(kind == 1);
        setIsQuery(kind == 2);
    }
};

class Makers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Role and classes come first, because the networks and connections made later depend on
        // them. The makers look up their classes when asked for an object, so a test may still
        // change a registration halfway through.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVNetwork::registerAgentClasses();
        ZVConnectionMaker::registerConnectionClass<ZVAbstractConnection>();
        ZVChannelMaker::setChannelClass([](const QString &name, const QString &password, ZVAbstractConnection *c) {
            auto *chat = new StandInChat(name, c, 1);
            chat->setPassword(password);
            return chat;
        });
        ZVChannelMaker::setQueryClass(
            [](const QString &name, ZVAbstractConnection *c) { return new StandInChat(name, c, 2); });
        ZVChannelMaker::setConsoleClass([](ZVAbstractConnection *c) { return new StandInChat(QString(), c, 0); });
        directory = std::make_unique<StandInDirectory>();
        list = std::make_unique<ZVAbstractConnectionController>();
        scope = std::make_unique<FakeAgentScope>(&agent);
    }
    void TearDown() override
    {
        // Undoes SetUp from the end: the agent scope, then the list, then the directory. The
        // registrations and the role outlast the fixture object, so they are reset by hand to keep
        // them from reaching other tests.
        scope.reset();
        list.reset();
        directory.reset();
        ZVConnectionMaker::setConnectionClass(nullptr);
        ZVChannelMaker::setChannelClass(nullptr);
        ZVChannelMaker::setQueryClass(nullptr);
        ZVChannelMaker::setConsoleClass(nullptr);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    ZVNetwork *addNetwork(const QString &name, const QStringList &addresses, bool secure = false)
    {
        // The cast relies on registerAgentClasses() in SetUp, which makes new networks come out as
        // ZVNetwork. An empty address list is allowed and gives a network without servers, as one
        // failure case needs.
        auto *network = static_cast<ZVNetwork *>(ZVAbstractNetwork::networkWithName(name));
        for (const QString &address : addresses) {
            ZVServer *server = ZVServer::setWithAddress(address, network);
            // The port is left unset here. That is what lets the tests see the default the maker
            // chooses: 6697 for a secure server and 6667 for a plain one.
            server->setSecure(secure);
            network->addServer(server);
        }
        directory->addNetwork(network);
        return network;
    }

    ZVConnectionMaker *connections() { return ZVConnectionMaker::sharedInstance(); }
    ZVChannelMaker *chats() { return ZVChannelMaker::sharedInstance(); }

    FakeAgent agent;
    std::unique_ptr<FakeAgentScope> scope;
    std::unique_ptr<StandInDirectory> directory;
    std::unique_ptr<ZVAbstractConnectionController> list;
};

TEST_F(Makers, NewConnectionTakesItsServersSettingsAndJoinsTheList)
{
    ZVNetwork *network = addNetwork("Secure", {"tls.example", "other.example"}, true);
    // The network has two servers, so the checks against this one also show that the maker takes
    // the first.
    ZVAbstractServer *first = network->servers().first();
    const ZVConnectionMaker::Result made = connections()->newConnectionWithNetwork(network);
    ASSERT_TRUE(made) << made.error.toStdString();
    ZVAbstractConnection *c = made.connection;
    EXPECT_EQ(c->preferredPort(), 6697u); // port 0 with secure
    EXPECT_EQ(c->preferredAddress(), QStringLiteral("tls.example"));
    EXPECT_EQ(c->preferredNetworkUUID(), network->networkUUID());
    EXPECT_EQ(c->server(), first);
    EXPECT_TRUE(c->expanded());
    EXPECT_TRUE(c->focusAfterAdd());
    EXPECT_EQ(c->status(), ZVStatusDisconnected); // connecting is the caller's step
    EXPECT_EQ(list->connections(), QList<ZVAbstractConnection *>{c});
}

// Asking twice for the same network must give two separate connections, listed in the order they
// were made, that share the network's first server. Neither an existing connection nor the second
// address is used instead.
TEST_F(Makers, TwoConnectionsOnOneNetworkAreBothListed)
{
    ZVNetwork *network = addNetwork("Twice", {"a.example", "b.example"});
    const auto one = connections()->newConnectionWithNetworkID(network->networkUUID());
    const auto two = connections()->newConnectionWithNetworkID(network->networkUUID());
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.connection, two.connection);
    EXPECT_EQ(list->connections(), QList<ZVAbstractConnection *>({one.connection, two.connection}));
    EXPECT_EQ(one.connection->server(), network->servers().first());
    EXPECT_EQ(two.connection->server(), network->servers().first());
    EXPECT_EQ(two.connection->preferredPort(), 6667u);
}

TEST_F(Makers, FailuresComeBackAsErrorTexts)
{
    // Belongs to no network, which is the point of its case. No directory holds it either, so the
    // test invalidates it itself at the end.
    auto *loose = new ZVServer();
    loose->setAddress("loose.example");
    ZVNetwork *empty = addNetwork("Empty", {});
    struct Case
    {
        const char *what;
        std::function<ZVConnectionMaker::Result()> make;
        QString error;
    };
    // Four of the five cases end in the same text, because a failed look-up by ID, network or host
    // gives the maker a null server. The server without a network is found but refused, so it has
    // a text of its own. The lambdas capture local variables by reference and must run within this
    // test.
    const Case cases[] = {
        {"no server", [&] { return connections()->newConnectionWithServer(nullptr); },
         "Can't create a connection with a null server"},
        {"server without network", [&] { return connections()->newConnectionWithServer(loose); },
         "Server needs to belong to a network"},
        {"unknown network ID", [&] { return connections()->newConnectionWithNetworkID("no-such-network"); },
         "Can't create a connection with a null server"},
        {"network without servers", [&] { return connections()->newConnectionWithNetwork(empty); },
         "Can't create a connection with a null server"},
        {"unknown host", [&] { return connections()->newConnectionWithHostnamePort("nowhere.example", 6667); },
         "Can't create a connection with a null server"},
    };
    for (const Case &c : cases) {
        ZVConnectionMaker::Result made;
        // The result is declared outside the macro so that it can still be checked after the call.
        // A failure has to come back as a false result with a text, not as an exception.
        EXPECT_NO_THROW(made = c.make()) << c.what;
        EXPECT_FALSE(made) << c.what;
        EXPECT_EQ(made.error, c.error) << c.what;
    }
    EXPECT_TRUE(list->connections().isEmpty());

    ZVNetwork *network = addNetwork("Fine", {"fine.example"});
    // Cleared after the table has run, so that the errors above cannot come from a missing class.
    // The network here has a server, which leaves the missing class as the one reason for failure.
    ZVConnectionMaker::setConnectionClass(nullptr);
    const auto unregistered = connections()->newConnectionWithNetwork(network);
    EXPECT_FALSE(unregistered);
    EXPECT_EQ(unregistered.error, ZVConnectionMaker::NoConnectionClassError);
    EXPECT_TRUE(list->connections().isEmpty());
    loose->invalidate();
}

TEST_F(Makers, HostAndPortGoThroughTheDirectory)
{
    ZVNetwork *home = addNetwork("Hollowmere", {"irc.hollowmere.example"});
    addNetwork("Other", {"irc.other.example"});

    // Both calls find the same server object, and the second one sets its password. So the check
    // for no password has to come before the call with "pw".
    const auto plain = connections()->newConnectionWithHostnamePortPassword("irc.other.example", 6667, QString());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.connection->server()->password(), QString());

    // The host is typed in capitals, and the directory still finds the server added in lower case.
    const auto withPassword = connections()->newConnectionWithHostnamePortPassword("IRC.OTHER.EXAMPLE", 6667, "pw");
    ASSERT_TRUE(withPassword);
    EXPECT_EQ(withPassword.connection->server()->password(), QStringLiteral("pw"));

    // Without arguments the maker asks the directory for its home network by name, with port 0.
    // The directory matches the name and not an address, and so returns the first server of that
    // network.
    const auto makers = connections()->newConnection();
    ASSERT_TRUE(makers);
    EXPECT_EQ(makers.connection->server(), home->servers().first());
    EXPECT_EQ(directory->asked.last(), QStringLiteral("Hollowmere:0"));
    EXPECT_EQ(list->connections().size(), 3);
}

TEST_F(Makers, ChannelsGetTheirChannelFormOnTheSelectedConnection)
{
    ZVNetwork *network = addNetwork("Chat", {"chat.example"});
    ZVAbstractConnection *c = connections()->newConnectionWithNetwork(network).connection;
    ASSERT_TRUE(c);
    EXPECT_EQ(chats()->newChannelWithName("help", QString()), nullptr); // nothing selected

    ZVAbstractChannel *console = chats()->newConsoleOnConnection(c);
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->isConsole());
    c->setConsole(console);
    // The maker takes the connection from the selected chat. Selecting the console is enough for
    // the channels below to land on its connection.
    agent.selected = console;

    struct Case
    {
        const char *name;
        const char *password;
        const char *expectedName;
        const char *expectedPassword;
    };
    // A bare name gets a "#", while names that already start with "#" or "&" stay as they are. The
    // first row has a null password and the third an empty one, and both must end as an empty
    // string.
    const Case cases[] = {
        {"help", nullptr, "#help", ""},
        {"#help2", "key", "#help2", "key"},
        {"&local", "", "&local", ""},
    };
    for (const Case &k : cases) {
        ZVAbstractChannel *channel = chats()->newChannelWithName(k.name, k.password ? QString(k.password) : QString());
        ASSERT_TRUE(channel) << k.name;
        EXPECT_EQ(channel->name(), QString(k.expectedName));
        EXPECT_EQ(channel->password(), QString(k.expectedPassword)) << k.name;
        // An empty and a null QString compare as equal, so the check above would accept either.
        // This one makes sure that a missing password was turned into a real empty string.
        EXPECT_FALSE(channel->password().isNull()) << k.name;
        EXPECT_EQ(channel->connection(), c);
        EXPECT_TRUE(channel->focusAfterAdd()) << k.name;
        EXPECT_EQ(c->channels().last(), channel);
    }
    // The console is set on the connection separately and does not count as a channel, so three
    // names give three entries.
    EXPECT_EQ(c->channels().size(), 3);
}

TEST_F(Makers, QueriesAreJoinedAndTakeAFishKeyOnlyWhenGiven)
{
    ZVNetwork *network = addNetwork("Query", {"query.example"});
    ZVAbstractConnection *c = connections()->newConnectionWithNetwork(network).connection;
    ASSERT_TRUE(c);

    ZVAbstractChannel *plain = chats()->newQueryWithNicknameBlowfishKeyOnConnectionSelect("alice", "", c, true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name(), QStringLiteral("alice"));
    EXPECT_EQ(plain->status(), ZVStatusJoined);
    EXPECT_TRUE(plain->focusAfterAdd());
    // Passes both when the query has no advanced settings and when it has them with the encryption
    // off. An empty key must not switch it on.
    EXPECT_FALSE(plain->advancedSettings() && plain->advancedSettings()->blowfishEnabled());

    ZVAbstractChannel *keyed = chats()->newQueryWithNicknameBlowfishKeyOnConnectionSelect("bob", "sekrit", c, false);
    ASSERT_TRUE(keyed && keyed->advancedSettings());
    EXPECT_TRUE(keyed->advancedSettings()->blowfishEnabled());
    EXPECT_EQ(keyed->advancedSettings()->blowfishKey(), QStringLiteral("sekrit"));
    EXPECT_FALSE(keyed->focusAfterAdd());
    EXPECT_TRUE(keyed->advancedSettings()->showCounts()); // a query's defaults

    // Without a connection, or with none selected: nothing is made.
    EXPECT_EQ(chats()->newQueryWithNicknameOnConnectionSelect("carol", nullptr, true), nullptr);
    EXPECT_EQ(chats()->newQueryWithNickname("carol"), nullptr);
    // A selected query serves as well as a console: the new chat goes to the connection that the
    // selected one belongs to. This form of the call does not ask for focus.
    agent.selected = plain;
    ZVAbstractChannel *fromSelection = chats()->newQueryWithNickname("carol");
    ASSERT_TRUE(fromSelection);
    EXPECT_EQ(fromSelection->connection(), c);
    EXPECT_FALSE(fromSelection->focusAfterAdd());
    // The two calls for "carol" that returned null must not have left an entry behind, so the list
    // holds just the three queries, in the order they were made.
    EXPECT_EQ(c->channels(), QList<ZVAbstractChannel *>({plain, keyed, fromSelection}));
}

TEST_F(Makers, TheAgentsConnectionKeepsTheSelectFlagOfANewQuery)
{
    // The agent's connection has its own addChannel: the flag must survive it.
    TQConnection connection;
    // The same call with true and then false: checking both values rules out a connection that
    // sets or clears the flag for every chat it adds.
    ZVAbstractChannel *selected = chats()->newQueryWithNicknameOnConnectionSelect("watcher", &connection, true);
    ZVAbstractChannel *quiet = chats()->newQueryWithNicknameOnConnectionSelect("lurker", &connection, false);
    ASSERT_TRUE(selected && quiet);
    EXPECT_TRUE(selected->focusAfterAdd());
    EXPECT_FALSE(quiet->focusAfterAdd());
    EXPECT_EQ(connection.channels(), QList<ZVAbstractChannel *>({selected, quiet}));
}

// The agent's own directory answers the look-ups the maker asks of the
// shared directory base (built-in list, custom networks for unknown hosts).
class MakersWithTheAgentsDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVNetwork::registerAgentClasses();
        ZVConnectionMaker::registerConnectionClass<ZVAbstractConnection>();
        // A plain pointer, because TearDown still has to go through the networks and servers
        // before the directory is deleted.
        directory = new ZVNetworkController();
        list = std::make_unique<ZVAbstractConnectionController>();
    }
    void TearDown() override
    {
        // The connections go first, since they refer to servers. Then each network's servers are
        // invalidated before the network itself, and the directory is deleted last.
        list.reset();
        for (ZVAbstractNetwork *network : directory->networks()) {
            for (ZVAbstractServer *server : network->servers())
                server->invalidate();
            network->invalidate();
        }
        delete directory;
        // No event loop runs between tests, so deletions that were put off until later are carried
        // out here, while the agent role and the connection class are still set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZVConnectionMaker::setConnectionClass(nullptr);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    ZVConnectionMaker *connections() { return ZVConnectionMaker::sharedInstance(); }

    ZVNetworkController *directory = nullptr;
    std::unique_ptr<ZVAbstractConnectionController> list;
};

TEST_F(MakersWithTheAgentsDirectory, HomeNetworkAndCustomHosts)
{
    // Looks up an existing network without making one, so this first confirms that the built-in
    // list has the home network and at least one server in it.
    ZVAbstractNetwork *home = directory->existingNetworkWithName(ZVConnectionMaker::HomeNetworkName);
    ASSERT_TRUE(home && !home->servers().isEmpty());
    const auto made = connections()->newConnection();
    ASSERT_TRUE(made) << made.error.toStdString();
    EXPECT_EQ(made.connection->server(), home->servers().first());
    EXPECT_EQ(made.connection->preferredNetworkUUID(), home->networkUUID());
    EXPECT_EQ(made.connection->preferredPort(), home->servers().first()->port());

    const auto byID = connections()->newConnectionWithNetworkID(home->networkUUID());
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID.connection->server(), home->servers().first());

    // An unknown host makes a custom network instead of failing. The address is stored in lower
    // case, and port 0 leads to a preferred port of 6667.
    const auto custom = connections()->newConnectionWithHostnamePortPassword("irc.Nowhere.example", 0, "pw");
    ASSERT_TRUE(custom) << custom.error.toStdString();
    ZVAbstractServer *server = custom.connection->server();
    EXPECT_EQ(server->address(), QStringLiteral("irc.nowhere.example"));
    EXPECT_EQ(server->password(), QStringLiteral("pw"));
    EXPECT_EQ(custom.connection->preferredPort(), 6667u);
    ASSERT_TRUE(server->network());
    EXPECT_TRUE(server->network()->isCustom());
    EXPECT_EQ(custom.connection->preferredNetworkUUID(), server->network()->networkUUID());

    // Typed in lower case and with 6667 spelled out, the host must lead to the server made above
    // from mixed case and port 0. A second custom server for the same place would fail here.
    const auto again = connections()->newConnectionWithHostnamePort("irc.nowhere.example", 6667);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.connection->server(), server);
    // Two connections to the home network and two to the custom host: reusing a server does not
    // mean reusing its connection.
    EXPECT_EQ(list->connections().size(), 4);
}

} // namespace

} // namespace makers_test
