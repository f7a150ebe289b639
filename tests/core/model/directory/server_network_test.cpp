// Servers, networks and the network directory inside one process (agent
// role): effective ports, equality, the server list and its wire form, the
// directory's saving rule and the methods twins may call.
#include "core/link/SDMethodRegistry.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNetworkDirectory.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/log_capture.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Adds nothing to its base, so a test that tells the two apart does so by class alone. The
// equality test uses it for the one-way class check, and the class registration test uses it as
// the registered server class.
class SubServer : public ZVAbstractServer
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor in the meta-object, where code that holds just a
    // QMetaObject can reach it.
    Q_INVOKABLE SubServer() = default;
};

// Builds its servers from the dictionaries, as the agent's network does.
class BuildingNetwork : public ZVAbstractNetwork
{
    Q_OBJECT
public:
    Q_INVOKABLE BuildingNetwork() = default;
    // Makes one new server for each dictionary, in the same order. The servers are not recorded in
    // the fixture, so a test that triggers this hook passes the results to keep() for TearDown to
    // invalidate.
    std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(const QVariantList &list) override
    {
        QList<ZVAbstractServer *> out;
        for (const QVariant &d : list) {
            QVariantMap map = d.toMap();
            // The description in a server's wire form is the identifier of the server it came
            // from, which lives in this same process. Dropping it keeps the copy from arriving
            // under an identifier that is already in use.
            map.remove(QStringLiteral("description"));
            out.append(ZVAbstractIPC::createWithDictionary<ZVAbstractServer>(map));
        }
        return out;
    }
};

// Stands in for a directory that stores its data: saveData() writes nothing and counts its calls,
// so a test can compare the number of saves with the number of changes.
class CountingDirectory : public ZVAbstractNetworkDirectory
{
    Q_OBJECT
public:
    void saveData() override { ++saves; }
    int saves = 0;
};

} // namespace

// Fixture that runs each test in the agent role. Objects from server() and network() are recorded
// in m_made; objects made by the code under test must be handed to keep(), or TearDown does not
// invalidate them.
class ServersAndNetworks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role belongs to the whole process, not to this fixture, so TearDown sets it to
        // FrontEnd for whatever test runs next.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVAbstractIPC::enableRegistration();
    }
    void TearDown() override
    {
        // The directory keeps servers and networks alive until they leave it.
        for (const QPointer<ZVAbstractIPC> &object : m_made) {
            // The QPointer is null when the object was already deleted during the test, so such an
            // entry is skipped instead of being called through a dangling pointer.
            if (object)
                object->invalidate();
        }
        // No event loop runs between tests, so objects waiting for deleteLater() would stay alive
        // into the next one. This call delivers the pending deletions now, and it must follow the
        // invalidate() loop to catch those that the loop causes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The registered classes are static too. NetworkClassesArePerProcess expects none at its
        // start, so a class left over here would make it depend on the order of the tests.
        ZVAbstractNetwork::setNetworkClass({});
        ZVAbstractNetwork::setServerClass({});
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    // Port 0 means that no port was chosen: port() then answers 6667, or 6697 for a secure server,
    // while storedPort() stays 0. The password is left as the constructor sets it, which the wire
    // form shows as an empty string.
    template<class T = ZVAbstractServer>
    T *server(const QString &address, quint64 port = 0, bool secure = false)
    {
        T *s = new T();
        s->setAddress(address);
        s->setPort(port);
        s->setSecure(secure);
        m_made.append(s);
        return s;
    }
    template<class T = ZVAbstractNetwork>
    T *network(const QString &name = QString())
    {
        T *n = new T();
        // Tests for null, not for empty: the default argument leaves the name untouched, while an
        // empty but non-null string would still be set.
        if (!name.isNull())
            n->setName(name);
        m_made.append(n);
        return n;
    }
    void keep(ZVAbstractIPC *object) { m_made.append(object); }

    // Weak pointers, because this list does not own the objects: the directory keeps them, and a
    // test may end their life early.
    QList<QPointer<ZVAbstractIPC>> m_made;
};

