// ctest-labels: untrusted
// Link authentication against raw peers: nothing reaches a local object
// before both sides proved they hold the key, and a bad key file is refused
// (a damaged one is replaced).
#include "LinkTestUtil.h"

#include "core/link/SDConnection.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace linktest;

namespace {

class Sink : public QObject
{
    Q_OBJECT
public:
    QVariantList notes;
    void note(const QVariant &v) { notes << v; }
    void registerClient() { notes << QStringLiteral("registerClient"); }
};

SD_LINK_METHODS(Sink)
{
    SD_REGISTER(Sink, "note:", note);
    SD_REGISTER(Sink, "registerClient", registerClient);
}

QByteArray noteFrame(const QString &text) { return SDFrame::write("note:", {}, "@", {text}); }

class Authentication : public ::testing::Test
{
protected:
    Recorder events;
    Sink sink;
    SDConnection listener{&events};
    quint16 port = 0;
    QByteArray key;

    void SetUp() override
    {
        key = freshKey();
        ASSERT_EQ(key.size(), 32);
        events.localObjectForAccepted = &sink;
        listener.setAuthenticationTimeout(300);
        ASSERT_TRUE(listener.listen(0));
        port = listener.socket()->localPort();
    }
    void TearDown() override { QFile::remove(SDLinkAuthenticator::keyPath()); }
};

// A fake agent: accepts one connection, records the frames, answers the hello
// with a challenge made with `fakeKey`.
class FakeAgent
{
public:
    QTcpServer server;
    std::unique_ptr<RawPeer> peer;
    explicit FakeAgent(QByteArray fakeKey)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, fakeKey] {
            peer = std::make_unique<RawPeer>(server.nextPendingConnection());
            QObject::connect(&peer->socket, &QTcpSocket::readyRead, [this, fakeKey] {
                if (answered || peer->bodies.isEmpty())
                    return;
                answered = true;
                auto hello = peer->decode(0);
                const QByteArray nonce = hello ? hello->arguments.value(0).toByteArray() : QByteArray();
                const QByteArray agentNonce(32, 'a');
                peer->send(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::ChallengeSelector), {},
                                          {agentNonce, SDLinkAuthenticator::agentProof(fakeKey, nonce, agentNonce)}));
            });
        });
    }
    bool answered = false;
};

} // namespace

TEST_F(Authentication, RightKeyOpensTheLink)
{
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    EXPECT_TRUE(peer.authenticateAsFrontEnd(key));
    peer.send(noteFrame("after proof"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.notes.isEmpty(); }));
    EXPECT_EQ(sink.notes, QVariantList{QString("after proof")});
    EXPECT_EQ(events.authenticated.size(), 1);
}

TEST_F(Authentication, WrongKeyIsClosedBeforeAnyFrameReachesTheLocalObject)
{
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    QByteArray wrong = key;
    wrong[0] = char(wrong[0] ^ 1);
    EXPECT_FALSE(peer.authenticateAsFrontEnd(wrong)); // its proof does not match either
    peer.send(noteFrame("smuggled"));
    peer.send(SDFrame::write("registerClient", {}, "", {}));
    EXPECT_TRUE(peer.waitForClose());
    QTest::qWait(50);
    EXPECT_TRUE(sink.notes.isEmpty());
    EXPECT_TRUE(events.authenticated.isEmpty());
}

TEST_F(Authentication, RefusesWhatComesBeforeSuccess)
{
    struct Case
    {
        const char *what;
        std::function<void(RawPeer &)> send;
    } cases[] = {
        {"a silent peer after the time-out", [](RawPeer &) {}},
        {"a call first", [](RawPeer &p) { p.send(noteFrame("first")); }},
        {"registerClient first", [](RawPeer &p) { p.send(SDFrame::write("registerClient", {}, "", {})); }},
        {"a proof first", [](RawPeer &p) {
             p.send(SDFrame::write(SDLinkAuthenticator::ProofSelector, {}, "@", {QByteArray(32, 'p')}));
         }},
        {"a hello without nonce", [](RawPeer &p) {
             p.send(SDFrame::write(SDLinkAuthenticator::HelloSelector, {}, "@", {QString("no data")}));
         }},
        {"a 1 MiB header before success", [](RawPeer &p) {
             QByteArray header(8, Qt::Uninitialized);
             qToBigEndian<quint64>(1 << 20, header.data());
             p.send(header); // the body never comes: the link must not wait for it
         }},
        {"a body just over 1 KiB", [](RawPeer &p) {
             p.send(SDFrame::write(SDLinkAuthenticator::HelloSelector, {}, "@", {QByteArray(1100, 'n')}));
         }},
        {"garbage", [](RawPeer &p) { p.send(QByteArray::fromHex("0000000000000004deadbeef")); }},
    };
    for (const Case &c : cases) {
        // Time-outs that cannot explain a close, except for the silent peer.
        const bool silent = QByteArray(c.what).startsWith("a silent");
        listener.setAuthenticationTimeout(silent ? 200 : 30000);
        listener.setBodyTimeout(30000);
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port)) << c.what;
        c.send(peer);
        EXPECT_TRUE(peer.waitForClose(silent ? 5000 : 3000)) << c.what;
        EXPECT_TRUE(peer.bodies.isEmpty()) << c.what; // no challenge went out
    }
    QTest::qWait(50);
    EXPECT_TRUE(sink.notes.isEmpty());
    EXPECT_TRUE(events.authenticated.isEmpty());
}

