// The chat logs of the agent program: the front end's three log questions
// through the link follow the settings, and termination by SIGTERM ends every
// open session and leaves complete plain files.
// ctest-labels: network

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RawIrcClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace chat_logs_program_test {

namespace {

// Every plain log file under the Logs folder, joined.
QString plainLogs()
{
    QString out;
    QDirIterator it(ZVStyleExtensions::logsFolder(), {QStringLiteral("*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(file.readAll());
    }
    return out;
}

TEST(ChatLogsProgram, LinkAnswersFollowTheSettingsAndTerminationEndsEverySession)
{
    AttachedAgentScene scene(QStringLiteral("rawpeer"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#test")));
    NgircdFixture &server = scene.server;
    RawIrcClient &raw = scene.raw;
    AgentProgram &agent = scene.agent;
    LinkTestClient &front = scene.front;

    auto ask = [&](const char *selector) {
        const std::optional<QVariant> answer = front.call(selector);
        EXPECT_TRUE(answer.has_value()) << selector;
        return answer ? answer->toBool() : false;
    };
    auto set = [&](const char *key, int value) {
        front.send("setDefault:forKey:", {qint64(value), QString::fromLatin1(key)});
    };
    // Defaults: rich logs on, plain logs off.
    EXPECT_TRUE(ask("logsEnabled"));
    EXPECT_TRUE(ask("richLogsEnabled"));
    EXPECT_TRUE(ask("saveLogs"));
    set("richLogsEnabled", 0);
    EXPECT_FALSE(ask("richLogsEnabled"));
    EXPECT_FALSE(ask("logsEnabled")) << "neither log is on";
    set("plainLogsEnabled", 1);
    EXPECT_TRUE(ask("logsEnabled"));
    set("enableLogs", 0);
    EXPECT_FALSE(ask("logsEnabled"));
    EXPECT_TRUE(ask("saveLogs")) << "with logging off there is nothing to save";
    set("enableLogs", 1);
    set("richLogsEnabled", 1);
    EXPECT_TRUE(ask("richLogsEnabled"));

    // A conversation in a channel and a query.
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(server.port())});
    const auto joined = raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$")), 10000);
    ASSERT_TRUE(joined.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    const QStringList texts{QStringLiteral("one for the log"), QStringLiteral("two for the log"),
                            QStringLiteral("three for the log")};
    for (const QString &text : texts)
        raw.sendLine(QStringLiteral("PRIVMSG #test :") + text);
    raw.sendLine(QStringLiteral("PRIVMSG %1 :a private word").arg(joined->nick()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return plainLogs().contains(QStringLiteral("a private word")); }, 10000))
        << qPrintable(agent.output());
    EXPECT_TRUE(ask("saveLogs"));

    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    // The store was closed at the quit: its write-ahead log is folded in.
    EXPECT_TRUE(QFileInfo::exists(RBLogStore::defaultPath()));
    EXPECT_FALSE(QFileInfo::exists(RBLogStore::defaultPath() + QStringLiteral("-wal")));
    const QString logs = plainLogs();
    for (const QString &text : texts)
        EXPECT_TRUE(logs.contains(text)) << text.toStdString();

    const PythonOracle::Result stored = PythonOracle::run(
        QStringLiteral("import sqlite3, sys\n"
                       "db = sqlite3.connect(sys.argv[1])\n"
                       "open_ = db.execute('SELECT count(*) FROM LogSession WHERE endDate IS NULL').fetchone()[0]\n"
                       "total = db.execute('SELECT count(*) FROM LogSession').fetchone()[0]\n"
                       "lines = db.execute('SELECT count(*) FROM LogLine').fetchone()[0]\n"
                       "print(open_, total, lines)\n"),
        {}, {RBLogStore::defaultPath()});
    ASSERT_TRUE(stored.ok()) << stored.describe().toStdString();
    const QList<QByteArray> counts = stored.output.trimmed().split(' ');
    ASSERT_EQ(counts.size(), 3) << stored.output.toStdString();
    EXPECT_EQ(counts[0], "0") << "sessions left open: " << stored.output.toStdString();
    EXPECT_EQ(counts[1], "2") << stored.output.toStdString();
    EXPECT_EQ(counts[2], "4") << stored.output.toStdString();
}

} // namespace

} // namespace chat_logs_program_test
