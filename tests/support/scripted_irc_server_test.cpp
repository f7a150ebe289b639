// ctest-labels: network
// The scripted server: steps play in order, a wrong line stops the script
// with both lines named, every received line carries its time and connection.
#include "ScriptedIrcServer.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace scripted_irc_server_test {

namespace {

// A bare socket client, so the server is tested on its own.
class LineClient
{
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // This blocks without running the event loop. The connect can still complete, because the
        // system accepts connections for a listening socket before the program picks them up.
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &line) { socket.write(line + "\r\n"); }
    // Everything received so far, as lines.
    QList<QByteArray> lines()
    {
        // The buffer is never emptied, so each call returns all lines since the connection began,
        // not just the new ones. Splitting "a\r\nb" gives "a\r" and "b"; the "b" waits for its
        // line break and "a\r" is trimmed to "a". An empty buffer still splits into one empty
        // piece, so there is always a last one to remove.
        buffer += socket.readAll();
        QList<QByteArray> result = buffer.split('\n');
        result.removeLast(); // the unfinished rest
        for (QByteArray &line : result)
            line = line.trimmed();
        return result;
    }
    bool waitForLines(qsizetype count, int timeoutMs = 5000)
    {
        // The condition is polled while events are processed, so sockets living in this thread
        // keep working during the wait. More lines than asked for also satisfy it, which is why
        // the tests compare the full list or its size afterwards.
        return QTest::qWaitFor([&] { return lines().size() >= count; }, timeoutMs);
    }
    QTcpSocket socket;
    QByteArray buffer;
};

} // namespace

TEST(ScriptedIrcServer, PlaysExpectAndSendStepsInOrder)
{
    ScriptedIrcServer server;
    ASSERT_TRUE(server.listen());
    server.send(":fake.server NOTICE * :hello")
        .expect("NICK alice")
        .send(":fake.server 001 alice :Welcome")
        .expectMatch("^USER alice \\S+ \\S+ :.+$")
        .send({":fake.server 002 alice :Your host", "PING :token"})
        .expect("PONG :token");

    LineClient client;
    ASSERT_TRUE(client.connectTo(server.port()));
    // The greeting leads the script; the welcome waits for NICK, so the
    // greeting is all there is until the client speaks.
    ASSERT_TRUE(client.waitForLines(1));
    EXPECT_EQ(client.lines(), QList<QByteArray>{":fake.server NOTICE * :hello"});
    EXPECT_FALSE(server.isFinished());

    client.send("NICK alice");
    ASSERT_TRUE(client.waitForLines(2)) << server.report().toStdString();
    // Exactly two: the next batch must be held back until USER has matched.
    EXPECT_EQ(client.lines().size(), 2);
    client.send("USER alice 0 * :Alice Example");
    ASSERT_TRUE(client.waitForLines(4)) << server.report().toStdString();
    client.send("PONG :token");
    ASSERT_TRUE(server.waitForFinished()) << server.report().toStdString();

    EXPECT_EQ(client.lines(),
              (QList<QByteArray>{":fake.server NOTICE * :hello", ":fake.server 001 alice :Welcome",
                                 ":fake.server 002 alice :Your host", "PING :token"}));
    EXPECT_EQ(server.receivedLines(),
              (QStringList{"NICK alice", "USER alice 0 * :Alice Example", "PONG :token"}));
    EXPECT_FALSE(server.hasMismatch());

    // A send added after the end goes out at once.
    server.send(":fake.server NOTICE alice :late");
    ASSERT_TRUE(client.waitForLines(5));
    EXPECT_EQ(client.lines().last(), ":fake.server NOTICE alice :late");
}