TEST_F(ServersAndNetworks, EffectivePortCrossesSoACopyKeepsTheExplicitPort)
{
    ZVAbstractServer *s = server(QStringLiteral("irc.example"));
    EXPECT_EQ(s->storedPort(), 0u);
    EXPECT_EQ(s->port(), 6667u);
    EXPECT_TRUE(s->isRetainedByDirectory());
    // The shared directory is the server's QObject parent, so a server lives on after the test
    // drops its pointer. That is why the fixture has to invalidate what it made.
    EXPECT_EQ(s->parent(), ZVDirectory::sharedInstance());

    QVariantMap wire = s->dictionary();
    EXPECT_EQ(wire.value(QStringLiteral("port")).toULongLong(), 6667u);
    EXPECT_EQ(wire.value(QStringLiteral("password")), QVariant(QStringLiteral(""))); // set, though empty
    // A server without a network leaves the key out altogether instead of sending an empty
    // identifier.
    EXPECT_FALSE(wire.contains(QStringLiteral("networkUUID")));

    // Only the flag changes here; the stored port is still 0. The effective port therefore moves
    // from 6667 to 6697, and the wire form below carries the derived number, not the 0.
    s->setSecure(true);
    EXPECT_EQ(s->port(), 6697u);
    wire = s->dictionary();
    EXPECT_EQ(wire.value(QStringLiteral("port")).toULongLong(), 6697u);
    EXPECT_EQ(wire.value(QStringLiteral("secure")), QVariant(true));
    EXPECT_EQ(wire.value(QStringLiteral("trust")), QVariant(false));
    EXPECT_EQ(wire.value(QStringLiteral("description")).toString(), s->description());

    // The copy built from the wire form holds 6697 as its own port.
    wire.remove(QStringLiteral("description"));
    auto *copy = ZVAbstractIPC::createWithDictionary<ZVAbstractServer>(wire);
    keep(copy);
    EXPECT_EQ(copy->storedPort(), 6697u);
    EXPECT_EQ(copy->address(), QStringLiteral("irc.example"));
    // With both servers switched back to plain, the source derives its port again from 0 and gets
    // 6667. The copy has 6697 stored, so the flag no longer affects its port.
    s->setSecure(false);
    copy->setSecure(false);
    EXPECT_EQ(s->port(), 6667u);
    EXPECT_EQ(copy->port(), 6697u);
}

TEST_F(ServersAndNetworks, NetworkCrossesAsItsIdentifier)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Example"));
    ZVAbstractServer *s = server(QStringLiteral("irc.example"));
    // The wire name differs from the property name where an object cannot cross as itself: the
    // network goes as an identifier and the servers as dictionaries. A plain property such as the
    // address keeps its own name.
    EXPECT_EQ(s->replacementKeyForWiring(QStringLiteral("network")), QStringLiteral("networkUUID"));
    EXPECT_EQ(s->replacementKeyForWiring(QStringLiteral("address")), QStringLiteral("address"));
    EXPECT_EQ(net->replacementKeyForWiring(QStringLiteral("servers")), QStringLiteral("serverDictionaries"));

    // The identifier is the network's description, which the directory resolves to the live
    // object. The getter below returns that same pointer, not a copy.
    s->setNetworkUUID(net->description());
    EXPECT_EQ(s->network(), net);
    EXPECT_EQ(s->dictionary().value(QStringLiteral("networkUUID")).toString(), net->description());
    EXPECT_EQ(s->valueForKeyPath(QStringLiteral("network.name")).toString(), QStringLiteral("Example"));

    // An identifier the directory does not hold (or one of another kind)
    // leaves the server without a network.
    s->setNetworkUUID(QStringLiteral("no-such-network"));
    // The server still had a network before this call, so null shows that an unknown identifier
    // clears the old link instead of leaving it in place.
    EXPECT_EQ(s->network(), nullptr);
    EXPECT_FALSE(s->dictionary().contains(QStringLiteral("networkUUID")));
    s->setNetworkUUID(s->description());
    EXPECT_EQ(s->network(), nullptr);
}

