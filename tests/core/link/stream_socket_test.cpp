// ctest-labels: untrusted
// The asynchronous socket against plain and TLS peers on 127.0.0.1: queued
// reads, delimiters, limits, time-outs, closing, and starting encryption on a
// connected stream.
#include "SocketTestUtil.h"
#include "support/TestCertificates.h"

#include "core/link/RBStreamSocket.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <gtest/gtest.h>

namespace stream_socket_test {

using namespace sockettest;

namespace {

struct Connected
{
    PlainPeer peer;
    Recorder events;
    RBStreamSocket socket{&events};
    bool open()
    {
        if (!socket.connectToHost("127.0.0.1", peer.port(), 5000))
            return false;
        return events.waitFor("connect") && peer.waitForClient();
    }
};

} // namespace

TEST(StreamSocket, QueuedReadsComeBackInOrderWithTheirTags)
{
    Connected c;
    // Reads asked before the connect wait for it.
    c.socket.readDataToData("\r\n", -1, 1);
    c.socket.readDataToData("\r\n", -1, 2);
    c.socket.readDataToLength(4, -1, 3);
    c.socket.readData(-1, 4);
    ASSERT_TRUE(c.open());
    // A delimiter split across packets.
    c.peer.send("PING :a");
    QTest::qWait(50);
    EXPECT_EQ(c.events.count("read"), 0);
    c.peer.send("bc\r");
    QTest::qWait(50);
    c.peer.send("\nNEXT\r\nPARTrest");
    ASSERT_TRUE(c.events.waitFor("read", 4));
    const QList<Event> reads = c.events.reads();
    EXPECT_EQ(reads[0].data, "PING :abc\r\n");
    EXPECT_EQ(reads[0].tag, 1);
    EXPECT_EQ(reads[1].data, "NEXT\r\n");
    EXPECT_EQ(reads[1].tag, 2);
    EXPECT_EQ(reads[2].data, "PART");
    EXPECT_EQ(reads[2].tag, 3);
    EXPECT_EQ(reads[3].data, "rest");
    EXPECT_EQ(reads[3].tag, 4);

    // Writes report their tags in order; a read asked inside a read callback
    // takes data that is already buffered.
    c.events.onRead = [](RBStreamSocket *s, const QByteArray &, qint64 tag) {
        if (tag == 10)
            s->readDataToLength(2, -1, 11);
    };
    c.socket.readDataToLength(3, -1, 10);
    c.peer.send("abcde");
    c.socket.writeData("one", -1, 20);
    c.socket.writeData("two", -1, 21);
    ASSERT_TRUE(c.events.waitFor("read", 6));
    ASSERT_TRUE(c.events.waitFor("write", 2));
    EXPECT_EQ(c.events.reads()[4].data, "abc");
    EXPECT_EQ(c.events.reads()[5].data, "de");
    QList<qint64> writeTags;
    for (const Event &e : c.events.events) {
        if (e.kind == "write")
            writeTags << e.tag;
    }
    EXPECT_EQ(writeTags, (QList<qint64>{20, 21}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.peer.received == "onetwo"; }));
}

TEST(StreamSocket, DelimiterReadHonoursItsMaximumLength)
{
    struct Case
    {
        const char *what;
        QByteArray sent;
        qint64 max;
        bool fits;
    } cases[] = {
        {"line of exactly the maximum", "123456789\n", 10, true},
        {"line one byte too long", "1234567890\n", 10, false},
        {"no delimiter within the maximum", QByteArray(64, 'x'), 10, false},
        {"no maximum", QByteArray(100000, 'x') + "\n", 0, true},
    };
    for (const Case &k : cases) {
        Connected c;
        ASSERT_TRUE(c.open()) << k.what;
        c.socket.readDataToData("\n", -1, 1, k.max);
        c.peer.send(k.sent);
        if (k.fits) {
            ASSERT_TRUE(c.events.waitFor("read")) << k.what;
            EXPECT_EQ(c.events.reads()[0].data, k.sent) << k.what;
        } else {
            ASSERT_TRUE(c.events.waitFor("did")) << k.what;
            ASSERT_NE(c.events.first("will"), nullptr) << k.what;
            EXPECT_EQ(c.events.first("will")->code, RBSocketErrorCode::ReadMaxedOut) << k.what;
            EXPECT_EQ(c.events.count("read"), 0) << k.what;
        }
    }
}

