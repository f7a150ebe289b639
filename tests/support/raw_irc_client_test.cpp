// ctest-labels: network
// The raw client's own behaviour against a scripted server: registration,
// PING answers, refusals reported at once, ordered waits; and its line parser.
#include "RawIrcClient.h"
#include "ScriptedIrcServer.h"

#include <gtest/gtest.h>

namespace raw_irc_client_test {

TEST(RawIrcMessage, ParsesPrefixCommandAndParameters)
{
    struct Case
    {
        QString line;
        QString prefix;
        QString nick;
        QString command;
        QStringList params;
    };
    // Each row pins one parsing rule. In the fourth row the tag word starting with @ is left out
    // of every parsed field. "privmsg  #a   b" must give the command in upper case and exactly two
    // parameters, so runs of spaces make no empty ones. A final lone colon, as in the 353 row,
    // does count and gives an empty last parameter.
    const Case cases[] = {
        {":alice!a@host PRIVMSG #chan :hello there",
         "alice!a@host",
         "alice",
         "PRIVMSG",
         {"#chan", "hello there"}},
        {"PING :irc.example", "", "", "PING", {"irc.example"}},
        {":srv 005 me CHANTYPES=# :are supported",
         "srv",
         "srv",
         "005",
         {"me", "CHANTYPES=#", "are supported"}},
        {"@time=2024-01-01T00:00:00Z :bob!b@h NOTICE me :hi", "bob!b@h", "bob", "NOTICE", {"me", "hi"}},
        {"privmsg  #a   b", "", "", "PRIVMSG", {"#a", "b"}},
        {":srv 353 me = #c :", "srv", "srv", "353", {"me", "=", "#c", ""}},
        {"QUIT", "", "", "QUIT", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const RawIrcMessage m = RawIrcMessage::parse(c.line);
        EXPECT_EQ(m.line, c.line);
        EXPECT_EQ(m.prefix, c.prefix);
        EXPECT_EQ(m.nick(), c.nick);
        EXPECT_EQ(m.command, c.command);
        EXPECT_EQ(m.params, c.params);
        // trailing() is simply the last parameter, whether or not it came with a colon, and an
        // empty string when there are none, as for QUIT.
        EXPECT_EQ(m.trailing(), c.params.isEmpty() ? QString() : c.params.last());
    }
}

TEST(RawIrcClient, RegistersAnswersPingAndJoins)
{
    ScriptedIrcServer server;
    ASSERT_TRUE(server.listen());
    // The script fixes the order of registration: PASS before NICK and USER. The welcome shares a
    // batch with a PING, so the client must answer that PING with the same token before its JOIN
    // can match.
    server.expect("PASS :sesame")
        .expect("NICK erin")
        .expect("USER erin 0 * :Erin Raw")
        .send({"PING :check-1", ":srv 001 erin :Welcome"})
        .expect("PONG :check-1")
        .expect("JOIN #room")
        .send({":erin!erin@127.0.0.1 JOIN #room", ":srv 353 erin = #room :erin", ":srv 366 erin #room :End"})
        .expect("PRIVMSG #room :one\xc3\xa9");

    RawIrcClient client(QStringLiteral("erin"));
    client.setUserName(QStringLiteral("erin"));
    client.setRealName(QStringLiteral("Erin Raw"));
    client.setPassword(QStringLiteral("sesame"));
    ASSERT_TRUE(client.connectAndRegister(server.port())) << server.report().toStdString();
    EXPECT_TRUE(client.isRegistered());
    ASSERT_TRUE(client.join(QStringLiteral("#room"))) << server.report().toStdString();
    ASSERT_TRUE(client.sendLine(QStringLiteral("PRIVMSG #room :one\u00e9")));
    // One call must stay one line. With the embedded line break the server would read QUIT as a
    // command of its own, so the whole text is refused.
    EXPECT_FALSE(client.sendLine(QStringLiteral("PRIVMSG #room :two\r\nQUIT")));
    ASSERT_TRUE(server.waitForFinished()) << server.report().toStdString();
    // The log keeps lines the client handled by itself, such as the PING it already answered.
    EXPECT_EQ(client.receivedLines().first(), "PING :check-1");

    // Waits read forward: a line already consumed is not found again.
    server.send({":srv NOTICE erin :first", ":srv NOTICE erin :second"});
    const auto notice = client.waitForLine(QRegularExpression(" NOTICE erin :"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->trailing(), "first");
    const auto next = client.waitForLine(QRegularExpression(" NOTICE erin :"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->trailing(), "second");
    // Both notices are used up, so this wait can only run out; 50 ms keeps that short.
    EXPECT_FALSE(client.waitForLine(QRegularExpression(" NOTICE erin :"), 50));
}

TEST(RawIrcClient, RefusalsEndTheWaitAtOnce)
{
    struct Case
    {
        const char *name;
        QStringList reply;
    };
    const Case cases[] = {
        {"nick in use", {":srv 433 * frank :Nickname already in use"}},
        {"bad password", {":srv 464 frank :Password incorrect"}},
        {"error and close", {"ERROR :Closing link"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIrcServer server;
        ASSERT_TRUE(server.listen());
        // USER is matched by its start only, because this client sets no user or real name and the
        // test does not depend on the defaults.
        server.expect("NICK frank").expectMatch("^USER ").send(c.reply).closeConnection();
        RawIrcClient client(QStringLiteral("frank"));
        // A long timeout: a wait that did not notice the refusal would show
        // up as a hung test.
        EXPECT_FALSE(client.connectAndRegister(server.port(), QStringLiteral("127.0.0.1"), 60000));
        EXPECT_FALSE(client.isRegistered());
        // The refusal itself must still be in the log, even when the server closes the connection
        // right behind it.
        EXPECT_EQ(client.receivedLines(), c.reply);
    }
}

} // namespace raw_irc_client_test