TEST_F(ServersAndNetworks, ServerEqualityTable)
{
    // One server of a compared pair. The password needs three states, since unset, empty and
    // filled behave differently: two empty passwords can be equal, two unset ones cannot.
    struct Side
    {
        const char *address;
        quint64 port;
        bool secure;
        const char *password; // nullptr: unset
        bool trust;
    };
    struct Case
    {
        const char *what;
        Side a, b;
        bool equal;
    };
    // Ports are compared by their effective value: 0 equals 6667 on a plain server and 6697 on a
    // secure one. The secure flag counts by itself, as two servers on 7000 still differ by it.
    // Address case is ignored, password case is not, and trust plays no part.
    const Case cases[] = {
        {"address case", {"IRC.Example", 0, false, "", false}, {"irc.example", 0, false, "", false}, true},
        {"one secure", {"irc.example", 0, true, "", false}, {"irc.example", 0, false, "", false}, false},
        {"secure flag, same explicit port", {"irc.example", 7000, true, "", false}, {"irc.example", 7000, false, "", false}, false},
        {"0 is the default port", {"irc.example", 0, false, "", false}, {"irc.example", 6667, false, "", false}, true},
        {"0 is the default TLS port", {"irc.example", 0, true, "", false}, {"irc.example", 6697, true, "", false}, true},
        {"other port", {"irc.example", 6667, false, "", false}, {"irc.example", 6668, false, "", false}, false},
        {"other address", {"irc.example", 0, false, "", false}, {"irc.example.org", 0, false, "", false}, false},
        {"same password", {"irc.example", 0, false, "s3cret", false}, {"irc.example", 0, false, "s3cret", false}, true},
        {"password case", {"irc.example", 0, false, "s3cret", false}, {"irc.example", 0, false, "S3cret", false}, false},
        {"one password unset", {"irc.example", 0, false, nullptr, false}, {"irc.example", 0, false, "", false}, false},
        {"both passwords unset", {"irc.example", 0, false, nullptr, false}, {"irc.example", 0, false, nullptr, false}, false},
        {"trust ignored", {"irc.example", 0, false, "", true}, {"irc.example", 0, false, "", false}, true},
        {"empty addresses", {"", 0, false, "", false}, {"", 0, false, "", false}, true},
    };
    for (const Case &c : cases) {
        ZVAbstractServer *x = server(QString::fromUtf8(c.a.address), c.a.port, c.a.secure);
        ZVAbstractServer *y = server(QString::fromUtf8(c.b.address), c.b.port, c.b.secure);
        // fromUtf8("") gives an empty string that is not null, whereas QString() is null. Passing
        // the nullptr case through explicitly keeps "empty" and "unset" apart, which two rows of
        // the table rely on.
        x->setPassword(c.a.password ? QString::fromUtf8(c.a.password) : QString());
        y->setPassword(c.b.password ? QString::fromUtf8(c.b.password) : QString());
        x->setTrust(c.a.trust);
        y->setTrust(c.b.trust);
        EXPECT_EQ(x->isEqual(y), c.equal) << c.what;
        // Both servers here have the same class, so the answer must not depend on which side is
        // asked. The mixed-class checks after the loop show that this symmetry ends with a
        // subclass.
        EXPECT_EQ(y->isEqual(x), c.equal) << c.what;
    }

    ZVAbstractServer *plain = server(QStringLiteral("irc.example"));
    SubServer *sub = server<SubServer>(QStringLiteral("irc.example"));
    EXPECT_TRUE(plain->isEqual(sub));  // a subclass of the receiver's class
    EXPECT_FALSE(sub->isEqual(plain)); // not of the receiver's class
    EXPECT_FALSE(plain->isEqual(nullptr));
    ZVAbstractNetwork *net = network();
    EXPECT_FALSE(plain->isEqual(net));
    // An object equals itself even without a password.
    plain->setPassword(QString());
    // Two distinct servers without a password are unequal, as the table shows, so this can hold
    // only if identity is decided before the passwords are compared.
    EXPECT_TRUE(plain->isEqual(plain));
}

