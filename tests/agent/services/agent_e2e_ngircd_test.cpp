// The agent program end to end: a test front end drives it through the
// authenticated link against a real IRC server, with a raw IRC client as the
// other party.

#include "LinkTestClient.h"

#include "agent/engine/lines/TQAgentLine.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace agent_e2e_ngircd_test {

namespace {

const QString kQuitText = QStringLiteral("Zerovan e2e says bye");

QByteArray storedFile(const char *name)
{
    QFile file(QDir(ZVStyleExtensions::dataFolder()).filePath(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The identifiers of the connections of a snapshot, in list order.
QStringList connectionsOf(const QVariantMap &snapshot)
{
    QStringList out;
    for (const QVariant &value : snapshot.value(QStringLiteral("connections")).toList())
        out.append(value.toMap().value(QStringLiteral("description")).toString());
    return out;
}

// The nicknames of the members of `channel` on the connection `connectionID`
// in a snapshot, sorted.
QStringList membersOf(const QVariantMap &snapshot, const QString &connectionID, const QString &channel)
{
    QStringList out;
    for (const QVariant &connection : snapshot.value(QStringLiteral("connections")).toList()) {
        if (connection.toMap().value(QStringLiteral("description")).toString() != connectionID)
            continue;
        for (const QVariant &chat : connection.toMap().value(QStringLiteral("channelDictionaries")).toList()) {
            if (chat.toMap().value(QStringLiteral("name")).toString() != channel)
                continue;
            for (const QVariant &member : chat.toMap().value(QStringLiteral("userDictionaries")).toList())
                out.append(member.toMap()
                               .value(QStringLiteral("identityDictionary"))
                               .toMap()
                               .value(QStringLiteral("nickname"))
                               .toString());
        }
    }
    out.sort();
    return out;
}

TEST(AgentEndToEnd, ConnectsJoinsTalksAndQuitsThroughTheLink)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    NgircdOptions options;
    options.tls = true;
    NgircdFixture server(options);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    RawIrcClient raw(QStringLiteral("rawpeer"));
    ASSERT_TRUE(raw.connectAndRegister(server.port()));
    for (const char *channel : {"#test", "#secure", "#other"})
        ASSERT_TRUE(raw.join(QLatin1String(channel)));

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient first;
    ASSERT_TRUE(first.connectToAgent(agent.port()));
    ASSERT_TRUE(first.registerAndWaitForHandshake(1));
    ASSERT_TRUE(first.waitForFinish());
    first.send("setDefault:forKey:", {kQuitText, QStringLiteral("quitString")});
    // The test server's certificate is not one the system trusts: pinned.
    first.send("setDefault:forKey:", {qint64(1), QStringLiteral("trustInvalidCertificates")});

    // A new connection through the link: it connects and joins #test.
    first.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(server.port())});
    const auto joined = raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$")), 10000);
    ASSERT_TRUE(joined.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    const QString plainNick = joined->nick();

    // A secure connection from an ircs URL to another host name.
    first.send("handleURL:", {QStringLiteral("ircs://localhost:%1/%23secure").arg(server.tlsPort())});
    const auto secureJoin =
        raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#secure$")), 10000);
    ASSERT_TRUE(secureJoin.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    EXPECT_NE(secureJoin->nick(), plainNick);

    // A URL naming a host the agent is connected to reuses that connection.
    first.send("handleURL:", {QStringLiteral("irc://127.0.0.1/%23other")});
    const auto otherJoin =
        raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#other$")), 10000);
    ASSERT_TRUE(otherJoin.has_value()) << raw.recentLines().toStdString();
    EXPECT_EQ(otherJoin->nick(), plainNick);

    // A second front end attaches and sees both connections.
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());
    const QStringList connections = connectionsOf(front.link.snapshot);
    ASSERT_EQ(connections.size(), 2) << qPrintable(agent.output());
    const QString plainID = connections.first(); // made first
    // The channel's members cross as dictionaries with their identities.
    QStringList expectedMembers{plainNick, QStringLiteral("rawpeer")};
    expectedMembers.sort();
    EXPECT_EQ(membersOf(front.link.snapshot, plainID, QStringLiteral("#test")), expectedMembers);

    // A typed line reaches the raw client...
    front.send("processOutgoingLine:connection:", {QStringLiteral("PRIVMSG #test :hello from zerovan"), plainID});
    const auto message = raw.waitForLine(QRegularExpression(QStringLiteral(" PRIVMSG #test :hello from zerovan$")));
    ASSERT_TRUE(message.has_value()) << raw.recentLines().toStdString();
    EXPECT_EQ(message->nick(), plainNick);

    // ...and the raw client's message reaches the front end as a mirrored line.
    raw.sendLine(QStringLiteral("PRIVMSG #test :hi agent"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return mirroredLineStrings(front.link).filter(QStringLiteral("hi agent")).size() > 0; }, 10000))
        << qPrintable(agent.output());

    // Termination: every server sees QUIT with the configured text.
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    QStringList quits;
    for (int i = 0; i < 2; ++i) {
        const auto quit = raw.waitForLine(QRegularExpression(QStringLiteral(" QUIT ")));
        if (!quit)
            break;
        quits.append(quit->nick() + QLatin1Char(' ') + quit->trailing());
    }
    ASSERT_EQ(quits.size(), 2) << raw.recentLines().toStdString() << qPrintable(agent.output());
    for (const QString &quit : quits)
        EXPECT_TRUE(quit.contains(kQuitText)) << quit.toStdString();

    // The stored lists hold the session's changes.
    const QByteArray stored = storedFile("Connections.zvrData");
    EXPECT_TRUE(stored.contains("localhost")) << "the secure connection was not saved";
    EXPECT_TRUE(stored.contains("127.0.0.1"));
    EXPECT_TRUE(storedFile("Networks.zvrData").contains("localhost"));
}

} // namespace

} // namespace agent_e2e_ngircd_test
