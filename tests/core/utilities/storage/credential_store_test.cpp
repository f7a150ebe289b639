/*
 * Holds the memory, file and Secret Service credential stores to one contract, then tests what is
 * particular to each. The shared checks take an RBCredentialStore reference and remove what they
 * stored, so they can run against a store that is used again afterwards. Fallback tests change the
 * environment before they build a store and count messages in a captured log. Keyring tests share
 * one private session and compare the store's answers with those of separate processes. Tests that
 * swap the process-wide store put the former one back when they end.
 */
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBFileCredentialStore.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include "tests/core/utilities/log_capture.h"
#include "tests/core/utilities/secret_service_session.h"
#include "tests/support/FileProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace credential_store_test {

namespace {

// Searched for in captured logs: expected once where a store had to fall back to memory, and not
// at all where secrets reach the file or the keyring.
const QString kSessionOnly = QStringLiteral("kept for this session only");

// Every store answers the same way to the same calls; the memory store and
// the fallback path run this, the Secret Service runs it too.
void checkStoreSemantics(RBCredentialStore &store, const QString &prefix)
{
    // The prefix keeps the entries of this run apart from others in the same store. Nothing may be
    // stored under these owners beforehand, because the first check expects no value.
    const QString a = prefix + QStringLiteral("-a");
    const QString ab = prefix + QStringLiteral("-ab");
    const QString nick = QStringLiteral("nickserv");

    EXPECT_FALSE(store.secret(a, nick).has_value());
    EXPECT_TRUE(store.setSecret(a, nick, QStringLiteral("first")));
    EXPECT_EQ(store.secret(a, nick), QStringLiteral("first"));

    // Overwrite replaces.
    EXPECT_TRUE(store.setSecret(a, nick, QStringLiteral("second")));
    EXPECT_EQ(store.secret(a, nick), QStringLiteral("second"));

    // Owner and key are separate fields: ("-a", "bc") is not ("-ab", "c").
    EXPECT_TRUE(store.setSecret(a, QStringLiteral("bc"), QStringLiteral("x")));
    // A store that joined owner and key into one string would get "mem-abc" from both calls when
    // the prefix is "mem". This write would then replace "x" with "y", and the next read would
    // show it.
    EXPECT_TRUE(store.setSecret(ab, QStringLiteral("c"), QStringLiteral("y")));
    EXPECT_EQ(store.secret(a, QStringLiteral("bc")), QStringLiteral("x"));
    EXPECT_EQ(store.secret(ab, QStringLiteral("c")), QStringLiteral("y"));
    EXPECT_FALSE(store.secret(ab, nick).has_value());
    EXPECT_FALSE(store.secret(a, QStringLiteral("password")).has_value());

    // Text beyond Latin-1, spaces and quotes come back unchanged.
    const QString odd = QStringLiteral("p\u00e4ss w\u00f6rd \u2603 \U0001F511 \"'\\");
    // The key emoji lies outside the 16-bit range: two units in a QString, four bytes in UTF-8. A
    // store that converted character by character, or through Latin-1, would damage it.
    EXPECT_TRUE(store.setSecret(a, QStringLiteral("password"), odd));
    EXPECT_EQ(store.secret(a, QStringLiteral("password")), odd);

    // Removing: the entry goes, the others stay; removing again succeeds.
    EXPECT_TRUE(store.removeSecret(a, nick));
    EXPECT_FALSE(store.secret(a, nick).has_value());
    EXPECT_TRUE(store.removeSecret(a, nick));
    EXPECT_EQ(store.secret(a, QStringLiteral("bc")), QStringLiteral("x"));

    // An empty secret removes (the archiver's sink says "no secret" so).
    store.storeSecret(a, QStringLiteral("bc"), QString());
    // storeSecret's outcome is judged by reading back, both here after the empty value and below
    // after a real one.
    EXPECT_FALSE(store.secret(a, QStringLiteral("bc")).has_value());
    store.storeSecret(a, QStringLiteral("bc"), QStringLiteral("z"));
    EXPECT_EQ(store.secret(a, QStringLiteral("bc")), QStringLiteral("z"));

    // No owner or no key: refused, nothing stored.
    EXPECT_FALSE(store.setSecret(QString(), nick, QStringLiteral("s")));
    EXPECT_FALSE(store.setSecret(a, QString(), QStringLiteral("s")));
    EXPECT_FALSE(store.secret(QString(), nick).has_value());

    // Three entries are still stored at this point: "bc" with "z", "password" with the odd text,
    // and "c" under the second owner. Callers rely on their removal: the memory test expects a
    // count of 0 and the file test compares the complete file content.
    for (const QString &key : {QStringLiteral("bc"), QStringLiteral("password")})
        store.removeSecret(a, key);
    store.removeSecret(ab, QStringLiteral("c"));
}

// Shaped like a stored server: its password is a secret key.
class TestLogin : public RBCoding
{
public:
    // The uuid doubles as the owner under which the password is found in the store; the archive
    // round trip looks it up by exactly this value.
    QString uuid, name, password;
    QString className() const override { return QStringLiteral("ZVTestLogin"); }
    // Being listed here is what sets the password apart, since encodeWithCoder hands it over with
    // the same call as the name. The string must stay equal to the one used for encoding and
    // decoding.
    QStringList secretKeys() const override { return {QStringLiteral("password")}; }
    void encodeWithCoder(RBCoder &coder) const override
    {
        coder.encodeValue(uuid, QStringLiteral("UUID"));
        coder.encodeValue(name, QStringLiteral("name"));
        coder.encodeValue(password, QStringLiteral("password"));
    }
    void initWithCoder(RBCoder &coder) override
    {
        uuid = coder.decodeString(QStringLiteral("UUID"));
        name = coder.decodeString(QStringLiteral("name"));
        // Read with decodeSecret, unlike the two plain fields, because the value comes from the
        // credential store and not from the archived data.
        password = coder.decodeSecret(QStringLiteral("password"));
    }
};
RB_CODING_CLASS_NAMED(TestLogin, "ZVTestLogin");

// Archives a login through `store` and reads it back; the file never holds
// the password.
void checkArchiveRoundTrip(RBCredentialStore &store, const QString &uuid)
{
    TestLogin login;
    login.uuid = uuid;
    login.name = QStringLiteral("libera");
    login.password = QStringLiteral("hunter2-\u00e9t\u00e9");
    // The explicit template argument makes the variant hold an RBCoding pointer. Without it the
    // variant would hold a TestLogin pointer, which is a different type to QVariant. The variant
    // does not own the object, which lives on the stack beyond this call.
    const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&login), &store);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(data.contains("hunter2"));
    EXPECT_EQ(store.secret(uuid, QStringLiteral("password")), login.password);

    // The reader gets the same store that took the password. The archive itself does not contain
    // it, so an equal password below shows that the two were joined again.
    RBKeyedUnarchiver reader(&store);
    ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
    const QList<TestLogin *> read = reader.rootObjectsOfClass<TestLogin>();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]->password, login.password);

    // Saving without a password drops the stored one.
    read[0]->password.clear();
    ASSERT_FALSE(RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(read[0]), &store).isEmpty());
    EXPECT_FALSE(store.secret(uuid, QStringLiteral("password")).has_value());
    // The decoded objects are deleted here by the caller, and last, because read[0] points at one
    // of them and is archived again just above.
    qDeleteAll(reader.decodedObjects());
}

