// ctest-labels: threads
// The protocol object on a real socket against a scripted server: the
// registration lines, reading through the thread hop, flood control with an
// injected clock (and once in real time), the raw-mode echo, disconnects and
// the terminating mode.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "ManualIrcClock.h"
#include "RecordingIRCCore.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/threads/ZVDelayedCalls.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/link/RBStreamSocket.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace irc_connection_flow_test {

namespace {

class TerminatingMode
{
public:
    TerminatingMode() { RBStreamSocket::setTerminating(true); }
    ~TerminatingMode() { RBStreamSocket::setTerminating(false); }
};

class IRCConnectionFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVThreadPoolServer::sharedInstance()->start();
        ASSERT_TRUE(server.listen());
        core.setNickname(QStringLiteral("me"));
        core.setUsername(QStringLiteral("u"));
        core.setRealname(QStringLiteral("r"));
    }

    // Connects and waits for NICK and USER (and PASS when set).
    void connectAndRegister(int expectedLines = 2)
    {
        const int before = int(server.received().size());
        QString error;
        ASSERT_TRUE(core.openSocket(ScriptedIrcServer::host(), server.port(), 5000, &error))
            << error.toStdString();
        ASSERT_TRUE(server.waitForReceivedCount(before + expectedLines)) << server.report().toStdString();
        ASSERT_TRUE(core.isConnected());
    }

    // Lets the main thread run what the queue and the socket threads handed it.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return core.messageQueue().pendingCount() == 0; }, 2000));
        QCoreApplication::processEvents();
    }

    QStringList serverLines(int connection = 0) const
    {
        QStringList lines;
        for (const auto &line : server.received()) {
            if (line.connection == connection)
                lines.append(line.text);
        }
        return lines;
    }

    // A burst line of exactly `bytes` bytes with its CR LF.
    static QString sized(int index, int bytes)
    {
        QString line = QStringLiteral("PRIVMSG #c :%1 ").arg(index, 2, 10, QLatin1Char('0'));
        return line + QString(bytes - 2 - line.size(), QLatin1Char('x'));
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    RecordingIRCCore core;
};

TEST_F(IRCConnectionFlow, RegistrationSendsPassOnlyWhenSet)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"pw", {"PASS pw", "NICK me", "USER u 0 0 :r"}},
        {" ", {"NICK me", "USER u 0 0 :r"}},
        {"", {"NICK me", "USER u 0 0 :r"}},
    };
    int connection = 0;
    for (const auto &[password, lines] : cases) {
        core.setServerPassword(QString::fromUtf8(password));
        connectAndRegister(int(lines.size()));
        EXPECT_EQ(serverLines(connection), lines) << password;
        EXPECT_TRUE(core.console.contains(QStringLiteral("Connected to host.")));
        ++connection;
    }
}

TEST_F(IRCConnectionFlow, RawModeShowsSentLinesWithSecretsMasked)
{
    core.setDebug(true);
    core.setServerPassword(QStringLiteral("sesame"));
    server.send(QStringLiteral(":srv NOTICE * :hello"));
    connectAndRegister(3);
    EXPECT_EQ(serverLines().first(), QStringLiteral("PASS sesame")); // the wire carries it
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return core.console.contains(QStringLiteral(":srv NOTICE * :hello")); }));
    EXPECT_TRUE(core.console.contains(QStringLiteral("PASS ****")));
    EXPECT_TRUE(core.console.contains(QStringLiteral("NICK me")));
    EXPECT_TRUE(core.console.contains(QStringLiteral("USER u 0 0 :r")));
    for (const QString &line : core.console)
        EXPECT_FALSE(line.contains(QStringLiteral("sesame"))) << line.toStdString();
}

TEST_F(IRCConnectionFlow, ReceivedLinesArriveInOrderThroughTheThreadHop)
{
    // Lines split across reads, CR-only ends, and a burst large enough for
    // many reads while the main thread is busy.
    QByteArray burst;
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i)
        burst += ":n!u@h PRIVMSG #c :line " + QByteArray::number(i) + (i % 7 == 0 ? "\r" : "\r\n");
    server.expectMatch(QStringLiteral("^NICK "))
        .expectMatch(QStringLiteral("^USER "))
        .sendRaw(":srv 001 me :Welcome\r\n:srv PI")
        .sendRaw("NG :x\r\n" + burst);
    connectAndRegister();
    ASSERT_TRUE(QTest::qWaitFor([&] { return core.events.size() >= kLines + 2; }, 20000))
        << core.events.size();
    EXPECT_EQ(core.events.at(0), QStringLiteral("numericCommandReceived(001|[Welcome]|srv)"));
    EXPECT_EQ(core.events.at(1), QStringLiteral("registeredWithServer()"));
    EXPECT_EQ(core.events.at(2), QStringLiteral("pingReceivedWithArgument(x|srv)"));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(core.events.at(3 + i), QStringLiteral("messageReceived(line %1|#c|n!u@h)").arg(i)) << i;
    EXPECT_TRUE(core.isRegistered());
}

