// A front end that stops reading its link while a channel floods: the agent
// goes on reading and answering its servers, holds no more than its backlog
// limit for that front end and then cuts it off; every line is logged, and a
// front end that links again gets the channel's lines in its snapshot. The
// calls held while the agent waits for the answer to its handshake count the
// same way.

#include "LinkTestClient.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/services/control/ZVClientController.h"
#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScriptedIrcServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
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
        // The stream goes with the link when the agent cuts the front end off.
        if (!m_stream || !m_stream->signalsBlocked())
            return;
        m_stream->blockSignals(false);
        m_stream->setReadBufferSize(0);
        QMetaObject::invokeMethod(m_stream, "readyRead", Qt::QueuedConnection);
    }

private:
    QPointer<QSslSocket> m_stream;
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

qint64 bytesWaitingWhenCutOff(const QString &output)
{
    static const QRegularExpression behind(QStringLiteral("front end behind: (\\d+) bytes waiting; cut off"));
    const QRegularExpressionMatch match = behind.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The texts of the messages in #big's stored lines, in order.
QStringList storedMessages()
{
    const PythonOracle::Result stored = PythonOracle::run(
        QStringLiteral("import json, plistlib, sqlite3, sys\n"
                       "db = sqlite3.connect(sys.argv[1])\n"
                       "rows = db.execute('SELECT l.dictionary FROM LogLine l JOIN LogSession s ON s.id = l.session '\n"
                       "                  'JOIN LogChat c ON c.id = s.chat WHERE c.name = ? ORDER BY l.id', ('#big',))\n"
                       "texts = [plistlib.loads(r[0]).get('msgDescription') for r in rows]\n"
                       "print(json.dumps([t for t in texts if t and t.startswith('n')]))\n"),
        {}, {RBLogStore::defaultPath()});
    if (!stored.ok())
        return {QStringLiteral("python failed: ") + stored.describe()};
    QStringList out;
    for (const QVariant &text : QJsonDocument::fromJson(stored.output).array().toVariantList())
        out.append(text.toString());
    return out;
}

// The texts of #big's messages in a snapshot (its chat's live lines).
QStringList snapshotMessages(const QVariantMap &snapshot)
{
    QStringList out;
    for (const QVariant &connection : snapshot.value(QStringLiteral("connections")).toList())
        for (const QVariant &chat : connection.toMap().value(QStringLiteral("channelDictionaries")).toList()) {
            const QVariantMap channel = chat.toMap();
            if (channel.value(QStringLiteral("name")).toString() != QLatin1String("#big"))
                continue;
            const QVariantMap lines = channel.value(QStringLiteral("linesDictionary")).toMap();
            for (const QVariant &line : lines.value(QStringLiteral("content")).toList()) {
                const QVariantMap record = line.toMap();
                if (record.value(QStringLiteral("msgType")).toString() == QLatin1String("msgMessage"))
                    out.append(record.value(QStringLiteral("msgRaw")).toString());
            }
        }
    return out;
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

TEST(LinkBacklog, AFrontEndThatStopsReadingIsCutOffWhileTheServersAreAnsweredAndEveryLineLogged)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    // A few times the limit in link bytes: more than the kernel and the front
    // end's stream take, so that the agent would hold it.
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
    // The server's PING behind the flood is answered while the front end
    // still reads nothing.
    ASSERT_TRUE(irc.waitForFinished(60000)) << irc.report().toStdString() << qPrintable(agent.output());
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("front end behind:"), 60000)) << qPrintable(agent.output());
    const qint64 waiting = bytesWaitingWhenCutOff(agent.output());
    EXPECT_GT(waiting, ZVClientController::BacklogLimit) << qPrintable(agent.output());
    pause.resume();
    ASSERT_TRUE(front.waitForDisconnect(30000)) << "the slow front end is cut off";

    // Linking again, a front end gets the channel's last lines whole.
    LinkTestClient again;
    ASSERT_TRUE(again.connectToAgent(agent.port()));
    ASSERT_TRUE(again.registerAndWaitForHandshake(1));
    // The chat's live lines: its last ones (at least the cap), in order.
    const QStringList shown = snapshotMessages(again.link.snapshot);
    EXPECT_GE(shown.size(), TQChannel::LiveLineCap);
    EXPECT_EQ(shown, expected.mid(count - shown.size()));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    // Every line is in the log, once and in order.
    EXPECT_EQ(storedMessages(), expected);
}

// A front end that registers and never answers the handshake: the calls the
// agent holds for it until the answer are bounded the same way, and the
// servers are answered meanwhile.
TEST(LinkBacklog, AFrontEndThatNeverAnswersTheHandshakeIsCutOffToo)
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

    ASSERT_TRUE(irc.waitForFinished(60000)) << irc.report().toStdString() << qPrintable(agent.output());
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("front end behind:"), 60000)) << qPrintable(agent.output());
    const qint64 waiting = bytesWaitingWhenCutOff(agent.output());
    EXPECT_GT(waiting, ZVClientController::BacklogLimit);
    EXPECT_LT(waiting, ZVClientController::BacklogLimit + ZVClientController::BacklogBurst);
    ASSERT_TRUE(front.waitForDisconnect(30000));
    EXPECT_EQ(front.link.handshakes, 1);
    EXPECT_EQ(front.link.finished, 0);
    EXPECT_TRUE(channelMessages(front.link).isEmpty()) << "held, not sent";
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace link_backlog_program_test