// Starts the helper in its "hang" mode on the given bus and returns once it has reported that it
// is ready. A null result means it did not start, ended early or printed something else. The
// process belongs to `holder` in both cases, so the returned pointer is valid only as long as that
// is.
QProcess *startHangingService(PrivateBus &bus, std::unique_ptr<QProcess> &holder)
{
    holder = std::make_unique<QProcess>();
    // Runs in the child before the helper is executed and asks the kernel to kill it when its
    // parent dies. That covers a crash of the test program, where no scope guard or destructor
    // would run.
    holder->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    holder->start(QStringLiteral(ZV_CREDENTIAL_HELPER), {QStringLiteral("hang"), bus.address()});
    // Two waits of up to 10 seconds: first for the process to start, then for a line of output.
    // Watching the state as well ends the second wait early if the helper exits. qWaitFor keeps
    // the event loop running, which lets the process object notice both. The line is read last,
    // when there is something to read.
    if (!holder->waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return holder->canReadLine() || holder->state() != QProcess::Running; },
                         10000) ||
        holder->readLine().trimmed() != "ready")
        return nullptr;
    return holder.get();
}

} // namespace

TEST(CredentialStore, MemoryStoreSemantics)
{
    RBMemoryCredentialStore store;
    EXPECT_FALSE(store.isPersistent());
    checkStoreSemantics(store, QStringLiteral("mem"));
    // Zero entries shows two things: the shared checks removed what they stored, and the refused
    // calls with an empty owner or key left nothing behind.
    EXPECT_EQ(store.count(), 0);
    checkArchiveRoundTrip(store, QStringLiteral("4B1D0C5E-0000-4000-8000-000000000001"));
}

