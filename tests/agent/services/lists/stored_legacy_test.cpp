// ctest-labels: untrusted
// Files of earlier versions, built by hand with python3's plistlib: legacy
// keys are read, secrets found in clear move to the credential store, and
// the next save writes none of them.
#include "support/PythonOracle.h"

#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include "core/utilities/secret_service_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>


namespace stored_legacy_test {

namespace {

// Writes the three archives of an earlier version into the folder argv[1]:
// "Networks" (no extension; server identifiers under "description", the
// server password in clear, port 0 with TLS), "Identities.zvrData" (legacy
// "nickObjects" with a NickServ password in clear) and "Friends.zvrData"
// (a buddy embedding a whole copy of its network).
const char *kBuilder = R"PY(
import os, plistlib, sys
UID = plistlib.UID
class Archive:
    def __init__(self):
        self.objects = ['$null']
        self.classes = {}
    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)
    def cls(self, name):
        if name not in self.classes:
            self.classes[name] = self.add({'$classname': name, '$classes': [name, 'NSObject']})
        return self.classes[name]
    def array(self, uids):
        return self.add({'NS.objects': list(uids), '$class': self.cls('NSArray')})
    def dictionary(self, items):
        keys = [self.add(k) for k in items]
        vals = [v for v in items.values()]
        return self.add({'NS.keys': keys, 'NS.objects': vals, '$class': self.cls('NSDictionary')})
    def placeholder(self):
        return self.add(None)
    def fill(self, uid, name, fields):
        fields = dict(fields)
        fields['$class'] = self.cls(name)
        self.objects[uid.data] = fields
    def data(self, root):
        return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000,
                               '$top': {'root': root}, '$objects': self.objects}, fmt=plistlib.FMT_BINARY)

def network_into(a, net, server):
    a.fill(net, 'ZVNetwork', {'description': a.add('net-legacy-1'), 'name': a.add('Legacy Net'),
                                      'servers': a.array([server]), 'authService': 1, 'isCustom': False})
    a.fill(server, 'ZVServer', {'description': a.add('srv-legacy-1'), 'address': a.add('irc.legacy.example'),
                                        'password': a.add('srv-secret-1'), 'port': a.add(0), 'network': net,
                                        'secure': a.add(True), 'trust': a.add(False)})

folder = sys.argv[1]
a = Archive()
net, server = a.placeholder(), a.placeholder()
network_into(a, net, server)
open(os.path.join(folder, 'Networks'), 'wb').write(a.data(a.array([net])))

a = Archive()
ident = a.placeholder()
nick = a.dictionary({'nickname': a.add('oldnick'), 'nickserv': a.add('ns-secret-2')})
a.fill(ident, 'ZVAbstractSelfIdentity', {'UUID': a.add('ident-legacy-1'), 'username': a.add('olduser'),
                                         'realname': a.add('Old Name'), 'nickObjects': a.array([nick]),
                                         'isDefault': True})
open(os.path.join(folder, 'Identities.zvrData'), 'wb').write(a.data(a.array([ident])))

a = Archive()
buddy, net, server = a.placeholder(), a.placeholder(), a.placeholder()
network_into(a, net, server)
a.fill(buddy, 'ZVAbstractPseudoPerson', {'UUID': a.add('buddy-legacy-1'), 'content': a.add('Pal'), 'network': net})
open(os.path.join(folder, 'Friends.zvrData'), 'wb').write(a.data(a.array([buddy])))
)PY";

// A file that can't be opened gives the same empty array as an empty file, so a check that bytes
// are absent proves something only after the result is known to hold data.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plain derived type, so that the test can create a list of its own on the stack and destroy it at
// the end of a block.
struct Buddies : ZVBuddyList
{
};

} // namespace

