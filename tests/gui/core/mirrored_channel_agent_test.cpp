// ctest-labels: network
// A busy channel through the real agent program: the people and lines the
// front end mirrors from the stream of changes equal those a fresh link's
// snapshot gives, people carry the user and host names the server knows, and
// every line of a flood arrives once and in order.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/model/ZVAbstractIdentity.h"
#include "core/model/ZVAbstractPerson.h"
#include "core/link/RBStreamSocket.h"
#include "core/link/SDConnection.h"

#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Who is in the chat, as the front end sees it: nickname -> user, host, privileges.
std::map<QString, QStringList> members(const ZVAbstractChannel *chat)
{
    std::map<QString, QStringList> out;
    for (ZVAbstractPerson *person : chat->users()) {
        const ZVAbstractIdentity *identity = person->identity();
        QStringList privileges;
        if (identity)
            for (const QVariant &p : identity->privileges())
                privileges.append(p.toString());
        out[person->nickname()] = {identity ? identity->username() : QString(),
                                   identity ? identity->hostname() : QString(), privileges.join(QLatin1Char(','))};
    }
    return out;
}

ZVChannelUI *chatNamed(ZVAbstractConnection *connection, const QString &name)
{
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name() == name)
            return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// A chat's live lines as the front end keeps them; the snapshot marks every
// live line as not embedded, so that key is left out of the comparison.
QVariantList liveLines(const ZVAbstractChannel *chat)
{
    QVariantList out;
    for (const QVariant &line : chat->content()) {
        QVariantMap record = line.toMap();
        record.remove(QStringLiteral("msgEmbedded"));
        out.append(record);
    }
    return out;
}

// Drops the link and waits for the next one; the chat `name` as the new
// snapshot gives it once it has `members` people, else null.
ZVChannelUI *relinkAndFind(AgentInChannel &scene, const QString &name, qsizetype members)
{
    if (!scene.client.currentConnection() || !scene.client.currentConnection()->socket())
        return nullptr;
    scene.client.currentConnection()->socket()->disconnect();
    if (!QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 30000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return scene.client.isLinked() && ZCController::shared()->hasRestored(); }, 60000))
        return nullptr;
    ZVChannelUI *again = nullptr;
    QTest::qWaitFor(
        [&] {
            again = chatNamed(scene.connection, name);
            return again && again->users().size() == members;
        },
        60000);
    return again;
}

QString describe(const std::map<QString, QStringList> &people)
{
    QStringList out;
    for (const auto &[nickname, fields] : people)
        out.append(nickname + QLatin1Char('=') + fields.join(QLatin1Char('/')));
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(MirroredChannelWithTheAgent, StreamedChangesEqualTheSnapshotAndCarryUserAndHost)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    const QString me = scene.connection->nickname();

    // The peers are in #u before the agent, which learns them from NAMES
    // only (no user or host); peer0 made #u and holds its operator.
    std::vector<std::unique_ptr<RawIrcClient>> peers;
    for (int i = 0; i < 12; ++i) {
        auto peer = std::make_unique<RawIrcClient>(QStringLiteral("peer%1").arg(i));
        ASSERT_TRUE(peer->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(peer->join(QStringLiteral("#u")));
        peers.push_back(std::move(peer));
    }
    scene.connection->processOutgoingLine(QStringLiteral("JOIN #u"));
    ZVChannelUI *u = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            u = chatNamed(scene.connection, QStringLiteral("#u"));
            return u && u->status() == ZVStatusJoined && u->users().size() == 13;
        },
        30000));

    // Then the peers talk, some leave, one comes back, one is voiced.
    for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < peers.size(); i += 2)
            peers[i]->sendLine(QStringLiteral("PRIVMSG #u :round %1 from %2").arg(round).arg(i));
    peers[1]->sendLine(QStringLiteral("PART #u :bye"));
    peers[3]->sendLine(QStringLiteral("QUIT :gone"));
    peers[5]->sendLine(QStringLiteral("PART #u"));
    peers[5]->sendLine(QStringLiteral("JOIN #u"));
    peers[7]->sendLine(QStringLiteral("NICK renamed7"));
    peers[0]->sendLine(QStringLiteral("MODE #u +v peer9"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = members(u);
            return now.size() == 11 && now.count(QStringLiteral("renamed7")) && now.count(QStringLiteral("peer5"))
                && now.count(QStringLiteral("peer9")) && !now.at(QStringLiteral("peer9")).at(2).isEmpty();
        },
        30000))
        << qPrintable(describe(members(u)));

    const auto streamed = members(u);
    // Everyone who spoke or joined after the agent carries the server's user
    // and host names.
    for (const QString &nickname : {QStringLiteral("peer0"), QStringLiteral("peer4"), QStringLiteral("peer10"),
                                    QStringLiteral("peer5")}) {
        const QStringList fields = streamed.at(nickname);
        EXPECT_FALSE(fields.at(0).isEmpty() || fields.at(1).isEmpty()) << qPrintable(nickname);
    }
    EXPECT_FALSE(streamed.count(QStringLiteral("peer1")) || streamed.count(QStringLiteral("peer3")));
    EXPECT_TRUE(streamed.count(me));

    // A new link: the snapshot's chat is the one the changes built.
    ZVChannelUI *again = relinkAndFind(scene, QStringLiteral("#u"), 11);
    ASSERT_TRUE(again) << qPrintable(scene.agent.output());
    const auto snapshot = members(again);
    for (const auto &[nickname, fields] : snapshot)
        EXPECT_EQ(streamed.count(nickname) ? streamed.at(nickname) : QStringList(), fields) << qPrintable(nickname);
    EXPECT_EQ(snapshot.size(), streamed.size());
}

