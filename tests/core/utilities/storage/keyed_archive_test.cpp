// ctest-labels: untrusted
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBMappedFile.h"
#include "core/utilities/storage/RBPlist.h"
#include "support/PythonOracle.h"
#include "support/SameVariant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// What a python3 script (plistlib is the independent reference) writes, on
// stdout then stderr.
QByteArray runPython(const QString &script, const QStringList &args)
{
    // The error output is joined on, so a failed assert in the script shows its traceback in the
    // comparison, and "OK" matches just when nothing went wrong.
    const PythonOracle::Result result = PythonOracle::run(script, {}, args, 60000);
    return result.output + result.errors;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

class TestNetwork;

// Shaped like the stored server: a secret password and a reference back to
// its network.
class TestServer : public RBCoding
{
public:
    // Counts the live instances through constructor and destructor; the tests compare it before
    // and after a decode to see that no object was left behind.
    static inline int alive = 0;
    // Switched off for a moment to write an archive with the password in clear. It is shared by
    // all instances, so a test that clears it has to set it again.
    static inline bool passwordIsSecret = true;
    TestServer() { ++alive; }
    ~TestServer() override { --alive; }

    QString uuid, address, password;
    quint32 port = 0;
    bool secure = false;
    // A plain reference, not ownership: network and server point at each other, and a destructor
    // that deleted the other side would delete twice.
    TestNetwork *network = nullptr;

    QString className() const override { return QStringLiteral("ZVServer"); }
    // These names go into the "$classes" list of the class record, which kLayoutCheck compares in
    // this order.
    QStringList classHierarchy() const override
    {
        return {QStringLiteral("ZVServer"), QStringLiteral("ZVAbstractServer"), QStringLiteral("NSObject")};
    }
    // Values under these keys are handed to the secret store, or dropped if there is none, and are
    // left out of the record.
    QStringList secretKeys() const override
    {
        return passwordIsSecret ? QStringList{QStringLiteral("password")} : QStringList{};
    }
    // Both bodies follow after TestNetwork, as passing "network" to the coder needs the complete
    // type, not just the forward declaration.
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
};

// With QObject as the first base, the RBCoding part does not sit at the start of the object. That
// is why objects are put into variants as RBCoding * explicitly and taken out with dynamic_cast.
class TestNetwork : public QObject, public RBCoding
{
    Q_OBJECT
public:
    static inline int alive = 0;
    TestNetwork() { ++alive; }
    ~TestNetwork() override { --alive; }

    QString uuid, name;
    QList<TestServer *> servers;
    qint32 authService = 0;
    bool isCustom = false;
    qint64 big = 0;
    double ratio = 0;
    QVariant info;

    QString className() const override { return QStringLiteral("ZVNetwork"); }
    void encodeWithCoder(RBCoder &coder) const override
    {
        coder.encodeValue(uuid, QStringLiteral("UUID"));
        coder.encodeValue(name, QStringLiteral("name"));
        // Each server goes in as an RBCoding pointer, which the archiver turns into a reference;
        // that closes the cycle, as the servers refer back to this network.
        QVariantList list;
        for (TestServer *s : servers)
            list << QVariant::fromValue<RBCoding *>(s);
        coder.encodeValue(list, QStringLiteral("servers"));
        // The typed calls put the number straight into the record, whereas encodeValue stores an
        // entry of its own and a reference to it. kLayoutCheck reads authService directly but
        // looks up the server's port.
        coder.encodeInt(authService, QStringLiteral("authService"));
        coder.encodeBool(isCustom, QStringLiteral("isCustom"));
        coder.encodeInteger(big, QStringLiteral("big"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeValue(info, QStringLiteral("info"));
        // "$class" is also the key under which a record names its class. The archive must store
        // this one as "$$class" and give it back under its plain name.
        coder.encodeValue(QStringLiteral("dollar"), QStringLiteral("$class"));
    }
    // In the fixture the servers lead to this network and it leads back to them, so the list may
    // hold a server that is not fully read yet; the pointers are stored here and not followed.
    void initWithCoder(RBCoder &coder) override
    {
        uuid = coder.decodeString(QStringLiteral("UUID"));
        name = coder.decodeString(QStringLiteral("name"));
        servers = coder.decodeObjectsOfClass<TestServer>(QStringLiteral("servers"));
        authService = coder.decodeInt(QStringLiteral("authService"));
        isCustom = coder.decodeBool(QStringLiteral("isCustom"));
        big = coder.decodeInteger(QStringLiteral("big"));
        ratio = coder.decodeDouble(QStringLiteral("ratio"));
        info = coder.decodeValue(QStringLiteral("info"));
        dollar = coder.decodeString(QStringLiteral("$class"));
    }
    QString dollar;
};

void TestServer::encodeWithCoder(RBCoder &coder) const
{
    coder.encodeValue(uuid, QStringLiteral("UUID"));
    coder.encodeValue(address, QStringLiteral("address"));
    coder.encodeValue(password, QStringLiteral("password"));
    coder.encodeValue(port, QStringLiteral("port"));
    coder.encodeObject(network, QStringLiteral("network"));
    coder.encodeValue(secure, QStringLiteral("secure"));
}

void TestServer::initWithCoder(RBCoder &coder)
{
    uuid = coder.decodeString(QStringLiteral("UUID"));
    address = coder.decodeString(QStringLiteral("address"));
    // Takes the password from the secret store, or from the record itself if an older archive
    // holds it in clear.
    password = coder.decodeSecret(QStringLiteral("password"));
    // The port was written as a value of its own, and an integer that fits comes back as qint64
    // whatever type went in, so it is converted here.
    port = coder.decodeValue(QStringLiteral("port")).toUInt();
    network = coder.decodeObjectOfClass<TestNetwork>(QStringLiteral("network"));
    secure = coder.decodeValue(QStringLiteral("secure")).toBool();
}

// The name is the one stored as "$classname", by which the reader finds the type to create; it has
// to match what className() returns.
RB_CODING_CLASS_NAMED(TestServer, "ZVServer");
RB_CODING_CLASS_NAMED(TestNetwork, "ZVNetwork");

// A secret store kept in a map under the pair of object id and key; the id is the object's UUID,
// as the tests show. The archiver writes to it while encoding and the unarchiver asks it while
// decoding.
class MemorySecrets : public RBSecretSink
{
public:
    std::map<std::pair<QString, QString>, QString> values;
    void storeSecret(const QString &id, const QString &key, const QString &value) override
    {
        values[{id, key}] = value;
    }
    std::optional<QString> secret(const QString &id, const QString &key) const override
    {
        const auto it = values.find({id, key});
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

// A network with two servers that both point back at it.
struct Fixture
{
    // The objects are members and hold each other's addresses from the constructor on, so a
    // Fixture must not be copied and must outlive the archiving.
    TestNetwork network;
    TestServer first, second;

    Fixture()
    {
        network.uuid = QStringLiteral("9A4C3D6E-0000-4000-8000-00000000000A");
        network.name = QStringLiteral("Libera");
        network.authService = -3;
        network.isCustom = true;
        network.big = qint64(1) << 40;
        network.ratio = 0.25;
        // A quarter second has an exact binary form, so the stored time can be compared without
        // rounding: 730900800.25 seconds after 1 January 2001.
        network.info = QVariantMap{{QStringLiteral("since"), utc(2024, 2, 29, 12, 0, 0, 250)},
                                   {QStringLiteral("tags"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}};
        first.uuid = QStringLiteral("9A4C3D6E-0000-4000-8000-000000000001");
        first.address = QStringLiteral("irc.libera.chat");
        first.password = QStringLiteral("Tr0ub4dor&3-first");
        first.port = 6697;
        first.secure = true;
        second.uuid = QStringLiteral("9A4C3D6E-0000-4000-8000-000000000002");
        second.address = QStringLiteral("irc.eu.libera.chat");
        second.password = QStringLiteral("Tr0ub4dor&3-second");
        second.port = 6667;
        first.network = second.network = &network;
        network.servers = {&first, &second};
    }
    // The network is not in the list: it must be found through the servers, which makes three
    // objects in the archive.
    QVariant root() const
    {
        // The const is cast away because the variants carry a non-const RBCoding pointer;
        // encodeWithCoder itself is const.
        return QVariantList{QVariant::fromValue<RBCoding *>(const_cast<TestServer *>(&first)),
                            QVariant::fromValue<RBCoding *>(const_cast<TestServer *>(&second))};
    }
};

// Decoded objects refer to each other without owning, so they are freed from the flat list in
// which the unarchiver names each one once. The base destructor is virtual, as the "override" on
// the derived ones proves.
void deleteAll(const QList<RBCoding *> &objects)
{
    for (RBCoding *o : objects)
        delete o;
}

// The script walks the archive as plistlib loads it: get() follows a reference into "$objects" and
// cls() the one under "$class". Its asserts pin that the shared network is stored once, that the
// cycle closes and that neither server record has a password; "OK" is printed just if they hold.
const char *kLayoutCheck = R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    a = plistlib.load(f)
assert a['$archiver'] == 'NSKeyedArchiver', a['$archiver']
assert a['$version'] == 100000
objs = a['$objects']
assert objs[0] == '$null'
root = a['$top']['root']
assert isinstance(root, plistlib.UID)
def get(u): return objs[u.data]
def cls(rec): return get(rec['$class'])
top = get(root)
assert cls(top) == {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']}, cls(top)
s1, s2 = [get(u) for u in top['NS.objects']]
assert cls(s1)['$classname'] == 'ZVServer' and cls(s1)['$classes'] == ['ZVServer', 'ZVAbstractServer', 'NSObject']
assert s1['$class'] == s2['$class'], 'one class record per class'
assert s1['network'] == s2['network'], 'a shared object is referenced, not copied'
networks = [o for o in objs if isinstance(o, dict) and '$class' in o and cls(o)['$classname'] == 'ZVNetwork']
assert len(networks) == 1, len(networks)
net = networks[0]
assert get(s1['network']) is net
assert [get(u) for u in get(net['servers'])['NS.objects']] == [s1, s2], 'the cycle back to the servers'
assert get(s1['address']) == 'irc.libera.chat' and get(s1['UUID']).endswith('0001')
assert get(s1['port']) == 6697 and get(s1['secure']) is True
assert 'password' not in s1 and 'password' not in s2
assert net['authService'] == -3 and net['isCustom'] is True and net['ratio'] == 0.25 and net['big'] == 2**40
assert get(net['$$class']) == 'dollar'
info = get(net['info'])
assert cls(info)['$classname'] == 'NSDictionary'
keys = [get(u) for u in info['NS.keys']]
vals = dict(zip(keys, [get(u) for u in info['NS.objects']]))
assert cls(vals['since'])['$classname'] == 'NSDate' and vals['since']['NS.time'] == 730900800.25, vals['since']
assert [get(u) for u in vals['tags']['NS.objects']] == ['a', 'b']
print('OK')
)PY";

} // namespace

TEST(KeyedArchive, PlistlibReadsTheLayoutWithSharedObjectsStoredOnce)
{
    Fixture f;
    MemorySecrets secrets;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Networks.zvrData"));
    QString error;
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(f.root(), path, &secrets, &error)) << error.toStdString();
    EXPECT_EQ(runPython(QString::fromUtf8(kLayoutCheck), {path}).trimmed().toStdString(), "OK");
}

TEST(KeyedArchive, CycleRoundTripsToTheSameTwoObjects)
{
    Fixture f;
    MemorySecrets secrets;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Networks.zvrData"));
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(f.root(), path, &secrets));

    // The reader gets the same store, since the file itself has no passwords.
    RBKeyedUnarchiver reader(&secrets);
    ASSERT_TRUE(reader.decodeFile(path)) << reader.error().toStdString();
    const QList<TestServer *> servers = reader.rootObjectsOfClass<TestServer>();
    ASSERT_EQ(servers.size(), 2);
    TestNetwork *network = servers[0]->network;
    ASSERT_NE(network, nullptr);
    EXPECT_NE(network, &f.network);
    EXPECT_EQ(servers[1]->network, network);
    EXPECT_EQ(network->servers, servers) << "the network holds the very servers that point to it";
    // Two servers and one network: the network is referred to by both servers, yet it was made
    // once.
    EXPECT_EQ(reader.decodedObjects().size(), 3);

    EXPECT_EQ(network->uuid, f.network.uuid);
    EXPECT_EQ(network->name, QStringLiteral("Libera"));
    EXPECT_EQ(network->authService, -3);
    EXPECT_TRUE(network->isCustom);
    EXPECT_EQ(network->big, qint64(1) << 40);
    EXPECT_EQ(network->ratio, 0.25);
    EXPECT_EQ(network->dollar, QStringLiteral("dollar"));
    EXPECT_EQ(servers[0]->address, f.first.address);
    EXPECT_EQ(servers[0]->port, 6697u);
    EXPECT_TRUE(servers[0]->secure);
    EXPECT_FALSE(servers[1]->secure);
    EXPECT_EQ(servers[1]->password, f.second.password) << "from the secret store";
    deleteAll(reader.decodedObjects());

    RBKeyedUnarchiver missing;
    EXPECT_FALSE(missing.decodeFile(dir.filePath(QStringLiteral("none"))));
}

// An archive built element by element (the periodic save's slices) is the
// archive of the whole list; between the steps an object may die and a new
// one take its address, which must be archived as itself.
TEST(KeyedArchive, RootListInStepsEqualsTheWholeListAndSurvivesFreedAddresses)
{
    Fixture f;
    MemorySecrets secrets;
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole"));
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(f.root(), whole, &secrets));
    {
        // The steps must run in this order: open the root list, add the elements, finish, then
        // take the data once finishing has reported success.
        RBKeyedArchiver archiver(&secrets);
        archiver.beginRootList();
        for (const QVariant &element : f.root().toList())
            archiver.encodeRootElement(element);
        ASSERT_TRUE(archiver.finishRootList()) << archiver.error().toStdString();
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(archiver.takeFinishedData(), file.readAll());
    }
    // Enough distinct strings to move the string table to bigger ones while
    // the archive grows: each is still stored once.
    QVariantList strings;
    // The second round repeats the 5,000 strings of the first, by now far back in the table, so
    // they must be found again and add no entries.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5000; ++i)
            strings.append(QStringLiteral("s%1").arg(i));
    {
        RBKeyedArchiver archiver;
        archiver.beginRootList();
        for (const QVariant &element : strings)
            archiver.encodeRootElement(element);
        ASSERT_TRUE(archiver.finishRootList());
        const QByteArray data = archiver.takeFinishedData();
        EXPECT_EQ(data, RBKeyedArchiver::archivedData(strings));
        const QVariantList objects = RBPlist::read(data).toMap().value(QStringLiteral("$objects")).toList();
        EXPECT_EQ(objects.size(), 5000 + 3) << "\"$null\", the array, its class and each string once";
        RBKeyedUnarchiver reader;
        ASSERT_TRUE(reader.decodeData(data));
        EXPECT_EQ(reader.root().toList(), strings);
    }

    RBKeyedArchiver archiver;
    archiver.beginRootList();
    // The object is archived and deleted while the archive is still open, so the archiver must
    // have taken what it needs by the time encodeRootElement returns.
    auto *gone = new TestNetwork;
    gone->name = QStringLiteral("gone");
    archiver.encodeRootElement(QVariant::fromValue<RBCoding *>(gone));
    // Kept just for comparison; it is not followed after the delete.
    const void *freed = gone;
    delete gone;
    // Try to get the freed address back (the allocator usually gives it).
    std::vector<std::unique_ptr<TestNetwork>> made;
    TestNetwork *fresh = nullptr;
    // The networks made so far stay alive in "made", so the allocator has to give a new address
    // each time until the freed one turns up.
    for (int i = 0; i < 64 && !fresh; ++i) {
        made.push_back(std::make_unique<TestNetwork>());
        if (made.back().get() == freed)
            fresh = made.back().get();
    }
    // If the address did not come back, the test goes on with another object; it then still checks
    // that both elements are kept, but not the reuse.
    if (!fresh)
        fresh = made.front().get();
    fresh->name = QStringLiteral("fresh");
    archiver.encodeRootElement(QVariant::fromValue<RBCoding *>(fresh));
    ASSERT_TRUE(archiver.finishRootList());
    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(archiver.takeFinishedData())) << reader.error().toStdString();
    const QList<TestNetwork *> networks = reader.rootObjectsOfClass<TestNetwork>();
    // An archiver that knew objects by address alone would take "fresh" for "gone" and store one
    // object.
    ASSERT_EQ(networks.size(), 2);
    EXPECT_EQ(networks[0]->name, QStringLiteral("gone"));
    EXPECT_EQ(networks[1]->name, QStringLiteral("fresh"));
    deleteAll(reader.decodedObjects());
}

// Runs each case twice, with the value as the root and as a field of a TestNetwork, and checks the
// bytes as well as the decoded value.
TEST(KeyedArchive, ValuesRoundTrip)
{
    const QByteArray binary("\x00\x01\xfe\xff", 4);
    const struct
    {
        const char *name;
        QVariant value;
        // Set where the type changes on the way: int 7 comes back as qint64 and a string list as a
        // list of variants. 1 << 63 does not fit qint64 and stays a quint64.
        QVariant decoded; // invalid: the value itself
    } cases[] = {
        {"strings", QVariantList{QStringLiteral("plain"), QString(), QStringLiteral("caf\u00e9 \U0001F600")}, {}},
        {"numbers", QVariantList{qint64(-1), qint64(0), std::numeric_limits<qint64>::min(), 0.1, -2.5},
         {}},
        {"Qt number types", QVariantList{int(7), uint(8), quint64(1) << 63},
         QVariantList{qint64(7), qint64(8), quint64(1) << 63}},
        {"bools", QVariantList{true, false}, {}},
        {"data", QVariantList{binary, QByteArray()}, {}},
        {"dates", QVariantList{utc(1990, 5, 17, 3, 4, 5, 250), utc(2031, 1, 1, 0, 0, 0, 1)}, {}},
        {"map of everything",
         QVariantMap{{QStringLiteral("s"), QStringLiteral("x")},
                     {QStringLiteral("n"), qint64(42)},
                     {QStringLiteral("b"), false},
                     {QStringLiteral("d"), binary},
                     {QStringLiteral("t"), utc(2001, 1, 1, 0, 0, 0)},
                     {QStringLiteral("$dollar"), QStringLiteral("kept")},
                     {QStringLiteral("nested"), QVariantList{QVariantMap{}, QVariantList{}}}},
         {}},
        {"string list", QStringList{QStringLiteral("#a"), QStringLiteral("#b")},
         QVariantList{QStringLiteral("#a"), QStringLiteral("#b")}},
        {"nil", QVariant(), {}},
        {"texts the archive itself writes",
         QVariantList{QStringLiteral("$null"), QStringLiteral("NSKeyedArchiver"), QStringLiteral("root"),
                      QStringLiteral("$archiver"), QStringLiteral("$class"), QStringLiteral("$classes"),
                      QStringLiteral("NS.objects"), QStringLiteral("NSArray"), QStringLiteral("NSObject"),
                      QStringLiteral("ZVNetwork"), QStringLiteral("UUID"), QStringLiteral("servers")},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant want = c.decoded.isValid() ? c.decoded : c.value;
        // As the root and as a field of an object.
        TestNetwork holder;
        holder.info = c.value;
        for (const QVariant &root : {c.value, QVariant::fromValue<RBCoding *>(&holder)}) {
            QString error;
            const QByteArray data = RBKeyedArchiver::archivedData(root, nullptr, &error);
            ASSERT_FALSE(data.isEmpty()) << error.toStdString();
            // The same bytes as the tree writer gives for the tree they
            // hold: objects in its order, scalars and equal strings once.
            EXPECT_EQ(RBPlist::writeBinary(RBPlist::read(data)), data);
            RBKeyedUnarchiver reader;
            ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
            QVariant got = reader.root();
            if (root.typeId() == qMetaTypeId<RBCoding *>()) {
                auto *decoded = dynamic_cast<TestNetwork *>(got.value<RBCoding *>());
                ASSERT_NE(decoded, nullptr);
                got = decoded->info;
            }
            EXPECT_TRUE(same(got, want)) << got.typeName();
            deleteAll(reader.decodedObjects());
        }
    }

    QString error;
    // RBUid is the type of the archive's own references, so as a user value it has to be refused;
    // a QObject that is not an RBCoding is refused too. In both cases the error names the type.
    EXPECT_TRUE(RBKeyedArchiver::archivedData(QVariantList{QVariant::fromValue(RBUid{1})}, nullptr, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("RBUid"))) << error.toStdString();
    QObject plain;
    EXPECT_TRUE(RBKeyedArchiver::archivedData(QVariant::fromValue(&plain), nullptr, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("QObject"))) << error.toStdString();
}

TEST(KeyedArchive, SecretsGoToTheSinkAndNeverIntoTheFile)
{
    Fixture f;
    // Looks for the password as UTF-8 and as big-endian UTF-16, since a binary property list holds
    // text as ASCII or UTF-16, and for the beginning the two passwords have in common, which also
    // catches a cut-off one.
    auto containsSecret = [&](const QByteArray &data) {
        for (const QString &secret : {f.first.password, f.second.password}) {
            QByteArray utf16;
            for (QChar c : secret)
                utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
            if (data.contains(secret.toUtf8()) || data.contains(utf16) || data.contains("Tr0ub4dor"))
                return true;
        }
        return false;
    };

    MemorySecrets secrets;
    const QByteArray data = RBKeyedArchiver::archivedData(f.root(), &secrets);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(containsSecret(data));
    // operator[] creates an empty entry when the pair is absent, so a secret that was not stored
    // shows up as a mismatch.
    EXPECT_EQ((secrets.values[{f.first.uuid, QStringLiteral("password")}]), f.first.password);
    EXPECT_EQ((secrets.values[{f.second.uuid, QStringLiteral("password")}]), f.second.password);

    // Without a store the value is dropped, still not written.
    const QByteArray noStore = RBKeyedArchiver::archivedData(f.root());
    ASSERT_FALSE(noStore.isEmpty());
    EXPECT_FALSE(containsSecret(noStore));
    {
        RBKeyedUnarchiver reader;
        ASSERT_TRUE(reader.decodeData(noStore));
        EXPECT_TRUE(reader.rootObjectsOfClass<TestServer>().value(0)->password.isEmpty());
        deleteAll(reader.decodedObjects());
    }

    // A file of an earlier version with the password in clear: the value is
    // read, and the next save moves it to the store.
    TestServer::passwordIsSecret = false;
    // The flag is off for this one archive and set again before anything is read, so that the
    // later save treats the password as secret.
    const QByteArray legacy = RBKeyedArchiver::archivedData(f.root());
    TestServer::passwordIsSecret = true;
    // Makes sure the password really is in the old form; otherwise the checks below would prove
    // nothing.
    ASSERT_TRUE(containsSecret(legacy));
    // This store starts empty, so the password read below can come from the archive alone.
    MemorySecrets fresh;
    RBKeyedUnarchiver reader(&fresh);
    ASSERT_TRUE(reader.decodeData(legacy));
    const QList<TestServer *> servers = reader.rootObjectsOfClass<TestServer>();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0]->password, f.first.password);
    const QByteArray resaved = RBKeyedArchiver::archivedData(
        QVariantList{QVariant::fromValue<RBCoding *>(servers[0]), QVariant::fromValue<RBCoding *>(servers[1])}, &fresh);
    EXPECT_FALSE(containsSecret(resaved));
    EXPECT_EQ((fresh.values[{f.first.uuid, QStringLiteral("password")}]), f.first.password);
    deleteAll(reader.decodedObjects());
}

