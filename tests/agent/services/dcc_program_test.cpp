// ctest-labels: network
// DCC through the agent program and its link: a chat offer asks the attached
// front end, whose answer connects the chat or declines it, and waiting
// transfers come with the handshake snapshot.

#include "AttachedAgent.h"

#include "core/model/chats/ZVAbstractTransfer.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace dcc_program_test {

TEST(DCCThroughTheLink, TheFrontEndAnswersChatOffersAndSeesTransfers)
{
    qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
    AttachedAgentScene scene(QStringLiteral("rawdcc"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#test")));
    RawIrcClient &raw = scene.raw;
    LinkTestClient &front = scene.front;
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(scene.server.port())});
    const auto joined = raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawdcc!)\\S+ JOIN :?#test$")), 10000);
    ASSERT_TRUE(joined.has_value()) << raw.recentLines().toStdString() << qPrintable(scene.agent.output());
    const QString nick = joined->nick();

    // 1: the chat connects.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    front.link.chatAnswer = 1;
    raw.sendLine(QStringLiteral("PRIVMSG %1 :\001DCC CHAT chat 2130706433 %2\001").arg(nick).arg(peer.serverPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 15000)) << qPrintable(scene.agent.output());
    EXPECT_EQ(front.link.chatPrompts, QStringList{QStringLiteral("rawdcc")});

    // -1: declined with a reply.
    front.link.chatAnswer = -1;
    raw.sendLine(QStringLiteral("PRIVMSG %1 :\001DCC CHAT chat 2130706433 %2\001").arg(nick).arg(peer.serverPort()));
    EXPECT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("NOTICE rawdcc :\001DCC REJECT CHAT chat\001")), 10000))
        << raw.recentLines().toStdString();
    EXPECT_EQ(front.link.chatPrompts.size(), 2);

    // A waiting file offer is in the next front end's snapshot.
    raw.sendLine(QStringLiteral("PRIVMSG %1 :\001DCC SEND offered.bin 2130706433 5000 10\001").arg(nick));
    raw.sendLine(QStringLiteral("PRIVMSG %1 :\001PING 7\001").arg(nick));
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("PING 7")), 10000));
    LinkTestClient later;
    ASSERT_TRUE(later.connectToAgent(scene.agent.port()));
    ASSERT_TRUE(later.registerAndWaitForHandshake(1));
    const QVariantList transfers = later.link.snapshot.value(QStringLiteral("transfers")).toList();
    ASSERT_EQ(transfers.size(), 1);
    const QVariantMap attributes = transfers[0].toMap().value(QStringLiteral("attributes")).toMap();
    EXPECT_EQ(attributes.value(ZVAbstractTransfer::PathKey).toString(), QStringLiteral("offered.bin"));
    EXPECT_EQ(attributes.value(ZVAbstractTransfer::StatusKey).toInt(), 2);
    EXPECT_EQ(attributes.value(ZVAbstractTransfer::FinalSizeKey).toULongLong(), 10u);
    EXPECT_TRUE(attributes.value(ZVAbstractTransfer::DownloadKey).toBool());
}

} // namespace dcc_program_test
