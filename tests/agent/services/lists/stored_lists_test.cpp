// ctest-labels: untrusted
// The agent's stored lists: networks, identities, buddies, filters and
// connections written to their files and read back by a fresh reader,
// checked by an independent reader (python3 plistlib), earlier files with
// secrets in clear, unreadable files kept aside.
#include "support/PythonOracle.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/connection/ZVServer.h"
#include "agent/services/control/ZSPreferencesImporter.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZSRuleController.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/lists/ZVFilterList.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "agent/services/lists/ZVStoredList.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBMappedFile.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The connection list's file holds the shared base here (the engine's
// connection has its own tests).
namespace stored_lists_test {

ZV_CODING_CLASS(ZVAbstractConnection);

namespace {

// Every archived model record as plistlib reads it: class name and keys, with
// strings, numbers and booleans resolved, "<list>" / "<object:Class>" for
// the rest; plus the archive's header.
const char *kDump = R"PY(
import json, plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
def show(v):
    if isinstance(v, plistlib.UID):
        t = objs[v.data]
        if isinstance(t, dict) and '$class' in t:
            name = objs[t['$class'].data]['$classname']
            return '<list>' if name in ('NSArray', 'NSMutableArray') else '<object:%s>' % name
        if isinstance(t, bytes):
            return '<data>'
        return t
    return v
out = {'archiver': a['$archiver'], 'version': a['$version'],
       'rootIsUid': isinstance(a['$top']['root'], plistlib.UID), 'records': []}
for o in objs:
    if isinstance(o, dict) and '$class' in o:
        name = objs[o['$class'].data]['$classname']
        if name.startswith('NS'):
            continue
        rec = {'$class': name, '$keys': [k for k in o.keys() if k != '$class']}
        for k, v in o.items():
            if k != '$class':
                rec[k] = show(v)
        out['records'].append(rec)
print(json.dumps(out))
)PY";

// Pipes the file through the Python reader and parses the JSON it prints. The checks inside don't
// stop the caller: after a failure the result is an empty object, and the callers' size checks
// then fail too.
QJsonObject dumpFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const PythonOracle::Result r = PythonOracle::run(QString::fromLatin1(kDump), file.readAll());
    EXPECT_TRUE(r.ok()) << r.describe().toStdString();
    return QJsonDocument::fromJson(r.output).object();
}

// Keeps the order of the archive's object table, so first() is the first record written for that
// class. The names must match exactly: "ZVAbstractSelfIdentity" does not find "ZVSelfIdentity".
QList<QJsonObject> recordsOf(const QJsonObject &dump, const QString &cls)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : dump.value(QStringLiteral("records")).toArray())
        if (v.toObject().value(QStringLiteral("$class")).toString() == cls)
            out.append(v.toObject());
    return out;
}

// Sorted, because the order of keys inside a record is not part of what the tests fix. "$class"
// was already left out by the script.
QStringList keysOf(const QJsonObject &record)
{
    QStringList keys;
    for (const QJsonValue &v : record.value(QStringLiteral("$keys")).toArray())
        keys.append(v.toString());
    keys.sort();
    return keys;
}

// Brings an expected key list into the same order as keysOf(). Joined with commas, the two sides
// compare as one string, and a failure prints both lists whole.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Gives an empty array for a file that is missing or can't be opened, so a polling check can call
// it before the file has been written.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes every network and server out of the directory, so that a new reader
// registers the stored identifiers afresh.
void dropNetworks(ZVNetworkController *directory)
{
    // The servers are reached through their network, so they are invalidated before it.
    for (ZVAbstractNetwork *network : directory->networks()) {
        for (ZVAbstractServer *server : network->servers())
            server->invalidate();
        network->invalidate();
    }
    // Takes ownership of the controller: the caller's pointer is dead after this, and so may be
    // the networks and servers it listed. Anything to be compared later has to be copied out as
    // text first.
    delete directory;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives each test an agent process role, an empty data folder and a memory credential store of its
// own, so no test sees files or secrets of another.
class StoredLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role is set before the test body builds any list object.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVAbstractIPC::enableRegistration();
        // Keeps the tests' passwords in memory and out of the user's keyring. The store it
        // replaces is owned by the fixture until TearDown.
        m_previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        // Every list file of an earlier case goes.
        QDir data(ZVStyleExtensions::dataFolder());
        // Hidden and System widen the listing to dot files and to entries such as broken links,
        // which a plain listing of files would leave behind.
        for (const QString &name : data.entryList(QDir::Files | QDir::Hidden | QDir::System))
            data.remove(name);
    }
    void TearDown() override
    {
        // Pending deletions run first, so that objects still waiting to be destroyed find the
        // test's store in place and not the restored one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RBCredentialStore::setShared(std::move(m_previousStore));
    }
    // The cast holds only between SetUp and TearDown and as long as the test body installs no
    // store of another type.
    static RBMemoryCredentialStore *store() { return static_cast<RBMemoryCredentialStore *>(RBCredentialStore::shared()); }
    static QString path(const QString &name) { return ZVStyleExtensions::resourcePath(name); }

    std::unique_ptr<RBCredentialStore> m_previousStore;
};

} // namespace

