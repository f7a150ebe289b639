// ctest-labels: untrusted
// Networks, servers and proxy settings in keyed archives: the keys written,
// read back through an independent reader (python3 plistlib), and the
// passwords kept out of the file and in the secret store.
#include "support/PythonOracle.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Adds no behaviour of its own; it gives the archive a concrete, registered class name to store
// and to create objects from.
class ArchServer : public ZVAbstractServer
{
    Q_OBJECT
public:
    Q_INVOKABLE ArchServer() = default;
};

// Writes its password in clear, as files of earlier versions hold it.
class ClearServer : public ArchServer
{
    Q_OBJECT
public:
    Q_INVOKABLE ClearServer() = default;
    // Stores the record under the parent's name, so a decode creates an ArchServer, which does
    // treat the password as a secret. That is what moves it out of the file on the next save.
    QString className() const override { return QStringLiteral("ArchServer"); }
    // With no key named as secret, the password goes into the archive like any other value.
    QStringList secretKeys() const override { return {}; }
};

class ArchNetwork : public ZVAbstractNetwork
{
    Q_OBJECT
public:
    Q_INVOKABLE ArchNetwork() = default;
};

class ArchProxy : public ZVAbstractProxy
{
    Q_OBJECT
public:
    Q_INVOKABLE ArchProxy() = default;
};

// Every archived object's record as plistlib reads it: class name and keys,
// with strings, numbers and booleans resolved; plus every string stored.
const char *kDump = R"PY(
import json, plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
out = {'records': [], 'strings': [o for o in objs if isinstance(o, str)]}
for o in objs:
    if isinstance(o, dict) and '$class' in o:
        name = objs[o['$class'].data]['$classname']
        if name.startswith('NS'):
            continue
        rec = {'$class': name}
        for k, v in o.items():
            if k == '$class':
                continue
            if isinstance(v, plistlib.UID):
                t = objs[v.data]
                v = t if isinstance(t, (str, int, float, bool)) else '<object>'
            rec[k] = v
        out['records'].append(rec)
print(json.dumps(out))
)PY";

} // namespace

// Makes the classes known to the decoder by name. ClearServer needs no entry, as its records carry
// the name ArchServer.
ZV_CODING_CLASS(ArchServer);
ZV_CODING_CLASS(ArchNetwork);
ZV_CODING_CLASS(ArchProxy);

// Objects have two kinds of owners here. The directory keeps servers and networks, the test keeps
// the rest in m_owned; m_made holds weak pointers to both kinds, so dropAll() can take them out
// whoever deletes them.
class NetworkArchives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVAbstractIPC::enableRegistration();
    }
    void TearDown() override
    {
        dropAll();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    // Tracks the object weakly and does not own it. That is enough for servers and networks, but a
    // caller making anything else has to put it in m_owned too, as the proxy test does.
    template<class T>
    T *make()
    {
        T *object = new T();
        m_made.append(object);
        return object;
    }
    // Takes the objects out of the directory (which deletes servers and
    // networks), so that a decode can register under the same identifiers.
    void dropAll()
    {
        for (const QPointer<ZVAbstractIPC> &object : m_made) {
            // Dropping one object may delete others; the weak pointer is null for those and they
            // are skipped.
            if (object)
                object->invalidate();
        }
        m_made.clear();
        // Comes after the invalidate() calls, so that the objects are out of the directory before
        // they are deleted here.
        m_owned.clear();
        // The directory's objects are deleted through deferred events, which are forced here; a
        // decode right afterwards would otherwise meet the old objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QByteArray archive(const QVariant &root, RBSecretSink *secrets)
    {
        QString error;
        // Failure shows as empty data with the reason in error. A null sink is allowed: the
        // clear-password test passes one.
        const QByteArray data = RBKeyedArchiver::archivedData(root, secrets, &error);
        EXPECT_FALSE(data.isEmpty()) << error.toStdString();
        return data;
    }
    // Decodes the archive; servers and networks stay with the directory,
    // other objects with the test.
    template<class T>
    QList<T *> unarchive(const QByteArray &data, RBSecretSink *secrets)
    {
        RBKeyedUnarchiver unarchiver(secrets);
        EXPECT_TRUE(unarchiver.decodeData(data)) << unarchiver.error().toStdString();
        // Goes through every decoded object, not just the roots, since a network brings its
        // servers along. The sideways cast needs each of them to be a ZVAbstractIPC as well as an
        // RBCoding.
        for (RBCoding *made : unarchiver.decodedObjects()) {
            auto *object = dynamic_cast<ZVAbstractIPC *>(made);
            m_made.append(object);
            // Owning an object that the directory retains would delete it twice.
            if (!object->isRetainedByDirectory())
                m_owned.emplace_back(object);
        }
        return unarchiver.rootObjectsOfClass<T>();
    }
    static QJsonObject dump(const QByteArray &data)
    {
        // Read by Python's plistlib instead of the program's own unarchiver, so a mistake made
        // alike in writing and reading would still show.
        const PythonOracle::Result result = PythonOracle::run(QString::fromLatin1(kDump), data);
        EXPECT_TRUE(result.ok()) << result.describe().toStdString();
        return QJsonDocument::fromJson(result.output).object();
    }
    static QList<QJsonObject> records(const QJsonObject &dumped, const QString &cls)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : dumped.value(QStringLiteral("records")).toArray()) {
            if (v.toObject().value(QStringLiteral("$class")).toString() == cls)
                out.append(v.toObject());
        }
        return out;
    }

    QList<QPointer<ZVAbstractIPC>> m_made;
    std::vector<std::unique_ptr<ZVAbstractIPC>> m_owned;
};