TEST_F(ServersAndNetworks, ServerListChangesAndLookUp)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Example"));
    QList<RBChange> changes;
    net->addObserver(QStringLiteral("servers"), [&](RBObservable *, const QString &, const RBChange &c) {
        changes.append(c);
    });

    ZVAbstractServer *a = server(QStringLiteral("irc.example"));
    ZVAbstractServer *b = server(QStringLiteral("irc2.example"), 6697, true);
    // Equal to the first server, since the addresses differ just in case and both use port 0. The
    // list accepts it all the same: adding does not filter out duplicates.
    ZVAbstractServer *aAgain = server(QStringLiteral("IRC.example"));
    net->addServer(a);
    net->addServer(b);
    net->addServer(aAgain);
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(2).kind, int(RBChangeInsertion));
    EXPECT_EQ(changes.at(2).indexes, RBIndexSet{2});
    EXPECT_EQ(net->servers(), (QList<ZVAbstractServer *>{a, b, aAgain}));

    // Servers 0 and 2 both match this address and port, and the first index wins. The match uses
    // the effective port, because the stored one is 0.
    EXPECT_EQ(net->indexOfServerWithAddress(QStringLiteral("IRC.Example"), 6667), 0);
    EXPECT_EQ(net->indexOfServerWithAddress(QStringLiteral("irc2.EXAMPLE"), 6697), 1);
    // The address matches server 1, but that server uses 6697, so an address alone is not enough
    // for a hit.
    EXPECT_EQ(net->indexOfServerWithAddress(QStringLiteral("irc2.example"), 6667), ZVAbstractNetwork::NotFound);
    EXPECT_EQ(net->indexOfServerWithAddress(QStringLiteral("irc3.example"), 6667), ZVAbstractNetwork::NotFound);

    // Every equal server leaves, in one removal.
    changes.clear();
    net->removeServer(a);
    EXPECT_EQ(net->servers(), (QList<ZVAbstractServer *>{b}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).kind, int(RBChangeRemoval));
    // The indexes refer to the list before the removal: positions 0 and 2 of three, leaving the
    // server that was at 1. Observers must apply them as one set, not one after the other.
    EXPECT_EQ(changes.at(0).indexes, (RBIndexSet{0, 2}));

    // Indexes that do not fit the list (as the other program may send them)
    // change nothing.
    changes.clear();
    EXPECT_FALSE(net->removeServersAtLocations(RBIndexSet{1}));
    // The list holds one server, so after one insertion the valid positions are 0 and 1; index 2
    // would leave a gap. The next call fails for another reason: two servers are given for a
    // single index.
    EXPECT_FALSE(net->insertServers({a}, RBIndexSet{2}));
    EXPECT_FALSE(net->insertServers({a, b}, RBIndexSet{0}));
    net->removeServerDictionariesAtIndexes(RBIndexSet{7});
    EXPECT_FALSE(net->removeValues(QStringLiteral("serverDictionaries"), RBIndexSet{3}));
    // Two of the calls above return nothing, so the untouched observer list is what shows that
    // they were refused.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(net->countOfServers(), 1);

    // A whole list that holds anything but servers is refused.
    EXPECT_TRUE(net->setValueForKey(QStringLiteral("servers"), QVariantList{QStringLiteral("irc.example")}));
    // The call above answers true although it kept the old list, so a caller cannot learn from the
    // result whether the servers were taken.
    EXPECT_EQ(net->servers(), (QList<ZVAbstractServer *>{b}));
}