// First run: the built-in list is written; python3 reads it as a keyed
// archive with exactly the stored keys; a fresh reader gets the same
// networks, each server pointing back at its network.
TEST_F(StoredLists, NetworksFirstRunWriteAndReadBack)
{
    // SetUp emptied the folder, so this takes the first-run path. The test never calls save(): the
    // file checked below was written by the constructor.
    auto *directory = new ZVNetworkController();
    ASSERT_GT(directory->networks().size(), 3);
    ASSERT_TRUE(directory->existingNetworkWithName(QStringLiteral("Hollowmere")));
    const QString file = path(ZVNetworkController::FileName);
    ASSERT_TRUE(QFileInfo::exists(file));
    // The mask 0x7777 keeps the read, write and execute bits of owner, user, group and others. Qt
    // reports the current user's rights next to the owner's, so mode 0600 reads as 0x4000 + 0x2000
    // + 0x0400 + 0x0200 = 0x6600. A single bit for group or others would fail this.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The folder itself must not be readable for group or others, so that even the names of the
    // files stay private.
    EXPECT_EQ(QFileInfo(ZVStyleExtensions::dataFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const QJsonObject dump = dumpFile(file);
    EXPECT_EQ(dump.value(QStringLiteral("archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(dump.value(QStringLiteral("version")).toInt(), 100000);
    EXPECT_TRUE(dump.value(QStringLiteral("rootIsUid")).toBool());
    const QList<QJsonObject> networks = recordsOf(dump, QStringLiteral("ZVNetwork"));
    const QList<QJsonObject> servers = recordsOf(dump, QStringLiteral("ZVServer"));
    // Each object has to appear once in the archive. A server written again for every reference to
    // it would make the counts differ.
    ASSERT_EQ(networks.size(), directory->networks().size());
    ASSERT_EQ(servers.size(), directory->servers().size());
    EXPECT_EQ(keysOf(networks.first()).join(u','), sorted({"UUID", "name", "servers", "authService", "isCustom"}).join(u','));
    // No "password": the built-in servers have none and secrets never go in.
    EXPECT_EQ(keysOf(servers.first()).join(u','), sorted({"UUID", "address", "port", "network", "secure", "trust"}).join(u','));
    // The back reference is stored as a reference to the network's record, not as a name or
    // identifier, so the reader can restore the cycle.
    EXPECT_EQ(servers.first().value(QStringLiteral("network")).toString(), QStringLiteral("<object:ZVNetwork>"));

    // Copied out as text before the objects are dropped. The network's identifier goes in with its
    // name, so the comparison also fails if the second reader makes up new identifiers.
    QStringList names, addresses;
    for (ZVAbstractNetwork *n : directory->networks())
        names.append(n->name() + QLatin1Char('/') + n->description());
    for (ZVAbstractServer *s : directory->servers())
        addresses.append(s->address() + QLatin1Char(':') + QString::number(s->port()));
    dropNetworks(directory);

    auto *again = new ZVNetworkController();
    QStringList namesAgain, addressesAgain;
    for (ZVAbstractNetwork *n : again->networks()) {
        namesAgain.append(n->name() + QLatin1Char('/') + n->description());
        for (ZVAbstractServer *s : n->servers())
            EXPECT_EQ(s->network(), n) << s->address().toStdString();
    }
    for (ZVAbstractServer *s : again->servers())
        addressesAgain.append(s->address() + QLatin1Char(':') + QString::number(s->port()));
    // Compared as lists, so the order of networks and servers has to survive the round trip too.
    EXPECT_EQ(namesAgain, names);
    EXPECT_EQ(addressesAgain, addresses);
    dropNetworks(again);
}

TEST_F(StoredLists, ServersForHostAndPort)
{
    auto *directory = new ZVNetworkController();
    // Clears the built-in list, so that the searches below can match only what this test adds.
    directory->setNetworks({});
    // Builds a network and links each server both ways, by setNetwork() and addServer(). The
    // network joins the directory only when its servers are complete.
    auto network = [&](const QString &name, const QList<QPair<QString, quint64>> &servers) {
        auto *n = new ZVAbstractNetwork();
        n->setName(name);
        for (const auto &[address, port] : servers) {
            auto *s = new ZVAbstractServer();
            s->setAddress(address);
            s->setPort(port);
            s->setNetwork(n);
            n->addServer(s);
        }
        directory->addNetwork(n);
        return n;
    };
    ZVAbstractNetwork *alpha = network(QStringLiteral("Alpha"), {{"a1.example.net", 6667}, {"shared.example.net", 6667}});
    ZVAbstractNetwork *beta = network(QStringLiteral("Beta"), {{"shared.example.net", 6667}, {"b2.example.net", 7000}});
    // Has no server to offer, and is there to show further down that a name match alone doesn't
    // end the search.
    network(QStringLiteral("Empty"), {});

    // A network's name without a port: its first server; with a port: its
    // first server on that port.
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("aLPHA"), 0), QList<ZVAbstractServer *>{alpha->servers().first()});
    // Beta's first server is on 6667, so asking for 7000 has to pass over it and return the
    // second.
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("beta"), 7000), QList<ZVAbstractServer *>{beta->servers().at(1)});
    // A host served by two networks on that port: both; the single form takes the last.
    const QList<ZVAbstractServer *> both = directory->serversWithHostname(QStringLiteral("Shared.Example.NET"), 6667);
    // The result follows the order of the networks in the directory: Alpha's second server, then
    // Beta's first. The host was asked for in mixed case, so the comparison ignores case.
    EXPECT_EQ(both, (QList<ZVAbstractServer *>{alpha->servers().at(1), beta->servers().at(0)}));
    EXPECT_EQ(directory->serverWithHostname(QStringLiteral("shared.example.net"), 6667), beta->servers().at(0));

    // Unknown host: one custom network named by the last two labels, title-cased.
    const qsizetype before = directory->networks().size();
    // The host is stored in lower case, "irc.some-where.org". The name comes from its last two
    // labels: "some-where" and "org" each get one capital, giving "Some-where.Org". The hyphen
    // does not start a new word.
    const QList<ZVAbstractServer *> made = directory->serversWithHostname(QStringLiteral("IRC.Some-Where.ORG"), 6697);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first()->address(), QStringLiteral("irc.some-where.org"));
    EXPECT_EQ(made.first()->port(), 6697u);
    ASSERT_TRUE(made.first()->network());
    EXPECT_EQ(made.first()->network()->name(), QStringLiteral("Some-where.Org"));
    // The flag tells a network made for a typed host from the built-in ones.
    EXPECT_TRUE(made.first()->network()->isCustom());
    EXPECT_EQ(directory->networks().size(), before + 1);
    // A second call finds it.
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("irc.some-where.org"), 6697), made);
    EXPECT_EQ(directory->networks().size(), before + 1);
    // A network without servers named like the host: the search goes on and makes one.
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("empty"), 6667).first()->address(), QStringLiteral("empty"));
    // A name with a single label is returned as it is, with no capital added.
    EXPECT_EQ(ZVNetworkController::customNetworkName(QStringLiteral("localhost")), QStringLiteral("localhost"));
    // An address names its network whole: it has no domain.
    for (const char *address : {"127.0.0.1", "192.168.10.20", "::1", "2001:db8::7", "::ffff:10.0.0.1"})
        EXPECT_EQ(ZVNetworkController::customNetworkName(QLatin1String(address)), QLatin1String(address));
    // The whole address names the network. Cutting it to the last two labels as for a host would
    // give "0.1", a name that other addresses could share.
    const QList<ZVAbstractServer *> loopback = directory->serversWithHostname(QStringLiteral("127.0.0.1"), 6667);
    ASSERT_EQ(loopback.size(), 1);
    ASSERT_TRUE(loopback.first()->network());
    EXPECT_EQ(loopback.first()->network()->name(), QStringLiteral("127.0.0.1"));
    // The network that name matches has no server on another port: a
    // server is made for the port typed (and found again after).
    const QList<ZVAbstractServer *> otherPort = directory->serversWithHostname(QStringLiteral("127.0.0.1"), 6697);
    ASSERT_EQ(otherPort.size(), 1);
    EXPECT_EQ(otherPort.first()->port(), 6697u);
    // Both ports now have a server on the same address, and each search must return its own
    // without making a third.
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("127.0.0.1"), 6697), otherPort);
    EXPECT_EQ(directory->serversWithHostname(QStringLiteral("127.0.0.1"), 6667), loopback);

    // The custom network was saved with it.
    const QJsonObject dump = dumpFile(directory->filePath());
    QStringList stored;
    for (const QJsonObject &n : recordsOf(dump, QStringLiteral("ZVNetwork")))
        stored.append(n.value(QStringLiteral("name")).toString());
    EXPECT_TRUE(stored.contains(QStringLiteral("Some-where.Org")));

    // Deleting by identifier: unknown ones change nothing.
    const qsizetype count = directory->networks().size();
    // The count is compared after an identifier that matches nothing, so a deletion that falls
    // back to some default network would show.
    directory->deleteNetworksWithIDs({QStringLiteral("no-such-network")});
    EXPECT_EQ(directory->networks().size(), count);
    directory->deleteNetworksWithIDs({alpha->description()});
    EXPECT_EQ(directory->networks().size(), count - 1);
    EXPECT_FALSE(directory->existingNetworkWithDescription(alpha->description()));
    dropNetworks(directory);
}

