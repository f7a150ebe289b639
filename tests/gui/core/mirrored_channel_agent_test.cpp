// ctest-labels: network
// A busy channel through the real agent program: the people the front end
// mirrors from the stream of changes equal those a fresh link's snapshot
// gives, and carry the user and host names the server knows.

#include "gui/MirroredChat.h"
#include "support/RawIrcClient.h"

#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace mirrored_channel_agent_test {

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

} // namespace mirrored_channel_agent_test