TEST(CredentialStore, SharedInstanceCanBeReplaced)
{
    auto mine = std::make_unique<RBMemoryCredentialStore>();
    RBCredentialStore *raw = mine.get();
    // The store passes into shared ownership while `raw` keeps its address for comparison. The
    // former store comes back and has to be held, so that it can be reinstated for the tests that
    // follow.
    std::unique_ptr<RBCredentialStore> previous = RBCredentialStore::setShared(std::move(mine));
    EXPECT_EQ(RBCredentialStore::shared(), raw);
    EXPECT_EQ(RBCredentialStore::shared(), raw);
    RBCredentialStore::shared()->setSecret(QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("v"));
    // Swapping back returns the very object that was installed, with the secret written through
    // shared() still in it.
    std::unique_ptr<RBCredentialStore> back = RBCredentialStore::setShared(std::move(previous));
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(back->secret(QStringLiteral("o"), QStringLiteral("k")), QStringLiteral("v"));
}

// Without a Secret Service every path ends in memory: one warning, not
// persistent, the same answers as the memory store, the secret never logged.
TEST(CredentialStore, FallsBackToMemoryWithoutSecretService)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    // An empty folder for XDG_RUNTIME_DIR. D-Bus clients may look for a socket named "bus" there
    // when no address is set, so the "no session bus" case could otherwise reach the real session
    // of the machine.
    QTemporaryDir emptyRuntime;
    std::unique_ptr<QProcess> hanging;
    ASSERT_TRUE(startHangingService(bus, hanging)) << "hanging service did not start";
    // Set up after the assertion, when the process is known to exist, and declared after
    // `hanging`, so it runs before that pointer is destroyed.
    const auto stopHanging = qScopeGuard([&] {
        hanging->kill();
        hanging->waitForFinished(5000);
    });

    struct Case
    {
        const char *name;
        QString address; // of the session bus; empty: none
    };
    PrivateBus silent; // a bus where nobody owns the service name
    ASSERT_TRUE(silent.start()) << silent.error().toStdString();
    // The cases fail at successive stages: no address at all, an address without a listener, a bus
    // without the service, and a service that accepts the call but does not reply. The last one
    // uses the bus on which the hanging helper was started.
    const Case cases[] = {
        {"no session bus", QString()},
        {"nobody listens at the address",
         QStringLiteral("unix:path=") + emptyRuntime.filePath(QStringLiteral("gone"))},
        {"no service on the bus", silent.address()},
        {"service never answers", bus.address()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        // Environment and log capture have to be in place before the store is built: it already
        // reports itself as not persistent right after construction, and its warning must be
        // captured.
        env.set("DBUS_SESSION_BUS_ADDRESS", c.address.isEmpty() ? QByteArray() : c.address.toUtf8());
        env.set("XDG_RUNTIME_DIR", emptyRuntime.path().toLocal8Bit());
        LogCapture log;
        // Short time-outs keep the case with the silent service from holding up the test.
        RBSecretServiceStore store(RBSecretServiceStore::Timeouts{500, 2000});
        EXPECT_FALSE(store.isPersistent());
        checkStoreSemantics(store, QStringLiteral("fallback"));
        EXPECT_TRUE(store.setSecret(QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("SeKrEt-42")));
        EXPECT_EQ(store.secret(QStringLiteral("o"), QStringLiteral("k")), QStringLiteral("SeKrEt-42"));
        EXPECT_FALSE(store.isPersistent());
        // Still a single warning after the many calls made by the shared checks and the two above,
        // so it is given per store and not per secret.
        EXPECT_EQ(log.count(kSessionOnly), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("SeKrEt")), 0);
        // This is the beginning of the odd password that checkStoreSemantics stores, so secrets
        // from the shared checks are looked for in the log as well.
        EXPECT_EQ(log.count(QStringLiteral("p\u00e4ss")), 0);
    }
}