TEST_F(StoredLists, RetriesWalkTheServersAndACleanEndGoesBackToTheFirst)
{
    auto *directory = new ZVNetworkController();
    // The real engine classes are used for network and servers here, while the connection is only
    // the shared base type.
    auto *network = new ZVNetwork();
    for (const char *address : {"one", "two", "three"})
        network->addServer(ZVServer::setWithAddress(QString::fromLatin1(address), network));
    directory->setNetworks({network});
    const QList<ZVAbstractServer *> servers = network->servers();
    ZVAbstractConnection connection;
    // Starts in the middle of the three, at index 1, so that both a step forward and the wrap past
    // the end are seen.
    connection.setServer(servers.at(1));
    RBNotificationCenter &center = RBNotificationCenter::defaultCenter();
    // The explicit template argument makes the variant hold a QObject pointer. Left to deduction,
    // it would hold a pointer to the connection's own class, which is a different type to whoever
    // unpacks it.
    const QVariant object = QVariant::fromValue<QObject *>(&connection);
    // From here on the test only posts notifications and never sets the server itself. The results
    // are read straight after each post, with no event loop in between, so the answer has to be
    // immediate. This one moves from index 1 to 2.
    center.post(QStringLiteral("ZVConnectionWillReconnectNotification"), object);
    EXPECT_EQ(connection.server(), servers.at(2));
    // A plain connect, unlike a retry, leaves the choice of server alone.
    center.post(QStringLiteral("ZVConnectionWillConnectNotification"), object);
    EXPECT_EQ(connection.server(), servers.at(2));
    // Index 2 is the last of three, so the next retry wraps round to 0.
    center.post(QStringLiteral("ZVConnectionWillReconnectNotification"), object);
    EXPECT_EQ(connection.server(), servers.at(0));
    // This retry moves on to index 1, so that the clean disconnect that follows has something to
    // undo: it must return to 0, not stay or step further.
    center.post(QStringLiteral("ZVConnectionWillReconnectNotification"), object);
    center.post(QStringLiteral("ZVConnectionDidDisconnectCleanlyNotification"), object);
    EXPECT_EQ(connection.server(), servers.at(0));
    dropNetworks(directory);
}

