// ctest-labels: untrusted
// The connection list's file with the engine's connections and chats:
// written and read back with the channel <-> connection cycle intact, the
// exact keys as python3's plistlib reads them, earlier files' keys and the
// snapshot's keys.
#include "support/PythonOracle.h"
#include "tests/agent/services/helpers/ConnectionListFixture.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/protocol/ZVProxy.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace connection_archive_test {

namespace {

// Every archived record of a model class as plistlib reads it (keys in file
// order; nested values shown by kind), and the settings dictionaries.
const char *kDump = R"PY(
import json, plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
def cls(o):
    return objs[o['$class'].data]['$classname'] if isinstance(o, dict) and '$class' in o else None
def show(v):
    if isinstance(v, plistlib.UID):
        t = objs[v.data]
        c = cls(t)
        if c in ('NSDictionary', 'NSMutableDictionary'):
            return {objs[k.data]: show(x) for k, x in zip(t['NS.keys'], t['NS.objects'])}
        if c in ('NSArray', 'NSMutableArray'):
            return [show(x) for x in t['NS.objects']]
        if c:
            return '<object:%s>' % c
        return t
    return v
out = {'records': []}
for o in objs:
    c = cls(o)
    if c and not c.startswith('NS'):
        rec = {'$class': c, '$keys': [k for k in o.keys() if k != '$class']}
        for k, v in o.items():
            if k != '$class':
                rec[k] = show(v)
        out['records'].append(rec)
print(json.dumps(out))
)PY";

// Runs kDump over the archive and keeps the records whose class is cls, in the order they have in
// the archive's $objects table. A failed Python run is only an EXPECT failure here and then gives
// an empty list, so callers assert the size before they call first().
QList<QJsonObject> records(const QByteArray &archive, const QString &cls)
{
    const PythonOracle::Result r = PythonOracle::run(QString::fromLatin1(kDump), archive);
    EXPECT_TRUE(r.ok()) << r.describe().toStdString();
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.output).object().value(QStringLiteral("records")).toArray())
        if (v.toObject().value(QStringLiteral("$class")).toString() == cls)
            out.append(v.toObject());
    return out;
}

// kDump puts the key names of a record, without $class, under "$keys". They are sorted here so
// that a comparison does not depend on the order in which the coder wrote them.
QStringList keysOf(const QJsonObject &record)
{
    QStringList keys;
    for (const QJsonValue &v : record.value(QStringLiteral("$keys")).toArray())
        keys.append(v.toString());
    keys.sort();
    return keys;
}

// The list is taken by value, so the caller's copy keeps its order. {"b", "a"} becomes "a,b", and
// comparing joined strings makes a failed check print both complete key sets.
QString sortedJoined(QStringList list)
{
    list.sort();
    return list.join(QLatin1Char(','));
}

class ConnectionArchive : public ConnectionListFixture
{
protected:
    // A connection on a server of the directory, with two channels.
    TQConnection *makeConnection(const QString &host, quint64 port, bool autoJoin)
    {
        TQConnection *connection = newConnection(host, port, autoJoin);
        QList<ZVAbstractChannel *> chats;
        // Each channel is created with the connection as its own, and setChannels then gives the
        // connection the channels. Both directions are needed for the cycle that the archive tests
        // check.
        for (const char *name : {"#one", "#two"})
            chats.append(TQChannel::channelWithName(QString::fromLatin1(name), QString(), connection));
        connection->setChannels(chats);
        return connection;
    }
};

} // namespace

