// ctest-labels: threads
// The connection base against a real IRC server (ngircd): registration, the
// attempt counter's reset five seconds after 001, the server's ISUPPORT
// tokens, a server PING answered while flood control holds lines back, and
// every command a second (raw) client sends arriving at the callbacks in order.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include "agent/engine/protocol/IRCObject.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace irc_ngircd_test {

namespace {

// Every callback recorded as "name(arg|arg|prefix nick)"; a missing value
// shows as "-". A server PING is answered as the connection class does.
class RecordingConnection : public IRCObject
{
public:
    QStringList events;
    QStringList pongsWritten;
    // Stays -1 until the first PING, which sets it apart from 0, a PING that found the queue
    // empty; waiting for a value of 0 or more is thus waiting for a PING. Each later PING
    // overwrites it.
    qsizetype heldAtPing = -1; // lines flood control held when the PING arrived

    // The shutdown runs here rather than in the base destructor because the overrides above the
    // base, and the lists they fill, still exist at this point. Once this body is done, a virtual
    // call would reach only the base's version.
    ~RecordingConnection() override { shutdown(); }

    // Notes an outgoing PONG without its line end, then hands the data on unchanged. Without the
    // call to the base the line would be recorded but not sent.
    void writeDataLowLevel(const QByteArray &data) override
    {
        if (data.startsWith("PONG"))
            pongsWritten.append(QString::fromUtf8(data.trimmed()));
        IRCObject::writeDataLowLevel(data);
    }

    void pingReceivedWithArgument(const QString &argument, const IRCPrefix &from) override
    {
        // The queue is measured before the answer is sent, so the count is what was waiting at the
        // moment the PING arrived.
        heldAtPing = outBuffer().size();
        record("ping", {argument}, from);
        sendPongWithArgument(argument);
    }
    void pongReceivedWithArgument(const QString &argument, const IRCPrefix &from) override
    {
        // Only the last word of the argument is kept: "some.server alive" is recorded as "alive",
        // and a single word stays as it is.
        record("pong", {argument.section(QLatin1Char(' '), -1)}, from);
    }
    void messageReceived(const QString &text, const QString &to, const IRCPrefix &from) override
    {
        record("message", {text, to}, from);
    }
    void noticeReceived(const QString &text, const QString &to, const IRCPrefix &from) override
    {
        record("notice", {text, to}, from);
    }
    void actionReceived(const QString &text, const QString &to, const IRCPrefix &from) override
    {
        record("action", {text, to}, from);
    }
    void CTCPRequestReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                             const IRCPrefix &from) override
    {
        // A request without an argument still fills its field, so a bare VERSION to zv1 from peer
        // becomes "ctcpRequest(VERSION|-|zv1|peer)".
        record("ctcpRequest", {word, argument.value_or(QStringLiteral("-")), to}, from);
    }
    void CTCPReplyReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                           const IRCPrefix &from) override
    {
        record("ctcpReply", {word, argument.value_or(QStringLiteral("-")), to}, from);
    }
    void channelJoined(const QString &channel, const IRCPrefix &from) override
    {
        record("join", {channel}, from);
    }
    void channelParted(const QString &channel, const std::optional<QString> &message,
                       const IRCPrefix &from) override
    {
        // A missing message shows as "-" and an empty one as an empty field, so the two can be
        // told apart.
        record("part", {channel, message.value_or(QStringLiteral("-"))}, from);
    }
    void userKicked(const QString &nickname, const QString &channel, const std::optional<QString> &reason,
                    const IRCPrefix &from) override
    {
        record("kick", {nickname, channel, reason.value_or(QStringLiteral("-"))}, from);
    }
    void topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from) override
    {
        record("topic", {topic, channel}, from);
    }
    void modeChanged(const QString &mode, const QString &target, const QStringList &params,
                     const IRCPrefix &from) override
    {
        // The parameters are joined with commas to take up one field, whatever their number; with
        // none the field is empty. "MODE #zv +v zv1" from peer gives "mode(+v|#zv|zv1|peer)".
        record("mode", {mode, target, params.join(QLatin1Char(','))}, from);
    }
    void nickChangedTo(const QString &nickname, const IRCPrefix &from) override
    {
        record("nick", {nickname}, from);
    }
    void invitedTo(const QString &channel, const IRCPrefix &from) override
    {
        record("invite", {channel}, from);
    }
    void quitIRCWithMessage(const QString &message, const IRCPrefix &from) override
    {
        record("quit", {message}, from);
    }

    bool hasEvent(const QString &event) const { return events.contains(event); }
    // The events whose sender is one of `nicks`, in order.
    QStringList eventsFrom(const QStringList &nicks) const
    {
        QStringList result;
        for (const QString &event : events) {
            // The sender is the last field, so a "|" inside a message text does no harm. For
            // "join(#zv|zv1)" the section is "zv1)", and chopping one character leaves "zv1". A
            // nick that itself holds a "|" would be cut, so the tests must use nicks without one.
            const QString sender = event.section(QLatin1Char('|'), -1).chopped(1);
            if (nicks.contains(sender))
                result.append(event);
        }
        return result;
    }