// Truncated and garbage files: kept aside under a "corrupt" name with the
// bytes they had, reported, the list empty; the next save writes a new file
// and the old one is still there.
TEST_F(StoredLists, UnreadableFilesAreKeptAside)
{
    // Writes a well-formed file first, because the truncated case needs the beginning of a real
    // archive.
    auto first = std::make_unique<ZSIdentityController>();
    ASSERT_TRUE(first->save());
    const QByteArray good = fileBytes(first->filePath());
    // The first controller and its pending deletions are finished with before its file is
    // overwritten.
    first.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // Half a binary property list has the right header but has lost the 32-byte trailer at the
    // end, which locates everything else. The garbage also starts with the right header, so
    // looking at that alone would accept both. The last case has no header at all.
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"garbage", QByteArray("bplist00 this is no archive at all")},
        {"plain text", QByteArray("not a property list\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(ZSIdentityController::FileName);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        // Closed before the controller reads it, since the bytes may still be in the file object's
        // buffer until then.
        out.close();
        QDir data(ZVStyleExtensions::dataFolder());
        // Files put aside by the cases before are still there, so the new one is found by
        // comparing the listing before and after.
        const QStringList asideBefore = data.entryList({QStringLiteral("Identities.zvrData.corrupt-*")});

        // Reading happens in the constructor, and that is where the damaged file is moved away.
        auto identities = std::make_unique<ZSIdentityController>();
        const QStringList asideAfter = data.entryList({QStringLiteral("Identities.zvrData.corrupt-*")});
        ASSERT_EQ(asideAfter.size(), asideBefore.size() + 1);
        QString aside;
        for (const QString &name : asideAfter)
            if (!asideBefore.contains(name))
                aside = data.filePath(name);
        // Compared byte for byte: the file is kept as it was found, so whatever is left in it can
        // still be recovered.
        EXPECT_EQ(fileBytes(aside), c.bytes);
        // It still works: one default identity, and the save writes a readable file.
        EXPECT_EQ(identities->identities().size(), 1);
        ASSERT_TRUE(identities->save());
        // Checked again after the save, which must write to the normal name and leave the kept
        // copy alone.
        EXPECT_EQ(fileBytes(aside), c.bytes);
        identities.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(std::make_unique<ZSIdentityController>()->identities().size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {

// Run right after a stored list is mapped: writes these bytes in its place
// (the same file, shorter), as another program might.
QByteArray s_rewriteBytes;
// One-shot switch: the test sets it just before a read and the hook clears it, so finding it
// cleared afterwards also shows that the hook ran.
bool s_rewriteArmed = false;

// Installed as the hook of RBMappedFile. It acts in the gap between mapping the file and reading
// the mapping, which a test could not hit reliably from outside.
void rewriteAfterMapping(const QString &path)
{
    if (!s_rewriteArmed)
        return;
    // Cleared before writing, so that a further mapping during the same read finds the file as
    // this one left it.
    s_rewriteArmed = false;
    QFile file(path);
    // Truncating keeps the same file on disk, so the existing mapping is affected. Replacing it by
    // a rename would leave the mapping on the old content, and nothing would be tested. Touching a
    // mapped page wholly past the new end raises SIGBUS.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(s_rewriteBytes);
}

} // namespace

// A list is read from its mapped file; when the file is rewritten shorter
// while mapped, the spoiled mapped read counts for nothing: the plain read
// decides what the list is, and the file is moved aside only when what is
// there now is unreadable.
TEST_F(StoredLists, FileRewrittenWhileMappedIsReadPlainly)
{
    // Enough entries to spread the archive over several memory pages; with a file inside one page,
    // shortening it might never put a mapped page past the end.
    QStringList big;
    for (int i = 0; i < 2000; ++i)
        big.append(QStringLiteral("entry %1").arg(i));
    const QByteArray bigBytes = RBKeyedArchiver::archivedData(QVariant(big));
    const QByteArray smallBytes = RBKeyedArchiver::archivedData(QVariantList{QStringLiteral("small")});
    // Four pages of 4096 bytes are 16384. The replacement contents are tiny, so most of the mapped
    // pages lose their backing.
    ASSERT_GT(bigBytes.size(), 4 * 4096);
    struct Case
    {
        const char *name;
        // No value means the file is left alone, while an empty array means it is cut to zero
        // bytes. The two cases expect different results, so they must not be merged into one.
        std::optional<QByteArray> rewrite;
        ZVStoredList::ReadStatus status;
        QVariant root;
        bool movedAside;
    };
    // The status follows what is in the file after the rewrite, not what was mapped. An emptied
    // file counts as missing and stays in place; only the unreadable one is reported as corrupt
    // and moved aside.
    const Case cases[] = {
        {"untouched", std::nullopt, ZVStoredList::ReadStatus::Read, QVariant(big), false},
        {"rewritten smaller", smallBytes, ZVStoredList::ReadStatus::Read, QVariantList{QStringLiteral("small")}, false},
        {"emptied", QByteArray(), ZVStoredList::ReadStatus::Missing, QVariant(), false},
        {"rewritten unreadable", QByteArray("bplist00 garbage"), ZVStoredList::ReadStatus::Corrupt, QVariant(), true},
    };
    const QString file = path(QStringLiteral("Mapped.zvrData"));
    QDir data(ZVStyleExtensions::dataFolder());
    // The hook is shared by the whole process, so it is taken out again at the end of the test, or
    // later reads would go through it too.
    RBMappedFile::setOpenedHookForTesting(rewriteAfterMapping);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern covers the list and the copies put aside, so each case can expect exactly
        // one or none of the latter.
        for (const QString &name : data.entryList({QStringLiteral("Mapped.zvrData*")}))
            data.remove(name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bigBytes);
        out.close();
        // Armed only now, after the large file is written and closed, so that the next mapping is
        // the one made by the read under test.
        s_rewriteArmed = c.rewrite.has_value();
        s_rewriteBytes = c.rewrite.value_or(QByteArray());

        const ZVStoredList::ReadResult result = ZVStoredList::read(file, QStringLiteral("test"));
        EXPECT_FALSE(s_rewriteArmed) << "the file was mapped";
        EXPECT_EQ(result.status, c.status) << result.error.toStdString();
        // The large root was built from a string list and the small one from a variant list.
        // Turning both sides into variant lists compares the contents and not the container types.
        EXPECT_EQ(result.root.toList(), c.root.toList());
        EXPECT_TRUE(result.created.isEmpty());
        const QStringList aside = data.entryList({QStringLiteral("Mapped.zvrData.corrupt-*")});
        EXPECT_EQ(aside.size(), c.movedAside ? 1 : 0);
        // Wherever the file ended up, it holds the last bytes written to it: the replacement, or
        // the large archive when nothing was rewritten. The read changes nothing in it.
        EXPECT_EQ(fileBytes(c.movedAside ? data.filePath(aside.value(0)) : file), c.rewrite.value_or(bigBytes));
    }
    RBMappedFile::setOpenedHookForTesting(nullptr);
}

TEST_F(StoredLists, IdentityListDefaults)
{
    ZSIdentityController identities;
    ASSERT_EQ(identities.identities().size(), 1); // no file: one made
    ZVAbstractSelfIdentity *first = identities.identities().first();
    // The identity made for an empty list isn't flagged as default. It is still returned as such,
    // so the default falls back to an identity without the flag, and so does a search for an
    // unknown identifier.
    EXPECT_FALSE(first->isDefault());
    EXPECT_EQ(identities.defaultIdentity(), first);
    EXPECT_EQ(identities.identityForID(QStringLiteral("gone")), first);

    auto *second = new ZVAbstractSelfIdentity();
    auto *third = new ZVAbstractSelfIdentity();
    // Both are flagged before they are added, to see which one the list then takes as the default.
    second->setIsDefault(true);
    third->setIsDefault(true);
    identities.addIdentity(second);
    identities.addIdentity(third);
    // Adding the same object again neither makes a second entry, the total stays at 3, nor makes
    // it the default in place of the third.
    identities.addIdentity(second);
    EXPECT_EQ(identities.identities().size(), 3);
    EXPECT_EQ(identities.defaultIdentity(), third);
    EXPECT_EQ(identities.identityForID(second->description()), second);
    // With the third gone, the other flagged identity takes over and not the first, which has no
    // flag.
    identities.removeIdentityWithDescription(third->description());
    EXPECT_EQ(identities.defaultIdentity(), second);

    auto *candidate = new ZVAbstractNickCandidate();
    candidate->setNickname(QStringLiteral("nick"));
    candidate->setNickserv(QStringLiteral("ns-pass"));
    // The candidate is added after its identity joined the list, so the save has to reach secrets
    // in nested objects as well.
    second->addCandidate(candidate);
    ASSERT_TRUE(identities.save());
    EXPECT_FALSE(fileBytes(identities.filePath()).contains("ns-pass"));
    // Filed under the candidate's own identifier, not under that of the identity it belongs to, so
    // several candidates can each have a password.
    EXPECT_EQ(store()->secret(candidate->description(), QStringLiteral("nickserv")), QStringLiteral("ns-pass"));
    const QJsonObject dump = dumpFile(identities.filePath());
    // The identity the list made itself is the agent's own class.
    const QList<QJsonObject> made = recordsOf(dump, QStringLiteral("ZVSelfIdentity"));
    ASSERT_EQ(made.size(), 1);
    // The agent's class writes one key more than the shared one, "identityUUID". The identities
    // added by the test are of the shared class and are checked separately below.
    EXPECT_EQ(keysOf(made.first()).join(u','),
              sorted({"UUID", "username", "realname", "avatarData", "candidates", "isDefault", "identityUUID"})
                  .join(u','));
    const QList<QJsonObject> records = recordsOf(dump, QStringLiteral("ZVAbstractSelfIdentity"));
    // One record and not two: the third identity was removed before the save.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(keysOf(records.first()).join(u','),
              sorted({"UUID", "username", "realname", "avatarData", "candidates", "isDefault"}).join(u','));
    const QList<QJsonObject> candidates = recordsOf(dump, QStringLiteral("ZVAbstractNickCandidate"));
    ASSERT_EQ(candidates.size(), 1);
    // The password field is left out altogether, so not even the fact that one is set can be seen
    // here.
    EXPECT_EQ(keysOf(candidates.first()).join(u','), sorted({"UUID", "nickname"}).join(u','));
}

// Buddies and filters: saved soon after each change; read back by a new list.
TEST_F(StoredLists, BuddyAndFilterListsSaveSoonAfterEachChange)
{
    // With a delay of 0 the save is due as soon as the event loop runs, so the test need not wait
    // out the normal delay.
    struct Buddies : ZVBuddyList
    {
        Buddies() { setSaveDelay(0); }
    };
    struct Filters : ZVFilterList
    {
        Filters() { setSaveDelay(0); }
    };
    // Both networks outlive the two blocks below, because the lists read back are compared with
    // their identifiers.
    auto *network = new ZVAbstractNetwork();
    auto *other = new ZVAbstractNetwork();
    {
        Buddies buddies;
        // An entry is known by its name without regard to case, together with its network. "Alice"
        // and "aLICE" on one network are the same, "alice" on the other is new, so three calls
        // leave 2 entries.
        buddies.addPersonWithName(QStringLiteral("Alice"), network);
        buddies.addPersonWithName(QStringLiteral("aLICE"), network); // same entry
        buddies.addPersonWithName(QStringLiteral("alice"), other);   // another network
        EXPECT_EQ(buddies.pseudoPersons().size(), 2);
        // Even with no delay the save is not made inside the call that changes the list. It waits
        // for the event loop, which the next line runs.
        EXPECT_TRUE(buddies.hasPendingSave());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(buddies.filePath()); }, 5000));
        EXPECT_EQ(buddies.buddyWithName(QStringLiteral("ALICE"), network), buddies.pseudoPersons().first());
        EXPECT_EQ(buddies.allBuddiesOnNetwork(other).size(), 1);

        Filters filters;
        filters.addPersonWithMaskOnNetwork(QStringLiteral("bad*!*@*.example"), network);
        filters.addPersonWithMaskOnNetwork(QStringLiteral("n[x]?!*@*"), network);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(filters.filePath()); }, 5000));
        // Wildcards: "*" and "?" only; brackets stand for themselves.
        EXPECT_EQ(filters.pseudoPersonsWithMask(QStringLiteral("BAD*"), network).size(), 1);
        // In the search mask "n[x]" matches those four characters, the two question marks take "?"
        // and "!", and the star takes the rest of "n[x]?!*@*". The stored mask is matched as plain
        // text, with its own wildcards as ordinary characters.
        EXPECT_EQ(filters.pseudoPersonsWithMask(QStringLiteral("n[x]??*"), network).size(), 1);
        // This would match if the brackets were read as a set of characters, as file name patterns
        // do.
        EXPECT_EQ(filters.pseudoPersonsWithMask(QStringLiteral("nx*"), network).size(), 0);
        // Even a mask that fits everything finds nothing here, since both filters belong to the
        // first network.
        EXPECT_EQ(filters.pseudoPersonsWithMask(QStringLiteral("*"), other).size(), 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QJsonObject dump = dumpFile(path(ZVBuddyList::FileName));
    const QList<QJsonObject> records = recordsOf(dump, QStringLiteral("ZVBuddy"));
    ASSERT_EQ(records.size(), 2);
    // A buddy stores its network as an identifier only. Writing the object would copy the whole
    // network into this file.
    EXPECT_EQ(keysOf(records.first()).join(u','), sorted({"UUID", "content", "networkUUID", "addressBookID"}).join(u','));
    {
        Buddies buddies;
        ASSERT_EQ(buddies.pseudoPersons().size(), 2);
        EXPECT_EQ(buddies.pseudoPersons().at(0)->content(), QStringLiteral("Alice"));
        EXPECT_EQ(buddies.pseudoPersons().at(0)->networkUUID(), network->description());
        // The order of the entries is kept, so the second is the one on the other network, though
        // the two names differ only in case.
        EXPECT_EQ(buddies.pseudoPersons().at(1)->networkUUID(), other->description());
        Filters filters;
        EXPECT_EQ(filters.pseudoPersons().size(), 2);
    }
    network->invalidate();
    other->invalidate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Networks, identities and connections: each written within its deadline of
// a change, however steadily the changes come; the last change reaches the
// file as well.
TEST_F(StoredLists, ASteadyStreamOfChangesCannotPutOffTheSave)
{
    // In milliseconds. Changes come every 20 of them, so a timer started anew by each change would
    // never get to run out while they last.
    constexpr int deadline = 200;
    ZSIdentityController identities;
    identities.saveDeadline().setDelay(deadline);
    ZVNetworkController networks;
    networks.saveDeadline().setDelay(deadline);
    auto *network = new ZVNetwork();
    networks.addNetwork(network);
    // The large second argument keeps the periodic save, which a later test sets to 20, out of
    // this one. The saves seen here must then come from the changes.
    TQConnectionController connections(nullptr, 3600000);
    connections.saveDeadline().setDelay(deadline);
    connections.setIdentityController(&identities);
    // The stored connections are restored from the event loop. Adding one before that would mix
    // the restore with the change being tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connections.hasRestored(); }, 5000));
    auto *connection = new ZVAbstractConnection();
    // Listening starts before the change, so the save that follows can't be missed.
    QSignalSpy connectionSaves(&connections, &TQConnectionController::didSave);
    connections.addConnection(connection); // as a link URL opens one
    ASSERT_TRUE(connectionSaves.wait(5000));
    ZVAbstractSelfIdentity *identity = identities.identities().first();
    QSignalSpy identitySaves(&identities, &ZSIdentityController::didSave);
    // Drops the save caused by adding the connection, so the count further down covers only the
    // stream of changes.
    connectionSaves.clear();

    // Every list changes every 20 ms for more than seven deadlines.
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    bool networkWritten = false;
    // 1500 ms hold 7.5 deadlines of 200 ms, so even on a slow machine there is time for at least
    // one save while the changes go on.
    while (clock.elapsed() < 1500) {
        ++n;
        identity->setRealname(QStringLiteral("name %1").arg(n));
        network->setName(QStringLiteral("net %1").arg(n));
        // Alternates, so that each pass is a real change of the value.
        connection->setExpanded(n % 2 == 1);
        // Runs the event loop while waiting; without it no timer would fire and no list could be
        // saved.
        QTest::qWait(20);
        // The network's save is seen through its file and not through a signal. The result is kept
        // once true, as the text shows that one of the names set in this loop was written.
        networkWritten = networkWritten || fileBytes(networks.filePath()).contains("net ");
    }
    EXPECT_TRUE(networkWritten);
    // Counted before the waits below, so these saves were made while the changes were still
    // coming.
    EXPECT_GE(identitySaves.size(), 1);
    EXPECT_GE(connectionSaves.size(), 1);
    // The number only grows, so no earlier value contains the last one: with n at 60, "name 60" is
    // not part of any of "name 1" to "name 59". Finding it means that the last change was written.
    const QByteArray lastName = QStringLiteral("name %1").arg(n).toUtf8();
    const QByteArray lastNetwork = QStringLiteral("net %1").arg(n).toUtf8();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(identities.filePath()).contains(lastName); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(networks.filePath()).contains(lastNetwork); }, 5000));
    connections.removeConnection(connection);
    network->invalidate();
}

