// The chat logs of the agent program: the front end's three log questions
// through the link follow the settings, termination by SIGTERM ends every
// open session and leaves complete plain files, and a rich log store
// damaged in its middle is set aside for a new one that takes every line.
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace chat_logs_program_test {

namespace {

// Every plain log file under the Logs folder, joined.
QString plainLogs()
{
    // The files come in no particular order, and one that cannot be opened is skipped, so callers
    // should only look for texts in the result and not rely on their sequence.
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

    // Waits for the answer over the link. A missing answer is reported as a failure of its own,
    // since the false returned in its place would satisfy an EXPECT_FALSE.
    auto ask = [&](const char *selector) {
        const std::optional<QVariant> answer = front.call(selector);
        EXPECT_TRUE(answer.has_value()) << selector;
        return answer ? answer->toBool() : false;
    };
    // Nothing is waited for here: the next question follows on the same link and is expected to
    // see the new value.
    auto set = [&](const char *key, int value) {
        front.send("setDefault:forKey:", {qint64(value), QString::fromLatin1(key)});
    };
    // Defaults: rich logs on, plain logs off.
    EXPECT_TRUE(ask("logsEnabled"));
    EXPECT_TRUE(ask("richLogsEnabled"));
    EXPECT_TRUE(ask("saveLogs"));
    set("richLogsEnabled", 0);
    EXPECT_FALSE(ask("richLogsEnabled"));
    // Plain logs are still off by default, so turning off the rich ones leaves no log at all.
    EXPECT_FALSE(ask("logsEnabled")) << "neither log is on";
    set("plainLogsEnabled", 1);
    EXPECT_TRUE(ask("logsEnabled"));
    set("enableLogs", 0);
    // The main switch wins over the single ones: plain logs are still set to 1 at this point.
    EXPECT_FALSE(ask("logsEnabled"));
    EXPECT_TRUE(ask("saveLogs")) << "with logging off there is nothing to save";
    set("enableLogs", 1);
    set("richLogsEnabled", 1);
    // Plain logs stay on from here, which is what lets plainLogs() find the conversation below.
    EXPECT_TRUE(ask("richLogsEnabled"));

    // A conversation in a channel and a query.
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(server.port())});
    // The lookahead skips the raw client's own JOIN, so the line found is the agent's, and its
    // sender gives the nick that the private message needs.
    const auto joined = raw.waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$")), 10000);
    ASSERT_TRUE(joined.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    const QStringList texts{QStringLiteral("one for the log"), QStringLiteral("two for the log"),
                            QStringLiteral("three for the log")};
    for (const QString &text : texts)
        raw.sendLine(QStringLiteral("PRIVMSG #test :") + text);
    raw.sendLine(QStringLiteral("PRIVMSG %1 :a private word").arg(joined->nick()));
    // The private message was sent last on the same connection, so once it is in a file the
    // channel lines before it have reached the agent too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return plainLogs().contains(QStringLiteral("a private word")); }, 10000))
        << qPrintable(agent.output());
    EXPECT_TRUE(ask("saveLogs"));

    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    // The store was closed at the quit: its write-ahead log is folded in.
    EXPECT_TRUE(QFileInfo::exists(RBLogStore::defaultPath()));
    // SQLite removes this file when the last connection to a database closes properly; one left
    // behind would mean that the store was still open at the exit.
    EXPECT_FALSE(QFileInfo::exists(RBLogStore::defaultPath() + QStringLiteral("-wal")));
    const QString logs = plainLogs();
    for (const QString &text : texts)
        EXPECT_TRUE(logs.contains(text)) << text.toStdString();

    // The store is read by Python's own sqlite3 after the agent has ended, so the check does not
    // depend on the program's reading code. The script prints three counts on one line: open
    // sessions, all sessions, lines.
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
    // One session for the channel and one for the query.
    EXPECT_EQ(counts[1], "2") << stored.output.toStdString();
    // Three channel messages and one private one; joining the channel adds no line.
    EXPECT_EQ(counts[2], "4") << stored.output.toStdString();
}

// The texts of #test's messages in the rich log store at `path`.
QStringList storedTexts(const QString &path)
{
    // Only texts beginning with "said " are kept, so joins and other events do not disturb the
    // counts. Ordering by line id gives the order in which they were stored, which the final
    // comparison relies on.
    const PythonOracle::Result stored = PythonOracle::run(
        QStringLiteral("import json, plistlib, sqlite3, sys\n"
                       "db = sqlite3.connect(sys.argv[1])\n"
                       "rows = db.execute('SELECT l.dictionary FROM LogLine l JOIN LogSession s ON s.id = l.session '\n"
                       "                  'JOIN LogChat c ON c.id = s.chat WHERE c.name = ? ORDER BY l.id', ('#test',))\n"
                       "texts = [plistlib.loads(r[0]).get('msgDescription') or '' for r in rows]\n"
                       "print(json.dumps([t for t in texts if t.startswith('said ')]))\n"),
        {}, {path});
    QStringList out;
    // A failure comes back as a single entry with the reason. It cannot equal the expected lists,
    // and it shows up in the failure message.
    if (!stored.ok())
        return {QStringLiteral("python failed: ") + stored.describe()};
    for (const QVariant &text : QJsonDocument::fromJson(stored.output).array().toVariantList())
        out << text.toString();
    return out;
}

TEST(ChatLogsProgram, AStoreDamagedInItsMiddleIsSetAsideAndANewOneTakesTheNextLines)
{
    AttachedAgentScene scene(QStringLiteral("rawpeer"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#test")));
    // Opens the channel through a link and waits until the raw client, already in it, sees the
    // agent arrive. Messages sent earlier would not reach the agent.
    auto join = [&] {
        scene.front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(scene.server.port())});
        return scene.raw
            .waitForLine(QRegularExpression(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$")), 10000)
            .has_value();
    };
    ASSERT_TRUE(join()) << scene.raw.recentLines().toStdString() << qPrintable(scene.agent.output());
    // Enough lines for a store of many pages.
    QStringList before;
    for (int i = 0; i < 1500; ++i) {
        // The padding makes the store large: 1500 lines with 100 letters each are at least 150,000
        // bytes, well over the 20 pages (81,920 bytes) required below.
        before << QStringLiteral("said before %1 %2").arg(i).arg(QString(100, QLatin1Char('b')));
        scene.raw.sendLine(QStringLiteral("PRIVMSG #test :") + before.last());
    }
    const QString path = RBLogStore::defaultPath();
    // Every line has to be stored before the agent is stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedTexts(path).size() == before.size(); }, 60000))
        << storedTexts(path).size();
    // The file is only damaged after the agent has ended, so that nothing is still writing to it.
    EXPECT_EQ(scene.agent.terminate(), 0) << qPrintable(scene.agent.output());

    // Every 5th page from the 3rd written over with random bytes; the
    // header stays whole.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    ASSERT_GT(file.size(), 20 * page);
    // Starts at offset 8192, the third page, and goes on at 28672, the eighth. With more than 20
    // pages at least four are hit, and a partial page at the end is left alone so that the file
    // keeps its size.
    for (qint64 at = 2 * page; at + page <= file.size(); at += 5 * page) {
        QByteArray noise(page, Qt::Uninitialized);
        // The range is counted in 32-bit words: 4096 / 4 = 1024 of them fill one page.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        file.seek(at);
        ASSERT_EQ(file.write(noise), page);
    }
    file.close();
    // Read back after the close, so that it holds what is really on disk. The copy set aside is
    // compared with it byte for byte at the end.
    const QByteArray damaged = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    ASSERT_TRUE(scene.agent.start()) << qPrintable(scene.agent.output());
    // The first front end's link ended with the old agent process, so a new one attaches to the
    // restarted agent.
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(scene.agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    QStringList after;
    for (int i = 0; i < 500; ++i)
        after << QStringLiteral("said after %1").arg(i);
    // The agent goes back into the channel by itself (or through a link).
    const QRegularExpression joined(QStringLiteral("^:(?!rawpeer!)\\S+ JOIN :?#test$"));
    // The link is only opened when the agent has not come back by itself in time. Either way it
    // must be in the channel before the lines are sent.
    if (!scene.raw.waitForLine(joined, 20000)) {
        front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23test").arg(scene.server.port())});
        ASSERT_TRUE(scene.raw.waitForLine(joined, 20000)) << qPrintable(scene.agent.output());
    }
    for (const QString &text : after)
        scene.raw.sendLine(QStringLiteral("PRIVMSG #test :") + text);

    // The damaged store goes aside as it was; the new one holds every line
    // said since.
    EXPECT_TRUE(scene.agent.waitForOutput(QStringLiteral("the rich log store was damaged"), 60000))
        << qPrintable(scene.agent.output());
    // The wait accepts more lines than expected; the comparison after it then demands exactly
    // these 500 in order, with no duplicates and none from before the damage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedTexts(path).size() >= after.size(); }, 60000))
        << storedTexts(path).size() << qPrintable(scene.agent.output());
    EXPECT_EQ(storedTexts(path), after);
    // The damaged store is looked for beside the new one, under the same file name with something
    // added after a dot.
    const QFileInfoList aside = QFileInfo(path).dir().entryInfoList(
        {QFileInfo(path).fileName() + QStringLiteral(".*")}, QDir::Files);
    QStringList names;
    bool kept = false;
    for (const QFileInfo &info : aside) {
        names << info.fileName();
        QFile f(info.filePath());
        // One exact match is enough. A write-ahead log set aside with the store is not the store
        // itself and is passed over.
        if (!info.fileName().endsWith(QLatin1String("-wal")) && f.open(QIODevice::ReadOnly))
            kept = kept || f.readAll() == damaged;
    }
    EXPECT_TRUE(kept) << names.join(' ').toStdString();
    EXPECT_EQ(scene.agent.terminate(), 0) << qPrintable(scene.agent.output());
}

} // namespace

} // namespace chat_logs_program_test
