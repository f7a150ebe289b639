// ctest-labels: network
// The ngircd fixture against real raw clients: messages flow between two
// registered users, a restart keeps the port, the server listens on loopback
// only, and its process is gone once the fixture is.
#include "NgircdFixture.h"
#include "RawIrcClient.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>

namespace ngircd_fixture_test {

namespace {

// Signal 0 delivers nothing and only checks the target. A failure other than ESRCH, such as EPERM,
// still means that the process exists. An ended child that nobody has waited for also counts as
// existing, so false means it has been reaped too.
bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Local addresses (hex, as in /proc/net/tcp*) of the sockets listening on `port`.
QStringList listeningAddresses(quint16 port)
{
    QStringList addresses;
    // Matches the form in /proc: four upper-case hex digits, so port 6667 becomes "1A0B" and port
    // 80 becomes "0050".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that cannot be opened is skipped, as on a system without IPv6.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            // Split on runs of spaces, because the columns are padded. For a local address of
            // "0100007F:1A0B" the part after the colon is compared with the port and the part
            // before it is collected.
            const QStringList fields =
                QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // fields: sl local_address rem_address st ...; 0A is LISTEN.
            if (fields.size() > 3 && fields.at(3) == QLatin1String("0A") &&
                fields.at(1).section(QLatin1Char(':'), 1) == portHex)
                addresses << fields.at(1).section(QLatin1Char(':'), 0, 0);
        }
    }
    return addresses;
}

// True once a TCP connection is made, with no IRC exchange. A refused connection and one that
// takes longer than two seconds both give false.
bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

} // namespace

TEST(NgircdFixture, TwoClientsExchangeChannelMessageAndPrivateNotice)
{
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();

    RawIrcClient alice(QStringLiteral("alice"));
    RawIrcClient bob(QStringLiteral("bob"));
    for (RawIrcClient *client : {&alice, &bob}) {
        ASSERT_TRUE(client->connectAndRegister(server.port())) << client->recentLines().toStdString();
        ASSERT_TRUE(client->join(QStringLiteral("#zerovan"))) << client->recentLines().toStdString();
    }
    // alice joined first, so the server reports bob's JOIN to her. Waiting for it makes sure that
    // bob is a member before the channel message goes out.
    ASSERT_TRUE(
        alice.waitForLine([](const RawIrcMessage &m) { return m.command == "JOIN" && m.nick() == "bob"; }));

    ASSERT_TRUE(alice.sendLine(QStringLiteral("PRIVMSG #zerovan :hello, channel")));
    const auto message = bob.waitForLine([](const RawIrcMessage &m) { return m.command == "PRIVMSG"; });
    ASSERT_TRUE(message) << bob.recentLines().toStdString();
    EXPECT_EQ(message->nick(), "alice");
    EXPECT_EQ(message->param(0), "#zerovan");
    // The colon in the sent line starts the last parameter, which may contain spaces; the text
    // must arrive whole and without that colon.
    EXPECT_EQ(message->trailing(), "hello, channel");

    ASSERT_TRUE(alice.sendLine(QStringLiteral("NOTICE bob :just for you")));
    const auto notice = bob.waitForLine([](const RawIrcMessage &m) { return m.command == "NOTICE"; });
    ASSERT_TRUE(notice) << bob.recentLines().toStdString();
    EXPECT_EQ(notice->nick(), "alice");
    // A private notice names the receiving nick as its target, where the message above named the
    // channel.
    EXPECT_EQ(notice->param(0), "bob");
    EXPECT_EQ(notice->trailing(), "just for you");

    // The sender does not get its own channel message back.
    EXPECT_FALSE(alice.receivedLines().join('\n').contains("hello, channel"));
}

TEST(NgircdFixture, RestartKeepsThePortAndAReconnectingClientSeesIt)
{
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    // Noted before the restart, since afterwards the fixture describes the new process.
    const quint16 port = server.port();
    const qint64 firstPid = server.pid();

    RawIrcClient client(QStringLiteral("carol"));
    ASSERT_TRUE(client.connectAndRegister(port));
    ASSERT_TRUE(client.join(QStringLiteral("#restart")));

    ASSERT_TRUE(server.restart()) << server.errorString().toStdString();
    EXPECT_EQ(server.port(), port);
    // The port must stay while the process changes; together with the next check this shows a real
    // restart and not a server that simply kept running.
    EXPECT_NE(server.pid(), firstPid);
    EXPECT_FALSE(processExists(firstPid));

    // The client has to see the old connection end first, so that reconnect() starts from a closed
    // one.
    ASSERT_TRUE(client.waitForDisconnected()) << "the old connection should end with the old server";
    ASSERT_TRUE(client.reconnect()) << client.recentLines().toStdString();

    // The new server knows the client again, in the channel it rejoined.
    ASSERT_TRUE(client.sendLine(QStringLiteral("NAMES #restart")));
    // 353 is the reply that lists a channel's members. The channel is created anew on the
    // restarted server and carol is the first to enter, which makes her its operator, hence the
    // "@" before her nick.
    const auto names = client.waitForLine([](const RawIrcMessage &m) { return m.command == "353"; });
    ASSERT_TRUE(names) << client.recentLines().toStdString();
    EXPECT_TRUE(names->trailing().split(' ').contains("@carol")) << names->line.toStdString();

    // A stopped server refuses; the same port serves again after a start.
    ASSERT_TRUE(server.stop());
    EXPECT_FALSE(portAccepts(port));
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    EXPECT_EQ(server.port(), port);
    EXPECT_TRUE(portAccepts(port));
}

