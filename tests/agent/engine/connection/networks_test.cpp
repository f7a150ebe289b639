// The agent's networks, servers, proxies and per-object settings: server and
// network equality, rotation through a network's servers, servers made for
// the front end, default settings by owner, and the archive of a network
// whose server password stays in the credential store.
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/connection/ZVServer.h"
#include "agent/engine/protocol/ZVProxy.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

namespace networks_test {

namespace {

// Runs the tests in the agent role and gives them two builders: server() makes a loose server with
// no network, network() a network whose servers already point back to it. The role and the
// registered classes must be in place before either builder runs, because network() relies on
// getting the agent's subclass back.
class Networks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVNetwork::registerAgentClasses();
    }
    // The role and the stored auto-join default are shared by the whole process, so both are put
    // back here. gtest calls this even when a test stops at a failed ASSERT, which a clean-up at
    // the end of a test body would miss.
    void TearDown() override
    {
        RBUserDefaults::standardUserDefaults()->removeValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // Port 0 means that no port was chosen: the server then reads it as 6667, or as 6697 when
    // secure. The caller owns the result and either holds it in a unique_ptr or adds it to a
    // network.
    static ZVServer *server(const QString &address, quint64 port = 0, bool secure = false)
    {
        auto *s = new ZVServer();
        s->setAddress(address);
        s->setPort(port);
        s->setSecure(secure);
        return s;
    }
    static ZVNetwork *network(const QString &name, const QStringList &addresses)
    {
        // The cast is unchecked. It holds because SetUp() registered the agent's classes, so
        // networkWithName() builds a ZVNetwork behind its abstract return type.
        auto *n = static_cast<ZVNetwork *>(ZVAbstractNetwork::networkWithName(name));
        for (const QString &address : addresses) {
            // Knowing a network and being in its list are two separate things, so the server is
            // both created with its network and added to it. The rotation test uses a server that
            // has the first without the second.
            ZVServer *s = ZVServer::setWithAddress(address, n);
            n->addServer(s);
        }
        return n;
    }
};

TEST_F(Networks, ServerEqualityTable)
{
    struct Case
    {
        const char *a;
        quint64 portA;
        bool secureA;
        const char *b;
        quint64 portB;
        bool secureB;
        bool equal;
    };
    const Case cases[] = {
        {"irc.example.net", 0, true, "IRC.Example.NET", 6697, true, true},   // 0 + secure reads 6697
        {"irc.example.net", 0, false, "irc.example.net", 6667, false, true}, // 0 reads 6667
        {"irc.example.net", 0, false, "irc.example.net", 0, true, false},    // 6667 vs 6697, secure differs
        {"irc.example.net", 6697, false, "irc.example.net", 6697, true, false}, // secure flag compared
        {"irc.example.net", 7000, false, "irc.example.net", 7001, false, false},
        {"irc.example.net", 0, false, "irc.example.org", 0, false, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ZVServer> a(server(c.a, c.portA, c.secureA));
        std::unique_ptr<ZVServer> b(server(c.b, c.portB, c.secureB));
        // Equality is asked in both directions, so a row needs to be written in one order only.
        EXPECT_EQ(a->isEqual(b.get()), c.equal) << c.a << ":" << c.portA << " vs " << c.b << ":" << c.portB;
        EXPECT_EQ(b->isEqual(a.get()), c.equal) << "symmetric " << c.a << " vs " << c.b;
    }

    // Password and trust take no part in the agent's equality.
    std::unique_ptr<ZVServer> a(server("irc.example.net"));
    std::unique_ptr<ZVServer> b(server("irc.example.net"));
    a->setPassword(QStringLiteral("hunter2"));
    b->setTrust(true);
    EXPECT_TRUE(a->isEqual(b.get()));
    // Null and an object of another class must compare as different without being read as a
    // server.
    EXPECT_FALSE(a->isEqual(nullptr));
    QObject stranger;
    EXPECT_FALSE(a->isEqual(&stranger));
}

TEST_F(Networks, NextServerWalksTheListAndWraps)
{
    ZVNetwork *three = network(QStringLiteral("Three"), {"a.example", "b.example", "c.example"});
    const QList<ZVAbstractServer *> s = three->servers();
    ASSERT_EQ(s.size(), 3);
    // servers() hands out the abstract type, while the rotation belongs to the agent's class.
    // network() adds nothing but ZVServer objects, so the static_cast is valid here.
    auto next = [](ZVAbstractServer *server) { return static_cast<ZVServer *>(server)->nextServerInNetwork(); };
    EXPECT_EQ(next(s[0]), s[1]);
    EXPECT_EQ(next(s[1]), s[2]);
    EXPECT_EQ(next(s[2]), s[0]);

    ZVNetwork *one = network(QStringLiteral("One"), {"only.example"});
    // With a single entry the step past the end leads back to that same entry.
    EXPECT_EQ(next(one->servers().first()), one->servers().first());

    // Found by equality: a copy in another letter case stands for its entry.
    std::unique_ptr<ZVServer> copy(server("B.EXAMPLE"));
    // This gives the copy its network but does not put it in the list. Position 1 is therefore
    // found by comparing addresses, and the answer is the list's own object at position 2.
    copy->setNetwork(three);
    EXPECT_EQ(copy->nextServerInNetwork(), s[2]);

    // Not in the list, or without a network: the server itself.
    std::unique_ptr<ZVServer> stray(server("elsewhere.example"));
    EXPECT_EQ(stray->nextServerInNetwork(), stray.get());
    stray->setNetwork(three);
    EXPECT_EQ(stray->nextServerInNetwork(), stray.get());
}

// The name is compared with its letter case ("Net" differs from "net"), while server addresses are
// compared without it ("A.EXAMPLE" equals "a.example").
TEST_F(Networks, NetworkEqualityComparesNameAndServersInOrder)
{
    ZVNetwork *a = network(QStringLiteral("Net"), {"a.example", "b.example"});
    ZVNetwork *same = network(QStringLiteral("Net"), {"A.EXAMPLE", "b.example"});
    ZVNetwork *reordered = network(QStringLiteral("Net"), {"b.example", "a.example"});
    ZVNetwork *renamed = network(QStringLiteral("net"), {"a.example", "b.example"});
    ZVNetwork *shorter = network(QStringLiteral("Net"), {"a.example"});
    EXPECT_TRUE(a->isEqual(same));
    EXPECT_FALSE(a->isEqual(reordered));
    EXPECT_FALSE(a->isEqual(renamed));
    // The shorter list is a prefix of the longer one, so a comparison that walks just one list
    // would find no difference when started from the short side. Asking both ways covers that.
    EXPECT_FALSE(a->isEqual(shorter));
    EXPECT_FALSE(shorter->isEqual(a));
}

TEST_F(Networks, NewServerIsAppendedAndAnswersItsDictionary)
{
    ZVNetwork *net = network(QStringLiteral("Net"), {"a.example", "b.example"});
    // The returned dictionary is how the caller learns the identifier of the server just made; it
    // must describe the object that was appended at the end of the list.
    const QVariantMap dictionary = net->newServer();
    const QList<ZVAbstractServer *> list = net->servers();
    ASSERT_EQ(list.size(), 3);
    ZVAbstractServer *added = list.last();
    EXPECT_TRUE(qobject_cast<ZVServer *>(added));
    EXPECT_EQ(added->address(), QString());
    EXPECT_EQ(added->network(), net);
    EXPECT_EQ(dictionary.value("description").toString(), added->description());
    EXPECT_EQ(dictionary.value("networkUUID").toString(), net->networkUUID());
    // Nobody set a port, so the dictionary carries the value as read, 6667, and not the stored 0.
    EXPECT_EQ(dictionary.value("port").toULongLong(), 6667u);
}

TEST_F(Networks, ServerDictionariesFromTheFrontEndKeepExistingServers)
{
    ZVNetwork *net = network(QStringLiteral("Net"), {"a.example"});
    // A QPointer turns null when its object is deleted, so the check at the end of the test can
    // tell a kept server from one that was deleted and replaced.
    QPointer<ZVAbstractServer> kept = net->servers().first();

    // Starting from the server's own dictionary keeps its "description", the identifier by which
    // the existing object is found again. With another identifier the entry would count as a new
    // server.
    QVariantMap edited = kept->dictionary();
    edited.insert("address", "renamed.example");
    edited.insert("port", 7000);
    // This identifier is unknown to the agent, so a server is created for it. It must take over
    // the given identifier, since the front end will go on using it, and be found under it in the
    // directory.
    QVariantMap added = {{"description", "server-from-front-end"}, {"address", "new.example"}, {"port", 6697},
                         {"secure", true}};
    net->setServerDictionaries({edited, added});

    const QList<ZVAbstractServer *> list = net->servers();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], kept.data()); // the object connections point to stays
    EXPECT_EQ(kept->address(), QStringLiteral("renamed.example"));
    EXPECT_EQ(kept->port(), 7000u);
    EXPECT_TRUE(qobject_cast<ZVServer *>(list[1]));
    EXPECT_EQ(list[1]->description(), QStringLiteral("server-from-front-end"));
    EXPECT_EQ(list[1]->network(), net);
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID("server-from-front-end"), list[1]);
    QCoreApplication::processEvents(); // deferred deletions would strike here
    // Outside a running event loop processEvents() does not carry out deleteLater(), so these
    // events are sent by their type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(net->servers().size(), 2);
    EXPECT_TRUE(kept);
}