TEST(StreamSocket, TimeOutsCloseWithAnError)
{
    {
        // A peer that never reads: the write cannot finish.
        Connected c;
        ASSERT_TRUE(c.open());
        c.peer.reading = false;
        c.peer.socket->setReadBufferSize(1);
        c.socket.writeData(QByteArray(32 << 20, 'w'), 300, 7);
        ASSERT_TRUE(c.events.waitFor("did", 1, 10000));
        ASSERT_NE(c.events.first("will"), nullptr);
        EXPECT_EQ(c.events.first("will")->code, RBSocketErrorCode::WriteTimeout);
        EXPECT_EQ(c.events.count("write"), 0);
    }
    {
        // A peer that never sends: the read times out; a read without
        // time-out waits for ever.
        Connected c;
        ASSERT_TRUE(c.open());
        c.socket.readDataToLength(10, 200, 1);
        ASSERT_TRUE(c.events.waitFor("did"));
        EXPECT_EQ(c.events.first("will")->code, RBSocketErrorCode::ReadTimeout);
    }
}

TEST(StreamSocket, ClosingTheWaysItCan)
{
    {
        // The peer closes: what arrived first is handed out, then will (no
        // error) and did.
        Connected c;
        ASSERT_TRUE(c.open());
        c.socket.readDataToLength(3, -1, 1);
        c.peer.send("abc");
        c.peer.socket->disconnectFromHost();
        ASSERT_TRUE(c.events.waitFor("did"));
        QStringList kinds;
        for (const Event &e : c.events.events)
            kinds << e.kind;
        EXPECT_EQ(kinds, (QStringList{"connect", "read", "will", "did"}));
        EXPECT_EQ(c.events.first("will")->code, RBSocketErrorCode::None);
        EXPECT_FALSE(c.socket.isConnected());
    }
    {
        // Disconnect after writing: every byte arrives, then the close; no
        // error is reported.
        Connected c;
        ASSERT_TRUE(c.open());
        const QByteArray big(4 << 20, 'b');
        c.socket.writeData(big, -1, 1);
        c.socket.writeData("end", -1, 2);
        c.socket.disconnectAfterWriting();
        c.socket.writeData("ignored", -1, 3);
        ASSERT_TRUE(c.events.waitFor("did", 1, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.peer.received.size() >= big.size() + 3; }));
        QTest::qWait(50);
        EXPECT_EQ(c.peer.received.size(), big.size() + 3);
        EXPECT_TRUE(c.peer.received.endsWith("end"));
        EXPECT_EQ(c.events.count("will"), 0);
        EXPECT_EQ(c.events.count("write"), 2);
    }
    {
        // A refused connect ends in will and did.
        Recorder events;
        RBStreamSocket socket(&events);
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        ASSERT_TRUE(socket.connectToHost("127.0.0.1", port, 5000));
        ASSERT_TRUE(events.waitFor("did"));
        EXPECT_EQ(events.first("will")->code, RBSocketErrorCode::ConnectFailed);
        EXPECT_EQ(events.count("connect"), 0);
    }
    {
        // Terminating mode: the did-disconnect callback comes at once.
        Connected c;
        ASSERT_TRUE(c.open());
        RBStreamSocket::setTerminating(true);
        c.socket.writeData("QUIT :bye\r\n", -1, 1);
        c.socket.disconnect();
        RBStreamSocket::setTerminating(false);
        EXPECT_EQ(c.events.count("did"), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.peer.received == "QUIT :bye\r\n"; }));
    }
}