TEST_F(ServersAndNetworks, ServerListWireForm)
{
    ZVAbstractNetwork *base = network(QStringLiteral("Base"));
    ZVAbstractServer *s = server(QStringLiteral("irc.example"));
    s->setPassword(QStringLiteral("s3cret"));
    base->addServer(s);

    const QVariantMap wire = base->dictionary();
    EXPECT_EQ(wire.value(QStringLiteral("name")).toString(), QStringLiteral("Base"));
    EXPECT_EQ(wire.value(QStringLiteral("authService")).toInt(), 0);
    EXPECT_EQ(wire.value(QStringLiteral("isCustom")), QVariant(false));
    const QVariantList servers = wire.value(QStringLiteral("serverDictionaries")).toList();
    ASSERT_EQ(servers.size(), 1);
    // The list entry is the server's own full dictionary, password included, which lets the
    // network built below recover the password from it.
    EXPECT_EQ(servers.first().toMap(), s->dictionary());
    EXPECT_EQ(base->serverDictionariesAtIndexes(RBIndexSet{0}), servers);

    // The base builds no servers: the wire operations change nothing.
    base->setServerDictionaries({});
    base->insertServerDictionariesAtIndexes({s->dictionary()}, RBIndexSet{0});
    // Even the empty list sent above does not clear the base's servers. A class that does not
    // override replacementObjectsForServerDictionaries() keeps its list whatever the dictionaries
    // hold.
    EXPECT_EQ(base->servers(), (QList<ZVAbstractServer *>{s}));
    EXPECT_TRUE(network()->dictionary().contains(QStringLiteral("serverDictionaries")));

    // A building network takes dictionaries through the generic list calls
    // the link receiver uses.
    BuildingNetwork *built = network<BuildingNetwork>(QStringLiteral("Built"));
    // Goes by key name, so this covers the path from the wire name to the list as well as the
    // building hook.
    ASSERT_TRUE(built->insertValues(QStringLiteral("serverDictionaries"), servers, RBIndexSet{0}));
    ASSERT_EQ(built->countOfServers(), 1);
    ZVAbstractServer *copy = built->servers().first();
    keep(copy);
    EXPECT_EQ(copy->address(), QStringLiteral("irc.example"));
    EXPECT_EQ(copy->password(), QStringLiteral("s3cret"));
    EXPECT_TRUE(copy->isEqual(s));
    // Replaces the whole list. The same dictionary given twice yields two separate servers,
    // because the hook drops the description that would give both the same identifier.
    ASSERT_TRUE(built->setValueForKey(QStringLiteral("serverDictionaries"), QVariantList{servers.first(), servers.first()}));
    EXPECT_EQ(built->countOfServers(), 2);
    for (ZVAbstractServer *made : built->servers())
        keep(made);
    ASSERT_TRUE(built->removeValues(QStringLiteral("serverDictionaries"), RBIndexSet{0}));
    EXPECT_EQ(built->countOfServers(), 1);
    // A count that differs from the indexes' is refused before any server is made.
    built->insertServerDictionariesAtIndexes({servers.first(), servers.first()}, RBIndexSet{0});
    EXPECT_EQ(built->countOfServers(), 1);
}

TEST_F(ServersAndNetworks, NetworkClassesArePerProcess)
{
    // Without a registered class there is nothing to build from, and the result is null instead of
    // a plain base network.
    EXPECT_EQ(ZVAbstractNetwork::networkWithName(QStringLiteral("none")), nullptr);
    EXPECT_FALSE(ZVAbstractNetwork::serverClass());
    ZVAbstractNetwork::registerNetworkClass<BuildingNetwork>();
    ZVAbstractNetwork::registerServerClass<SubServer>();
    ZVAbstractNetwork *made = ZVAbstractNetwork::networkWithName(QStringLiteral("Libera"));
    ASSERT_NE(made, nullptr);
    keep(made);
    EXPECT_TRUE(qobject_cast<BuildingNetwork *>(made));
    EXPECT_EQ(made->name(), QStringLiteral("Libera"));
    // The first pair of parentheses fetches the registered factory, the second runs it. The new
    // server belongs to no network, so it has to be kept by hand.
    ZVAbstractServer *s = ZVAbstractNetwork::serverClass()();
    keep(s);
    EXPECT_TRUE(qobject_cast<SubServer *>(s));
    // A server class is registered at this point, yet the answer is an empty map: registering the
    // class is not enough for newServer() to make anything.
    EXPECT_EQ(made->newServer(), QVariantMap()); // the base makes no server
}