TEST_F(Networks, TopicLengthStaysInTheAgent)
{
    ZVNetwork *net = network(QStringLiteral("Net"), {});
    EXPECT_EQ(net->maxTopicLength(), 0);
    net->setMaxTopicLength(307);
    EXPECT_EQ(net->maxTopicLength(), 307);
    // The value must stay out of both ways to the front end: the single change messages and the
    // full dictionary. "name" is the counter-check that propagation works at all.
    EXPECT_FALSE(net->shouldPropagateValueChangesForKey("maxTopicLength"));
    EXPECT_TRUE(net->shouldPropagateValueChangesForKey("name"));
    EXPECT_FALSE(net->dictionary().contains("maxTopicLength"));
}

TEST_F(Networks, AdvancedSettingsDefaultsByOwner)
{
    RBUserDefaults::standardUserDefaults()->setValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey, true);
    ZVAbstractConnection connection;
    // The three are the same class; the flags set below are what selects the defaults.
    ZVAbstractChannel console, channel, query;
    console.setIsConsole(true);
    channel.setIsChannel(true);
    query.setIsQuery(true);
    struct Case
    {
        const char *what;
        QObject *owner;
        bool showCounts;
        bool autoRejoin;
    };
    const Case cases[] = {
        {"connection", &connection, false, true},
        {"console", &console, false, true},
        {"channel", &channel, true, false},
        {"query", &query, true, false},
    };
    for (const Case &c : cases) {
        // The caller owns the settings object, and a new one is made for each owner, so no row
        // sees the values of another.
        std::unique_ptr<ZVAdvancedSettings> s(ZVAdvancedSettings::advancedSettingsForObject(c.owner));
        EXPECT_EQ(s->showCounts(), c.showCounts) << c.what;
        EXPECT_EQ(s->autoRejoin(), c.autoRejoin) << c.what;
        EXPECT_TRUE(s->autoJoin()) << c.what; // follows "autoAutoJoin"
        EXPECT_FALSE(s->blowfishEnabled()) << c.what;
        EXPECT_FALSE(s->excludeFromLog()) << c.what;
        EXPECT_FALSE(s->muteSounds()) << c.what;
        EXPECT_EQ(s->blowfishKey(), QString()) << c.what;
    }
    // The same channel now gets the opposite value, which shows that autoJoin comes from the
    // stored default and not from the kind of owner.
    RBUserDefaults::standardUserDefaults()->setValue(ZVAbstractAdvancedSettings::AutoJoinDefaultKey, false);
    std::unique_ptr<ZVAdvancedSettings> off(ZVAdvancedSettings::advancedSettingsForObject(&channel));
    EXPECT_FALSE(off->autoJoin());
}