// Runs the three archives through their readers in one process and on one memory store. The order
// matters: the networks come first, because the buddy part later checks that a decoded copy of the
// same network does not replace the live one.
TEST(StoredLegacy, SecretsInClearMoveToTheStoreAtTheNextSave)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    // The former store is held here and put back on the last line. The raw pointer taken next
    // belongs to the shared slot and is valid only until that exchange.
    auto previous = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    RBCredentialStore *store = RBCredentialStore::shared();
    // The folder is derived from the path of one resource, so the script writes exactly where the
    // readers look. It reaches the script as argv[1].
    const QString folder = QFileInfo(ZVStyleExtensions::resourcePath(QStringLiteral("Networks"))).path();
    const PythonOracle::Result built = PythonOracle::run(QString::fromLatin1(kBuilder), {}, {folder});
    ASSERT_TRUE(built.ok()) << built.describe().toStdString();

    // Networks: the earlier file is taken when the current one is missing.
    auto *directory = new ZVNetworkController();
    // Constructing the controller is what reads the archive. The size is asserted, not merely
    // expected, because first() on an empty list would crash the test.
    ASSERT_EQ(directory->networks().size(), 1);
    ZVAbstractNetwork *network = directory->networks().first();
    EXPECT_EQ(network->description(), QStringLiteral("net-legacy-1"));
    ASSERT_EQ(network->servers().size(), 1);
    ZVAbstractServer *server = network->servers().first();
    // Earlier files keep the identifier under "description". It has to survive as the server's
    // identifier, since the password is filed in the store under it.
    EXPECT_EQ(server->description(), QStringLiteral("srv-legacy-1"));
    EXPECT_EQ(server->password(), QStringLiteral("srv-secret-1"));
    // The archive holds port 0 with "secure" true, and the reader turns that into 6697, the usual
    // port for IRC over TLS.
    EXPECT_EQ(server->port(), 6697u);
    // The archive is cyclic: the network lists the server and the server refers back to the
    // network. Both references must end at the same object.
    EXPECT_EQ(server->network(), network);
    // No save was asked for here: building the controller has already written the file at
    // filePath(), without the password.
    const QByteArray networks = fileBytes(directory->filePath());
    // Without this, a missing file would read as empty and pass the next check for the wrong
    // reason.
    ASSERT_FALSE(networks.isEmpty());
    EXPECT_FALSE(networks.contains("srv-secret-1"));
    // The store is addressed by two strings, the owner's identifier and the name of the field. The
    // password left the file but can be found under the server's own identifier.
    EXPECT_EQ(store->secret(QStringLiteral("srv-legacy-1"), QStringLiteral("password")), QStringLiteral("srv-secret-1"));

    // Identities: legacy candidates with their NickServ password.
    ZSIdentityController identities;
    ASSERT_EQ(identities.identities().size(), 1);
    ZVAbstractSelfIdentity *identity = identities.identities().first();
    EXPECT_EQ(identity->description(), QStringLiteral("ident-legacy-1"));
    EXPECT_EQ(identity->username(), QStringLiteral("olduser"));
    // The old "nickObjects" array holds plain dictionaries with a nickname and a password; each
    // becomes a real candidate object.
    ASSERT_EQ(identity->candidates().size(), 1);
    ZVAbstractNickCandidate *candidate = identity->candidates().first();
    EXPECT_EQ(candidate->nickname(), QStringLiteral("oldnick"));
    EXPECT_EQ(candidate->nickserv(), QStringLiteral("ns-secret-2"));
    EXPECT_TRUE(QFileInfo::exists(identities.filePath()));
    // Unlike the networks, identities are not rewritten when they are read. The old bytes stay on
    // disk until save() is called, which is why the two sides of that call are checked separately.
    EXPECT_TRUE(fileBytes(identities.filePath()).contains("ns-secret-2")); // not written yet
    ASSERT_TRUE(identities.save());
    const QByteArray saved = fileBytes(identities.filePath());
    EXPECT_FALSE(saved.contains("ns-secret-2"));
    // The old key itself has to go as well, or a later reader would meet both the old and the new
    // form of the candidates.
    EXPECT_FALSE(saved.contains("nickObjects"));
    // The old dictionary carried no identifier, so the owner is asked from the live candidate and
    // not written out as for the server.
    EXPECT_EQ(store->secret(candidate->description(), QStringLiteral("nickserv")), QStringLiteral("ns-secret-2"));

    // Buddies: the embedded network copy stays out of the directory.
    {
        // The inner block destroys the list before the deferred deletions are run below, so the
        // directory is then checked with the list gone.
        Buddies buddies;
        ASSERT_EQ(buddies.pseudoPersons().size(), 1);
        // The buddy's network was stored as a whole object. Only its identifier is kept, read from
        // the old "description" key of the embedded copy.
        EXPECT_EQ(buddies.pseudoPersons().first()->networkUUID(), QStringLiteral("net-legacy-1"));
        // The copy carries the same identifiers as the live network and server. Had it registered
        // itself, these lookups would return the copy, and other code would hold pointers to the
        // wrong object.
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("net-legacy-1")), network);
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("srv-legacy-1")), server);
        ASSERT_TRUE(buddies.save());
        // The embedded copy brought the server password in clear too. After the save neither that
        // nor the network's name is in the file, so the copy is not written back.
        const QByteArray friends = fileBytes(buddies.filePath());
        EXPECT_FALSE(friends.contains("srv-secret-1"));
        EXPECT_FALSE(friends.contains("Legacy Net"));
    }
    // No event loop runs in this test, so objects released with deleteLater() stay alive until
    // their deferred deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The copies are gone, the live objects stay.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("net-legacy-1")), network);

    // Read back from the store: a fresh reader of the new files gets the secrets.
    for (ZVAbstractServer *s : network->servers())
        s->invalidate();
    // The servers go before their network because they are reached through it. The controller is
    // deleted next, and only then are the pending deletions run, so the second reader starts with
    // none of these objects.
    network->invalidate();
    delete directory;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *again = new ZVNetworkController();
    ASSERT_EQ(again->servers().size(), 1);
    // The file no longer holds the password, as checked above, so this value can only have come
    // from the store.
    EXPECT_EQ(again->servers().first()->password(), QStringLiteral("srv-secret-1"));
    for (ZVAbstractServer *s : again->servers())
        s->invalidate();
    for (ZVAbstractNetwork *n : again->networks())
        n->invalidate();
    delete again;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The memory store is handed back by this call and destroyed with the discarded result, which
    // leaves the pointer in store dangling. Nothing may use it after this.
    RBCredentialStore::setShared(std::move(previous));
}