TEST(KeyedArchive, BrokenArchivesFailWholeAndLeaveNoObjects)
{
    // The counts are taken first and compared after each case: a decode that fails half-way must
    // delete what it had made.
    const int serversBefore = TestServer::alive;
    const int networksBefore = TestNetwork::alive;
    auto uid = [](quint64 v) { return QVariant::fromValue(RBUid{v}); };
    // Wraps the entries in a valid outer layer, so that just the part under test is wrong. The
    // root is entry 1 by default, as entry 0 is "$null".
    auto archive = [&](const QVariantList &objects, quint64 root = 1) {
        return RBPlist::writeBinary(QVariantMap{
            {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
            {QStringLiteral("$version"), qint64(100000)},
            {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(root)}}},
            {QStringLiteral("$objects"), objects}});
    };
    auto classRecord = [](const char *name) {
        return QVariantMap{{QStringLiteral("$classname"), QString::fromLatin1(name)},
                           {QStringLiteral("$classes"), QStringList{QString::fromLatin1(name)}}};
    };
    auto array = [&](const QVariantList &refs, quint64 cls) {
        return QVariantMap{{QStringLiteral("NS.objects"), refs}, {QStringLiteral("$class"), uid(cls)}};
    };

    // A network whose server list holds a valid server, then one of an unknown class.
    const QVariantList unknownClass{
        QStringLiteral("$null"),
        QVariantMap{{QStringLiteral("servers"), uid(2)}, {QStringLiteral("$class"), uid(3)}},
        array({uid(4), uid(6)}, 8),
        classRecord("ZVNetwork"),
        QVariantMap{{QStringLiteral("network"), uid(1)}, {QStringLiteral("$class"), uid(5)}},
        classRecord("ZVServer"),
        QVariantMap{{QStringLiteral("$class"), uid(7)}},
        classRecord("NoSuchClass"),
        classRecord("NSArray"),
    };
    // 64 arrays, each holding the next one twice.
    QVariantList doubling{QStringLiteral("$null"), classRecord("NSArray")};
    // Entry i refers twice to entry i + 1, from 2 up to 65, and the empty array at 66 ends the
    // chain. Read without a limit, the 67 entries would unfold into 2^64 arrays, so the reader
    // must give up.
    for (quint64 i = 2; i < 66; ++i)
        doubling << array({uid(i + 1), uid(i + 1)}, 1);
    doubling << array({}, 1);
    // 2,000 arrays, each inside the next.
    QVariantList deep{QStringLiteral("$null"), classRecord("NSArray")};
    // Here entry i holds entry i + 1 once, up to the empty array at 2002. A reader that calls
    // itself per level could run out of stack, so the depth has to be refused.
    for (quint64 i = 2; i < 2002; ++i)
        deep << array({uid(i + 1)}, 1);
    deep << array({}, 1);

    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"no property list", QByteArray("garbage")},
        {"other property list", RBPlist::writeBinary(QVariantMap{{QStringLiteral("a"), qint64(1)}})},
        {"other archiver",
         RBPlist::writeBinary(QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("Other")},
                                          {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(0)}}},
                                          {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null")}}})},
        {"root out of range", archive({QStringLiteral("$null")}, 5)},
        {"unknown class after a decoded object", archive(unknownClass)},
        {"record without a class", archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("x"), uid(0)}}})},
        {"class that is a string", archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("$class"), uid(0)}}})},
        {"array holding itself", archive({QStringLiteral("$null"), array({uid(1)}, 2), classRecord("NSArray")})},
        {"array of non-references", archive({QStringLiteral("$null"), array({qint64(1)}, 2), classRecord("NSArray")})},
        {"reference out of range", archive({QStringLiteral("$null"), array({uid(99)}, 2), classRecord("NSArray")})},
        {"number key",
         archive({QStringLiteral("$null"),
                  QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(3)}},
                              {QStringLiteral("NS.objects"), QVariantList{uid(3)}},
                              {QStringLiteral("$class"), uid(2)}},
                  classRecord("NSDictionary"), qint64(5)})},
        {"date without a time", archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("$class"), uid(2)}},
                                         classRecord("NSDate")})},
        {"exponential sharing", archive(doubling, 2)},
        {"2,000-deep nesting", archive(deep, 2)},
    };
    for (const auto &c : cases) {
        // An empty result would mean that the writer failed, and the reader would then refuse it
        // for the wrong reason.
        ASSERT_FALSE(c.data.isEmpty()) << c.name;
        RBKeyedUnarchiver reader;
        EXPECT_FALSE(reader.decodeData(c.data)) << c.name;
        EXPECT_FALSE(reader.error().isEmpty()) << c.name;
        EXPECT_FALSE(reader.root().isValid()) << c.name;
        // This matters most for the unknown class: network 1 leads to the list at 2, whose first
        // element, server 4, is good, while element 6 names the class record "NoSuchClass". Both
        // objects made by then have to be gone.
        EXPECT_EQ(TestServer::alive, serversBefore) << c.name;
        EXPECT_EQ(TestNetwork::alive, networksBefore) << c.name;
    }
}

