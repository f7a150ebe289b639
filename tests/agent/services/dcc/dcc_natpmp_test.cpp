// ctest-labels: network threads
// DCC port mapping against a NAT-PMP gateway played by python3 on UDP 5351
// of its own loopback address: a listener maps its port for 3600 s, the
// mapping goes with the listener and at exit, offers carry the gateway's
// public address, and a silent gateway is reported once.

#include "agent/services/dcc/ZVDCCFriendlyAddress.h"
#include "agent/services/dcc/ZVDirectClientConnection.h"
#include "agent/services/dcc/ZVPortMapper.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/PythonOracle.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

namespace dcc_natpmp_test {

namespace {

// Answers public-address and mapping requests; prints "map PORT LIFETIME"
// and "address" for each.
const char *kResponder = R"(
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 5351))
print("ready", flush=True)
start = time.time()
while True:
    data, peer = s.recvfrom(64)
    epoch = int(time.time() - start)
    if len(data) == 2 and data[1] == 0:
        print("address", flush=True)
        s.sendto(struct.pack("!BBHI4s", 0, 128, 0, epoch, socket.inet_aton(sys.argv[2])), peer)
    elif len(data) == 12 and data[1] in (1, 2):
        op, private, public, life = struct.unpack("!xBxxHHI", data)
        print("map %d %d" % (private, life), flush=True)
        s.sendto(struct.pack("!BBHIHHI", 0, 128 + op, 0, epoch, private, public, life), peer)
)";

// Records the port a listener reports it accepts connections on. A bound port is not 0, so 0
// stands for "not listening yet". The value is atomic so that the test can poll it whichever
// thread the callback runs on.
class Listening : public ZVDirectClientConnectionDelegate
{
public:
    void directClientConnectionAcceptingConnections(ZVDirectClientConnection *, const QHostAddress &,
                                                    quint16 p) override
    {
        port.store(p);
    }
    std::atomic<quint16> port{0};
};

QStringList s_logged;
std::mutex s_logLock;
QtMessageHandler s_previous = nullptr;

// Keeps a copy of each message and hands it on to the handler that was installed before. The lock
// covers only the append, so the previous handler runs without it.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard<std::mutex> locker(s_logLock);
        s_logged.append(message);
    }
    if (s_previous)
        s_previous(type, context, message);
}

// Counts the messages that contain the text, not its occurrences: a message that has it twice
// counts once.
int countLogged(const QString &text)
{
    std::lock_guard<std::mutex> locker(s_logLock);
    return int(s_logged.filter(text).size());
}

} // namespace

TEST(DCCPortMapping, ListenersMapTheirPortWhileBoundAndOffersCarryThePublicAddress)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    // Set before the first listener exists. The responder binds this same address later, so until
    // it is started a request sent there gets no answer.
    qputenv("ZEROVAN_NATPMP_GATEWAY", "127.0.0.3");
    s_previous = qInstallMessageHandler(capture);
    // The process number picks one of 900 blocks of ten ports, so that parallel runs rarely meet.
    // Process 12345 gives 12345 % 900 = 645 and so the ports 16450 to 16459; the highest block
    // ends at 18999.
    const quint16 base = quint16(10000 + (::getpid() % 900) * 10); // below the outgoing ports
    // Returns a listener that has reported its port, or records a failure after 10 s and returns
    // it all the same. The caller destroys it, and the delegate, passed by address, has to live
    // until then.
    auto listen = [&](Listening &delegate) {
        auto *c = new ZVDirectClientConnection(&delegate, false);
        c->acceptConnectionOnFirstPortInRange(QHostAddress::LocalHost, base, base + 9);
        EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.port.load() != 0; }, 10000));
        return c;
    };

    // No gateway yet: reported once, however often it is asked.
    for (int i = 0; i < 2; ++i) {
        // A new delegate for each round: the port of a used one stays set, and the wait in
        // listen() would end before the second listener is bound.
        Listening early;
        listen(early)->destroy();
    }
    QObject context;
    bool asked = false;
    ZVPortMapper::shared()->requestPublicAddress(&context, [&](const QHostAddress &) { asked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 30000)); // the requests before it are done
    EXPECT_EQ(countLogged(QStringLiteral("does not answer")), 1);

    QProcess gateway;
    gateway.start(PythonOracle::interpreter(), {QStringLiteral("-I"), QStringLiteral("-c"), QString::fromUtf8(kResponder),
                                                QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.2")});
    ASSERT_TRUE(gateway.waitForStarted(10000));
    QByteArray said;
    // What the responder prints is collected in `said` across calls, so a line that arrived during
    // an earlier wait is still found. The newline in the search makes the line complete: "map
    // 16450 3" would not match "map 16450 3600".
    auto heard = [&](const QByteArray &line) {
        return QTest::qWaitFor(
            [&] {
                said += gateway.readAllStandardOutput();
                return said.contains(line + '\n');
            },
            10000);
    };
    // The responder prints this after its bind, so requests sent from here on find an open socket.
    ASSERT_TRUE(heard("ready")) << gateway.readAllStandardError().constData();

    Listening first;
    ZVDirectClientConnection *one = listen(first);
    EXPECT_TRUE(heard(QStringLiteral("map %1 3600").arg(first.port.load()).toUtf8())) << said.constData();
    QString offered;
    ZVDCCFriendlyAddress(QHostAddress::LocalHost, &context, [&](const QString &address) { offered = address; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, 10000));
    EXPECT_EQ(offered, QStringLiteral("2130706434"));

    // The mapping goes with the listener...
    one->destroy();
    // A NAT-PMP request with lifetime 0 deletes the mapping.
    EXPECT_TRUE(heard(QStringLiteral("map %1 0").arg(first.port.load()).toUtf8())) << said.constData();
    // ...and at exit.
    Listening second;
    ZVDirectClientConnection *two = listen(second);
    EXPECT_TRUE(heard(QStringLiteral("map %1 3600").arg(second.port.load()).toUtf8()));
    ZVPortMapper::shared()->shutdown();
    EXPECT_TRUE(heard(QStringLiteral("map %1 0").arg(second.port.load()).toUtf8())) << said.constData();
    two->destroy();
    EXPECT_EQ(countLogged(QStringLiteral("does not answer")), 1);
    qInstallMessageHandler(s_previous);
    gateway.kill();
    gateway.waitForFinished(5000);
}

TEST(DCCPortMapping, NoListenerWithoutAnAddressOfItsOwn)
{
    Listening nobody;
    // Also records the refusal, so the test can wait for a definite outcome and then check that no
    // port was reported, instead of waiting for something not to happen.
    struct Refused : Listening
    {
        void directClientConnectionCannotListen(ZVDirectClientConnection *) override { refused.store(true); }
        std::atomic<bool> refused{false};
    } refusing;
    auto *c = new ZVDirectClientConnection(&refusing, false);
    c->acceptConnectionOnFirstPortInRange(QHostAddress(QHostAddress::AnyIPv4), 40000, 40010);
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusing.refused.load(); }, 10000));
    EXPECT_EQ(refusing.port.load(), 0);
    c->destroy();
}

} // namespace dcc_natpmp_test
