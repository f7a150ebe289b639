// ctest-labels: network
// Highlights end to end: the agent program highlights a raw client's message
// that names its nickname, its highlights-and-stars list passes the record
// on to the attached front end, and a front end that attaches later receives
// both lists whole, once.

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace highlights_link_test {

namespace {

QList<LinkTestFrontLink::RoutedCall> listCalls(const LinkTestFrontLink &link, const QString &selector)
{
    QList<LinkTestFrontLink::RoutedCall> out;
    for (const auto &call : link.routed)
        if (call.objectID == QLatin1String("HSController") && call.selector == selector)
            out.append(call);
    return out;
}

bool holdsText(const QVariantList &records, const QString &text)
{
    for (const QVariant &record : records)
        for (const QVariant &value : record.toMap())
            if (value.typeId() == QMetaType::QString && value.toString().contains(text))
                return true;
    return false;
}

TEST(HighlightsThroughTheLink, AHighlightReachesTheFrontEndAndLaterFrontEndsGetTheLists)
{
    AttachedAgentScene scene(QStringLiteral("rawpeer"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#test")));
    NgircdFixture &server = scene.server;
    RawIrcClient &raw = scene.raw;
    AgentProgram &agent = scene.agent;
    LinkTestClient &first = scene.front;
    // The lists came whole (empty) at the handshake.
    ASSERT_EQ(listCalls(first.link, QStringLiteral("setHighlights:")).size(), 1);
    ASSERT_EQ(listCalls(first.link, QStringLiteral("setStars:")).size(), 1);
    EXPECT_TRUE(listCalls(first.link, QStringLiteral("setHighlights:"))[0].arguments.value(0).toList().isEmpty());

    first.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(server.port())});
    const auto joined = raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$")), 10000);
    ASSERT_TRUE(joined.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    const QString nick = joined->nick();

    const QString greeting = QStringLiteral("hi %1!").arg(nick);
    raw.sendLine(QStringLiteral("PRIVMSG #test :") + greeting);
    raw.sendLine(QStringLiteral("PRIVMSG #test :just talking"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &call : listCalls(first.link, QStringLiteral("addHighlights:")))
                if (holdsText(call.arguments.value(0).toList(), greeting))
                    return true;
            return false;
        },
        15000))
        << qPrintable(agent.output());
    // Only the line that names the nickname is a highlight.
    for (const auto &call : listCalls(first.link, QStringLiteral("addHighlights:")))
        EXPECT_FALSE(holdsText(call.arguments.value(0).toList(), QStringLiteral("just talking")));

    // A later front end receives the lists once, the highlight in them.
    LinkTestClient later;
    ASSERT_TRUE(later.connectToAgent(agent.port()));
    ASSERT_TRUE(later.registerAndWaitForHandshake(1));
    ASSERT_TRUE(later.waitForFinish());
    const auto highlights = listCalls(later.link, QStringLiteral("setHighlights:"));
    ASSERT_EQ(highlights.size(), 1);
    EXPECT_EQ(highlights[0].arguments.value(0).toList().size(), 1);
    EXPECT_TRUE(holdsText(highlights[0].arguments.value(0).toList(), greeting));
    EXPECT_EQ(listCalls(later.link, QStringLiteral("setStars:")).size(), 1);
    EXPECT_TRUE(listCalls(later.link, QStringLiteral("addHighlights:")).isEmpty());
    // The first front end was not sent the lists again.
    EXPECT_EQ(listCalls(first.link, QStringLiteral("setHighlights:")).size(), 1);
}

} // namespace

} // namespace highlights_link_test
