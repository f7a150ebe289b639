// ctest-labels: network
// A flood through the real agent program: every line reaches the front end
// once and in order, and the people and lines the front end mirrors equal
// the agent's, as a fresh link's snapshot gives them.

#include "gui/MirroredChat.h"
#include "support/RawIrcClient.h"

#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace mirrored_lines_agent_test {

TEST(MirroredLinesWithTheAgent, AFloodArrivesOnceInOrderAndEqualsTheAgentsLines)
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

} // namespace mirrored_lines_agent_test