TEST_F(ServersAndNetworks, UpdateFromDictionaryLogsNoPassword)
{
    ZVAbstractNetwork *net = network(QStringLiteral("Old"));
    // The password sits inside a map within a list within the update, so hiding it takes more than
    // a check of the outermost keys.
    const QVariantMap update{
        {QStringLiteral("name"), QStringLiteral("New")},
        {QStringLiteral("authService"), 8},
        {QStringLiteral("serverDictionaries"),
         QVariantList{QVariantMap{{QStringLiteral("address"), QStringLiteral("irc.example")},
                                  {QStringLiteral("password"), QStringLiteral("hunter2")}}}},
    };
    // Must exist before the update, since the log line is written during the call.
    LogCapture log;
    net->updateFromDictionary(update);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Update %1 from dictionary").arg(net->description())))
        << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("irc.example")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("hunter2")));
    // Hiding the password concerns the log text alone; the update itself is still applied to the
    // network.
    EXPECT_EQ(net->name(), QStringLiteral("New"));
    EXPECT_EQ(net->authService(), 8);
}

TEST_F(ServersAndNetworks, ServicesLoginLines)
{
    const QString nick = QStringLiteral("me"), pass = QStringLiteral("pw");
    // Kind 3 is the one row whose line contains the nickname; the other non-empty lines carry just
    // the password. Kinds 0, 6, 7, 9 and -1 yield an empty line, so a caller must expect to have
    // nothing to send.
    const struct
    {
        qint32 kind;
        const char *line;
    } table[] = {
        {0, ""},
        {1, "PRIVMSG NickServ :IDENTIFY pw"},
        {2, "NickOP IDENTIFY pw"},
        {3, "PRIVMSG SrvAuth :AUTH me pw"},
        {4, "AuthServ IDENTIFY pw"},
        {5, "G IDENTIFY pw"},
        {6, ""},
        {7, ""},
        {8, "NickServ IDENTIFY pw"},
        {9, ""},
        {-1, ""},
    };
    for (const auto &row : table)
        EXPECT_EQ(ZVAbstractNetwork::servicesLoginLine(row.kind, nick, pass), QString::fromUtf8(row.line)) << row.kind;
}