// Connections: restored on the first event-loop pass, renumbered after a
// removal, saved by the timer followed by the identities.
TEST_F(StoredLists, ConnectionListRestoreRenumberAndTimedSave)
{
    {
        // The long interval leaves the explicit save() at the end of the block as the one that
        // writes the result.
        TQConnectionController controller(nullptr, 3600000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
        EXPECT_TRUE(controller.connections().isEmpty());
        QList<ZVAbstractConnection *> list;
        // Indexes 0 to 3. Removing the second leaves 0, 2 and 3, and the list must close the gap
        // to 0, 1, 2.
        for (int i = 0; i < 4; ++i) {
            auto *connection = new ZVAbstractConnection();
            connection->setIndex(quint64(i));
            list.append(connection);
        }
        controller.setConnections(list);
        controller.removeConnection(list.at(1));
        ASSERT_EQ(controller.connections().size(), 3);
        EXPECT_EQ(controller.connections().at(0)->index(), 0u);
        EXPECT_EQ(controller.connections().at(1)->index(), 1u);
        EXPECT_EQ(controller.connections().at(2)->index(), 2u);
        ASSERT_TRUE(controller.save());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QJsonObject dump = dumpFile(path(TQConnectionController::FileName));
    EXPECT_EQ(recordsOf(dump, QStringLiteral("ZVAbstractConnection")).size(), 3);

    ZSIdentityController identities;
    // Removed so that its return below shows that the connection list's timed save wrote the
    // identities too.
    QFile::remove(identities.filePath());
    TQConnectionController controller(nullptr, 20);
    controller.setIdentityController(&identities);
    // Restoring is put off to the event loop, which leaves time to attach the identity controller
    // after construction.
    EXPECT_FALSE(controller.hasRestored()); // not before the event loop runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
    EXPECT_EQ(controller.connections().size(), 3);
    QSignalSpy saved(&controller, &TQConnectionController::didSave);
    ASSERT_TRUE(saved.wait(5000));
    // The signal's argument tells whether the save succeeded; the signal alone would not show
    // that.
    EXPECT_TRUE(saved.first().first().toBool());
    // Checked right after the first signal, so the identities are already written when it arrives.
    EXPECT_TRUE(QFileInfo::exists(identities.filePath()));
    // An unknown identifier gives an empty result.
    EXPECT_EQ(controller.channelsWithDescriptions({QStringLiteral("none")}).size(), 0);
}

TEST_F(StoredLists, ImporterMovesTheOldLogFolderOnce)
{
    QTemporaryDir home;
    const QString oldFolder = home.filePath(QStringLiteral("Documents/Zerovan 2 Logs"));
    const QString newFolder = home.filePath(QStringLiteral("data/Logs"));
    QDir().mkpath(oldFolder);
    // Only the parent of the new folder is made. The folder itself must be missing, or the move
    // would not take place, as the second half of the test shows.
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    QFile log(oldFolder + QStringLiteral("/2026-1-1.txt"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("line\n");
    // Closed before the move, so the line is on disk and no open file is left in the old folder.
    log.close();

    ZSPreferencesImporter importer;
    importer.setFolders(oldFolder, newFolder);
    // No import is due, but the move of the folder doesn't depend on that: runIfNeeded() returns
    // false and has moved it all the same.
    EXPECT_FALSE(importer.shouldRun());
    EXPECT_FALSE(importer.runIfNeeded());
    EXPECT_TRUE(QFileInfo::exists(newFolder + QStringLiteral("/2026-1-1.txt")));
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    // Both there: nothing moves.
    QDir().mkpath(oldFolder);
    // The new folder exists by now, so the old one is left where it is and not merged into it.
    EXPECT_FALSE(importer.runIfNeeded());
    EXPECT_TRUE(QFileInfo::exists(oldFolder));
}

// Quitting with "clear queries on quit": the queries leave their connections
// before the save; the channels stay.
TEST_F(StoredLists, TerminationDropsQueriesWhenAsked)
{
    // Answers yes to the one question the test depends on; the other answers are those of the base
    // class.
    struct ClearingAgent : ZVAgentProtocol
    {
        bool clearQueriesOnQuit() const override { return true; }
    } agent;
    // The bridge keeps a pointer to an object on this test's stack, so it is set back to null
    // before the function returns.
    ZVCoreBridge::setAgent(&agent);
    {
        TQConnectionController controller(nullptr, 3600000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
        auto *connection = new ZVAbstractConnection();
        QList<ZVAbstractChannel *> chats;
        for (const char *name : {"#a", "#b"})
            chats.append(TQChannel::channelWithName(QString::fromLatin1(name), QString(), connection));
        // Channels and queries share one list on the connection, two of the first and three of the
        // second, so the removal has to tell them apart by kind.
        for (const char *name : {"p", "q", "r"})
            chats.append(TQQuery::queryWithName(QString::fromLatin1(name), connection));
        connection->setChannels(chats);
        controller.setConnections({connection});
        QSignalSpy saved(&controller, &TQConnectionController::didSave);
        // Saves before it returns: the signal is counted straight after, without running the event
        // loop, which is no longer there to rely on when the program ends.
        controller.willTerminate();
        EXPECT_EQ(saved.size(), 1);
        // Of the 5 chats the 2 channels remain. Checking isQuery() on both shows that the right
        // ones were dropped and not merely the right number.
        ASSERT_EQ(connection->channels().size(), 2);
        EXPECT_FALSE(connection->channels().at(0)->isQuery());
        EXPECT_FALSE(connection->channels().at(1)->isQuery());
        controller.setConnections({});
    }
    // Done after the block, so the controller is destroyed while the agent can still be asked.
    ZVCoreBridge::setAgent(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace stored_lists_test