TEST(ScriptedIrcServer, MismatchNamesTheReceivedAndExpectedLines)
{
    struct Case
    {
        const char *name;
        // Chooses between expectMatch() with a regular expression and expect() with an exact line.
        bool pattern;
        QString expected;
        QByteArray sent;
        // The wording differs by kind of step: exact lines are reported in quotes, patterns
        // between slashes.
        QString described;
    };
    // The second row differs from the expected line only by a space at the end, so the server must
    // not trim before comparing. In the third, the 8 stands where the pattern demands a 0.
    const Case cases[] = {
        {"exact", false, "NICK alice", "NICK bob", "expected \"NICK alice\""},
        {"exact is exact", false, "NICK alice", "NICK alice ", "expected \"NICK alice\""},
        {"pattern", true, "^USER \\w+ 0 \\* :", "USER alice 8 * :Alice",
         "expected a line matching /^USER \\w+ 0 \\* :/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIrcServer server;
        ASSERT_TRUE(server.listen());
        if (c.pattern)
            server.expectMatch(c.expected);
        else
            server.expect(c.expected);
        // Together with the expect above, these two steps make the script three long, hence "step
        // 1 of 3" below.
        server.send("REPLY-AFTER-MATCH").expect("NEVER");

        LineClient client;
        ASSERT_TRUE(client.connectTo(server.port()));
        client.send(c.sent);
        client.send("QUIT");
        // Waiting for both lines ensures that QUIT has arrived before the checks on what the
        // mismatch left behind.
        ASSERT_TRUE(server.waitForReceivedCount(2));
        EXPECT_FALSE(server.waitForFinished(1000));
        ASSERT_TRUE(server.hasMismatch());
        const QString mismatch = server.mismatch();
        EXPECT_TRUE(mismatch.contains("step 1 of 3")) << mismatch.toStdString();
        EXPECT_TRUE(mismatch.contains(c.described)) << mismatch.toStdString();
        EXPECT_TRUE(mismatch.contains("received \"" + QString::fromUtf8(c.sent) + "\""))
            << mismatch.toStdString();
        // The script stops: what followed the expect is never sent, and the
        // next line is recorded but not matched.
        EXPECT_TRUE(client.lines().isEmpty());
        EXPECT_EQ(server.receivedLines().last(), "QUIT");
        EXPECT_TRUE(server.report().contains(mismatch));
        EXPECT_TRUE(server.report().contains("QUIT"));
    }

    // A script that waits in vain says for what.
    ScriptedIrcServer idle;
    ASSERT_TRUE(idle.listen());
    // NICK uses up step 1, so the report must name step 2 of 2 and list one received line. Running
    // out of time is not a mismatch, as no wrong line came.
    idle.expect("NICK alice").expect("CAP LS 302");
    LineClient client;
    ASSERT_TRUE(client.connectTo(idle.port()));
    client.send("NICK alice");
    EXPECT_FALSE(idle.waitForFinished(200));
    EXPECT_FALSE(idle.hasMismatch());
    EXPECT_TRUE(
        idle.report().startsWith("script waits at step 2 of 2 for \"CAP LS 302\"\nreceived lines (1):"))
        << idle.report().toStdString();
}

TEST(ScriptedIrcServer, RecordsTimeAndConnectionOfEveryLine)
{
    // The clock lambda holds a reference to this variable, so it is declared before the server and
    // outlives it.
    qint64 now = 1000;
    ScriptedIrcServer server;
    server.setClock([&now] { return now; });
    ASSERT_TRUE(server.listen());
    // Ignored lines skip the matching but are still recorded: the PONG does not upset the expected
    // NICK, yet it is the first of the three entries checked at the end. The send after
    // closeConnection() is held for the next client, so one script spans two connections.
    server.ignore("^PONG ")
        .expect("NICK alice")
        .send("ERROR :Closing link")
        .closeConnection()
        .send(":fake.server NOTICE * :second connection")
        .expect("NICK alice_");

    LineClient first;
    ASSERT_TRUE(first.connectTo(server.port()));
    first.send("PONG :ignored");
    // The PONG must be recorded before the clock moves on, or it could be stamped 1250 instead of
    // 1000.
    ASSERT_TRUE(server.waitForReceivedCount(1));
    now = 1250;
    first.send("NICK alice");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Data that arrived before the close can still be read from the disconnected socket.
    EXPECT_EQ(first.lines(), QList<QByteArray>{"ERROR :Closing link"});

    LineClient second;
    ASSERT_TRUE(second.connectTo(server.port()));
    ASSERT_TRUE(second.waitForLines(1));
    EXPECT_EQ(second.lines(), QList<QByteArray>{":fake.server NOTICE * :second connection"});
    now = 4000;
    second.send("NICK alice_");
    ASSERT_TRUE(server.waitForFinished()) << server.report().toStdString();
    EXPECT_EQ(server.connectionCount(), 2);

    const auto received = server.received();
    ASSERT_EQ(received.size(), 3);
    // Connections are numbered from 0 in the order they were made, so the second client's line
    // carries 1.
    const struct
    {
        const char *text;
        qint64 time;
        int connection;
    } expected[] = {{"PONG :ignored", 1000, 0}, {"NICK alice", 1250, 0}, {"NICK alice_", 4000, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].text, expected[i].text);
        EXPECT_EQ(received[i].raw, QByteArray(expected[i].text));
        EXPECT_EQ(received[i].time, expected[i].time);
        EXPECT_EQ(received[i].connection, expected[i].connection);
    }
}

TEST(ScriptedIrcServer, DefaultClockTimestampsDoNotGoBackwards)
{
    ScriptedIrcServer server;
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(ScriptedIrcServer::host(), "127.0.0.1");
    LineClient client;
    ASSERT_TRUE(client.connectTo(server.port()));
    for (int i = 0; i < 3; ++i) {
        client.send("PING :" + QByteArray::number(i));
        // Taking the lines one at a time fixes their order and lets the clock advance between
        // them. Equal times are allowed below, since two lines may fall into the same tick.
        ASSERT_TRUE(server.waitForReceivedCount(i + 1));
    }
    const auto received = server.received();
    ASSERT_EQ(received.size(), 3);
    EXPECT_GE(received[0].time, 0);
    EXPECT_LE(received[0].time, received[1].time);
    EXPECT_LE(received[1].time, received[2].time);
    // Raw bytes that are not UTF-8 are kept as they came.
    client.send("PRIVMSG #c :caf\xe9");
    ASSERT_TRUE(server.waitForReceivedCount(4));
    EXPECT_EQ(server.received().last().raw, QByteArray("PRIVMSG #c :caf\xe9"));
}

} // namespace scripted_irc_server_test