TEST_F(IRCConnectionFlow, FloodBurstPaceAndBypassWithAnInjectedClock)
{
    auto clock = std::make_shared<ManualIrcClock>();
    core.setClock(clock);
    connectAndRegister();
    settle();
    const double start = clock->now();
    const quint64 registrationBytes = core.buffer();
    EXPECT_EQ(registrationBytes, quint64(QByteArray("NICK me\r\nUSER u 0 0 :r\r\n").size()));

    constexpr int kBurst = 14;
    constexpr int kSize = 50;
    for (int i = 0; i < kBurst; ++i)
        core.writeString(sized(i, kSize));
    settle();
    // At once while the budget allows: the next line would reach 512 bytes.
    const int immediate = int(core.writes().size()) - 2;
    EXPECT_LT(registrationBytes + quint64(immediate) * kSize, 512u);
    EXPECT_GE(registrationBytes + quint64(immediate + 1) * kSize, 512u);
    EXPECT_EQ(core.outBuffer().size(), kBurst - immediate);
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_ON")), 1);
    ASSERT_TRUE(core.isDraining());
    ASSERT_TRUE(clock->waitForSleepsAbove(0, [&] { return !core.isDraining(); }));

    // High-priority lines pass the waiting lines; PRIVMSG waits behind them.
    core.writeString(QStringLiteral("PING :p"));
    core.writeString(QStringLiteral("JOIN #x"));
    core.writeString(QStringLiteral("PONG :q"));
    core.writeString(QStringLiteral("PRIVMSG #c :late"));
    settle();
    const QStringList early = core.writtenLines().mid(2 + immediate);
    EXPECT_EQ(early, QStringList({"PING :p", "JOIN #x", "PONG :q"}));
    EXPECT_EQ(core.outBuffer().last(), QStringLiteral("PRIVMSG #c :late"));

    // Step the clock by the drain thread's pace until the queue is empty.
    for (int step = 0; step < 200 && core.isDraining(); ++step) {
        const quint64 sleeps = clock->sleeps();
        clock->advance(IRCObjectCore::kDrainPace);
        ASSERT_TRUE(clock->waitForSleepsAbove(sleeps, [&] { return !core.isDraining(); }));
        settle();
    }
    settle();
    ASSERT_FALSE(core.isDraining());
    EXPECT_TRUE(core.outBuffer().isEmpty());

    const QList<RecordingIRCCore::Write> writes = core.writes();
    QStringList expectedOrder;
    for (int i = 0; i < immediate; ++i)
        expectedOrder << sized(i, kSize);
    expectedOrder << "PING :p"
                  << "JOIN #x"
                  << "PONG :q";
    for (int i = immediate; i < kBurst; ++i)
        expectedOrder << sized(i, kSize);
    expectedOrder << "PRIVMSG #c :late";
    EXPECT_EQ(core.writtenLines().mid(2), expectedOrder);

    // The held lines left once the first burst aged out of the 10 s window,
    // one per pace at most.
    const qsizetype firstHeld = 2 + immediate + 3;
    EXPECT_GT(writes.at(firstHeld).time - start, 10.0);
    for (qsizetype i = firstHeld + 1; i < writes.size(); ++i)
        EXPECT_GE(writes.at(i).time - writes.at(i - 1).time, IRCObjectCore::kDrainPace - 1e-6) << i;
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_ON")), 1);
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_OFF")), 1);
    EXPECT_EQ(core.selected.last(), ZVStringTables::components(QStringLiteral("FLOOD_PROTECTION_OFF")));

    ASSERT_TRUE(server.waitForReceivedCount(2 + int(expectedOrder.size()))) << server.report().toStdString();
    EXPECT_EQ(serverLines().mid(2), expectedOrder);
}