TEST_F(NetworkArchives, NetworkArchiveHoldsNoServerPassword)
{
    ArchNetwork *net = make<ArchNetwork>();
    net->setName(QStringLiteral("Example"));
    net->setAuthService(ZVAuthServiceNickServCommand);
    net->setIsCustom(true);
    ArchServer *plain = make<ArchServer>();
    plain->setAddress(QStringLiteral("irc.example"));
    plain->setPassword(QStringLiteral("hunter2"));
    plain->setTrust(true);
    ArchServer *tls = make<ArchServer>();
    tls->setAddress(QStringLiteral("tls.example"));
    tls->setSecure(true); // port 0: stored as 6697
    // Linked in both directions, so the archive has to cope with a cycle: the network lists the
    // server and the server points back.
    for (ArchServer *s : {plain, tls}) {
        s->setNetwork(net);
        net->addServer(s);
    }
    // Copied now, because dropAll() deletes the objects before the identifiers are needed for
    // comparison.
    const QString netId = net->description(), plainId = plain->description(), tlsId = tls->description();

    RBMemoryCredentialStore secrets;
    const QByteArray data = archive(QVariantList{QVariant::fromValue<RBCoding *>(net)}, &secrets);
    EXPECT_FALSE(data.contains("hunter2"));
    // The store is keyed by the object's identifier and the key name, which lets the decode find
    // the password again.
    EXPECT_EQ(secrets.secret(plainId, QStringLiteral("password")), QStringLiteral("hunter2"));
    EXPECT_FALSE(secrets.secret(tlsId, QStringLiteral("password"))); // the empty password is none

    const QJsonObject dumped = dump(data);
    EXPECT_FALSE(dumped.value(QStringLiteral("strings")).toArray().contains(QStringLiteral("hunter2")));
    const QList<QJsonObject> networks = records(dumped, QStringLiteral("ArchNetwork"));
    ASSERT_EQ(networks.size(), 1);
    EXPECT_EQ(networks[0].value(QStringLiteral("UUID")).toString(), netId);
    EXPECT_EQ(networks[0].value(QStringLiteral("name")).toString(), QStringLiteral("Example"));
    EXPECT_EQ(networks[0].value(QStringLiteral("authService")).toInt(), 8);
    EXPECT_EQ(networks[0].value(QStringLiteral("isCustom")).toBool(), true);
    const QList<QJsonObject> servers = records(dumped, QStringLiteral("ArchServer"));
    ASSERT_EQ(servers.size(), 2); // each stored once, the network referenced back
    for (const QJsonObject &s : servers) {
        EXPECT_FALSE(s.contains(QStringLiteral("password")));
        // kDump writes "<object>" for a reference to something that is not a plain value, here the
        // network's own record.
        EXPECT_EQ(s.value(QStringLiteral("network")).toString(), QStringLiteral("<object>"));
        // The order of records is not relied on; the identifier tells which server this is. 6667
        // is the port of the server on which neither a port nor security was set.
        const bool isTls = s.value(QStringLiteral("UUID")).toString() == tlsId;
        EXPECT_EQ(s.value(QStringLiteral("port")).toInt(), isTls ? 6697 : 6667);
        EXPECT_EQ(s.value(QStringLiteral("secure")).toBool(), isTls);
        EXPECT_EQ(s.value(QStringLiteral("trust")).toBool(), !isTls);
    }

    // Read back in place of the originals: the password comes from the store.
    dropAll();
    const QList<ArchNetwork *> read = unarchive<ArchNetwork>(data, &secrets);
    ASSERT_EQ(read.size(), 1);
    ArchNetwork *back = read.first();
    EXPECT_EQ(back->description(), netId);
    // The decode registers the network under its old identifier, which works because the original
    // was dropped first.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(netId), back);
    EXPECT_EQ(back->name(), QStringLiteral("Example"));
    EXPECT_EQ(back->authService(), 8);
    EXPECT_TRUE(back->isCustom());
    ASSERT_EQ(back->countOfServers(), 2);
    ZVAbstractServer *first = back->servers().at(0);
    ZVAbstractServer *second = back->servers().at(1);
    EXPECT_EQ(first->description(), plainId);
    EXPECT_EQ(first->password(), QStringLiteral("hunter2"));
    EXPECT_TRUE(first->trust());
    EXPECT_EQ(first->network(), back);
    EXPECT_EQ(second->storedPort(), 6697u);
    EXPECT_TRUE(second->secure());
    EXPECT_EQ(second->password(), QStringLiteral("")); // nothing stored: the empty password
    EXPECT_FALSE(second->password().isNull());
}