namespace {

// The values of an archive resolved from its whole property-list tree: the
// straightforward reading the unarchiver must agree with. Objects of
// registered classes stand as "object:<class name>".
QVariant resolvedFromTree(const QVariantList &objects, const QVariant &ref)
{
    if (ref.typeId() != qMetaTypeId<RBUid>())
        return ref;
    const quint64 uid = ref.value<RBUid>().value;
    // Entry 0 is "$null" and becomes an invalid variant. at() requires an index within the list,
    // so this helper is for well-formed archives.
    const QVariant entry = uid == 0 ? QVariant() : objects.at(qsizetype(uid));
    if (entry.typeId() != QMetaType::QVariantMap)
        return entry;
    const QVariantMap record = entry.toMap();
    const QString cls =
        objects.at(qsizetype(record.value(QStringLiteral("$class")).value<RBUid>().value)).toMap().value(QStringLiteral("$classname")).toString();
    const QVariantList refs = record.value(QStringLiteral("NS.objects")).toList();
    // Matching the end of the name covers the mutable class as well, such as "NSMutableArray".
    if (cls.endsWith(QLatin1String("Array"))) {
        QVariantList list;
        for (const QVariant &r : refs)
            list.append(resolvedFromTree(objects, r));
        return list;
    }
    if (cls.endsWith(QLatin1String("Dictionary"))) {
        QVariantMap map;
        const QVariantList keys = record.value(QStringLiteral("NS.keys")).toList();
        // insert() replaces an earlier value, so the last of two equal keys holds, as it has to in
        // the unarchiver.
        for (qsizetype i = 0; i < keys.size(); ++i)
            map.insert(resolvedFromTree(objects, keys.at(i)).toString(), resolvedFromTree(objects, refs.at(i)));
        return map;
    }
    // NS.time counts seconds from 1 January 2001, which is 978307200000 ms in Unix time. Thus
    // -0.25 becomes 978307199750, a quarter second before that date.
    if (cls == QLatin1String("NSDate"))
        return QDateTime::fromMSecsSinceEpoch(
            978307200000LL + qint64(std::llround(record.value(QStringLiteral("NS.time")).toDouble() * 1000)), Qt::UTC);
    if (cls == QLatin1String("NSMutableString"))
        return record.value(QStringLiteral("NS.string"));
    if (cls == QLatin1String("NSMutableData"))
        return record.value(QStringLiteral("NS.data"));
    // Stopping at the name keeps the recursion finite: a network and its server refer to each
    // other, and following them would not end.
    return QStringLiteral("object:") + cls;
}

// Decoded objects named as resolvedFromTree names them.
QVariant objectsNamed(const QVariant &v)
{
    // Names, unlike pointers, are equal between two decodes of one archive, and the cycle is not
    // followed.
    if (v.typeId() == qMetaTypeId<RBCoding *>())
        return QStringLiteral("object:") + v.value<RBCoding *>()->className();
    if (v.typeId() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant &e : v.toList())
            list.append(objectsNamed(e));
        return list;
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        QVariantMap map;
        const QVariantMap in = v.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            map.insert(it.key(), objectsNamed(it.value()));
        return map;
    }
    return v;
}

} // namespace