TEST_F(IRCConnectionFlow, FloodPaceInRealTime)
{
    ZVFloodSettings settings;
    settings.floodDelay = 1;
    agent.setFloodSettings(settings);
    connectAndRegister();
    settle();
    constexpr int kSize = 100;
    for (int i = 0; i < 6; ++i)
        core.writeString(sized(i, kSize));
    settle();
    const int held = int(core.outBuffer().size());
    ASSERT_GE(held, 2);
    ASSERT_TRUE(server.waitForReceivedCount(2 + 6, 15000)) << server.report().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core.isDraining(); }));
    settle();
    const auto received = server.received();
    QStringList lines;
    for (const auto &line : received)
        lines << line.text;
    QStringList expected = {"NICK me", "USER u 0 0 :r"};
    for (int i = 0; i < 6; ++i)
        expected << sized(i, kSize);
    EXPECT_EQ(lines, expected);
    // Held lines arrive no faster than the drain thread's pace (arrival times
    // can only add delay to the gaps they show).
    const qint64 firstHeld = received.at(received.size() - held).time;
    const qint64 lastHeld = received.last().time;
    EXPECT_GE(lastHeld - firstHeld, qint64((held - 1) * IRCObjectCore::kDrainPace * 1000) - 300);
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_ON")), 1);
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_OFF")), 1);
}

TEST_F(IRCConnectionFlow, LinesOfTheWholeBudgetAreRefused)
{
    auto clock = std::make_shared<ManualIrcClock>();
    core.setClock(clock);
    connectAndRegister();
    settle();
    clock->advance(11); // the registration lines leave the window
    const QString tooLong = QStringLiteral("PRIVMSG #c :") + QString(510 - 12, QLatin1Char('a'));
    const QString longest = QStringLiteral("PRIVMSG #c :") + QString(509 - 12, QLatin1Char('b'));
    core.writeString(tooLong);
    core.writeString(longest);
    settle();
    EXPECT_EQ(core.writtenLines().mid(2), QStringList({longest}));
    EXPECT_EQ(core.noticeCount(QStringLiteral("MSG_TOO_LARGE")), 1);
    EXPECT_EQ(core.buffer(), 511u);
    ASSERT_TRUE(server.waitForReceivedCount(3));
    EXPECT_EQ(server.received().last().raw.size(), 509);

    // With flood control off the same line goes out uncounted.
    ZVFloodSettings off;
    off.floodEnabled = false;
    agent.setFloodSettings(off);
    core.writeString(tooLong);
    settle();
    EXPECT_EQ(core.writtenLines().last(), tooLong);
    EXPECT_EQ(core.buffer(), 511u);
    EXPECT_EQ(core.noticeCount(QStringLiteral("MSG_TOO_LARGE")), 1);
}

TEST_F(IRCConnectionFlow, ADisconnectEmptiesTheQueueAndEndsTheDrainThread)
{
    auto clock = std::make_shared<ManualIrcClock>();
    core.setClock(clock);
    server.ignore(QStringLiteral("^(?!JOIN #close)")).expect(QStringLiteral("JOIN #close")).closeConnection();
    connectAndRegister();
    settle();
    core.setRegistered(true);
    core.registeredWithServer(); // a pending delayed call, which the disconnect cancels
    ASSERT_EQ(ZVDelayedCalls::pendingCount(core.callTarget()), 1);
    for (int i = 0; i < 20; ++i)
        core.writeString(sized(i, 60));
    settle();
    ASSERT_TRUE(core.isDraining());
    ASSERT_FALSE(core.outBuffer().isEmpty());

    core.writeString(QStringLiteral("JOIN #close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core.isConnected(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core.isDraining(); }));
    EXPECT_TRUE(core.outBuffer().isEmpty());
    EXPECT_FALSE(core.isRegistered());
    EXPECT_EQ(core.buffer(), 0u);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(core.callTarget()), 0);
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_OFF")), 0);

    // After reconnecting, the next held line starts a new drain thread.
    connectAndRegister();
    settle();
    for (int i = 0; i < 20; ++i)
        core.writeString(sized(i, 60));
    settle();
    EXPECT_TRUE(core.isDraining());
    EXPECT_EQ(core.noticeCount(QStringLiteral("FLOOD_PROTECTION_ON")), 2);
}

TEST_F(IRCConnectionFlow, TerminatingModeWritesBeforeTheSenderReturns)
{
    connectAndRegister();
    settle();
    {
        TerminatingMode terminating;
        core.writeString(QStringLiteral("QUIT :bye"));
        // Handled on this thread and handed to the socket thread already.
        EXPECT_EQ(core.writtenLines().last(), QStringLiteral("QUIT :bye"));
    }
    ASSERT_TRUE(server.waitForReceivedCount(3)) << server.report().toStdString();
    EXPECT_EQ(server.received().last().text, QStringLiteral("QUIT :bye"));
}

TEST_F(IRCConnectionFlow, WritesAfterTheSocketClosedAreDropped)
{
    connectAndRegister();
    settle();
    core.disconnectSocket(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core.isConnected(); }));
    settle();
    const auto before = core.writes().size();
    core.writeString(QStringLiteral("PRIVMSG #c :nobody hears"));
    settle();
    EXPECT_EQ(core.writes().size(), before);
}