TEST_F(Authentication, FrontEndRefusesAnAgentWithoutTheKey)
{
    FakeAgent fake(QByteArray(32, 'k')); // not the key
    Recorder frontEvents;
    SDConnection front(&frontEvents);
    front.setProtocolForRemoteObject("Sink");
    front.setAllowWriting(true);
    front.proxyForRemoteObject()->call("registerClient");
    ASSERT_TRUE(front.connectToAgent(fake.server.serverPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontEvents.didDisconnect.isEmpty(); }));
    ASSERT_TRUE(fake.peer);
    QTest::qWait(50);
    // The fake agent saw the hello and nothing after it: no proof, no call.
    ASSERT_EQ(fake.peer->bodies.size(), 1);
    EXPECT_EQ(RawPeer::selectorOf(fake.peer->bodies[0]), SDLinkAuthenticator::HelloSelector);
    EXPECT_TRUE(frontEvents.authenticated.isEmpty());
    ASSERT_EQ(frontEvents.willDisconnect.size(), 1);
    EXPECT_EQ(frontEvents.willDisconnect[0].second.code, RBSocketErrorCode::ProtocolError);
}

TEST_F(Authentication, KeyFileIsRefusedUnlessAPrivateRegularFile)
{
    const QString path = SDLinkAuthenticator::keyPath();
    const QString elsewhere = ZVStyleExtensions::dataFolder() + "/elsewhere.key";
    struct Case
    {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"mode 0644", [&] { ::chmod(QFile::encodeName(path), 0644); }},
        {"mode 0400", [&] { ::chmod(QFile::encodeName(path), 0400); }},
        {"a symlink to a good key", [&] {
             QFile::rename(path, elsewhere);
             QFile::link(elsewhere, path);
         }},
        {"a folder", [&] {
             QFile::remove(path);
             QDir().mkpath(path);
         }},
    };
    for (const Case &c : cases) {
        freshKey();
        c.make();
        QString error;
        EXPECT_FALSE(SDLinkAuthenticator::readKey(&error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // The agent side closes without a challenge ...
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port)) << c.what;
        peer.send(SDFrame::write(SDLinkAuthenticator::HelloSelector, {}, "@", {QByteArray(32, 'c')}));
        EXPECT_TRUE(peer.waitForClose()) << c.what;
        EXPECT_TRUE(peer.bodies.isEmpty()) << c.what;
        // ... and the front end closes without a hello.
        QTcpServer fake;
        ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
        Recorder frontEvents;
        SDConnection front(&frontEvents);
        ASSERT_TRUE(front.connectToAgent(fake.serverPort()));
        ASSERT_TRUE(fake.waitForNewConnection(5000)) << c.what;
        QTcpSocket *accepted = fake.nextPendingConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frontEvents.didDisconnect.isEmpty(); })) << c.what;
        EXPECT_EQ(accepted->bytesAvailable() + accepted->readAll().size(), 0) << c.what;
        // The agent never repairs or replaces a refused file.
        EXPECT_FALSE(SDLinkAuthenticator::ensureKey()) << c.what;
        QFile::remove(elsewhere);
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
    EXPECT_TRUE(sink.notes.isEmpty());
}

