// A front end that stops reading its link while a channel floods: the agent
// holds no more than its backlog limit for it (its servers wait instead), and
// once the front end reads again every line arrives, once and in order, and
// the server's last PING is answered. The calls held while the agent waits
// for the answer to its handshake count the same way.

#include "LinkTestClient.h"

#include "agent/services/control/ZVClientController.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/ScriptedIrcServer.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace link_backlog_program_test {

namespace {

// Stops taking the link's bytes: the link socket stops handing them on, and
// the stream below it and the kernel hold only a little before the agent has
// to keep the rest.
class ReadingPause
{
public:
    explicit ReadingPause(LinkTestClient &front) : m_stream(front.connection()->socket()->findChild<QSslSocket *>())
    {
        const int small = 64 * 1024;
        ::setsockopt(int(m_stream->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        m_stream->setReadBufferSize(small);
        m_stream->blockSignals(true);
    }
    ~ReadingPause() { resume(); }
    void resume()
    {
        if (!m_stream->signalsBlocked())
            return;
        m_stream->blockSignals(false);
        m_stream->setReadBufferSize(0);
        QMetaObject::invokeMethod(m_stream, "readyRead", Qt::QueuedConnection);
    }

private:
    QSslSocket *m_stream;
};

// The texts of the channel's messages the front end received, in order.
QStringList channelMessages(const LinkTestFrontLink &link)
{
    QStringList out;
    for (const auto &call : link.routed) {
        if (call.selector != QLatin1String("didAddLines:"))
            continue;
        for (const QVariant &line : call.arguments.value(0).toList()) {
            const QVariantMap record = line.toMap();
            if (record.value(QStringLiteral("msgType")).toString() == QLatin1String("msgMessage"))
                out.append(record.value(QStringLiteral("msgRaw")).toString());
        }
    }
    return out;
}

qint64 bytesWaitedAtMost(const QString &output)
{
    static const QRegularExpression caughtUp(QStringLiteral("front end caught up; at most (\\d+) bytes waited"));
    const QRegularExpressionMatch match = caughtUp.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 bytesWaitingWhenBehind(const QString &output)
{
    static const QRegularExpression behind(QStringLiteral("front end behind: (\\d+) bytes waiting"));
    const QRegularExpressionMatch match = behind.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// A server that floods #big with `count` messages after its welcome and then
// expects the answer to its PING; `expected` gets the texts in order.
void scriptFlood(ScriptedIrcServer &irc, int count, QStringList *expected)
{
    const QString padding(360, QLatin1Char('x'));
    QStringList flood;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("n%1 %2").arg(i).arg(padding);
        if (expected)
            expected->append(text);
        flood.append(QStringLiteral(":peer%1!u@h PRIVMSG #big :").arg(i % 50) + text);
    }
    irc.ignore(QStringLiteral("^(?!PONG :end$)"))
        .send(QStringLiteral(":srv 001 zvback :Welcome"))
        .send(QStringLiteral(":zvback!u@h JOIN #big"))
        .send(flood)
        .send(QStringLiteral("PING :end"))
        .expect(QStringLiteral("PONG :end"));
}

QProcessEnvironment linkDebugLog()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zerovan.agent.link.debug=true"));
    return environment;
}

TEST(LinkBacklog, AFrontEndThatStopsReadingGetsEveryLineLaterAndTheAgentHoldsLittle)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    // A few times the limit in link bytes: more than the kernel and the front
    // end's stream take, so that without the limit the agent would hold it.
    const int count = 40000;
    QStringList expected;
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    scriptFlood(irc, count, &expected);

    AgentProgram agent;
    ASSERT_TRUE(agent.start(linkDebugLog())) << qPrintable(agent.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());

    ReadingPause pause(front);
    front.send("handleURL:", {QStringLiteral("irc://zvback@127.0.0.1:%1").arg(irc.port())});
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("front end behind:"), 60000)) << qPrintable(agent.output());
    // The server's lines now wait: its PING, behind the flood, is not answered
    // before the front end reads again.
    EXPECT_FALSE(irc.isFinished());
    pause.resume();

    ASSERT_TRUE(irc.waitForFinished(60000)) << irc.report().toStdString() << qPrintable(agent.output());
    ASSERT_TRUE(QTest::qWaitFor([&] { return channelMessages(front.link).size() >= count; }, 60000))
        << channelMessages(front.link).size();
    EXPECT_EQ(channelMessages(front.link), expected);
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("front end caught up"), 60000)) << qPrintable(agent.output());
    // Over the limit by no more than what was already read from the server
    // when the link fell behind.
    const qint64 waited = bytesWaitedAtMost(agent.output());
    EXPECT_GT(waited, ZVClientController::BacklogLimit);
    EXPECT_LT(waited, ZVClientController::BacklogLimit + ZVClientController::BacklogLimit / 4);
    EXPECT_TRUE(front.isConnected());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// A front end that registers and never answers the handshake: the calls the
// agent holds for it until the answer are bounded the same way.
TEST(LinkBacklog, AFrontEndThatNeverAnswersTheHandshakeMakesTheServersWaitToo)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    scriptFlood(irc, 40000, nullptr);

    AgentProgram agent;
    ASSERT_TRUE(agent.start(linkDebugLog())) << qPrintable(agent.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    front.send("registerClient");
    front.send("handleURL:", {QStringLiteral("irc://zvback@127.0.0.1:%1").arg(irc.port())});
    // Its answer to the handshake goes nowhere.
    front.connection()->setAllowWriting(false);

    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("front end behind:"), 60000)) << qPrintable(agent.output());
    const qint64 waiting = bytesWaitingWhenBehind(agent.output());
    EXPECT_GT(waiting, ZVClientController::BacklogLimit);
    EXPECT_LT(waiting, ZVClientController::BacklogLimit + ZVClientController::BacklogLimit / 4);
    EXPECT_FALSE(irc.isFinished());
    EXPECT_EQ(front.link.handshakes, 1);
    EXPECT_EQ(front.link.finished, 0);
    EXPECT_TRUE(channelMessages(front.link).isEmpty()) << "held, not sent";
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace link_backlog_program_test
