// ctest-labels: network
// The connection's line events against a real ngircd, with a raw second
// client playing the other user: what that user does reaches the agent as
// the kind and data array the line classes expect, and a CTCP DCC request
// reaches the DCC service alone. One server for the whole program.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/RawIrcClient.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace connection_events_ngircd_test {

namespace {

using Data = QVariantList;

// The tests share one server, so each uses its own nicknames and channel: "evone" and "oone" in
// #evone, "evtwo" and "otwo" in #evtwo. A new test needs a set of its own, or it may meet what
// another left behind.
class EventsOnNgircd : public SharedNgircdTest<EventsOnNgircd>
{
protected:
    void SetUp() override
    {
        // If this fails, the test body is skipped, but TearDown still runs and deletes the
        // connection.
        ASSERT_TRUE(s_ngircd && s_ngircd->isRunning());
        ZVThreadPoolServer::sharedInstance()->start();
    }
    void TearDown() override
    {
        delete connection;
        if (ircServer)
            ircServer->invalidate();
    }

    // Registers the connection under `nick` and joins `channel` first, so
    // that the other user's join is seen; answers the other user's prefix.
    QString meetOther(const QString &nick, const QString &channel, RawIrcClient &other)
    {
        ircServer->setAddress(NgircdFixture::host());
        ircServer->setPort(s_ngircd->port());
        connection->setServer(ircServer);
        connection->setConsole(console);
        connection->setNickname(nick);
        connection->setUsername(QStringLiteral("ev"));
        connection->setRealname(QStringLiteral("Event test"));
        connection->connect();
        if (!QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000)) {
            ADD_FAILURE() << "not registered";
            return QString();
        }
        connection->writeString(QStringLiteral("JOIN ") + channel);
        // Our own join has to be confirmed before the other client enters. Otherwise the server
        // might handle the other join first, and we would not be told of it.
        const auto own = waitForEvent(QStringLiteral("IncomingJoin"), nick, 1);
        if (!own) {
            ADD_FAILURE() << "own join missing\n" << events().toStdString();
            return QString();
        }
        EXPECT_EQ(own->data.size(), 5);
        EXPECT_EQ(own->data.value(4), channel);
        EXPECT_EQ(own->connection, connection);

        // Set before connecting, because the user name is sent during registration and the server
        // builds the prefix from it.
        other.setUserName(QStringLiteral("otheruser"));
        if (!other.connectAndRegister(s_ngircd->port()) || !other.join(channel)) {
            ADD_FAILURE() << "other client: " << other.recentLines().toStdString();
            return QString();
        }
        const auto join = waitForEvent(QStringLiteral("IncomingJoin"), other.nick(), 1);
        if (!join) {
            ADD_FAILURE() << "the other user's join missing\n" << events().toStdString();
            return QString();
        }
        // The user name as the server shows it (it may add "~").
        const QString user = join->data.value(2).toString();
        const QString host = join->data.value(3).toString();
        EXPECT_TRUE(user.endsWith(QLatin1String("otheruser"))) << user.toStdString();
        EXPECT_FALSE(host.isEmpty());
        // User and host were read from this same event, so here they match by construction. What
        // the comparison really fixes is the text, the nickname, the channel, the order and the
        // number of elements.
        EXPECT_EQ(join->data, (Data{QStringLiteral("Joined channel"), other.nick(), user, host, channel}));
        // Built in the form in which the server names a sender, for example
        // "oone!~otheruser@localhost". The tests compare it with the prefix in later events. An
        // empty string stands for failure, so callers check for that first.
        return QStringLiteral("%1!%2@%3").arg(other.nick(), user, host);
    }