private:
    void record(const char *name, const QStringList &arguments, const IRCPrefix &from)
    {
        // Keeps the nick of "nick!user@host". A prefix without "!", such as a server name, stays
        // whole, and an absent prefix becomes "-".
        const QString sender = from ? from->section(QLatin1Char('!'), 0, 0) : QStringLiteral("-");
        events.append(QString::fromLatin1(name) + QLatin1Char('(') +
                      (arguments + QStringList{sender}).join(QLatin1Char('|')) + QLatin1Char(')'));
    }
};

// One server process serves the whole suite, while each test gets its own connection and agent.
// Whatever a test leaves behind on the server is therefore still there for the next one.
class IRCOnNgircd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        NgircdOptions options;
        // The shortest ping interval ngircd takes.
        options.extraConfig = QStringLiteral("[Limits]\nPingTimeout = 5\nPongTimeout = 5\n");
        s_server = new NgircdFixture(options);
        // A failed start is only remembered here; SetUp then fails each test with the stored text.
        if (!s_server->start())
            s_startError = s_server->errorString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the body can rely on a
        // started server and a non-null connection.
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        ZVThreadPoolServer::sharedInstance()->start();
        connection = std::make_unique<RecordingConnection>();
        connection->setNickname(QStringLiteral("zv1"));
        connection->setUsername(QStringLiteral("zvuser"));
        connection->setRealname(QStringLiteral("Zerovan Test"));
    }

    // Returns once the connection counts as registered, which happens while the wait runs the
    // event loop. A failed ASSERT leaves only this helper, not the calling test, so the first
    // reported failure is the one to look at.
    void connectAndRegister()
    {
        QString error;
        ASSERT_TRUE(connection->openSocket(NgircdFixture::host(), s_server->port(), 5000, &error))
            << error.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isRegistered(); }, 10000))
            << s_server->log().right(2000).toStdString();
    }

    // Compares whole event strings, and succeeds at once when the event is already in the list. It
    // cannot be used to wait for a second, identical event.
    bool waitForEvent(const QString &event, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return connection->hasEvent(event); }, timeoutMs);
    }

    static NgircdFixture *s_server;
    static QString s_startError;
    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    // Declared last and so destroyed first: the connection shuts down while the fake agent and its
    // scope still exist.
    std::unique_ptr<RecordingConnection> connection;
};

NgircdFixture *IRCOnNgircd::s_server = nullptr;
QString IRCOnNgircd::s_startError;