// The same move with the real Secret Service: a private session bus with an
// unlocked gnome-keyring in a temporary home (no real keyring is touched);
// every process is stopped by pid when the suite ends.
class StoredSecretService : public ::testing::Test
{
protected:
    // One session serves the whole suite. A failure to start is kept as text, so that each test
    // can report it from SetUp.
    static void SetUpTestSuite()
    {
        s_session = std::make_unique<SecretServiceSession>();
        s_error = s_session->start();
        s_env = s_session->environment();
    }

    // Ends the session here and not at process exit, when static objects are destroyed.
    static void TearDownTestSuite() { s_session.reset(); }

    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // working session.
    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    static inline std::unique_ptr<SecretServiceSession> s_session;
    static inline QProcessEnvironment s_env;
    static inline QString s_error;
};

TEST_F(StoredSecretService, ServerPasswordMovesIntoTheKeyring)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    auto previous = RBCredentialStore::setShared(std::make_unique<RBSecretServiceStore>());
    // Checked before any password is put at stake: the rest of the test needs a store that
    // outlives its own object.
    ASSERT_TRUE(RBCredentialStore::shared()->isPersistent());
    const QString folder = QFileInfo(ZVStyleExtensions::resourcePath(QStringLiteral("Networks"))).path();
    QDir data(folder);
    // A current networks file left by an earlier test would be taken in place of the old one, and
    // the old password would never be read. So the folder is emptied before the script runs.
    for (const QString &name : data.entryList(QDir::Files))
        data.remove(name);
    const PythonOracle::Result built = PythonOracle::run(QString::fromLatin1(kBuilder), {}, {folder});
    ASSERT_TRUE(built.ok()) << built.describe().toStdString();

    auto *directory = new ZVNetworkController();
    ASSERT_EQ(directory->servers().size(), 1);
    EXPECT_FALSE(fileBytes(directory->filePath()).contains("srv-secret-1"));
    for (ZVAbstractServer *s : directory->servers())
        s->invalidate();
    for (ZVAbstractNetwork *n : directory->networks())
        n->invalidate();
    delete directory;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // An independent client finds it under the owner's UUID and the key.
    if (!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        // The child process gets the session's environment, so it talks to the private bus. The
        // check is left out where the tool is not installed.
        QProcess tool;
        tool.setProcessEnvironment(s_env);
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("owner"),
                                                   QStringLiteral("srv-legacy-1"), QStringLiteral("key"),
                                                   QStringLiteral("password")});
        tool.closeWriteChannel();
        // At most 30 seconds; the assertion keeps the output of an unfinished process from being
        // compared.
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.readAllStandardOutput().trimmed(), QByteArray("srv-secret-1"));
    }
    // A fresh store (as in the next run of the agent) gives it back to the reader.
    RBCredentialStore::setShared(std::make_unique<RBSecretServiceStore>());
    // The store object was replaced just before, so nothing remembered by the first one can supply
    // the password. It has to come from the keyring.
    auto *again = new ZVNetworkController();
    ASSERT_EQ(again->servers().size(), 1);
    EXPECT_EQ(again->servers().first()->password(), QStringLiteral("srv-secret-1"));
    for (ZVAbstractServer *s : again->servers())
        s->invalidate();
    for (ZVAbstractNetwork *n : again->networks())
        n->invalidate();
    delete again;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The Secret Service store is dropped here, while the suite's session is still running.
    RBCredentialStore::setShared(std::move(previous));
}

} // namespace stored_legacy_test