// An archive shaped by hand beyond what this archiver writes: shared
// objects and containers, a cycle, both kinds of date, mutable string and
// data records, integers past INT64_MAX, UTF-16 text, nesting, keys out of
// order, a "$"-escaped key and a password in clear from an earlier version.
TEST(KeyedArchive, DecodesAVariedArchiveAsItsTreeReads)
{
    QVariantList objects{QStringLiteral("$null")};
    auto uid = [](quint64 v) { return QVariant::fromValue(RBUid{v}); };
    // Appends an entry and returns the reference to it. Calls nested in the argument run first, so
    // inner values get lower indexes than the record that holds them.
    auto add = [&](const QVariant &entry) {
        objects.append(entry);
        return uid(quint64(objects.size() - 1));
    };
    auto cls = [&](const char *name) {
        return add(QVariantMap{{QStringLiteral("$classname"), QString::fromLatin1(name)},
                               {QStringLiteral("$classes"), QStringList{QString::fromLatin1(name), QStringLiteral("NSObject")}}});
    };
    const QVariant arrayClass = cls("NSMutableArray"), dictClass = cls("NSDictionary"), dateClass = cls("NSDate");
    auto array = [&](const QVariantList &refs) {
        return add(QVariantMap{{QStringLiteral("NS.objects"), refs}, {QStringLiteral("$class"), arrayClass}});
    };
    // The two entries are reserved empty so that each can be referred to before its content is
    // known; the cycle could not be written otherwise.
    const QVariant network = add(QVariantMap{}), server = add(QVariantMap{}); // filled in below
    const QVariant shared = array({add(QStringLiteral("x")), add(qint64(-7))});
    const QVariant keys = array({add(QStringLiteral("a")), add(QStringLiteral("b"))});
    // "alpha" is second and last in the keys, first with data and then with "last"; "shared" is
    // the value for both "zeta" and "again".
    const QVariant info = add(QVariantMap{
        {QStringLiteral("$class"), dictClass},
        // Keys out of order, one of them written twice (the last value holds).
        {QStringLiteral("NS.keys"), QVariantList{add(QStringLiteral("zeta")), add(QStringLiteral("alpha")),
                                                 add(QStringLiteral("again")), add(QStringLiteral("date")),
                                                 add(QStringLiteral("whole date")), add(QStringLiteral("mstr")),
                                                 add(QStringLiteral("mdata")), add(QStringLiteral("nested")),
                                                 add(QStringLiteral("big")), add(QStringLiteral("text")),
                                                 add(QStringLiteral("alpha"))}},
        {QStringLiteral("NS.objects"),
         QVariantList{shared, add(QByteArray("\x00\xff", 2)), shared,
                      add(QVariantMap{{QStringLiteral("$class"), dateClass}, {QStringLiteral("NS.time"), -0.25}}),
                      add(QVariantMap{{QStringLiteral("$class"), dateClass}, {QStringLiteral("NS.time"), qint64(730900800)}}),
                      add(QVariantMap{{QStringLiteral("$class"), cls("NSMutableString")},
                                      {QStringLiteral("NS.string"), QStringLiteral("mutable")}}),
                      add(QVariantMap{{QStringLiteral("$class"), cls("NSMutableData")},
                                      {QStringLiteral("NS.data"), QByteArray("md")}}),
                      array({array({keys, shared}), add(QVariantMap{{QStringLiteral("$class"), dictClass},
                                                                    {QStringLiteral("NS.keys"), QVariantList{}},
                                                                    {QStringLiteral("NS.objects"), QVariantList{}}})}),
                      array({add(std::numeric_limits<quint64>::max()), add(std::numeric_limits<qint64>::min()),
                             add(true), add(2.5), uid(0)}),
                      add(QStringLiteral("Z\u00fcrich \u2603 \U0001F600")), add(QStringLiteral("last"))}},
    });
    // The right side is evaluated first, as C++17 orders assignments, so the add() calls have
    // finished growing the list before objects[...] gives out its reference.
    objects[network.value<RBUid>().value] = QVariantMap{
        {QStringLiteral("$class"), cls("ZVNetwork")},
        {QStringLiteral("UUID"), add(QStringLiteral("net"))},
        {QStringLiteral("name"), add(QStringLiteral("R\u00e9seau"))},
        {QStringLiteral("servers"), array({server})},
        {QStringLiteral("authService"), qint64(-3)},
        {QStringLiteral("isCustom"), true},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("info"), info},
        {QStringLiteral("$$class"), add(QStringLiteral("dollar"))},
    };
    objects[server.value<RBUid>().value] = QVariantMap{
        {QStringLiteral("$class"), cls("ZVServer")},
        {QStringLiteral("UUID"), add(QStringLiteral("srv"))},
        {QStringLiteral("address"), add(QStringLiteral("irc.example.org"))},
        {QStringLiteral("password"), add(QStringLiteral("in clear"))},
        {QStringLiteral("port"), add(qint64(6697))},
        {QStringLiteral("network"), network},
        {QStringLiteral("secure"), add(true)},
    };
    // Lists the network twice and repeats info and shared, which are also reached through it, and
    // ends in a nil reference, giving the six elements checked below.
    const QVariant root = array({network, server, network, info, shared, uid(0)});
    const QByteArray data = RBPlist::writeBinary(QVariantMap{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), qint64(100000)},
        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), root}}},
        {QStringLiteral("$objects"), objects}});
    ASSERT_FALSE(data.isEmpty());

    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
    // One comparison against the tree covers the values; the checks after it look at what the
    // names hide: the fields and identity of the objects.
    EXPECT_TRUE(same(objectsNamed(reader.root()), resolvedFromTree(objects, root)));
    const QVariantList list = reader.root().toList();
    ASSERT_EQ(list.size(), 6);
    auto *net = dynamic_cast<TestNetwork *>(list[0].value<RBCoding *>());
    auto *srv = dynamic_cast<TestServer *>(list[1].value<RBCoding *>());
    ASSERT_TRUE(net && srv);
    EXPECT_EQ(list[2].value<RBCoding *>(), net) << "an object reached twice is one object";
    EXPECT_EQ(srv->network, net);
    EXPECT_EQ(net->servers, QList<TestServer *>{srv});
    EXPECT_EQ(reader.decodedObjects().size(), 2);
    EXPECT_TRUE(same(net->info, resolvedFromTree(objects, info)));
    EXPECT_TRUE(same(net->info, list[3]));
    EXPECT_EQ(net->name, QStringLiteral("R\u00e9seau"));
    EXPECT_EQ(net->authService, -3);
    EXPECT_TRUE(net->isCustom);
    EXPECT_EQ(net->big, qint64(1) << 40);
    EXPECT_EQ(net->ratio, 0.25);
    EXPECT_EQ(net->dollar, QStringLiteral("dollar"));
    EXPECT_EQ(srv->password, QStringLiteral("in clear"));
    EXPECT_EQ(srv->port, 6697u);
    EXPECT_TRUE(srv->secure);
    const QVariantMap infoMap = net->info.toMap();
    EXPECT_EQ(infoMap.value(QStringLiteral("alpha")), QVariant(QStringLiteral("last")));
    // -0.25 seconds from 1 January 2001 is 23:59:59.750 on the day before, so losing the sign or
    // the fraction would show.
    EXPECT_EQ(infoMap.value(QStringLiteral("date")).toDateTime(),
              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 750), Qt::UTC));
    deleteAll(reader.decodedObjects());
}