// One timeline, so the five seconds of the attempt counter and of the
// server's ping interval are waited for once.
TEST_F(IRCOnNgircd, RegistersResetsTheCycleAndAnswersPingWhileLinesAreHeld)
{
    // A second client sees the same 005 lines: the oracle of ISUPPORT.
    RawIrcClient observer(QStringLiteral("observer"));
    ASSERT_TRUE(observer.connectAndRegister(s_server->port()));
    QHash<QString, QString> expected;
    for (const QString &line : observer.receivedLines()) {
        const RawIrcMessage message = RawIrcMessage::parse(line);
        if (message.command != QLatin1StringView("005"))
            continue;
        // Drops the first parameter, the client's own nick, and the last, the closing text. Of
        // four parameters, mid(1, 2) leaves the two tokens in between.
        for (const QString &token : message.params.mid(1, message.params.size() - 2)) {
            const qsizetype equals = token.indexOf(QLatin1Char('='));
            // "NAME=12" is split at index 4 into "NAME" and "12". Without "=" the index is -1, for
            // which left() returns the whole token, and the value is empty.
            expected.insert(token.left(equals).toUpper(), equals < 0 ? QString() : token.mid(equals + 1));
        }
    }
    // Without this token the topic length check further down would compare against 0, the result
    // of toInt() on an empty value.
    ASSERT_TRUE(expected.contains(QStringLiteral("TOPICLEN")));

    // Any value but 0 would do: it has to be seen unchanged right after registration and 0 after
    // the delayed call.
    connection->setCycle(3);
    QElapsedTimer sinceWelcome;
    connectAndRegister();
    sinceWelcome.start();
    EXPECT_EQ(connection->nickname(), QStringLiteral("zv1"));
    EXPECT_EQ(connection->cycle(), 3u);
    EXPECT_EQ(ZVDelayedCalls::pendingCount(connection->callTarget(), QStringLiteral("resetCycle")), 1);

    // ISUPPORT: every token kept, TOPICLEN as the topic length. ngircd sends
    // its 005 lines right after 001, so wait for the last token.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isupport().size() >= expected.size(); }, 5000));
    // The "<missing>" default keeps a token that was not stored apart from one stored without a
    // value, which compares equal to an empty string.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(connection->isupport().value(it.key(), QStringLiteral("<missing>")), it.value())
            << it.key().toStdString();
    EXPECT_EQ(connection->maxTopicLength(), expected.value(QStringLiteral("TOPICLEN")).toInt());

    // Flood control holds lines back: the budget stays spent for ten minutes.
    agent.setFloodSettings({true, 512, 600});
    // Each text has 87 or 88 characters, so the twelve carry 1046 bytes before any framing, about
    // twice the budget of 512, and some have to wait. They go to the connection's own nick, so no
    // channel is needed.
    for (int i = 0; i < 12; ++i)
        connection->sendMessage(QStringLiteral("line %1 ").arg(i) + QString(80, QLatin1Char('x')),
                                QStringLiteral("zv1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->outBuffer().isEmpty(); }, 2000));

    // The server pings the idle client; the answer does not wait in line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->heldAtPing >= 0; }, 15000))
        << s_server->log().right(2000).toStdString();
    // Together with the queue check after the PONG, this shows the answer overtaking the waiting
    // lines: some were held when the PING came, and some are still held after the PONG was
    // written.
    EXPECT_GT(connection->heldAtPing, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->pongsWritten.isEmpty(); }, 2000));
    EXPECT_TRUE(connection->pongsWritten.first().startsWith(QStringLiteral("PONG ")));
    EXPECT_FALSE(connection->outBuffer().isEmpty());

    // Five seconds after 001 the attempt counter is back to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->cycle() == 0; }, 8000));
    // The limit is 100 ms short of five seconds because the timer starts only when the wait in
    // connectAndRegister notices the registration, slightly after 001 itself.
    EXPECT_GE(sinceWelcome.elapsed(), 4900);

    // The server took the answer: past its pong time-out the link still
    // answers our own ping.
    QTest::qWait(5500);
    ASSERT_TRUE(connection->isConnected()) << s_server->log().right(2000).toStdString();
    connection->sendPingWithArgument(QStringLiteral("alive"));
    EXPECT_TRUE(waitForEvent(QStringLiteral("pong(alive|irc.zerovan.test)")))
        << connection->events.join(QLatin1Char('\n')).toStdString();
    // Lines are still held here, so our own PING and its answer did not depend on the queue
    // running empty.
    EXPECT_FALSE(connection->outBuffer().isEmpty());
    observer.disconnectFromServer();
}