// ---- the file store -------------------------------------------------------

namespace {

// The files beside `path` that an unusable one was moved to.
QStringList movedAside(const QString &path)
{
    const QFileInfo info(path);
    // For "Secrets.zvrData" this matches names such as "Secrets.zvrData.unreadable-1". The results
    // are bare file names, so callers join them with the folder again before reading.
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

} // namespace

// What one process stores, the next finds; the file is 0600 in a 0700
// folder, a property list of owners to keys to secrets, and a removal or
// an empty secret takes the value out of the file, not only out of memory.
TEST(FileCredentialStore, SecretsSurviveANewStoreOnTheSameFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Zerovan 2"));
    const QString path = folder + QStringLiteral("/Secrets.zvrData");
    const QString owner = QStringLiteral("0C1D2E3F-5555-4000-8000-0000000000F1");
    LogCapture log;
    {
        RBFileCredentialStore store(path);
        EXPECT_TRUE(store.isPersistent());
        // The folder did not exist before and nothing has been stored yet, so it is the
        // constructor that creates it with this mode.
        EXPECT_EQ(fileMode(folder), 0700);
        checkStoreSemantics(store, QStringLiteral("file"));
        checkArchiveRoundTrip(store, QStringLiteral("0C1D2E3F-5555-4000-8000-0000000000F0"));
        ASSERT_TRUE(store.setSecret(owner, QStringLiteral("password"), QStringLiteral("s\u00e9same-77")));
        ASSERT_TRUE(store.setSecret(owner, QStringLiteral("blowfishKey"), QStringLiteral("fish key \U0001F41F")));
        ASSERT_TRUE(store.setSecret(owner, QStringLiteral("gone"), QStringLiteral("removed-secret-88")));
        ASSERT_TRUE(store.removeSecret(owner, QStringLiteral("gone")));
        EXPECT_TRUE(store.isPersistent());
    }
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.tmp-*")}, QDir::Files).isEmpty());
    // Read with RBPlist and not through a store, so the layout on disk is checked independently of
    // the code that interprets it.
    const QVariantMap written = RBPlist::readBinary(fileBytes(path)).toMap();
    // The comparison is exact. Besides the missing "gone" key, it shows that owners whose last key
    // was removed, such as "file-a" and the archived login, do not stay behind as empty maps.
    EXPECT_EQ(written, (QVariantMap{{owner, QVariantMap{{QStringLiteral("password"), QStringLiteral("s\u00e9same-77")},
                                                        {QStringLiteral("blowfishKey"),
                                                         QStringLiteral("fish key \U0001F41F")}}}}));

    RBFileCredentialStore again(path);
    EXPECT_EQ(again.secret(owner, QStringLiteral("password")), QStringLiteral("s\u00e9same-77"));
    EXPECT_EQ(again.secret(owner, QStringLiteral("blowfishKey")), QStringLiteral("fish key \U0001F41F"));
    EXPECT_FALSE(again.secret(owner, QStringLiteral("gone")).has_value());
    again.storeSecret(owner, QStringLiteral("password"), QString());
    // A temporary store built for this one lookup has to load the file, so the answer shows what
    // is on disk and not what `again` holds in memory.
    EXPECT_FALSE(RBFileCredentialStore(path).secret(owner, QStringLiteral("password")).has_value());
    EXPECT_FALSE(fileBytes(path).contains("s\xc3\xa9same"));
    EXPECT_TRUE(movedAside(path).isEmpty());
    // The log has been captured since before the first store was created, so this covers loading,
    // writing and removing across all the stores in this test.
    for (const QString &secret : {QStringLiteral("s\u00e9same"), QStringLiteral("fish key"), QStringLiteral("removed-secret")})
        EXPECT_EQ(log.count(secret), 0) << secret.toStdString();
}

// A file the store cannot use is moved aside with its bytes, never written
// over; the store starts empty and the next secret goes into a new file.
TEST(FileCredentialStore, UnusableFileIsMovedAsideAndKept)
{
    QString arrayError;
    const QByteArray array = RBPlist::writeBinary(QVariantList{QStringLiteral("a")}, &arrayError);
    const QByteArray numberValue =
        RBPlist::writeBinary(QVariantMap{{QStringLiteral("o"), QVariantMap{{QStringLiteral("k"), 7}}}});
    const QByteArray flatValue = RBPlist::writeBinary(QVariantMap{{QStringLiteral("o"), QStringLiteral("v")}});
    // An empty result would mean the list could not be written as a property list, and its case
    // would silently turn into a second "empty file" case.
    ASSERT_FALSE(array.isEmpty() || numberValue.isEmpty() || flatValue.isEmpty());
    // The first three inputs are not complete property lists; the last three are valid ones of the
    // wrong shape. The random bytes need an explicit length because they start with a zero byte,
    // at which a plain C string would end; the 1 subtracted is the terminator that sizeof counts.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", QByteArray("\0\1 not a property list \xff", int(sizeof("\0\1 not a property list \xff") - 1))},
        {"empty file", QByteArray()},
        {"cut short", RBPlist::writeBinary(QVariantMap{{QStringLiteral("o"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}}}).left(20)},
        {"a list at the top", array},
        {"a number for a secret", numberValue},
        {"a secret without a key name", flatValue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Secrets.zvrData"));
        {
            // The inner block closes the file, which flushes the bytes before the store opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        LogCapture log;
        RBFileCredentialStore store(path);
        const QStringList aside = movedAside(path);
        // No method has been called on the store yet, so the move happens during construction.
        ASSERT_EQ(aside.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(store.secret(QStringLiteral("o"), QStringLiteral("k")).has_value());
        // An unreadable file is not a write failure: the path is free again, so the store still
        // counts as persistent.
        EXPECT_TRUE(store.isPersistent());
        ASSERT_TRUE(store.setSecret(QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("fresh")));
        EXPECT_EQ(RBFileCredentialStore(path).secret(QStringLiteral("o"), QStringLiteral("k")), QStringLiteral("fresh"));
        // Compared a second time because a new file has been written since; saving must leave the
        // earlier one as it was.
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), c.bytes);
        EXPECT_GE(log.count(QStringLiteral("moved")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// Where the file cannot be written the secret is still kept for the
// session, once said, and the store no longer claims to be persistent.
TEST(FileCredentialStore, WriteFailureKeepsTheSecretForTheSession)
{
    QTemporaryDir dir;
    // A regular file stands where the folder should be. Nothing can be created beneath it, even
    // when the tests run as root, whom missing write permission would not stop.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    RBFileCredentialStore store(blocker + QStringLiteral("/Secrets.zvrData"));
    EXPECT_TRUE(store.setSecret(QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("unwritten-1")));
    // A second failing write, so that the count of one below shows the warning is not repeated.
    EXPECT_TRUE(store.setSecret(QStringLiteral("o"), QStringLiteral("k2"), QStringLiteral("unwritten-2")));
    EXPECT_EQ(store.secret(QStringLiteral("o"), QStringLiteral("k")), QStringLiteral("unwritten-1"));
    // Asked after the failed writes. Both setSecret calls still returned true, so this flag is how
    // a caller learns that the secrets will not outlast the process.
    EXPECT_FALSE(store.isPersistent());
    EXPECT_EQ(log.count(kSessionOnly), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("unwritten")), 0);
}

// Without a session bus the process's store is the file in the data folder,
// said once; nothing about secrets being lost.
TEST(FileCredentialStore, IsTheSharedStoreWithoutSecretService)
{
    QTemporaryDir runtime;
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    env.set("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Removes the whole data folder so that no earlier file affects the result. The folder lies
    // under XDG_DATA_HOME, so that must name a scratch location when the tests run.
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    // With no store installed, the next call to shared() has to choose one, and it does so under
    // the environment set above.
    std::unique_ptr<RBCredentialStore> previous = RBCredentialStore::setShared(nullptr);
    // Runs before `previous` and `env` are destroyed, since it is declared after them. The store
    // created by this test is released when the former one takes its place.
    const auto restore = qScopeGuard([&] { RBCredentialStore::setShared(std::move(previous)); });

    // Captured before shared() is called, because the message about where secrets are kept is
    // expected once for the whole life of the store.
    LogCapture log;
    RBCredentialStore *store = RBCredentialStore::shared();
    ASSERT_NE(dynamic_cast<RBFileCredentialStore *>(store), nullptr);
    EXPECT_EQ(RBCredentialStore::shared(), store);
    EXPECT_TRUE(store->isPersistent());
    const QString path = ZVStyleExtensions::resourcePath(QStringLiteral("Secrets.zvrData"));
    EXPECT_EQ(static_cast<RBFileCredentialStore *>(store)->path(), path);
    ASSERT_TRUE(store->setSecret(QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("on-disk-5")));
    // A second store on the same path finds the value, so it has reached the file and is not
    // merely held by the shared instance.
    EXPECT_EQ(RBFileCredentialStore(path).secret(QStringLiteral("o"), QStringLiteral("k")), QStringLiteral("on-disk-5"));
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(ZVStyleExtensions::dataFolder()), 0700);
    EXPECT_EQ(log.count(QStringLiteral("Secrets are kept in ") + path + QStringLiteral(", readable only by you")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(kSessionOnly), 0);
    EXPECT_EQ(log.count(QStringLiteral("on-disk")), 0);
    store->removeSecret(QStringLiteral("o"), QStringLiteral("k"));
}

// A private bus with an unlocked gnome-keyring on it, in a temporary home so
// no real keyring is touched. Shared by the tests of one suite; every
// process is stopped by pid when the suite ends (and dies with the test
// program should that crash).
class SecretServiceTest : public ::testing::Test
{
protected:
    // A failed start is recorded here and not asserted; SetUp then turns the recorded text into a
    // failure of each test in the suite. The environment is taken after the start and given to
    // child processes so that they join the same session.
    static void SetUpTestSuite()
    {
        s_session = std::make_unique<SecretServiceSession>();
        s_error = s_session->start();
        s_env = s_session->environment();
    }

    static void TearDownTestSuite() { s_session.reset(); }

    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    // secret-tool (libsecret-tools) as an independent client.
    // secret-tool search prints the attributes on stderr: `merged` keeps them.
    static QByteArray secretTool(const QStringList &args, int *exitCode = nullptr, bool merged = false)
    {
        QProcess tool;
        tool.setProcessEnvironment(s_env);
        if (merged)
            tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("secret-tool"), args);
        // Nothing is sent, so standard input is closed at once and the tool cannot wait for it. A
        // command that takes its secret from there needs its own process, as in the first test
        // below.
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished();
        }
        // A tool that was killed after the time-out, or that crashed, reports -1, which cannot be
        // mistaken for an exit code of its own.
        if (exitCode)
            *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        return tool.readAllStandardOutput();
    }

    // The helper in a second process, reaching the store via shared().
    static int helper(const QStringList &args, const QByteArray &input = {}, QByteArray *output = nullptr)
    {
        QProcess proc;
        proc.setProcessEnvironment(s_env);
        proc.start(QStringLiteral(ZV_CREDENTIAL_HELPER), args);
        // The input goes in before the channel is closed; the close then marks its end for the
        // helper. On a time-out the function returns -1 and leaves `output` untouched.
        proc.write(input);
        proc.closeWriteChannel();
        if (!proc.waitForFinished(30000)) {
            proc.kill();
            proc.waitForFinished();
            return -1;
        }
        if (output)
            *output = proc.readAllStandardOutput();
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }

    static inline std::unique_ptr<SecretServiceSession> s_session;
    // Defined inline in the class, so no separate definition is needed. They are static because
    // the suite set-up and the process helpers are static too and run without a test object.
    static inline QProcessEnvironment s_env;
    static inline QString s_error;
};

TEST_F(SecretServiceTest, StoreFindOverwriteRemove)
{
    LogCapture log;
    RBSecretServiceStore store;
    ASSERT_TRUE(store.isPersistent());
    checkStoreSemantics(store, QStringLiteral("keyring"));
    EXPECT_TRUE(store.isPersistent());

    // The keyring outlives the single test, so each test here uses an owner of its own and removes
    // its entries at the end.
    const QString owner = QStringLiteral("6F1B2C3D-1111-4000-8000-00000000AB01");
    // Attribute names and values in the order secret-tool expects them, appended to its lookup,
    // search and store commands alike.
    const QStringList match = {QStringLiteral("owner"), owner, QStringLiteral("key"),
                               QStringLiteral("nickserv")};
    ASSERT_TRUE(store.setSecret(owner, QStringLiteral("nickserv"), QStringLiteral("old-p\u00e4ss")));
    ASSERT_TRUE(store.setSecret(owner, QStringLiteral("nickserv"), QStringLiteral("new-p\u00e4ss")));
    EXPECT_EQ(store.secret(owner, QStringLiteral("nickserv")), QStringLiteral("new-p\u00e4ss"));

    // An independent client sees one item, in our schema, with the new value.
    int code = -1;
    EXPECT_EQ(QString::fromUtf8(secretTool(QStringList{QStringLiteral("lookup")} + match, &code)),
              QStringLiteral("new-p\u00e4ss"));
    EXPECT_EQ(code, 0);
    const QString listing = QString::fromUtf8(
        secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + match, nullptr, true));
    // The value was written twice, so a count of one shows that overwriting replaced the item and
    // did not add a second with the same attributes.
    EXPECT_EQ(listing.count(QStringLiteral("attribute.owner = ") + owner), 1) << listing.toStdString();
    EXPECT_EQ(listing.count(QStringLiteral("secret = ")), 1) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("\nschema = org.zerovan.Secret"))) << listing.toStdString();