// Dictionaries listing the same key references (history lines) are built
// from a shape after two in a row: each must still equal its tree reading,
// with keys out of order or listed twice, values that are dictionaries of
// their own (another shape meanwhile), and other dictionaries in between.
// A bad value in a shaped dictionary still fails the whole archive.
TEST(KeyedArchive, RepeatedDictionaryKeysDecodeAsTheTreeReads)
{
    QVariantList objects{QStringLiteral("$null")};
    auto uid = [](quint64 v) { return QVariant::fromValue(RBUid{v}); };
    auto add = [&](const QVariant &entry) {
        objects.append(entry);
        return uid(quint64(objects.size() - 1));
    };
    const QVariant dictClass = add(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSDictionary")},
                                               {QStringLiteral("$classes"), QStringList{QStringLiteral("NSDictionary")}}});
    const QVariant arrayClass = add(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSArray")},
                                                {QStringLiteral("$classes"), QStringList{QStringLiteral("NSArray")}}});
    auto dict = [&](const QVariantList &keys, const QVariantList &values) {
        return add(QVariantMap{{QStringLiteral("$class"), dictClass},
                               {QStringLiteral("NS.keys"), keys},
                               {QStringLiteral("NS.objects"), values}});
    };
    // "alpha" stands twice and the keys are not sorted, so a line's values must be matched to the
    // keys by position, with index 3 overriding index 1.
    const QVariantList lineKeys{add(QStringLiteral("zulu")), add(QStringLiteral("alpha")), add(QStringLiteral("mike")),
                                add(QStringLiteral("alpha"))};
    const QVariantList innerKeys{add(QStringLiteral("x")), add(QStringLiteral("y"))}; // sorted, as archived here
    const QVariant shared = add(QStringLiteral("shared value"));
    QVariantList lines;
    for (int i = 0; i < 6; ++i) {
        const QVariant inner = dict(innerKeys, {add(qint64(i)), add(QStringLiteral("inner %1").arg(i))});
        // Odd lines hold the inner dictionary under "mike", even ones the shared string, so a
        // second key list comes up in the middle of reading the outer one.
        lines.append(dict(lineKeys, {add(QStringLiteral("z%1").arg(i)), add(qint64(i)), i % 2 ? inner : shared,
                                     add(QStringLiteral("last %1").arg(i))}));
        if (i == 3) // another dictionary in between
            lines.append(dict({lineKeys[2]}, {add(2.5)}));
    }
    const QVariant root = add(QVariantMap{{QStringLiteral("$class"), arrayClass}, {QStringLiteral("NS.objects"), lines}});
    auto archive = [&](const QVariantList &entries) {
        return RBPlist::writeBinary(QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                                                {QStringLiteral("$version"), qint64(100000)},
                                                {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), root}}},
                                                {QStringLiteral("$objects"), entries}});
    };
    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(archive(objects))) << reader.error().toStdString();
    EXPECT_TRUE(same(reader.root(), resolvedFromTree(objects, root)));
    // The dictionary put in after i = 3 sits at index 4, so index 5 is the line with i = 4, whose
    // second "alpha" is "last 4".
    const QVariantMap fifth = reader.root().toList().value(5).toMap();
    EXPECT_EQ(fifth.keys(), (QStringList{QStringLiteral("alpha"), QStringLiteral("mike"), QStringLiteral("zulu")}));
    EXPECT_EQ(fifth.value(QStringLiteral("alpha")), QVariant(QStringLiteral("last 4")));

    // The last line's value reference points past "$objects".
    QVariantMap broken = objects[lines.last().value<RBUid>().value].toMap();
    QVariantList refs = broken.value(QStringLiteral("NS.objects")).toList();
    // This is the value of the first "alpha", which the second one would replace. It must fail the
    // archive all the same, although its value would not be used.
    refs[1] = uid(quint64(objects.size()) + 5);
    broken.insert(QStringLiteral("NS.objects"), refs);
    QVariantList brokenObjects = objects;
    brokenObjects[lines.last().value<RBUid>().value] = broken;
    RBKeyedUnarchiver brokenReader;
    EXPECT_FALSE(brokenReader.decodeData(archive(brokenObjects)));
    EXPECT_FALSE(brokenReader.root().isValid());
}