TEST(MirroredChannelWithTheAgent, AFloodArrivesOnceInOrderAndEqualsTheAgentsLines)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    RawIrcClient talker(QStringLiteral("talker"));
    RawIrcClient quiet(QStringLiteral("quiet"));
    for (RawIrcClient *peer : {&talker, &quiet}) {
        ASSERT_TRUE(peer->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(peer->join(QStringLiteral("#t")));
    }
    ZVChannelUI *t = scene.t;
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->users().size() == 3; }, 30000)) << qPrintable(describe(members(t)));

    // Every message the front end takes, in the order it takes them: a
    // batch is appended to the live lines before they are trimmed.
    QStringList received;
    QSet<QString> seen;
    QObject::connect(t, &ZVAbstractChannel::contentChanged, t, [&] {
        for (const QVariant &line : t->content()) {
            const QVariantMap record = line.toMap();
            if (record.value(QStringLiteral("msgType")).toString() != QLatin1String("msgMessage"))
                continue;
            const QString id = record.value(QStringLiteral("msgID")).toString();
            if (!seen.contains(id)) {
                seen.insert(id);
                received.append(record.value(QStringLiteral("msgRaw")).toString());
            }
        }
    });

    // A flood from one member, with a member leaving and coming back and the
    // talker renamed on the way.
    QStringList sent;
    auto say = [&](int count) {
        for (int i = 0; i < count; ++i) {
            sent.append(QStringLiteral("line %1 of the flood").arg(sent.size()));
            ASSERT_TRUE(talker.sendLine(QStringLiteral("PRIVMSG #t :") + sent.last()));
        }
    };
    say(1500);
    quiet.sendLine(QStringLiteral("PART #t :back soon"));
    say(1000);
    quiet.sendLine(QStringLiteral("JOIN #t"));
    talker.sendLine(QStringLiteral("NICK renamed"));
    say(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= sent.size(); }, 120000))
        << received.size() << " of " << sent.size();
    EXPECT_EQ(received, sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return members(t).count(QStringLiteral("renamed")) && t->users().size() == 3; },
                                30000))
        << qPrintable(describe(members(t)));

    // The agent's own state, as a fresh link's snapshot gives it: the same
    // people and the same newest lines, record for record.
    const auto streamedPeople = members(t);
    const QVariantList streamedLines = liveLines(t);
    ZVChannelUI *again = relinkAndFind(scene, QStringLiteral("#t"), 3);
    ASSERT_TRUE(again) << qPrintable(scene.agent.output());
    const QVariantList snapshotLines = liveLines(again);
    EXPECT_EQ(members(again), streamedPeople);
    const qsizetype compared = qMin(streamedLines.size(), snapshotLines.size());
    ASSERT_GE(compared, 50);
    EXPECT_EQ(streamedLines.mid(streamedLines.size() - compared), snapshotLines.mid(snapshotLines.size() - compared));
}