TEST(StreamSocket, ListenerHandsOutAcceptedSockets)
{
    Recorder events;
    RBStreamSocket listener(&events);
    ASSERT_TRUE(listener.acceptOnAddress(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(listener.isListening());
    EXPECT_EQ(listener.localAddress(), QHostAddress(QHostAddress::LocalHost));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.localPort());
    ASSERT_TRUE(events.waitFor("accept"));
    ASSERT_TRUE(events.waitFor("connect")); // the kept socket's delegate hears its connect
    RBStreamSocket *accepted = events.kept.back().get();
    EXPECT_EQ(accepted->connectedHost(), "127.0.0.1");
    accepted->readDataToData("\n", -1, 5);
    client.write("hello\n");
    ASSERT_TRUE(events.waitFor("read"));
    EXPECT_EQ(events.reads()[0].data, "hello\n");

    // A socket the delegate does not keep is closed.
    events.keepAccepted = false;
    QTcpSocket dropped;
    dropped.connectToHost(QHostAddress::LocalHost, listener.localPort());
    ASSERT_TRUE(events.waitFor("accept", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.state() == QAbstractSocket::UnconnectedState; }));
    // Only 127.0.0.1 was asked for: the port is not reachable elsewhere.
    EXPECT_TRUE(listener.localAddress().isLoopback());
}

namespace {

// A TLS peer: greets in plain text, then starts server encryption when the
// client says STARTTLS, as a proxy or server would after a handshake.
class TlsPeer : public QTcpServer
{
public:
    QSslSocket *socket = nullptr;
    QByteArray received;
    bool encrypted = false;

    explicit TlsPeer(TestCertificates::Kind kind)
    {
        const TestCertificates &certs = TestCertificates::shared();
        QFile keyFile(certs.keyPath(kind));
        keyFile.open(QIODevice::ReadOnly);
        m_key = QSslKey(&keyFile, QSsl::Ec);
        m_certificate = certs.certificate(kind);
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(socket, &QSslSocket::encrypted, [this] { encrypted = true; });
        QObject::connect(socket, &QSslSocket::readyRead, [this] {
            received += socket->readAll();
            if (!socket->isEncrypted() && received.endsWith("STARTTLS\r\n")) {
                socket->write("GO\r\n");
                socket->startServerEncryption();
            }
            if (socket->isEncrypted() && received.endsWith("PING\r\n"))
                socket->write("PONG\r\n");
        });
        socket->write("PROXY OK\r\n");
    }

private:
    QSslKey m_key;
    QSslCertificate m_certificate;
};

} // namespace

TEST(StreamSocket, EncryptionStartedOnAConnectedSocketVerifiesThePeer)
{
    const TestCertificates &certs = TestCertificates::shared();
    ASSERT_TRUE(certs.isValid()) << certs.errorString().toStdString();
    struct Case
    {
        const char *what;
        TestCertificates::Kind kind;
        QString peerName;
        bool pin;
        bool accepted;
    } cases[] = {
        {"right name", TestCertificates::RightName, TestCertificates::hostName(), false, true},
        {"wrong name", TestCertificates::WrongName, TestCertificates::hostName(), false, false},
        {"expired", TestCertificates::Expired, TestCertificates::hostName(), false, false},
        {"self-signed", TestCertificates::SelfSigned, TestCertificates::hostName(), false, false},
        {"self-signed the user accepted", TestCertificates::SelfSigned, TestCertificates::hostName(), true, true},
        {"right certificate, other name asked", TestCertificates::RightName, TestCertificates::wrongHostName(), false,
         false},
    };
    for (const Case &k : cases) {
        TlsPeer peer(k.kind);
        Recorder events;
        RBStreamSocket socket(&events);
        ASSERT_TRUE(socket.connectToHost("127.0.0.1", peer.serverPort(), 5000)) << k.what;
        // The plain part: read the greeting, answer, then encrypt.
        socket.readDataToData("\r\n", 5000, 1);
        socket.writeData("STARTTLS\r\n", 5000, 2);
        socket.readDataToData("\r\n", 5000, 5); // the peer's go-ahead
        RBTLSSettings tls;
        tls.peerName = k.peerName;
        tls.extraCaCertificates = {certs.caCertificate()};
        if (k.pin)
            tls.pinnedSha256 = certs.certificate(k.kind).digest(QCryptographicHash::Sha256);
        socket.startTLS(tls);
        socket.writeData("PING\r\n", 5000, 3); // waits for encryption
        socket.readDataToData("\r\n", 5000, 4);
        if (k.accepted) {
            ASSERT_TRUE(events.waitFor("read", 3)) << k.what;
            EXPECT_EQ(events.reads()[0].data, "PROXY OK\r\n") << k.what;
            EXPECT_EQ(events.reads()[1].data, "GO\r\n") << k.what;
            EXPECT_EQ(events.reads()[2].data, "PONG\r\n") << k.what;
            EXPECT_EQ(events.count("secure"), 1) << k.what;
            EXPECT_TRUE(socket.isSecure()) << k.what;
            EXPECT_TRUE(peer.encrypted) << k.what;
        } else {
            ASSERT_TRUE(events.waitFor("did")) << k.what;
            ASSERT_NE(events.first("will"), nullptr) << k.what;
            EXPECT_EQ(events.first("will")->code, RBSocketErrorCode::TLSFailed) << k.what;
            EXPECT_EQ(events.count("secure"), 0) << k.what;
            EXPECT_FALSE(socket.tlsErrors().isEmpty()) << k.what;
            // Nothing meant for the encrypted stream went out in the clear.
            EXPECT_FALSE(peer.received.contains("PING")) << k.what;
        }
    }
}

