// A front end that stops reading its link while a channel floods: the agent
// holds no more than its backlog limit for it (its servers wait instead), and
// once the front end reads again every line arrives, once and in order, and
// the server's last PING is answered.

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

TEST(LinkBacklog, AFrontEndThatStopsReadingGetsEveryLineLaterAndTheAgentHoldsLittle)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    // A few times the limit in link bytes: more than the kernel and the front
    // end's stream take, so that without the limit the agent would hold it.
    const int count = 40000;
    const QString padding(360, QLatin1Char('x'));
    QStringList flood;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        expected.append(QStringLiteral("n%1 %2").arg(i).arg(padding));
        flood.append(QStringLiteral(":peer%1!u@h PRIVMSG #big :").arg(i % 50) + expected.last());
    }
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    irc.ignore(QStringLiteral("^(?!PONG :end$)"))
        .send(QStringLiteral(":srv 001 zvback :Welcome"))
        .send(QStringLiteral(":zvback!u@h JOIN #big"))
        .send(flood)
        .send(QStringLiteral("PING :end"))
        .expect(QStringLiteral("PONG :end"));

    AgentProgram agent;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zerovan.agent.link.debug=true"));
    ASSERT_TRUE(agent.start(environment)) << qPrintable(agent.output());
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

} // namespace

} // namespace link_backlog_program_test