TEST(NgircdFixture, ListensOnLoopbackOnlyAndEndsWithTheFixture)
{
    // Declared outside the block so that they outlast the fixture and can be checked after its
    // destructor has run.
    qint64 pid = 0;
    quint16 port = 0;
    quint16 tlsPort = 0;
    {
        NgircdOptions options;
        // TLS gives the server a second listening port, which has to keep to loopback just like
        // the plain one.
        options.tls = true;
        NgircdFixture server(options);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        pid = server.pid();
        port = server.port();
        tlsPort = server.tlsPort();
        ASSERT_GT(pid, 0);
        ASSERT_NE(tlsPort, 0);
        ASSERT_NE(tlsPort, port);
        // The comparison wants exactly one entry per port. A socket bound to all IPv4 addresses
        // would show as 00000000, and an IPv6 listener would add an entry from the second table,
        // so either fails the test.
        for (quint16 listening : {port, tlsPort}) {
            // 0100007F is 127.0.0.1 in /proc's byte order.
            EXPECT_EQ(listeningAddresses(listening), QStringList{QStringLiteral("0100007F")})
                << "port " << listening;
        }
        // Shows that the check finds the process while it lives, which gives the opposite result
        // after the block its meaning.
        ASSERT_TRUE(processExists(pid));
    }
    // No stop() was called, so the fixture's destructor alone must have ended the process and
    // closed both ports.
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(listeningAddresses(port).isEmpty());
    EXPECT_TRUE(listeningAddresses(tlsPort).isEmpty());
}

TEST(NgircdFixture, OptionsReachTheServer)
{
    NgircdOptions options;
    options.password = QStringLiteral("door-key");
    options.operators << NgircdOptions::Operator{QStringLiteral("root"), QStringLiteral("op-secret"),
                                                 QString()};
    options.channels << NgircdOptions::Channel{QStringLiteral("#lobby"),
                                               QStringLiteral("Welcome to the lobby"), QStringLiteral("+tn")};
    NgircdFixture server(options);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();

    // Tried with a wrong password first: if the server ignored the option, dave's success below
    // would prove nothing.
    RawIrcClient stranger(QStringLiteral("stranger"));
    stranger.setPassword(QStringLiteral("wrong"));
    EXPECT_FALSE(stranger.connectAndRegister(server.port()));

    RawIrcClient dave(QStringLiteral("dave"));
    dave.setPassword(QStringLiteral("door-key"));
    ASSERT_TRUE(dave.connectAndRegister(server.port())) << dave.recentLines().toStdString();

    ASSERT_TRUE(dave.sendLine(QStringLiteral("JOIN #lobby")));
    // 332 carries the topic to a client that joins. Nobody has set one in this session, so the
    // text can only come from the options.
    const auto topic = dave.waitForLine([](const RawIrcMessage &m) { return m.command == "332"; });
    ASSERT_TRUE(topic) << dave.recentLines().toStdString();
    EXPECT_EQ(topic->trailing(), "Welcome to the lobby");

    ASSERT_TRUE(dave.sendLine(QStringLiteral("OPER root op-secret")));
    // Waits for the refusals as well: 464 means a wrong password and 491 that no operator entry
    // fits the client's host. A refusal then fails at once in the comparison below, with its
    // number, and not by running out of time.
    const auto oper = dave.waitForLine([](const RawIrcMessage &m) {
        return m.command == "381" || m.command == "464" || m.command == "491";
    });
    ASSERT_TRUE(oper) << dave.recentLines().toStdString();
    EXPECT_EQ(oper->command, "381");
}

TEST(NgircdFixture, ConfigurationErrorsAreReported)
{
    NgircdOptions options;
    // The setting is one the server does not know. Start must fail, leave nothing running and name
    // the setting in the error text.
    options.extraConfig = QStringLiteral("[Global]\nNoSuchSetting = 1\n");
    NgircdFixture server(options);
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(server.errorString().contains("NoSuchSetting")) << server.errorString().toStdString();

    NgircdOptions broken;
    // Here the option value itself is at fault, and the error has to mention the line break.
    broken.motd = QStringLiteral("two\nlines");
    NgircdFixture other(broken);
    EXPECT_FALSE(other.start());
    EXPECT_TRUE(other.errorString().contains("line break")) << other.errorString().toStdString();
}

} // namespace ngircd_fixture_test