TEST_F(IRCOnNgircd, EveryCommandOfAnotherClientReachesTheCallbacksInOrder)
{
    RawIrcClient peer(QStringLiteral("peer"));
    ASSERT_TRUE(peer.connectAndRegister(s_server->port()));
    ASSERT_TRUE(peer.join(QStringLiteral("#zv"))); // first in: channel operator
    ASSERT_TRUE(peer.join(QStringLiteral("#other")));
    connectAndRegister();
    connection->joinChannel(QStringLiteral("#zv"));
    // Both sides must have seen the join before the peer starts: channel lines reach members only,
    // and MODE +v and KICK need zv1 in the channel.
    ASSERT_TRUE(waitForEvent(QStringLiteral("join(#zv|zv1)")));
    ASSERT_TRUE(peer.waitForLine(QRegularExpression(QStringLiteral("^:zv1!\\S+ JOIN :?#zv$"))));

    // The order matters. NICK comes before INVITE and KICK, so those two are recorded under peer2,
    // and KICK is last because it takes zv1 out of the channel. INVITE names #other since zv1 is
    // already in #zv. The ACTION literal is split because a hex escape takes in every hex digit
    // that follows, and "A" and "C" are such digits.
    const QStringList firstPart = {
        QStringLiteral("PRIVMSG #zv :hello  world"),
        QStringLiteral("NOTICE #zv :a notice"),
        QStringLiteral("PRIVMSG zv1 :\x01VERSION\x01"),
        QStringLiteral("NOTICE zv1 :\x01VERSION raw 1.0\x01"),
        QStringLiteral("PRIVMSG #zv :\x01"
                       "ACTION waves\x01"),
        QStringLiteral("TOPIC #zv :a new topic"),
        QStringLiteral("MODE #zv +v zv1"),
        QStringLiteral("NICK peer2"),
        QStringLiteral("INVITE zv1 #other"),
        QStringLiteral("KICK #zv zv1 :out you go"),
    };
    for (const QString &line : firstPart)
        ASSERT_TRUE(peer.sendLine(line));
    // KICK is the last line of the batch, so once its event is there the earlier ones have been
    // delivered too.
    ASSERT_TRUE(waitForEvent(QStringLiteral("kick(zv1|#zv|out you go|peer2)")))
        << connection->events.join(QLatin1Char('\n')).toStdString();
    // zv1 has to be back in the channel before the peer's PART, JOIN and QUIT, or the server would
    // not relay them. The first join's event is still in the list, so waitForEvent could not tell
    // this join from it.
    connection->joinChannel(QStringLiteral("#zv"));
    ASSERT_TRUE(peer.waitForLine(QRegularExpression(QStringLiteral("^:zv1!\\S+ JOIN :?#zv$"))));
    for (const QString &line :
         {QStringLiteral("PART #zv :bye now"), QStringLiteral("JOIN #zv"), QStringLiteral("QUIT :gone")})
        ASSERT_TRUE(peer.sendLine(line));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The events are joined into one string so that contains() looks for a part of the text;
        // on the list it would need the complete event. The quit text itself is checked below.
        return connection->eventsFrom({QStringLiteral("peer2")})
            .join(QString())
            .contains(QStringLiteral("quit("));
    })) << connection->events.join(QLatin1Char('\n')).toStdString();

    // Up to and including the nick change the sender is peer, after it peer2. The connection's own
    // joins and the server's messages are not listed, as eventsFrom filters them out.
    const QStringList expected = {
        QStringLiteral("message(hello  world|#zv|peer)"),
        QStringLiteral("notice(a notice|#zv|peer)"),
        QStringLiteral("ctcpRequest(VERSION|-|zv1|peer)"),
        QStringLiteral("ctcpReply(VERSION|raw 1.0|zv1|peer)"),
        QStringLiteral("action(waves|#zv|peer)"),
        QStringLiteral("topic(a new topic|#zv|peer)"),
        QStringLiteral("mode(+v|#zv|zv1|peer)"),
        QStringLiteral("nick(peer2|peer)"),
        QStringLiteral("invite(#other|peer2)"),
        QStringLiteral("kick(zv1|#zv|out you go|peer2)"),
        QStringLiteral("part(#zv|bye now|peer2)"),
        QStringLiteral("join(#zv|peer2)"),
        QStringLiteral("quit(\"gone\"|peer2)"), // ngircd quotes a user's quit text
    };
    // Comparing joined text checks order and number along with content, and a mismatch prints both
    // sequences line by line.
    EXPECT_EQ(connection->eventsFrom({QStringLiteral("peer"), QStringLiteral("peer2")})
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(connection->isConnected());
}

} // namespace

} // namespace irc_ngircd_test