    ASSERT_TRUE(store.removeSecret(owner, QStringLiteral("nickserv")));
    EXPECT_FALSE(store.secret(owner, QStringLiteral("nickserv")).has_value());
    EXPECT_TRUE(secretTool(QStringList{QStringLiteral("lookup")} + match, &code).isEmpty());
    EXPECT_NE(code, 0);

    // The value it held before the removal, stored again, reaches the
    // service: the store trusts nothing stale about what the service holds.
    ASSERT_TRUE(store.setSecret(owner, QStringLiteral("nickserv"), QStringLiteral("new-p\u00e4ss")));
    EXPECT_EQ(QString::fromUtf8(secretTool(QStringList{QStringLiteral("lookup")} + match)),
              QStringLiteral("new-p\u00e4ss"));
    ASSERT_TRUE(store.removeSecret(owner, QStringLiteral("nickserv")));
    EXPECT_TRUE(secretTool(QStringList{QStringLiteral("lookup")} + match).isEmpty());

    // A value another client stored under our attributes is found too.
    QProcess tool;
    // Started directly because secretTool() closes standard input without writing, and the store
    // command reads the secret from there. The schema is passed as an attribute so that the item
    // looks like one of the store's own.
    tool.setProcessEnvironment(s_env);
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=t"), QStringLiteral("xdg:schema"),
                           QStringLiteral("org.zerovan.Secret")} +
                   match);
    tool.write("from-secret-tool");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(store.secret(owner, QStringLiteral("nickserv")), QStringLiteral("from-secret-tool"));
    store.removeSecret(owner, QStringLiteral("nickserv"));

    EXPECT_EQ(log.count(kSessionOnly), 0) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SecretServiceTest, SecondProcessFindsWhatTheFirstStored)
{
    const QString owner = QStringLiteral("6F1B2C3D-2222-4000-8000-00000000AB02");
    RBSecretServiceStore store;
    // Without this, a store that had fallen back to memory would accept the secret and the failure
    // would only appear later, in the helper's lookup.
    ASSERT_TRUE(store.isPersistent());
    ASSERT_TRUE(store.setSecret(owner, QStringLiteral("password"), QStringLiteral("s\u00e9same ouvre-toi")));

    QByteArray out;
    EXPECT_EQ(helper({QStringLiteral("lookup"), owner, QStringLiteral("password")}, {}, &out), 0);
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("s\u00e9same ouvre-toi"));
    // The helper exits with 0 when it finds a secret and 1 when there is none, so a missing entry
    // differs from the -1 of a helper that hung or crashed.
    EXPECT_EQ(helper({QStringLiteral("lookup"), owner, QStringLiteral("nickserv")}), 1);

    // And back: the second process stores, this one finds it.
    EXPECT_EQ(helper({QStringLiteral("store"), owner, QStringLiteral("nickserv")}, "helper-stored"), 0);
    EXPECT_EQ(store.secret(owner, QStringLiteral("nickserv")), QStringLiteral("helper-stored"));

    store.removeSecret(owner, QStringLiteral("password"));
    store.removeSecret(owner, QStringLiteral("nickserv"));
    EXPECT_EQ(helper({QStringLiteral("lookup"), owner, QStringLiteral("password")}), 1);
}