TEST_F(ServersAndNetworks, DirectorySavesOnAddOnly)
{
    CountingDirectory directory;
    EXPECT_EQ(directory.description(), QStringLiteral("NetworkDirectory"));
    // The directory registers itself under a fixed identifier, so a lookup by that name finds this
    // very object.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("NetworkDirectory")), &directory);
    EXPECT_EQ(directory.replacementKeyForWiring(QStringLiteral("networks")), QStringLiteral("networkDictionaries"));

    QList<RBChange> changes;
    directory.addObserver(QStringLiteral("networks"), [&](RBObservable *, const QString &, const RBChange &c) {
        changes.append(c);
    });
    ZVAbstractNetwork *one = network(QStringLiteral("One"));
    ZVAbstractNetwork *two = network(QStringLiteral("Two"));
    ZVAbstractNetwork *three = network(QStringLiteral("Three"));
    directory.addNetwork(one);
    EXPECT_EQ(directory.saves, 1);
    directory.addNetwork(two);
    directory.addNetwork(three);
    EXPECT_EQ(directory.saves, 3);
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.last().kind, int(RBChangeInsertion));
    EXPECT_EQ(changes.last().indexes, RBIndexSet{2});
    // The dictionaries are in the same order as the networks, so index 1 is the second network
    // added.
    EXPECT_EQ(directory.networkDictionaries().at(1).toMap(), two->dictionary());

    directory.removeNetwork(two);
    EXPECT_EQ(directory.networks(), (QList<ZVAbstractNetwork *>{one, three}));
    directory.removeNetworks({one, three});
    EXPECT_TRUE(directory.networks().isEmpty());
    EXPECT_EQ(directory.saves, 3);
    // Three insertions, one removal of a single network and one removal of two together make five
    // changes. The save count stays at 3, since removing does not save.
    EXPECT_EQ(changes.size(), 5);

    // Without a replacement hook the wire operations change nothing; bad
    // indexes from the other program neither.
    directory.addNetwork(one);
    directory.setNetworkDictionaries({});
    directory.insertNetworkDictionariesAtIndexes({one->dictionary()}, RBIndexSet{0});
    directory.removeNetworkDictionariesAtIndexes(RBIndexSet{4});
    // Had the empty list above been taken, the network would be gone; had the insertion been
    // taken, there would be two. Index 4 lies beyond the one entry and is ignored.
    EXPECT_EQ(directory.networks(), (QList<ZVAbstractNetwork *>{one}));
}

TEST_F(ServersAndNetworks, TwinCallableMethodsAreRegistered)
{
    // The argument codes hold one character for each colon in the selector:
    // "insertServerDictionaries:atIndexes:" has two and so "@@", while "cancel" has none and so an
    // empty string.
    const struct
    {
        const QMetaObject *meta;
        const char *selector;
        char result;
        const char *arguments;
    } table[] = {
        {&ZVAbstractNetwork::staticMetaObject, "newServer", '@', ""},
        {&ZVAbstractNetwork::staticMetaObject, "setServerDictionaries:", 'v', "@"},
        {&ZVAbstractNetwork::staticMetaObject, "insertServerDictionaries:atIndexes:", 'v', "@@"},
        {&ZVAbstractNetwork::staticMetaObject, "removeServerDictionariesAtIndexes:", 'v', "@"},
        {&ZVAbstractNetworkDirectory::staticMetaObject, "setNetworkDictionaries:", 'v', "@"},
        {&ZVAbstractNetworkDirectory::staticMetaObject, "insertNetworkDictionaries:atIndexes:", 'v', "@@"},
        {&ZVAbstractNetworkDirectory::staticMetaObject, "removeNetworkDictionariesAtIndexes:", 'v', "@"},
        {&ZVAbstractTransfer::staticMetaObject, "cancel", 'v', ""},
        {&ZVAbstractTransfer::staticMetaObject, "remove", 'v', ""},
        {&ZVAbstractTransfer::staticMetaObject, "reject", 'v', ""},
        {&ZVAbstractTransfer::staticMetaObject, "accept", 'v', ""},
        {&ZVAbstractTransfer::staticMetaObject, "acceptByResumingIfPossible:", 'v', "c"},
        {&BuildingNetwork::staticMetaObject, "newServer", '@', ""}, // inherited
    };
    for (const auto &row : table) {
        const SDMethod *method = SDMethodRegistry::find(row.meta, row.selector);
        // Has to be an assertion that ends the test, because the next lines read through the
        // pointer.
        ASSERT_NE(method, nullptr) << row.selector;
        EXPECT_EQ(method->resultCode, row.result) << row.selector;
        EXPECT_EQ(method->argumentCodes, QByteArray(row.arguments)) << row.selector;
    }
    // The method exists on the class, and another test calls it directly, but a twin must not be
    // able to reach it by name.
    EXPECT_EQ(SDMethodRegistry::find(&ZVAbstractNetwork::staticMetaObject, "updateFromDictionary:"), nullptr);
}

#include "server_network_test.moc"