TEST_F(ConnectionArchive, KeysRoundTripAndTheChannelCycle)
{
    TQConnection *connection = makeConnection(QStringLiteral("irc.archive.example"), 6667, false);
    // Below the minimum on purpose: the archive keeps the 5 as it is, and reading it back gives
    // 10.
    connection->setTimeout(5);
    connection->setAutoexec({QVariantMap{{QStringLiteral("content"), QStringLiteral("/join #three")}}});
    connection->setIndex(3);
    connection->setJoinDelay(1.5);
    connection->setExpanded(true);
    auto *proxy = new ZVProxy();
    proxy->setProxyPassword(QStringLiteral("proxy-secret"));
    connection->setProxy(proxy);
    // Copied now because the connection is deleted before the values read back are compared with
    // it.
    const QString serverID = connection->server()->description();

    QString error;
    // The variant must hold the RBCoding base pointer, so the type is spelled out; deducing it
    // would store a TQConnection pointer, which is another metatype. The root is a list of one,
    // the shape that rootObjectsOfClass reads below.
    const QByteArray data = RBKeyedArchiver::archivedData(QVariantList{QVariant::fromValue<RBCoding *>(connection)},
                                                          RBCredentialStore::shared(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    // The proxy password must not be in the file, yet it is read back further down. It travels
    // through the shared credential store, which is why writing and reading are given the same
    // store.
    EXPECT_FALSE(data.contains("proxy-secret"));
    const QList<QJsonObject> stored = records(data, QStringLiteral("TQConnection"));
    ASSERT_EQ(stored.size(), 1);
    // The whole key set is compared, so an additional key fails as surely as a missing one. A key
    // added to or dropped from the coder has to be changed here too.
    EXPECT_EQ(keysOf(stored.first()).join(u','),
              sortedJoined({"UUID", "channels", "settings", "serverUUID", "currentIdentityUUID", "nextIdentityUUID",
                            "preferredNetworkUUID", "preferredAddress", "preferredPort", "autoexec", "description",
                            "encoding", "shouldHaveIMode", "shouldHaveWMode", "shouldHaveSMode", "expanded", "timeout",
                            "console", "proxy", "Advanced settings"}));
    const QJsonObject settings = stored.first().value(QStringLiteral("settings")).toObject();
    // The index and the join delay are stored inside the nested settings dictionary and not beside
    // the other keys, so this set is checked on its own.
    EXPECT_EQ(sortedJoined(settings.keys()), sortedJoined({"Index", "Highlights", "joinDelay", "Nickname"}));
    EXPECT_EQ(settings.value(QStringLiteral("Index")).toInt(), 3);
    EXPECT_EQ(stored.first().value(QStringLiteral("serverUUID")).toString(), serverID);
    EXPECT_EQ(stored.first().value(QStringLiteral("timeout")).toInt(), 5);
    EXPECT_EQ(stored.first().value(QStringLiteral("channels")).toArray().size(), 2);
    // The channels point back at the connection: stored once.
    const QList<QJsonObject> chats = records(data, QStringLiteral("TQChannel"));
    ASSERT_EQ(chats.size(), 2);
    // kDump does not follow a reference to a model object but prints its class, which also keeps
    // it from recursing round the cycle. With just one TQConnection record in the archive, the
    // reference can only lead back to that one.
    EXPECT_EQ(chats.first().value(QStringLiteral("Connection")).toString(), QStringLiteral("<object:TQConnection>"));
    const QString id = connection->description();
    delete connection;
    // Objects released with deleteLater go away only when their deferred-delete events are
    // delivered. No event loop runs here, so they are delivered by hand, and the archive is
    // decoded after the old objects are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    RBKeyedUnarchiver unarchiver(RBCredentialStore::shared());
    ASSERT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
    // The objects returned belong to the test from here on, which is why it deletes the connection
    // itself at the end.
    const QList<TQConnection *> read = unarchiver.rootObjectsOfClass<TQConnection>();
    ASSERT_EQ(read.size(), 1);
    TQConnection *again = read.first();
    EXPECT_EQ(again->description(), id);
    EXPECT_EQ(again->timeout(), 10u); // raised to the minimum
    EXPECT_EQ(again->index(), 3u);
    EXPECT_EQ(again->joinDelay(), 1.5);
    EXPECT_TRUE(again->expanded());
    EXPECT_EQ(again->status(), ZVStatusDisconnected); // no autoJoin
    ASSERT_TRUE(again->server());
    EXPECT_EQ(again->server()->description(), serverID);
    // This compares pointers: the file holds just the identity's UUID, and reading must resolve it
    // to the live object in the identity list, not to a copy.
    EXPECT_EQ(again->currentIdentity(), identities->defaultIdentity());
    ASSERT_TRUE(again->proxy());
    EXPECT_EQ(again->proxy()->proxyPassword(), QStringLiteral("proxy-secret"));
    ASSERT_EQ(again->channels().size(), 2);
    // The other half of the cycle: each channel must point at the very connection object that was
    // read, not at a second instance.
    for (ZVAbstractChannel *chat : again->channels())
        EXPECT_EQ(chat->connection(), again);
    EXPECT_EQ(again->autoexec().size(), 1);
    delete again;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The periodic save archives a connection per event-loop pass here and writes
// on a worker: the file is the one the synchronous save writes, a connection
// removed before its turn is left out, the identities are saved after the
// connections' file is written, and a synchronous save supersedes it.
TEST_F(ConnectionArchive, PeriodicSaveInSlicesWritesWhatTheSynchronousSaveWrites)
{
    // With an interval of an hour the repeating save does not fire during the test, so each save
    // below is one the test asked for.
    TQConnectionController controller(nullptr, 3600000);
    controller.setIdentityController(identities.get());
    // Restoring ends in the event loop, some time after the constructor. The list is set only
    // after that, so that the restore cannot interfere with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
    QList<ZVAbstractConnection *> list;
    for (int i = 0; i < 4; ++i) {
        TQConnection *connection = makeConnection(QStringLiteral("irc%1.slices.example").arg(i), 6667, false);
        connection->setIndex(quint64(i));
        // Each channel gets one history line, with the ID L0 for the first connection up to L3 for
        // the last, so the byte comparisons below cover connections whose chats have content.
        for (ZVAbstractChannel *chat : connection->channels())
            static_cast<TQChannel *>(chat)->restoreLinesAsHistory(QVariantList{
                QVariantMap{{QStringLiteral("msgID"), QStringLiteral("L%1").arg(i)},
                            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
                            {QStringLiteral("msgDescription"), QStringLiteral("said on %1").arg(chat->name())}}});
        list.append(connection);
    }
    controller.setConnections(list);
    // With a slice of 0 ms a pass takes one connection and then yields. Four connections therefore
    // need several passes, which leaves the test room to remove one or to start another save in
    // between.
    controller.setSaveSliceMs(0);
    const QString path = controller.filePath();
    // Opens the file anew on each call, so it gives what is on disk at that moment. A file that
    // cannot be opened gives an empty array.
    auto bytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Holds the content of the connections' file at the moment of each identity save. An entry
    // equal to the finished file proves that the file was complete before the identities were
    // saved.
    QList<QByteArray> connectionsWhenIdentitiesSaved;
    QObject::connect(identities.get(), &ZSIdentityController::didSave, &controller,
                     [&] { connectionsWhenIdentitiesSaved.append(bytes()); });
    QSignalSpy saved(&controller, &TQConnectionController::didSave);

    controller.saveInBackground();
    EXPECT_TRUE(controller.isSaving()) << "the rest waits for the next event-loop passes";
    // Nothing has been saved to this path before, so a file here would mean that saveInBackground
    // wrote before it returned.
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_TRUE(saved.first().first().toBool());
    const QByteArray periodic = bytes();
    // Comparing with a list of one checks two things: the identities were saved exactly once, and
    // by then the connections' file already had its final bytes.
    ASSERT_EQ(connectionsWhenIdentitiesSaved, QList<QByteArray>{periodic});
    EXPECT_EQ(records(periodic, QStringLiteral("TQConnection")).size(), 4);
    ASSERT_TRUE(controller.save());
    // The comparison is byte for byte, so archiving in slices must number and order the objects
    // just as one pass over the whole list does.
    EXPECT_EQ(bytes(), periodic);

    controller.saveInBackground();
    ASSERT_TRUE(controller.isSaving());
    // The save is under way, but the third connection has not had its turn, so three records are
    // expected. Removal also renumbers the list: the last connection goes from index 3 to 2, and
    // the file must carry the new number to match the synchronous save below.
    controller.removeConnection(list.at(2));
    // The reports of the earlier saves are dropped, so that the wait and the counts see only what
    // comes next.
    saved.clear();
    ASSERT_TRUE(saved.wait(10000));
    const QByteArray withoutOne = bytes();
    EXPECT_EQ(records(withoutOne, QStringLiteral("TQConnection")).size(), 3);
    ASSERT_TRUE(controller.save());
    EXPECT_EQ(bytes(), withoutOne);

    // Superseded midway: one report, from the synchronous save, none later.
    controller.saveInBackground();
    ASSERT_TRUE(controller.isSaving());
    saved.clear();
    connectionsWhenIdentitiesSaved.clear();
    ASSERT_TRUE(controller.save());
    EXPECT_FALSE(controller.isSaving());
    // Lets the event loop run so that a late report from the superseded save would arrive and be
    // counted. Without this wait the counts of 1 below would prove little.
    QTest::qWait(50);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(connectionsWhenIdentitiesSaved.size(), 1);
    EXPECT_EQ(bytes(), withoutOne);
    controller.setConnections({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ConnectionArchive, SnapshotKeysPresentOrAbsent)
{
    // These 11 keys are in the snapshot even when the part they describe is empty or null.
    const QStringList always = {"status", "encoding", "index", "expanded", "focusAfterAdd", "joinDelay",
                                "channelDictionaries", "transferDictionaries", "description",
                                "autoexecDictionaries", "highlightDictionaries"};
    auto bare = std::make_unique<TQConnection>();
    // Each optional part is cleared explicitly, so the result does not rest on what the
    // constructor sets up.
    bare->setConsole(nullptr);
    bare->setServer(nullptr);
    bare->setProxy(nullptr);
    bare->setAdvancedSettings(nullptr);
    bare->setCurrentIdentity(nullptr);
    bare->setNextIdentity(nullptr);
    bare->setNickname(QString());
    bare->setAttributes({});
    EXPECT_EQ(sortedJoined(bare->dictionary().keys()), sortedJoined(always));
    // The types are part of the snapshot's format, and comparing values alone would not notice a
    // change. The index is set as a quint64 but must appear as an int.
    EXPECT_EQ(bare->dictionary().value(QStringLiteral("status")).typeId(), QMetaType::Short);
    EXPECT_EQ(bare->dictionary().value(QStringLiteral("encoding")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(bare->dictionary().value(QStringLiteral("index")).typeId(), QMetaType::Int);

    TQConnection *full = makeConnection(QStringLiteral("irc.snapshot.example"), 6667, false);
    full->setConsole(AGConsole::consoleWithConnection(full));
    full->setProxy(new ZVProxy());
    full->setNickname(QStringLiteral("me"));
    full->setAttributes({{QStringLiteral("TQConnectionModes"), QStringList{QStringLiteral("i")}}});
    // The optional parts add 8 keys to the 11, which makes 19. The server, the identities and the
    // advanced settings are not set in this test, so they have to come with the connection that
    // makeConnection returns.
    QStringList all = always;
    all << "nickname" << "attributes" << "consoleDictionary" << "serverDictionary" << "currentIdentityDictionary"
        << "nextIdentityDictionary" << "advancedSettings" << "proxy";
    EXPECT_EQ(sortedJoined(full->dictionary().keys()), sortedJoined(all));
    delete full;
}

// An earlier file: the whole server stored, the identity by "nextIdentity",
// "autoConnect" off and no "Advanced settings".
TEST_F(ConnectionArchive, EarlierKeysAreRead)
{
    // Handed to the builder as its argument, so the file names an identity that exists in this run
    // and can be found again.
    const QString identityID = identities->defaultIdentity()->description();
    // Builds the archive by hand. add appends a value and returns its position, and '$null' takes
    // 0, so the connection, server and network get 1, 2 and 3. They are reserved before they are
    // filled because server and network refer to each other and each needs the other's number.
    const char *builder = R"PY(
import plistlib, sys
UID = plistlib.UID
objs = ['$null']
def add(v):
    objs.append(v); return UID(len(objs) - 1)
classes = {}
def cls(n):
    if n not in classes:
        classes[n] = add({'$classname': n, '$classes': [n, 'NSObject']})
    return classes[n]
conn, server, net = add(None), add(None), add(None)
settings = add({'NS.keys': [add('Index'), add('autoReconnect')], 'NS.objects': [add(2), add(True)], '$class': cls('NSDictionary')})
objs[net.data] = {'UUID': add('old-net-1'), 'name': add('Old Net'), 'servers': add({'NS.objects': [server], '$class': cls('NSArray')}),
                  'authService': 0, 'isCustom': False, '$class': cls('ZVNetwork')}
objs[server.data] = {'UUID': add('old-srv-1'), 'address': add('irc.old.example'), 'password': add('old-pass'),
                     'port': add(6697), 'network': net, 'secure': add(True), '$class': cls('ZVServer')}
objs[conn.data] = {'UUID': add('old-conn-1'), 'channels': add({'NS.objects': [], '$class': cls('NSArray')}),
                   'settings': settings, 'server': server, 'nextIdentity': add(sys.argv[1]), 'autoConnect': False,
                   'timeout': 30, '$class': cls('TQConnection')}
sys.stdout.buffer.write(plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000,
    '$top': {'root': add({'NS.objects': [conn], '$class': cls('NSArray')})}, '$objects': objs}, fmt=plistlib.FMT_BINARY))
)PY";
    const PythonOracle::Result built = PythonOracle::run(QString::fromLatin1(builder), {}, {identityID});
    ASSERT_TRUE(built.ok()) << built.describe().toStdString();
    RBKeyedUnarchiver unarchiver(RBCredentialStore::shared());
    ASSERT_TRUE(unarchiver.decodeData(built.output)) << unarchiver.error().toStdString();
    const QList<TQConnection *> read = unarchiver.rootObjectsOfClass<TQConnection>();
    ASSERT_EQ(read.size(), 1);
    TQConnection *connection = read.first();
    EXPECT_EQ(connection->status(), ZVStatusDisconnected);
    EXPECT_EQ(connection->timeout(), 30u);
    // From "Index" in the settings dictionary, which the earlier files share with the present
    // ones.
    EXPECT_EQ(connection->index(), 2u);
    // The file stores just "nextIdentity", yet the current identity must be set as well.
    EXPECT_EQ(connection->currentIdentity(), identities->defaultIdentity());
    EXPECT_EQ(connection->nextIdentity(), identities->defaultIdentity());
    // The file has no preferred address, port or network key. All three must be derived from the
    // stored server: its address, its port 6697 and its network.
    EXPECT_EQ(connection->preferredAddress(), QStringLiteral("irc.old.example"));
    EXPECT_EQ(connection->preferredPort(), 6697u);
    ASSERT_TRUE(connection->server());
    EXPECT_EQ(connection->server()->password(), QStringLiteral("old-pass"));
    ASSERT_TRUE(directory->existingNetworkWithName(QStringLiteral("Old Net")));
    // The expected value is taken from the directory's own network, found by name, so the test
    // holds whichever UUID that network ends up with there.
    EXPECT_EQ(connection->preferredNetworkUUID(), directory->existingNetworkWithName(QStringLiteral("Old Net"))->description());
    // The next save moves the password out of the file.
    QString error;
    const QByteArray data = RBKeyedArchiver::archivedData(QVariantList{QVariant::fromValue<RBCoding *>(connection)},
                                                          RBCredentialStore::shared(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    EXPECT_FALSE(data.contains("old-pass"));
    delete connection;
}

} // namespace connection_archive_test