TEST_F(SecretServiceTest, ArchiverSecretsGoToTheKeyring)
{
    RBSecretServiceStore store;
    ASSERT_TRUE(store.isPersistent());
    const QString uuid = QStringLiteral("6F1B2C3D-3333-4000-8000-00000000AB03");
    TestLogin login;
    login.uuid = uuid;
    login.password = QStringLiteral("in-the-keyring");
    ASSERT_FALSE(RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&login), &store).isEmpty());
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("owner"), uuid, QStringLiteral("key"),
                          QStringLiteral("password")}),
              "in-the-keyring");
    // Runs on the same uuid: it replaces the password stored above and ends by saving without one,
    // which also clears the item from the keyring.
    checkArchiveRoundTrip(store, uuid);
    EXPECT_TRUE(store.isPersistent());
}

// A service that stops answering after the store connected: the call is
// cancelled at its time-out, the secret is kept in memory, one warning.
TEST_F(SecretServiceTest, HungServiceFallsBackWithoutHanging)
{
    RBSecretServiceStore store(RBSecretServiceStore::Timeouts{3000, 1000});
    ASSERT_TRUE(store.isPersistent());
    const pid_t pid = pid_t(s_session->keyring()->processId());
    // Stopping the daemon, as opposed to killing it, keeps its bus connection and service name in
    // place. Requests are still delivered but get no answer, which is the state under test. The
    // store must have connected before this point.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Wakes the daemon even if the test ends early, because later tests use the same keyring.
    // Sending the signal again to a running process does no harm.
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

    LogCapture log;
    const QString owner = QStringLiteral("6F1B2C3D-4444-4000-8000-00000000AB04");
    // Success is reported although the service did not reply, because the value is now held in
    // memory. The calls below, including the removal, are answered from there while the daemon is
    // still stopped.
    EXPECT_TRUE(store.setSecret(owner, QStringLiteral("key"), QStringLiteral("chan-key-9")));
    EXPECT_FALSE(store.isPersistent());
    EXPECT_EQ(store.secret(owner, QStringLiteral("key")), QStringLiteral("chan-key-9"));
    EXPECT_TRUE(store.removeSecret(owner, QStringLiteral("key")));
    EXPECT_FALSE(store.secret(owner, QStringLiteral("key")).has_value());
    EXPECT_EQ(log.count(kSessionOnly), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("chan-key-9")), 0);

    ::kill(pid, SIGCONT);
    // The request the daemon finds on resuming may still store the value:
    // clean up with a fresh store.
    RBSecretServiceStore().removeSecret(owner, QStringLiteral("key"));
}