TEST_F(NetworkArchives, LegacyClearPasswordMovesToTheStoreOnResave)
{
    ArchNetwork *net = make<ArchNetwork>();
    ClearServer *old = make<ClearServer>();
    old->setAddress(QStringLiteral("irc.example"));
    old->setPassword(QStringLiteral("oldsecret"));
    old->setNetwork(net);
    net->addServer(old);
    const QString serverId = old->description();
    const QByteArray legacy = archive(QVariantList{QVariant::fromValue<RBCoding *>(net)}, nullptr);
    // Checks the premise that the password really lies in the file. It also shows that a search of
    // the raw bytes finds such a text, which the checks for its absence rely on.
    ASSERT_TRUE(legacy.contains("oldsecret"));
    ASSERT_EQ(records(dump(legacy), QStringLiteral("ArchServer")).value(0).value(QStringLiteral("password")).toString(),
              QStringLiteral("oldsecret"));

    dropAll();
    RBMemoryCredentialStore secrets;
    // The store is still empty here, so the password can come only from the file.
    const QList<ArchNetwork *> read = unarchive<ArchNetwork>(legacy, &secrets);
    ASSERT_EQ(read.size(), 1);
    ASSERT_EQ(read.first()->countOfServers(), 1);
    EXPECT_EQ(read.first()->servers().first()->password(), QStringLiteral("oldsecret"));

    // The server is now an ArchServer with its usual secret keys, so saving it puts the password
    // in the store under the unchanged identifier and leaves it out of the data.
    const QByteArray resaved = archive(QVariantList{QVariant::fromValue<RBCoding *>(read.first())}, &secrets);
    EXPECT_FALSE(resaved.contains("oldsecret"));
    EXPECT_FALSE(records(dump(resaved), QStringLiteral("ArchServer")).value(0).contains(QStringLiteral("password")));
    EXPECT_EQ(secrets.secret(serverId, QStringLiteral("password")), QStringLiteral("oldsecret"));
}

TEST_F(NetworkArchives, ProxyArchiveHoldsNoPassword)
{
    ArchProxy *proxy = make<ArchProxy>();
    // The directory does not retain proxies, so the test has to own this one.
    m_owned.emplace_back(proxy);
    proxy->setEnabled(true);
    proxy->setProxyType(ZVProxyTypeSOCKS5);
    proxy->setProxyAddress(QStringLiteral("proxy.example"));
    proxy->setProxyPort(1080);
    proxy->setProxyUsername(QStringLiteral("me"));
    proxy->setProxyPassword(QStringLiteral("proxypw"));
    const QString id = proxy->description();

    RBMemoryCredentialStore secrets;
    const QByteArray data = archive(QVariant::fromValue<RBCoding *>(proxy), &secrets);
    EXPECT_FALSE(data.contains("proxypw"));
    EXPECT_EQ(secrets.secret(id, QStringLiteral("proxyPassword")), QStringLiteral("proxypw"));
    const QList<QJsonObject> stored = records(dump(data), QStringLiteral("ArchProxy"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].contains(QStringLiteral("proxyPassword")));
    EXPECT_EQ(stored[0].value(QStringLiteral("proxyAddress")).toString(), QStringLiteral("proxy.example"));
    EXPECT_EQ(stored[0].value(QStringLiteral("proxyPort")).toInt(), 1080);
    EXPECT_EQ(stored[0].value(QStringLiteral("proxyType")).toInt(), 3);
    EXPECT_EQ(stored[0].value(QStringLiteral("proxyUsername")).toString(), QStringLiteral("me"));
    EXPECT_EQ(stored[0].value(QStringLiteral("enabled")).toBool(), true);
    EXPECT_EQ(stored[0].value(QStringLiteral("systemwide")).toBool(), false);

    dropAll();
    const QList<ArchProxy *> read = unarchive<ArchProxy>(data, &secrets);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->description(), id);
    EXPECT_EQ(read.first()->dictionary().value(QStringLiteral("proxyPassword")).toString(), QStringLiteral("proxypw"));
    EXPECT_EQ(read.first()->proxyPort(), 1080);
    EXPECT_TRUE(read.first()->enabled());

    // A proxy without a password reads back without one.
    RBMemoryCredentialStore none;
    // The same data with an empty store: the decode succeeds, and the missing secret leaves the
    // key out of the dictionary. A server without a stored password gets "" instead.
    const QList<ArchProxy *> bare = unarchive<ArchProxy>(data, &none);
    ASSERT_EQ(bare.size(), 1);
    EXPECT_FALSE(bare.first()->dictionary().contains(QStringLiteral("proxyPassword")));
}

#include "network_archive_test.moc"