TEST(LinkKey, NewUserGetsAKeyAtTheAgentsFirstStart)
{
    // An empty data folder, as for a new user.
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ASSERT_FALSE(QFileInfo::exists(SDLinkAuthenticator::keyPath()));
    ASSERT_FALSE(SDLinkAuthenticator::readKey()); // the front end alone makes none

    Recorder agentEvents;
    Sink sink;
    agentEvents.localObjectForAccepted = &sink;
    SDConnection listener(&agentEvents);
    ASSERT_TRUE(listener.listen(0));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(SDLinkAuthenticator::keyPath()), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(info.st_uid, ::geteuid());
    ASSERT_EQ(::stat(QFile::encodeName(ZVStyleExtensions::dataFolder()), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second start keeps the key.
    const QByteArray key = SDLinkAuthenticator::readKey().value_or(QByteArray());
    SDConnection second(&agentEvents);
    ASSERT_TRUE(second.listen(0));
    EXPECT_EQ(SDLinkAuthenticator::readKey().value_or(QByteArray()), key);

    Recorder frontEvents;
    SDConnection front(&frontEvents);
    front.setProtocolForRemoteObject("Sink");
    front.setAllowWriting(true);
    front.proxyForRemoteObject()->call("registerClient");
    ASSERT_TRUE(front.connectToAgent(listener.socket()->localPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.notes.isEmpty(); }));
    EXPECT_EQ(sink.notes, QVariantList{QString("registerClient")});
}

// A damaged key (its own private file of another length) is kept aside as it
// is and replaced by the agent, at its start and at the next link alike; the
// front end reads the new key at its next link. The read never takes more
// than a key's bytes, whatever the file's size.
TEST_F(Authentication, ADamagedKeyIsMovedAsideAndReplaced)
{
    const QString path = SDLinkAuthenticator::keyPath();
    const struct
    {
        const char *what;
        QByteArray bytes;
        qint64 size;
    } cases[] = {
        {"16 random bytes", QByteArray::fromHex("8f1e2d3c4b5a69788796a5b4c3d2e1f0"), 16},
        {"64 bytes", QByteArray(64, '\x5a'), 64},
        {"a property list", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>\n"), -1},
        {"200 MB", QByteArray("head"), qint64(200) << 20},
    };
    for (const auto &c : cases) {
        for (const QFileInfo &aside : QDir(ZVStyleExtensions::dataFolder()).entryInfoList({"link.key.*"}, QDir::Files))
            QFile::remove(aside.filePath());
        {
            QFile damaged(path);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate)) << c.what;
            damaged.write(c.bytes);
            if (c.size > 0) {
                ASSERT_TRUE(damaged.resize(c.size)) << c.what; // sparse: no disk taken
            }
        }
        ::chmod(QFile::encodeName(path), 0600);
        const qint64 size = QFileInfo(path).size();
        EXPECT_FALSE(SDLinkAuthenticator::readKey()) << c.what;

        // A link to the running agent: the agent replaces the key first, and
        // a front end with the new key gets through.
        Recorder frontEvents;
        SDConnection front(&frontEvents);
        front.setProtocolForRemoteObject("Sink");
        front.setAllowWriting(true);
        sink.notes.clear();
        front.proxyForRemoteObject()->call("registerClient");
        ASSERT_TRUE(front.connectToAgent(port)) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.notes.isEmpty() || !frontEvents.didDisconnect.isEmpty(); }))
            << c.what;
        if (!frontEvents.didDisconnect.isEmpty()) {
            // This front end read the damaged key before the agent replaced
            // it: its next link reads the new one.
            SDConnection again(&frontEvents);
            again.setProtocolForRemoteObject("Sink");
            again.setAllowWriting(true);
            again.proxyForRemoteObject()->call("registerClient");
            ASSERT_TRUE(again.connectToAgent(port)) << c.what;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.notes.isEmpty(); })) << c.what;
        }
        EXPECT_EQ(sink.notes, QVariantList{QString("registerClient")}) << c.what;
        const auto fresh = SDLinkAuthenticator::readKey();
        ASSERT_TRUE(fresh) << c.what;
        EXPECT_EQ(fresh->size(), 32) << c.what;

        // The damaged file is kept byte for byte.
        const QFileInfoList aside = QDir(ZVStyleExtensions::dataFolder()).entryInfoList({"link.key.*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        EXPECT_EQ(aside.first().size(), size) << c.what;
        QFile kept(aside.first().filePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.read(c.bytes.size()), c.bytes) << c.what;
        kept.remove();
    }
}

TEST(LinkKey, ProofsFollowTheDocumentedConcatenation)
{
    // HMAC-SHA256 checked against the openssl command line.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray nc(32, 'c'), na(32, 'a');
    QProcess openssl;
    openssl.start("openssl", {"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + key.toHex(), "-binary"});
    openssl.write(QByteArray("zerovan-agent") + nc + na);
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished(10000));
    EXPECT_EQ(SDLinkAuthenticator::agentProof(key, nc, na).toHex(), openssl.readAllStandardOutput().toHex());
    EXPECT_NE(SDLinkAuthenticator::clientProof(key, na, nc), SDLinkAuthenticator::agentProof(key, nc, na));
}

#include "authentication_test.moc"
