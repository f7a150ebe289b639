// ctest-labels: network
// The counterparts against the real agent program and ngircd: members
// follow NAMES, joins and parts; the channel settings and the nick commands
// reach the server as the lines they stand for.

#include "gui/AgentInChannel.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace counterparts_agent_test {

namespace {

// Finds a chat by name, ignoring case. Gives null for a null connection, for no match, and when
// the first chat of that name is not a ZVChannelUI.
ZVChannelUI *chatNamed(ZVAbstractConnection *connection, const QString &name)
{
    if (!connection)
        return nullptr;
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name().compare(name, Qt::CaseInsensitive) == 0)
            return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// A set, so that member lists can be compared with a NAMES reply whatever order either side keeps.
QSet<QString> nicknames(const ZVAbstractChannel *chat)
{
    QSet<QString> out;
    for (ZVAbstractPerson *person : chat->users())
        out.insert(person->nickname());
    return out;
}

// The nicknames of a NAMES reply, without their privilege prefixes.
QSet<QString> namesOf(RawIrcClient &client, const QString &channel)
{
    // Joining a channel also brings a 353 reply; without this an old one could be taken for the
    // answer to the NAMES sent next.
    client.clearReceived();
    client.sendLine(QStringLiteral("NAMES ") + channel);
    QSet<QString> out;
    // Reads one 353 line, which holds the few short nicknames of these channels; a list spread
    // over several lines would need them all up to the 366.
    const auto reply = client.waitForLine(
        [&](const RawIrcMessage &message) { return message.command == QLatin1String("353"); }, 10000);
    // A timeout gives an empty set, which fails the callers' comparisons because the channel has
    // members.
    if (!reply)
        return out;
    for (QString nick : reply->trailing().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Strips every leading prefix, not just one: "@+nick" becomes "+nick", then "nick".
        while (!nick.isEmpty() && QStringLiteral("~&@%+").contains(nick.front()))
            nick.remove(0, 1);
        out.insert(nick);
    }
    return out;
}

// The stages share one link and one channel and run in order, each starting from the state the one
// before left. Most of them change something through a counterpart, wait for the line to show up
// at another client, then check that the counterpart has followed.
TEST(CounterpartsWithTheAgent, MembersSettingsAndQueriesReachTheServer)
{
    AgentInChannel scene;
    const QString failure = scene.start([](ZVChannelUI *t) { return !t->users().isEmpty(); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    NgircdFixture &server = scene.server;
    AgentProgram &agent = scene.agent;
    ZVConnectionUI *connection = scene.connection;
    ZVChannelUI *t = scene.t;
    const QString me = connection->nickname();

    // An independent client in #t. What it receives has passed through the server, so it shows
    // that a command really went out and did not just change the counterpart locally.
    RawIrcClient raw(QStringLiteral("rawpeer"));
    ASSERT_TRUE(raw.connectAndRegister(server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    // The member list follows the server with a delay, so the comparison with NAMES has to wait
    // for the join to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nicknames(t).contains(QStringLiteral("rawpeer")); }, 15000));
    EXPECT_EQ(nicknames(t), namesOf(raw, QStringLiteral("#t")));

    // A second client comes and goes; its twin leaves the directory.
    RawIrcClient visitor(QStringLiteral("visitor"));
    ASSERT_TRUE(visitor.connectAndRegister(server.port()));
    ASSERT_TRUE(visitor.join(QStringLiteral("#t")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nicknames(t).contains(QStringLiteral("visitor")); }, 15000));
    // A QPointer turns null if the twin is deleted, where a plain pointer would dangle once the
    // visitor has left.
    QPointer<ZVAbstractPerson> visitorTwin = t->personWithName(QStringLiteral("visitor"));
    ASSERT_TRUE(visitorTwin);
    // Copied while the twin still exists, because the directory lookup after the PART needs the ID
    // when the twin may be gone.
    const QString visitorID = visitorTwin->description();
    EXPECT_EQ(nicknames(t), namesOf(raw, QStringLiteral("#t")));
    visitor.sendLine(QStringLiteral("PART #t :bye"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nicknames(t).contains(QStringLiteral("visitor")); }, 15000));
    // Leaving the channel's member list and leaving the directory are waited for separately; the
    // first does not prove the second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ZVDirectory::sharedInstance()->objectWithID(visitorID); }, 5000));
    EXPECT_EQ(nicknames(t), namesOf(raw, QStringLiteral("#t")));

    // The key shows masked in the modes while the inspector's key has it.
    raw.clearReceived();
    t->setKey(QStringLiteral("secret"));
    // The other member sees the key in clear, as the server relays it; only the counterpart's mode
    // text masks it.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t \\+k secret$")), 10000))
        << raw.recentLines().toStdString();
    // The key and the mode flag are both awaited, since the server's answer has to travel back
    // through the agent first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->key() == QLatin1String("secret") && t->hasK(); }, 10000))
        << t->modes().toStdString();
    EXPECT_TRUE(t->modes().contains(QStringLiteral("***"))) << t->modes().toStdString();
    EXPECT_FALSE(t->modes().contains(QStringLiteral("secret")));

    // The topic goes to #t even while another chat is the selected one.
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("syncSelectedChannel:", {connection->console()->description()}));
    t->setTopic(QStringLiteral("news of the day"));
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" TOPIC #t :news of the day$")), 10000))
        << raw.recentLines().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return t->topic() == QLatin1String("news of the day"); }, 10000));

    // A limit, then none: "-l".
    t->setLimit(5);
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t \\+l 5$")), 10000))
        << raw.recentLines().toStdString();
    t->setLimit(0);
    // The pattern ends right after "-l": removing a limit takes no parameter, so the 0 must not be
    // sent along.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t -l$")), 10000))
        << raw.recentLines().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !t->hasL(); }, 10000));

    // queryNick makes a query, which the agent asks to be shown.
    ZCWindowServices::shared()->clearCalls();
    connection->queryNick(QStringLiteral("rawpeer"));
    ZVChannelUI *query = nullptr;
    // The condition also assigns the query, so once the wait succeeds the variable holds the chat
    // that was found.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            query = chatNamed(connection, QStringLiteral("rawpeer"));
            return query != nullptr;
        },
        15000))
        << qPrintable(agent.output());
    EXPECT_TRUE(qobject_cast<ZVQueryUI *>(query));
    EXPECT_TRUE(query->isQuery());
    EXPECT_FALSE(me.isEmpty());
    // The request to show the chat comes apart from the chat itself and gets its own wait. The
    // recorded calls were cleared before queryNick, so a match belongs to this query.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ZCWindowServices::shared()->calls().contains(QStringLiteral("selectChat ") + query->description()); },
        10000))
        << ZCWindowServices::shared()->calls().join(QLatin1Char('\n')).toStdString();
    // Once the chat has been shown, the mark asking for focus must be down again.
    EXPECT_FALSE(query->focusAfterAdd());
}

} // namespace

} // namespace counterparts_agent_test
