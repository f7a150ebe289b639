// ctest-labels: network
// build/bin/zerovan and the agent it starts, through faults of the link: a
// damaged link key is set aside and replaced, and the front end links again
// by itself; a front end stopped (SIGSTOP) for a long time leaves the agent
// answering its server and logging every line, and once it runs again it
// links again and gets the whole model.

#include "ProgramRun.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "support/PythonOracle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace link_faults_program_test {

namespace {

// `path` (of this test process's data folder) in the run's data folder.
QString inRun(const ProgramRun &run, const QString &path)
{
    const QString ours = qEnvironmentVariable("XDG_DATA_HOME");
    return run.environment().value(QStringLiteral("XDG_DATA_HOME")) + QLatin1Char('/') +
           QDir(ours).relativeFilePath(path);
}

TEST(LinkFaults, ADamagedLinkKeyIsSetAsideAndTheFrontEndLinksAgainByItself)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    const QString key = inRun(run, ZVStyleExtensions::resourcePath(QStringLiteral("link.key")));
    ASSERT_EQ(QFileInfo(key).size(), 32) << key.toStdString();

    // The agent dies and its key is damaged (written over with random bytes
    // of another length); the front end starts the agent again.
    const QList<qint64> agents = run.agentPids();
    ASSERT_EQ(agents.size(), 1);
    ::kill(pid_t(agents.first()), SIGKILL);
    QByteArray damaged(64, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(damaged.data()), damaged.size() / 4);
    {
        QFile file(key);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.count(QStringLiteral("Agent attached.")) == 2; }, 90000))
        << run.output().toStdString();
    EXPECT_EQ(QFileInfo(key).size(), 32);
    const QFileInfoList aside =
        QFileInfo(key).dir().entryInfoList({QStringLiteral("link.key.*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside.first().filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "kept byte for byte";
}

// An IRC server that floods one channel and sends a PING every half second,
// noting how long each answer took.
class FloodingServer : public QObject
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = m_server.nextPendingConnection();
            if (m_client || !client)
                return;
            m_client = client;
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] { read(); });
        });
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool joined() const { return m_joined; }
    void flood(bool on) { on ? m_tick.start(100) : m_tick.stop(); }
    int sent() const { return m_sent; }
    // The longest a PING waited for its answer so far (the one still
    // waiting counts with its time so far), in milliseconds.
    qint64 longestPingWait() const
    {
        return std::max(m_longest, m_pingOut >= 0 ? m_clock.elapsed() - m_pingOut : 0);
    }
    int pings() const { return m_pings; }

private:
    void read()
    {
        m_buffer += m_client->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.startsWith("USER ")) {
                m_client->write(":srv 001 zvstop :Welcome\r\n");
            } else if (line.startsWith("JOIN #stop")) {
                m_client->write(":zvstop!u@h JOIN #stop\r\n");
                m_joined = true;
                m_clock.start();
            } else if (line == "PONG :p" + QByteArray::number(m_pings) && m_pingOut >= 0) {
                m_longest = std::max(m_longest, m_clock.elapsed() - m_pingOut);
                m_pingOut = -1;
            }
        }
    }
    void tick()
    {
        QByteArray batch;
        const QByteArray padding(300, 'x');
        for (int i = 0; i < 40; ++i, ++m_sent)
            batch += ":peer!u@h PRIVMSG #stop :line " + QByteArray::number(m_sent) + ' ' + padding + "\r\n";
        if (m_pingOut < 0 && m_clock.elapsed() - m_lastPing >= 500) {
            m_lastPing = m_clock.elapsed();
            m_pingOut = m_lastPing;
            batch += "PING :p" + QByteArray::number(++m_pings) + "\r\n";
        }
        m_client->write(batch);
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_buffer;
    QTimer m_tick;
    QElapsedTimer m_clock;
    bool m_joined = false;
    int m_sent = 0;
    int m_pings = 0;
    qint64 m_pingOut = -1;
    qint64 m_lastPing = 0;
    qint64 m_longest = 0;
};

// How many lines of #stop the run's rich log holds, and whether they are
// "line 0" .. "line N-1" in order.
std::pair<int, bool> loggedLines(const ProgramRun &run)
{
    const PythonOracle::Result stored = PythonOracle::run(
        QStringLiteral("import plistlib, sqlite3, sys\n"
                       "db = sqlite3.connect(sys.argv[1])\n"
                       "rows = db.execute('SELECT l.dictionary FROM LogLine l JOIN LogSession s ON s.id = l.session '\n"
                       "                  'JOIN LogChat c ON c.id = s.chat WHERE c.name = ? ORDER BY l.id', ('#stop',))\n"
                       "texts = [plistlib.loads(r[0]).get('msgDescription') or '' for r in rows]\n"
                       "texts = [t.split(' ')[1] for t in texts if t.startswith('line ')]\n"
                       "print(len(texts), int(texts == [str(i) for i in range(len(texts))]))\n"),
        {}, {inRun(run, RBLogStore::defaultPath())});
    const QList<QByteArray> words = stored.output.trimmed().split(' ');
    if (!stored.ok() || words.size() != 2)
        return {-1, false};
    return {words[0].toInt(), words[1] == "1"};
}

TEST(LinkFaults, AStoppedFrontEndLeavesTheServerAnsweredAndEveryLineLoggedAndGetsTheChatsAgain)
{
    FloodingServer irc;
    ASSERT_TRUE(irc.listen());
    ProgramRun run;
    // The time a front end may take nothing before it is cut off, shortened
    // from a minute so the stop need not last as long.
    run.setEnvironmentValue(QStringLiteral("ZEROVAN_LINK_WRITE_TIMEOUT_MS"), QStringLiteral("5000"));
    ASSERT_TRUE(run.start({QStringLiteral("irc://zvstop@127.0.0.1:%1/#stop").arg(irc.port())}));
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return irc.joined(); }, 60000)) << run.output().toStdString();
    irc.flood(true);
    QTest::qWait(2000);

    const pid_t frontEnd = pid_t(run.process().processId());
    ASSERT_EQ(::kill(frontEnd, SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    // Well past the time-out: the agent cuts the front end off on its own.
    while (stopped.elapsed() < 30000) {
        QTest::qWait(200);
        ASSERT_LT(irc.longestPingWait(), 2000) << "after " << stopped.elapsed() << " ms stopped";
    }
    irc.flood(false);
    const int sent = irc.sent();
    ASSERT_EQ(::kill(frontEnd, SIGCONT), 0);
    EXPECT_GE(irc.pings(), 40);
    EXPECT_LT(irc.longestPingWait(), 2000);

    // It hears the link was closed, links again and gets the whole model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.count(QStringLiteral("Agent attached.")) == 2; }, 60000))
        << run.output().toStdString();
    EXPECT_EQ(run.agentPids().size(), 1);
    // Every line is logged, in order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedLines(run).first >= sent; }, 30000))
        << loggedLines(run).first << " of " << sent;
    EXPECT_EQ(loggedLines(run), std::make_pair(sent, true));
}

} // namespace

} // namespace link_faults_program_test