TEST_F(Networks, ProxyStartsWithEmptyTexts)
{
    ZVProxy proxy;
    const QVariantMap d = proxy.dictionary();
    for (const char *key : {"proxyAddress", "proxyUsername", "proxyPassword"}) {
        // A missing key would also read as an empty string through value().toString(), so its
        // presence is checked first.
        ASSERT_TRUE(d.contains(key)) << key;
        EXPECT_EQ(d.value(key).toString(), QString()) << key;
    }
    EXPECT_FALSE(proxy.enabled());
    EXPECT_EQ(proxy.proxyType(), 0);
    EXPECT_EQ(proxy.proxyPort(), 0);
}

TEST_F(Networks, ArchivedNetworkKeepsPasswordsInTheCredentialStore)
{
    RBMemoryCredentialStore store;
    ZVNetwork *net = network(QStringLiteral("Net"), {"a.example"});
    // Port 0 together with the secure flag is chosen on purpose: the port must read 6697 after
    // decoding, although nobody ever set that number.
    auto *secure = server("b.example", 0, true);
    secure->setNetwork(net);
    secure->setPassword(QStringLiteral("s3cret-pass"));
    net->addServer(secure);
    ZVProxy proxy;
    proxy.setProxyPassword(QStringLiteral("proxy-pass"));

    QString error;
    const QByteArray data =
        RBKeyedArchiver::archivedData(QVariantList{QVariant::fromValue<RBCoding *>(net), QVariant::fromValue<RBCoding *>(&proxy)},
                                      &store, &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    EXPECT_FALSE(data.contains("s3cret-pass"));
    EXPECT_FALSE(data.contains("proxy-pass"));
    // A secret is filed under the object's identifier and the name of the field, so the identifier
    // has to survive the archive for the password to be found again.
    EXPECT_EQ(store.secret(secure->description(), "password"), std::optional<QString>("s3cret-pass"));

    // The identifiers are copied now because the originals are invalidated before the decoded
    // objects can be compared with them.
    const QString netID = net->description();
    const QString proxyID = proxy.description();
    for (ZVAbstractServer *s : net->servers())
        s->invalidate();
    // The decoded objects come back under the same identifiers, so the originals are retired first
    // and do not compete with them.
    net->invalidate();
    proxy.invalidate();

    // The same store must be handed in again: the archive does not contain the passwords, so
    // decoding has to fetch them from there.
    RBKeyedUnarchiver unarchiver(&store);
    ASSERT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
    const auto networks = unarchiver.rootObjectsOfClass<ZVNetwork>();
    const auto proxies = unarchiver.rootObjectsOfClass<ZVProxy>();
    ASSERT_EQ(networks.size(), 1);
    ASSERT_EQ(proxies.size(), 1);
    ZVNetwork *read = networks.first();
    EXPECT_EQ(read->description(), netID);
    EXPECT_EQ(proxies.first()->description(), proxyID);
    EXPECT_EQ(proxies.first()->proxyPassword(), QStringLiteral("proxy-pass"));
    const QList<ZVAbstractServer *> servers = read->servers();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_TRUE(qobject_cast<ZVServer *>(servers[1]));
    EXPECT_EQ(servers[1]->password(), QStringLiteral("s3cret-pass"));
    EXPECT_EQ(servers[1]->port(), 6697u);
    // The link back must lead to the decoded network, not to the invalidated original.
    EXPECT_EQ(servers[1]->network(), read);
}

} // namespace

} // namespace networks_test