TEST(StreamSocket, FlushPassesQueuedWritesOnWithoutAnEventLoopPass)
{
    // A caller about to be busy flushes so that the peer has the bytes
    // while this thread does not return to its event loop.
    Connected c;
    ASSERT_TRUE(c.open());
    c.socket.writeData("first\n", -1, 1);
    c.socket.writeData("second\n", -1, 2);
    c.socket.flush();
    // Waits on the peer's socket alone: the writer's events do not run.
    while (c.peer.received.size() < 13 && c.peer.socket->waitForReadyRead(5000)) {
    }
    EXPECT_EQ(c.peer.received, "first\nsecond\n");
    // The writes still complete in order with their tags.
    ASSERT_TRUE(c.events.waitFor("write", 2));
}

TEST(StreamSocket, APeerInThisProcessFeedsTheReadsAndTakesTheWrites)
{
    // No stream and no event-loop pass: what the fuzz targets rely on.
    Recorder events;
    RBStreamSocket socket(&events);
    socket.openInProcess();
    ASSERT_TRUE(socket.isConnected());
    socket.readDataToData("\r\n", -1, 1);
    socket.readDataToLength(4, -1, 2);
    socket.receive("PING :a");
    EXPECT_EQ(events.count("read"), 0);
    socket.receive("bc\r\nPA");
    socket.receive("RTrest");
    ASSERT_EQ(events.count("read"), 2);
    EXPECT_EQ(events.reads()[0].data, "PING :abc\r\n");
    EXPECT_EQ(events.reads()[1].data, "PART");
    // Bytes beyond the reads wait for the next one.
    socket.readData(-1, 3);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(events.count("read"), 3);
    EXPECT_EQ(events.reads()[2].data, "rest");

    // Writes wait until taken, then report done with their tags.
    socket.writeData("one", -1, 20);
    socket.writeData("two", -1, 21);
    EXPECT_EQ(socket.bytesToWrite(), 6);
    EXPECT_EQ(events.count("write"), 0);
    EXPECT_EQ(socket.takeWritten(), "onetwo");
    EXPECT_EQ(socket.bytesToWrite(), 0);
    ASSERT_EQ(events.count("write"), 2);

    // The peer closes: will (no error), then did on the next pass.
    socket.disconnectWithError({});
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(events.count("will"), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(events.count("did"), 1);
    socket.receive("late");
    EXPECT_EQ(events.count("read"), 3);
}

} // namespace stream_socket_test