    // The next event of that kind (after those returned before) whose element
    // at `index` equals `element`.
    std::optional<FakeAgent::LineEvent> waitForEvent(const QString &kind, const QVariant &element, int index)
    {
        // Holds a copy of the event, so the result stays valid while the agent's list goes on
        // growing. It is still empty after five seconds without a match.
        std::optional<FakeAgent::LineEvent> found;
        (void)QTest::qWaitFor(
            [&] {
                // The search starts behind the last event returned. With events 0 to 4 and a match
                // at 3, the next call starts at 4, and 0 to 2 are not looked at again. So calls
                // must follow the order in which events arrive; a call that finds nothing leaves
                // the position as it was.
                for (qsizetype i = m_seen; i < agent.lineEvents.size(); ++i) {
                    const FakeAgent::LineEvent &event = agent.lineEvents[i];
                    // value() gives an invalid QVariant when the array is shorter than the index,
                    // so short events are passed over without an out-of-range access.
                    if (event.kind == kind && event.data.value(index) == element) {
                        found = event;
                        m_seen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            5000);
        return found;
    }
    QString events() const
    {
        // Used for failure messages: one line for each recorded event, with its kind and then its
        // data, including events that waitForEvent has already passed.
        QStringList lines;
        for (const FakeAgent::LineEvent &event : agent.lineEvents) {
            QStringList data;
            for (const QVariant &value : event.data)
                data << value.toString();
            lines << event.kind + QLatin1String(": ") + data.join(QLatin1String(" | "));
        }
        return lines.join(QLatin1Char('\n'));
    }

    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    QPointer<ZVAbstractChannel> console = new ZVAbstractChannel();
    TQConnection *connection = new TQConnection();
    qsizetype m_seen = 0;
};

TEST_F(EventsOnNgircd, MessagesModesKicksAndCtcpArriveAsKindAndData)
{
    const QString me = QStringLiteral("evone");
    const QString channel = QStringLiteral("#evone");
    RawIrcClient other(QStringLiteral("oone"));
    const QString prefix = meetOther(me, channel, other);
    ASSERT_FALSE(prefix.isEmpty());
    // The other user becomes operator: topic, modes and kicks.
    connection->writeString(QStringLiteral("MODE %1 +o %2").arg(channel, other.nick()));
    // Our side joined the empty channel first and so may grant operator status. Both ends are
    // awaited, so the change has taken effect before the other client uses it.
    ASSERT_TRUE(waitForEvent(QStringLiteral("IncomingModeChange"), QStringLiteral("+o oone"), 3)) << events().toStdString();
    ASSERT_TRUE(other.waitForLine(QRegularExpression(QStringLiteral(" MODE #evone \\+o :?oone$"))));
    // Turns the mode off first, so that "+n" in the table below is a real change that the server
    // announces.
    other.sendLine(QStringLiteral("MODE #evone -n"));

    // The line to send, the kind it must arrive as and the full data array. The last element also
    // serves to pick out the event.
    struct Case
    {
        QString send;
        QString kind;
        Data data;
    };
    // The ACTION literal is split after \x01 because A is a hexadecimal digit and would be read as
    // part of the escape; V in VERSION is not, so that one stays whole. Messages repeat their text
    // as the first and last element. A mode without a parameter keeps its trailing space, as in
    // "+n ".
    const Case cases[] = {
        {"PRIVMSG #evone :hello <b>there</b>", "IncomingMessage",
         {"hello <b>there</b>", prefix, channel, "hello <b>there</b>"}},
        {"PRIVMSG evone :just you", "IncomingMessage", {"just you", prefix, me, "just you"}},
        {"PRIVMSG #evone :\x01" "ACTION waves\x01", "IncomingAction", {"waves", prefix, channel, "waves"}},
        {"NOTICE #evone :note", "IncomingNotice", {"note", prefix, channel, "note"}},
        {"PRIVMSG evone :\x01VERSION\x01", "IncomingCTCPRequest", {"CTCP", prefix, me, "VERSION", ""}},
        {"TOPIC #evone :a new topic", "IncomingTopicChange", {"Topic details", prefix, channel, "a new topic"}},
        {"MODE #evone +n", "IncomingModeChange", {"Mode change received", prefix, channel, "+n "}},
        {"MODE #evone +l 5", "IncomingModeChange", {"Mode change received", prefix, channel, "+l 5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.send.toStdString());
        ASSERT_TRUE(other.sendLine(c.send));
        // Looks for the last expected element at its own index: "+l 5" at index 3, or the empty
        // argument of VERSION at index 4. The full comparison follows, so a mistake in another
        // element is reported as a difference and not as a timeout.
        const auto event = waitForEvent(c.kind, c.data.last(), int(c.data.size() - 1));
        ASSERT_TRUE(event) << events().toStdString();
        EXPECT_EQ(event->data, c.data);
        EXPECT_EQ(event->connection, connection);
    }

    // A CTCP DCC request goes to the DCC service, and nowhere else.
    const qsizetype before = agent.lineEvents.size();
    other.sendLine(QStringLiteral("PRIVMSG evone :\x01" "DCC SEND file.txt 2130706433 5000 12\x01"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agent.dccRequests.isEmpty(); }, 5000));
    ASSERT_EQ(agent.dccRequests.size(), 1);
    EXPECT_EQ(agent.dccRequests[0].word, QStringLiteral("DCC"));
    EXPECT_EQ(agent.dccRequests[0].argument, QStringLiteral("SEND file.txt 2130706433 5000 12"));
    EXPECT_EQ(agent.dccRequests[0].to, me);
    EXPECT_EQ(agent.dccRequests[0].from, prefix);
    EXPECT_EQ(agent.dccRequests[0].connection, connection);
    // The next event is the one that follows it.
    other.sendLine(QStringLiteral("PRIVMSG evone :after"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("IncomingMessage"), QStringLiteral("after"), 0));
    EXPECT_EQ(agent.lineEvents.size(), before + 1) << events().toStdString();

    // A kick without a reason: the reason as the server passes it on, ""
    // when it gives none.
    other.sendLine(QStringLiteral("KICK #evone evone"));
    const auto echoed = other.waitForLine(QRegularExpression(QStringLiteral(" KICK #evone ")));
    ASSERT_TRUE(echoed);
    // The server decides what reason to send when none was given, so the expected value is read
    // from the other client's view of the same KICK. Its parameters are channel, nickname and
    // reason; with two of them the reason is empty.
    const QString reason = echoed->params.size() > 2 ? echoed->param(2) : QString();
    const auto kick = waitForEvent(QStringLiteral("IncomingKick"), me, 3);
    ASSERT_TRUE(kick) << events().toStdString();
    EXPECT_EQ(kick->data, (Data{QStringLiteral("User kicked out"), prefix, channel, me, reason}));
}

TEST_F(EventsOnNgircd, PartsNickChangesAndQuitsArriveAsKindAndData)
{
    const QString me = QStringLiteral("evtwo");
    const QString channel = QStringLiteral("#evtwo");
    RawIrcClient other(QStringLiteral("otwo"));
    const QString prefix = meetOther(me, channel, other);
    ASSERT_FALSE(prefix.isEmpty());

    other.sendLine(QStringLiteral("PART #evtwo :bye now"));
    // A part with a reason arrives as IncomingPart0 with four elements, and one without as
    // IncomingPart1 with three. Both have the channel at index 2.
    auto part = waitForEvent(QStringLiteral("IncomingPart0"), channel, 2);
    ASSERT_TRUE(part) << events().toStdString();
    EXPECT_EQ(part->data, (Data{QStringLiteral("Parted channel"), prefix, channel, QStringLiteral("bye now")}));

    ASSERT_TRUE(other.join(channel));
    // Waiting for the join also moves the search position past it, so that the next rejoin is not
    // confused with this one.
    ASSERT_TRUE(waitForEvent(QStringLiteral("IncomingJoin"), other.nick(), 1));
    other.sendLine(QStringLiteral("PART #evtwo"));
    part = waitForEvent(QStringLiteral("IncomingPart1"), channel, 2);
    ASSERT_TRUE(part) << events().toStdString();
    EXPECT_EQ(part->data, (Data{QStringLiteral("Parted channel"), prefix, channel}));

    // The other user must be back in the channel, because the server reports nickname changes and
    // quits to those who share one.
    ASSERT_TRUE(other.join(channel));
    ASSERT_TRUE(waitForEvent(QStringLiteral("IncomingJoin"), other.nick(), 1));
    other.sendLine(QStringLiteral("NICK otwo2"));
    const auto nick = waitForEvent(QStringLiteral("IncomingNick"), QStringLiteral("otwo2"), 2);
    ASSERT_TRUE(nick) << events().toStdString();
    EXPECT_EQ(nick->data, (Data{QStringLiteral("Nick changed"), prefix, QStringLiteral("otwo2")}));

    // Keeps everything from the "!" on and puts the new nickname in front:
    // "otwo!~otheruser@localhost" becomes "otwo2!~otheruser@localhost". The quit must carry this
    // prefix and no longer the old one.
    const QString renamed = QStringLiteral("otwo2") + prefix.mid(prefix.indexOf(QLatin1Char('!')));
    other.disconnectFromServer(QStringLiteral("gone home"));
    const auto quit = waitForEvent(QStringLiteral("IncomingQuit0"), renamed, 1);
    ASSERT_TRUE(quit) << events().toStdString();
    ASSERT_EQ(quit->data.size(), 3);
    EXPECT_EQ(quit->data[0], QStringLiteral("Quit IRC"));
    // The server may frame the message ("Quit: ..." or quotes).
    EXPECT_TRUE(quit->data[2].toString().contains(QStringLiteral("gone home"))) << events().toStdString();
}

} // namespace

} // namespace connection_events_ngircd_test