TEST_F(IRCConnectionFlow, EachReceivedLineIsDecodedByItself)
{
    // A Latin-1 line in the same write as a UTF-8 line, in both orders: the
    // UTF-8 line stays UTF-8, the other decodes by the fallback.
    const QByteArray utf8 = ":n!u@h PRIVMSG #c :caf\xc3\xa9\r\n";
    const QByteArray latin1 = ":n!u@h PRIVMSG #c :bad\xff caf\xe9\r\n";
    server.expectMatch(QStringLiteral("^NICK ")).expectMatch(QStringLiteral("^USER ")).sendRaw(utf8 + latin1);
    server.sendRaw(latin1 + utf8);
    connectAndRegister();
    ASSERT_TRUE(QTest::qWaitFor([&] { return core.events.size() >= 4; }, 10000)) << core.events.size();
    const QString cafe = QStringLiteral("messageReceived(caf\u00e9|#c|n!u@h)");
    const QString bad = QStringLiteral("messageReceived(bad\u00ff caf\u00e9|#c|n!u@h)");
    EXPECT_EQ(core.events.mid(0, 4).join(QLatin1Char('\n')).toStdString(),
              QStringList({cafe, bad, bad, cafe}).join(QLatin1Char('\n')).toStdString());
}

TEST_F(IRCConnectionFlow, AnOverlongLineIsDroppedAndReadingGoesOn)
{
    // 200 KiB without a line feed, its end in a later write, then ordinary
    // lines: the long line is dropped with one log line, the rest is read.
    LogCapture log;
    const QByteArray head = ":n!u@h PRIVMSG #c :" + QByteArray(200 * 1024, 'x');
    server.expectMatch(QStringLiteral("^NICK "))
        .expectMatch(QStringLiteral("^USER "))
        .sendRaw(":n!u@h PRIVMSG #c :before\r\n" + head)
        .sendRaw(QByteArray(1000, 'y') + "\r\nPING :x\r\n:n!u@h PRIVMSG #c :after\r\n")
        // A second one arriving whole in one write.
        .sendRaw(head + "\r\n:n!u@h PRIVMSG #c :last\r\n");
    connectAndRegister();
    ASSERT_TRUE(QTest::qWaitFor([&] { return core.events.size() >= 4; }, 10000)) << core.events.size();
    settle();
    EXPECT_EQ(core.events.join(QLatin1Char('\n')).toStdString(),
              QStringList({QStringLiteral("messageReceived(before|#c|n!u@h)"),
                           QStringLiteral("pingReceivedWithArgument(x|-)"),
                           QStringLiteral("messageReceived(after|#c|n!u@h)"),
                           QStringLiteral("messageReceived(last|#c|n!u@h)")})
                  .join(QLatin1Char('\n'))
                  .toStdString());
    EXPECT_EQ(log.count(QStringLiteral("Dropping a received line longer than 65536 bytes")), 2);
    EXPECT_TRUE(core.isConnected());
}

TEST_F(IRCConnectionFlow, ALineCutBetweenReadsIsJoinedWhole)
{
    // Each piece arrives by itself: a read that ends in the middle of a line,
    // after a short read and after one of many lines, and a line cut twice.
    connectAndRegister();
    settle();
    QByteArray many;
    for (int i = 0; i < 3000; ++i)
        many += ":n!u@h PRIVMSG #c :" + QByteArray::number(i) + ' ' + QByteArray(100, 'm') + "\r\n";
    const QList<QByteArray> pieces = {":n!u@h PRIVMSG #c :fir", "st\r\n",
                                      many + ":n!u@h PRIVMSG #c :after ma", "ny\r\n:n!u@h PRI",
                                      "VMSG #c :cut ", "twice\r\n"};
    for (const QByteArray &piece : pieces) {
        server.sendRawNow(piece);
        QTest::qWait(100);
        settle();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return core.events.size() >= 3003; }, 10000)) << core.events.size();
    settle();
    ASSERT_EQ(core.events.size(), 3003);
    EXPECT_EQ(core.events.first(), QStringLiteral("messageReceived(first|#c|n!u@h)"));
    EXPECT_EQ(core.events.at(1), QStringLiteral("messageReceived(0 %1|#c|n!u@h)").arg(QString(100, 'm')));
    EXPECT_EQ(core.events.at(3000), QStringLiteral("messageReceived(2999 %1|#c|n!u@h)").arg(QString(100, 'm')));
    EXPECT_EQ(core.events.at(3001), QStringLiteral("messageReceived(after many|#c|n!u@h)"));
    EXPECT_EQ(core.events.last(), QStringLiteral("messageReceived(cut twice|#c|n!u@h)"));
}

} // namespace

} // namespace irc_connection_flow_test