namespace {

// What the test hook does to the file right after it is mapped: nothing, or
// writes these bytes in its place (the same file, shorter).
QString s_rewritePath;
QByteArray s_rewriteBytes;

void rewriteAfterMapping(const QString &path)
{
    if (path != s_rewritePath)
        return;
    QFile file(path);
    // Truncating in place is what matters: the mapping belongs to this very file, so its pages
    // past the new end are gone. Replacing the file by a rename would leave the mapping whole.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(s_rewriteBytes);
}

struct RewriteHook
{
    RewriteHook(const QString &path, const QByteArray &bytes)
    {
        s_rewritePath = path;
        s_rewriteBytes = bytes;
        RBMappedFile::setOpenedHookForTesting(rewriteAfterMapping);
    }
    // The destructor takes the hook off on every way out of the scope, including an ASSERT that
    // returns early, so later tests map files undisturbed.
    ~RewriteHook() { RBMappedFile::setOpenedHookForTesting(nullptr); }
};

} // namespace

// Decoding from the mapped file gives what decoding its bytes gives, and
// nothing decoded points into the mapping. A file rewritten shorter while
// mapped (by another program) spoils the mapped decode: it fails and keeps
// no object; decodeFile then reads the file plainly and decodes what is
// there now.
TEST(KeyedArchive, MappedDecodeEqualsThePlainOneAndAShrunkFileDecodesNothing)
{
    const int serversBefore = TestServer::alive;
    const int networksBefore = TestNetwork::alive;
    Fixture f;
    MemorySecrets secrets;
    QStringList padding; // enough to span many pages
    // The "é" forces UTF-16 storage, two bytes per character, so the 3,000 lines come to well over
    // 64 KB.
    for (int i = 0; i < 3000; ++i)
        padding.append(QStringLiteral("padding line %1 \u00e9").arg(i));
    QVariantList root = f.root().toList();
    root.append(QVariant(padding));
    // The length of 6 counts the zero byte and the 1 behind it, which a C string would drop.
    root.append(QVariant(QByteArray("data\x00\x01", 6)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Networks.zvrData"));
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(root, path, &secrets));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    RBKeyedUnarchiver plain(&secrets);
    ASSERT_TRUE(plain.decodeData(bytes)) << plain.error().toStdString();
    // Declared outside the block so that they outlive the mapping; the checks after it would touch
    // unmapped memory if something still pointed there.
    QVariant fromMapping;
    QList<RBCoding *> mappedObjects;
    {
        RBMappedFile mapped;
        ASSERT_TRUE(mapped.open(path));
        RBKeyedUnarchiver reader(&secrets);
        ASSERT_TRUE(reader.decodeMapped(mapped)) << reader.error().toStdString();
        EXPECT_FALSE(reader.mappingSpoiled());
        EXPECT_EQ(reader.decodedObjects().size(), 3);
        fromMapping = reader.root();
        mappedObjects = reader.decodedObjects();
        const QVariantList list = fromMapping.toList();
        ASSERT_EQ(list.size(), 4);
        const auto inMapping = [&](const void *p) {
            const auto *c = static_cast<const uchar *>(p);
            return c >= mapped.data() && c < mapped.data() + mapped.size();
        };
        // constData() of the variant leads to the QString in it, and the QString's own constData()
        // to the characters; it is the characters that must have been copied.
        for (const QVariant &line : list[2].toList())
            EXPECT_FALSE(inMapping(static_cast<const QString *>(line.constData())->constData()));
        EXPECT_FALSE(inMapping(static_cast<const QByteArray *>(list[3].constData())->constData()));
        auto *server = dynamic_cast<TestServer *>(list[0].value<RBCoding *>());
        ASSERT_NE(server, nullptr);
        EXPECT_FALSE(inMapping(server->address.constData()));
    }
    // Read after the mapping is gone.
    EXPECT_TRUE(same(objectsNamed(fromMapping), objectsNamed(plain.root())));
    auto *server = dynamic_cast<TestServer *>(fromMapping.toList()[1].value<RBCoding *>());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->address, f.second.address);
    EXPECT_EQ(server->password, f.second.password);
    EXPECT_EQ(server->network->name, f.network.name);
    deleteAll(plain.decodedObjects());
    deleteAll(mappedObjects);

    // Shrunk while mapped.
    const QByteArray smaller = RBKeyedArchiver::archivedData(QVariantList{QStringLiteral("smaller")});
    // The new file is to be under 4096 bytes, a common page size, so that the pages after the
    // first fall past its end.
    ASSERT_LT(smaller.size(), 4096);
    {
        // The hook must be in place before open(), as it runs right after the file is mapped.
        RewriteHook hook(path, smaller);
        RBMappedFile mapped;
        ASSERT_TRUE(mapped.open(path));
        RBKeyedUnarchiver reader(&secrets);
        // open() succeeded and the file has shrunk since it was mapped, so the loss has to be
        // found during the decode and flagged as a spoiled mapping.
        EXPECT_FALSE(reader.decodeMapped(mapped));
        EXPECT_TRUE(reader.mappingSpoiled());
        EXPECT_TRUE(reader.decodedObjects().isEmpty());
        EXPECT_FALSE(reader.root().isValid());
    }
    // The fixture keeps two servers and one network alive, so exactly these may remain on top of
    // the starting counts.
    EXPECT_EQ(TestServer::alive, serversBefore + 2) << "only the fixture's";
    EXPECT_EQ(TestNetwork::alive, networksBefore + 1);

    // The last block left the small file at this path, so the large one is written again first.
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(root, path, &secrets));
    {
        RewriteHook hook(path, smaller);
        RBKeyedUnarchiver reader(&secrets);
        // The mapped attempt fails as above, and decodeFile starts over by reading the file; the
        // root is therefore the new content and not an error.
        ASSERT_TRUE(reader.decodeFile(path)) << reader.error().toStdString();
        EXPECT_EQ(reader.root(), QVariant(QVariantList{QStringLiteral("smaller")}));
    }
    EXPECT_EQ(TestServer::alive, serversBefore + 2);
    EXPECT_EQ(TestNetwork::alive, networksBefore + 1);
}

#include "keyed_archive_test.moc"