// With a Secret Service the process's store is the keyring: no file appears.
TEST_F(SecretServiceTest, SharedStoreIsTheKeyringAndWritesNoFile)
{
    // Clears away a secrets file that earlier tests may have left, so its absence at the end says
    // something about this store.
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    std::unique_ptr<RBCredentialStore> previous = RBCredentialStore::setShared(nullptr);
    const auto restore = qScopeGuard([&] { RBCredentialStore::setShared(std::move(previous)); });
    LogCapture log;
    RBCredentialStore *store = RBCredentialStore::shared();
    ASSERT_NE(dynamic_cast<RBSecretServiceStore *>(store), nullptr);
    const QString owner = QStringLiteral("6F1B2C3D-5555-4000-8000-00000000AB05");
    ASSERT_TRUE(store->setSecret(owner, QStringLiteral("password"), QStringLiteral("kept-by-keyring")));
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("owner"), owner, QStringLiteral("key"),
                          QStringLiteral("password")}),
              "kept-by-keyring");
    EXPECT_FALSE(QFileInfo::exists(ZVStyleExtensions::dataFolder() + QStringLiteral("/Secrets.zvrData")));
    EXPECT_EQ(log.count(QStringLiteral("Secrets are kept in ")), 0);
    // Done while the keyring store is still the shared one; afterwards the guard replaces it and
    // `store` no longer points to a live object.
    store->removeSecret(owner, QStringLiteral("password"));
}

} // namespace credential_store_test
