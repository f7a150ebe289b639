// The chat logs in the agent: the main controller in this process, a real IRC
// server and a raw second client for the plain files; chats of offline
// connections fed records directly for the store's naming, session, prune
// and refusal rules. The store is read back through its own handles and,
// independently, through python3's sqlite3 and plistlib.
// ctest-labels: network

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZSLogController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/logs/RBLogStore.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/RBDayWatcher.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/SharedNgircdTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace chat_logs_test {

namespace {

// Filled by captureMessages while that is installed as Qt's message handler. The two tests that
// provoke store errors clear it first, then look in it for "Logging error:".
QStringList s_logged;

// Takes the place of Qt's own handler, so messages are collected and not printed while it is
// installed. A test keeps the previous handler and puts it back as soon as the failing part is
// over.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_logged.append(text);
}

// A file that cannot be opened reads as an empty string, so the waiting lambdas can poll a path
// before the log has created it.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString logsFolder()
{
    return ZVStyleExtensions::logsFolder();
}

// A message record as the line classes make it.
QVariantMap record(const QString &text, const QString &type = QStringLiteral("msgMessage"))
{
    // The date is the real time, not the manual clock, and each record gets a fresh msgID. The
    // plain text has a fixed "[00:00] " prefix whatever the time is, which lets the full-disk test
    // rebuild the expected plain file exactly.
    return {{QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("msgID"), QStringLiteral("L") + QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("msgType"), type},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgNickname"), QStringLiteral("peer")},
            {QStringLiteral("msgStarred"), false},
            {QStringLiteral("msgEmbedded"), false},
            {QStringLiteral("msgUnencrypted"), false},
            {QStringLiteral("msgPlainDescription"), QStringLiteral("[00:00] ") + text + QLatin1Char('\n')}};
}

// Runs a python3 snippet over the store file and answers its JSON output.
QJsonValue askStore(const QString &code)
{
    // The database is opened read-only through a URI, over a connection of Python's own, so a
    // snippet sees committed rows and cannot change them. The snippet finds the connection as `db`
    // and must print one JSON value.
    const QString program = QStringLiteral(
                                "import sqlite3, plistlib, json, sys\n"
                                "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n") +
                            code;
    const PythonOracle::Result result = PythonOracle::run(program, {}, {RBLogStore::defaultPath()});
    EXPECT_TRUE(result.ok()) << result.describe().toStdString();
    // Wrapping the output in an object lets a snippet answer a bare value: the integrity check
    // prints "ok" in quotes, which becomes {"v":"ok"}. Output that does not parse gives an
    // undefined value, and the caller's own expectations then fail.
    return QJsonDocument::fromJson("{\"v\":" + result.output + "}").object().value(QStringLiteral("v"));
}

// One running controller, one store file and one manual clock serve the whole suite, so what a
// test logs stays in the store for the next. Tests therefore work on networks of their own name
// and compare line counts with a count taken at their start.
class ChatLogs : public SharedNgircdTest<ChatLogs>
{
protected:
    static void SetUpTestSuite()
    {
        SharedNgircdTest<ChatLogs>::SetUpTestSuite();
        // The role is set and the old data folder removed before the controller starts, so the
        // suite begins with an empty store.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
        // Port 0 makes the system pick a free port. The probe only learns its number and is closed
        // again, so that the port is free when the controller starts with it in the environment.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
        probe.close();
        ZSController::shared()->start();
        s_clock = std::make_shared<ZVManualEngineClock>(0.0);
        // The lambda reads the three statics on each call, so moving any of them changes the
        // controller's date at once, without setting the clock again. The engine clock counts
        // seconds and is added as milliseconds.
        ZSLogController::shared()->setClock(
            s_clock, [] { return s_base.addSecs(s_offset).addMSecs(qint64(s_clock->now() * 1000)); });
    }
    static void TearDownTestSuite()
    {
        // The controller lets go of the clock and date function first. The function dereferences
        // s_clock, so a call after the reset below would go through a null pointer.
        ZSLogController::shared()->setClock(nullptr);
        s_clock.reset();
        SharedNgircdTest<ChatLogs>::TearDownTestSuite();
    }
    // Puts back what tests change in the shared controller: the log switches, which some turn off,
    // the prune budget, which one sets to 0, and the calendar.
    void SetUp() override
    {
        ZSLogController *logs = ZSLogController::shared();
        RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
        defaults->setValue(QStringLiteral("enableLogs"), true);
        defaults->setValue(QStringLiteral("plainLogsEnabled"), true);
        defaults->setValue(QStringLiteral("richLogsEnabled"), true);
        ASSERT_TRUE(logs->logsEnabled() && logs->plainLogsEnabled() && logs->richLogsEnabled())
            << "the log settings do not reach the log controller";
        logs->setPruneBudget(ZSLogController::PruneBudgetMs);
        // One minute before midnight, so a test that advances the clock by 120 seconds lands on
        // 2011-3-8. The offset below cancels the whole seconds the clock has already run: at 123.4
        // it becomes -123, and the date starts 0.4 seconds after the base.
        s_base = QDateTime(QDate(2011, 3, 7), QTime(23, 59));
        // The calendar starts at the base date; the timers' clock goes on.
        s_offset = -qint64(s_clock->now());
    }

    // The controller hands out no store while logging is switched off. A null here is recorded as
    // a failure but still returned, so a caller that goes on to use it has to assert first.
    static RBLogStore *store()
    {
        RBLogStore *store = ZSController::shared()->logStore();
        EXPECT_NE(store, nullptr);
        return store;
    }

    // An offline connection on its own network (named `network`) with our
    // nickname set.
    static TQConnection *offlineConnection(const QString &network, const QString &nickname = QStringLiteral("alice"))
    {
        // The counter runs on through the suite, so each connection has its own host even when two
        // share a network name. The .invalid domain is reserved and never resolves.
        const QString host = QStringLiteral("h%1.invalid").arg(++s_hosts);
        const ZVConnectionMaker::Result made =
            ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(host, 6667);
        auto *connection = qobject_cast<TQConnection *>(made.connection);
        EXPECT_TRUE(connection) << made.error.toStdString();
        if (!connection)
            return nullptr;
        connection->server()->network()->setName(network);
        // With an empty nickname the connection stays as it is before registration, which the
        // session test relies on.
        if (!nickname.isEmpty())
            connection->setNickname(nickname);
        return connection;
    }
    static TQChannel *chatOn(TQConnection *connection, const QString &name)
    {
        // A leading # makes a channel, anything else a query. The store tells them apart by type:
        // the name test expects 1 for a channel and 2 for a query.
        TQChannel *chat = name.startsWith(QLatin1Char('#'))
                              ? TQChannel::channelWithName(name, QString(), connection)
                              : TQQuery::queryWithName(name, connection);
        connection->addChannel(chat);
        return chat;
    }
    static void log(TQChannel *chat, int count, const QString &text = QStringLiteral("line"))
    {
        // The record is built inside the loop, so lines with the same text still have different
        // identifiers.
        for (int i = 0; i < count; ++i)
            ZSLogController::shared()->logLineInChat(record(text), chat);
    }

    // Shared with the log controller: advancing it runs the commit, retry and prune timers that
    // have come due and also moves the date.
    static inline std::shared_ptr<ZVManualEngineClock> s_clock;
    static inline QDateTime s_base;
    // Moves the calendar without moving s_clock. The prune test uses this to log lines on past
    // days while no timer comes due.
    static inline qint64 s_offset = 0; // seconds
    static inline int s_hosts = 0;
};

// --- plain and rich logs of a real conversation ----------------------------------------------------

TEST_F(ChatLogs, ConversationLandsInDayFilesAndMessagesInTheStore)
{
    const ZVConnectionMaker::Result made =
        ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"), s_ngircd->port());
    auto *connection = qobject_cast<TQConnection *>(made.connection);
    ASSERT_TRUE(connection) << made.error.toStdString();
    // Named before connecting, so the first console lines already go to the LogNet folder.
    connection->server()->network()->setName(QStringLiteral("LogNet"));
    RawIrcClient raw(QStringLiteral("logpeer"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    // The raw client joins both channels before the agent does, so that it is there to see the
    // agent's JOIN.
    ASSERT_TRUE(raw.join(QStringLiteral("#test")));
    ASSERT_TRUE(raw.join(QStringLiteral("#quiet")));
    connection->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000));
    const QString nick = connection->nickname();
    connection->writeString(QStringLiteral("JOIN #test"));
    connection->writeString(QStringLiteral("JOIN #quiet"));
    // The two JOINs went out in this order, so seeing the one for #quiet means the server has
    // handled #test as well. The next wait is for the agent's side, which makes its chat object
    // when the reply arrives.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" JOIN :?#quiet$")), 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->channelWithName(QStringLiteral("#quiet")); }, 10000));
    auto *quiet = qobject_cast<TQChannel *>(connection->channelWithName(QStringLiteral("#quiet")));
    ASSERT_TRUE(quiet && quiet->advancedSettings());
    // Set before the peer says anything there. The message to #quiet is then the one that must
    // leave no folder behind.
    quiet->advancedSettings()->setExcludeFromLog(true);

    const QString network = logsFolder() + QStringLiteral("/LogNet");
    // Month and day in the file name are not padded with zeros.
    const QString channelDay = network + QStringLiteral("/Channels/#test/2011-3-7.txt");
    // This second client enters after the agent, so #test has a join to log. The join belongs in
    // the plain file but not in the store.
    RawIrcClient joiner(QStringLiteral("joiner"));
    ASSERT_TRUE(joiner.connectAndRegister(s_ngircd->port()));
    ASSERT_TRUE(joiner.join(QStringLiteral("#test")));
    // Sent first on purpose: the server passes one client's messages on in order, so once "second
    // message" is logged the agent has already received this one, and the missing #quiet folder
    // means something.
    raw.sendLine(QStringLiteral("PRIVMSG #quiet :not for the logs"));
    raw.sendLine(QStringLiteral("PRIVMSG #test :first message"));
    // \001 is the CTCP delimiter. The octal form ends after three digits, while a hex escape would
    // swallow the A and C of ACTION.
    raw.sendLine(QStringLiteral("PRIVMSG #test :\001ACTION waves\001"));
    raw.sendLine(QStringLiteral("NOTICE #test :a notice"));
    raw.sendLine(QStringLiteral("PRIVMSG #test :second message"));
    raw.sendLine(QStringLiteral("PRIVMSG %1 :hello in private").arg(nick));
    // Waits for the last channel message and for the query's file to appear. The file's content is
    // waited for separately below, since a file can exist before its line is in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = readFile(channelDay);
            return text.contains(QStringLiteral("second message")) &&
                   QFileInfo::exists(network + QStringLiteral("/Queries/logpeer/2011-3-7.txt"));
        },
        10000))
        << readFile(channelDay).toStdString();
    const QString channelText = readFile(channelDay);
    for (const char *expected : {"joiner", "first message", "waves", "a notice", "second message"})
        EXPECT_TRUE(channelText.contains(QLatin1String(expected))) << expected << "\n" << channelText.toStdString();
    EXPECT_TRUE(channelText.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return readFile(network + QStringLiteral("/Queries/logpeer/2011-3-7.txt")).contains("hello in private");
        },
        10000));
    EXPECT_FALSE(readFile(network + QStringLiteral("/Console/2011-3-7.txt")).isEmpty()) << "nothing in the console log";
    EXPECT_FALSE(QFileInfo::exists(network + QStringLiteral("/Channels/#quiet"))) << "an excluded chat was logged";

    // Files 0600, folders 0700.
    EXPECT_EQ(QFileInfo(channelDay).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // In Qt's permission bits 0x7000 is the owner, 0x0070 the group and 0x0007 the others. The
    // mask leaves out 0x0700, the current user's bits, which would repeat the owner's and spoil
    // the comparison.
    EXPECT_EQ(QFileInfo(network + QStringLiteral("/Channels/#test")).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Past midnight the day watcher's notice closes the files: the next line
    // goes to the new day's file.
    s_clock->advance(120);
    // Posted by hand, after the clock has moved from 23:59 to 00:01, so the date function already
    // answers 2011-3-8 when the next line is logged.
    RBNotificationCenter::defaultCenter().post(RBDayDidChangeNotification);
    raw.sendLine(QStringLiteral("PRIVMSG #test :after midnight"));
    const QString nextDay = network + QStringLiteral("/Channels/#test/2011-3-8.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(nextDay).contains(QStringLiteral("after midnight")); }, 10000));
    EXPECT_FALSE(readFile(channelDay).contains(QStringLiteral("after midnight")));

    // The store holds the messages and the action of #test and the query,
    // nothing of the console or the notice, and no record with the six keys.
    ASSERT_TRUE(ZSLogController::shared()->saveLogs());
    // Python has a connection of its own and sees only committed rows, hence saveLogs just before.
    // The joins lead from each line through session and chat to its network, and ordering by id
    // gives the order of insertion. "keys" lists those of the six keys that are still in the blob,
    // so it should be empty.
    const QJsonObject stored = askStore(QStringLiteral(R"(
out = {}
for chat, uid, date, blob in db.execute('''SELECT c.name, l.uniqueIdentifier, l.date, l.dictionary FROM LogLine l
        JOIN LogSession s ON l.session = s.id JOIN LogChat c ON s.chat = c.id
        JOIN LogNetwork n ON c.network = n.id WHERE n.name = 'LogNet' ORDER BY l.id'''):
    d = plistlib.loads(blob)
    out.setdefault(chat, []).append({'type': d.get('msgType'), 'text': d.get('msgDescription', ''),
        'uid': uid, 'date': date, 'keys': sorted(k for k in d if k in ('date', 'msgID', 'msgEmbedded',
        'msgUnencrypted', 'msgStarred', 'msgPlainDescription'))})
print(json.dumps(out))
)"))
                                  .toObject();
    // One entry for each chat with stored lines, so a console or #quiet chat would show up here as
    // an extra name.
    QStringList chats = stored.keys();
    chats.sort();
    EXPECT_EQ(chats, (QStringList{QStringLiteral("#test"), QStringLiteral("logpeer")}));
    QStringList types;
    for (const QJsonValue &line : stored.value(QStringLiteral("#test")).toArray()) {
        const QJsonObject row = line.toObject();
        types << row.value(QStringLiteral("type")).toString();
        EXPECT_TRUE(row.value(QStringLiteral("keys")).toArray().isEmpty()) << "a record keeps one of the six keys";
        // The identifier and the date are left out of the blob, so the columns have to carry them.
        EXPECT_TRUE(row.value(QStringLiteral("uid")).toString().startsWith(QLatin1Char('L')));
        EXPECT_GT(row.value(QStringLiteral("date")).toDouble(), 0.0);
    }
    // In order: first message, waves, second message and after midnight. The join and the notice,
    // both in the plain file, are absent.
    EXPECT_EQ(types, (QStringList{QStringLiteral("msgMessage"), QStringLiteral("msgAction"),
                                  QStringLiteral("msgMessage"), QStringLiteral("msgMessage")}));
    EXPECT_EQ(stored.value(QStringLiteral("logpeer")).toArray().size(), 1);

    raw.disconnectFromServer();
    joiner.disconnectFromServer();
    connection->disconnectWithReason(ZVDisconnectQuit);
}

TEST_F(ChatLogs, NamelessNetworkAndUnsafeNamesStayInsideTheLogsFolder)
{
    TQConnection *connection = offlineConnection(QString());
    ASSERT_TRUE(connection);
    ZSLogController *logs = ZSLogController::shared();
    // Symbolic links are resolved here because the paths below are canonical too. Otherwise a
    // linked data folder would make the prefix check fail.
    const QString root = QDir(logsFolder()).canonicalPath();
    EXPECT_TRUE(logs->pathForPlainLog(chatOn(connection, QStringLiteral("#plain")))
                    .startsWith(logsFolder() + QStringLiteral("/Unknown Network/Channels/#plain/")));
    for (const char *name : {"../x", ".", "..", "a/../../b"}) {
        auto *query = TQQuery::queryWithName(QString::fromUtf8(name), connection);
        query->setName(QString::fromUtf8(name)); // the query keeps only its first word; keep it all
        const QString path = logs->pathForPlainLog(query);
        // The canonical path of a file that does not exist is empty, so the check below also needs
        // pathForPlainLog to have left a real file there.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        EXPECT_TRUE(canonical.startsWith(root + QLatin1Char('/'))) << name << " -> " << path.toStdString();
        // Network, kind, chat and day file make exactly three separators. A slash kept from the
        // name would add one, and a ".." that worked would take one away.
        EXPECT_EQ(QDir(root).relativeFilePath(canonical).count(QLatin1Char('/')), 3) << path.toStdString();
    }

    struct Case
    {
        const char *name;
        const char *expected;
    };
    // Only a leading dot is replaced, so ".." becomes "_." and "x." stays as it is. Slashes and
    // control characters become one underscore each, and an empty name becomes "_" so that it
    // still makes a folder.
    const Case cases[] = {
        {"", "_"},           {".", "_"},          {"..", "_."},          {".hidden", "_hidden"}, {"a/b", "a_b"},
        {"a\nb\tc", "a_b_c"}, {"#chan", "#chan"}, {"x.", "x."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZSLogController::safePathComponent(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.name;
    // The null character is put in as a QChar, because a C string in the table above would end at
    // it.
    EXPECT_EQ(ZSLogController::safePathComponent(QString(QChar(0)) + QStringLiteral("x")), QStringLiteral("_x"));
    // 255 bytes of UTF-8 at most, never half a character.
    const QString cut = ZSLogController::safePathComponent(QString(200, QChar(0x00E9)));
    // Each é takes two bytes, so 200 of them are 400 bytes. 127 fit in 254 bytes, and the 255th
    // byte would be half of the next one.
    EXPECT_EQ(cut.toUtf8().size(), 254);
    EXPECT_EQ(cut, QString(127, QChar(0x00E9)));
}

TEST_F(ChatLogs, NamesMatchExactlyIgnoringCase)
{
    TQConnection *connection = offlineConnection(QStringLiteral("NameNet"));
    TQConnection *again = offlineConnection(QStringLiteral("namenet")); // the same network by its name
    ASSERT_TRUE(connection && again);
    // The names hold the wildcards of SQL's LIKE and GLOB. Looked up as a pattern, #a%b would
    // match the #a_b and #axb stored before it, and so would #a*b under GLOB. Each name must get a
    // chat of its own.
    const QStringList names{QStringLiteral("#a_b"), QStringLiteral("#axb"), QStringLiteral("#a%b"),
                            QStringLiteral("#a*b"), QStringLiteral("nick_"), QStringLiteral("nickx")};
    for (const QString &name : names)
        log(chatOn(connection, name), 1);
    // Differs from the first chat only in case and comes through the second connection, so both
    // the network and the chat have to be found again and not inserted.
    log(chatOn(again, QStringLiteral("#A_B")), 1);
    ASSERT_TRUE(ZSLogController::shared()->saveLogs());

    // lower() would catch a second network with the other spelling, and grouping by chat id gives
    // one row for each chat: its network, its type and its number of lines.
    const QJsonObject stored = askStore(QStringLiteral(R"(
out = {}
for network, chat, type, count in db.execute('''SELECT n.name, c.name, c.type, count(l.id) FROM LogChat c
        JOIN LogNetwork n ON c.network = n.id JOIN LogSession s ON s.chat = c.id
        JOIN LogLine l ON l.session = s.id WHERE lower(n.name) = 'namenet' GROUP BY c.id ORDER BY c.id'''):
    out[chat] = [network, type, count]
print(json.dumps(out))
)"))
                                  .toObject();
    QStringList chats = stored.keys();
    chats.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(chats, expected);
    EXPECT_EQ(stored.value(QStringLiteral("#a_b")).toArray().at(2).toInt(), 2) << "#A_B did not reuse #a_b";
    // The spelling stored first is the one that stays, although the last line came from "namenet".
    EXPECT_EQ(stored.value(QStringLiteral("#a_b")).toArray().at(0).toString(), QStringLiteral("NameNet"));
    EXPECT_EQ(stored.value(QStringLiteral("#a_b")).toArray().at(1).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("nick_")).toArray().at(1).toInt(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("#axb")).toArray().at(2).toInt(), 1);
}

// --- sessions ----------------------------------------------------------------------------------------

TEST_F(ChatLogs, SessionsRollOverAtTheirLineCapAndOnNicknameChanges)
{
    TQConnection *connection = offlineConnection(QStringLiteral("SessionNet"));
    ASSERT_TRUE(connection);

    // 1,201 lines fit; the 1,202nd starts a session and ends the old one.
    TQChannel *full = chatOn(connection, QStringLiteral("#full"));
    log(full, 1201);
    // The handle reads the store's present state and is no snapshot: the same object has no end
    // date here and has one after the next line.
    const ZVLogSession first = full->session();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.lineCount(), 1201);
    EXPECT_FALSE(first.endDate().isValid());
    log(full, 1);
    EXPECT_NE(full->session(), first);
    EXPECT_EQ(full->session().lineCount(), 1);
    EXPECT_TRUE(first.endDate().isValid());

    // The first session is held from before the nickname changes. A case then says what its name
    // has become, and whether the chat has moved on to another session by the last line.
    struct Case
    {
        const char *chat;
        int before;         // lines as alice
        QStringList after;  // one line for each nickname, in order
        QString firstName;  // of the first session at the end
        bool rolledOver;    // the last line went to a new session
        QString secondName; // of that new session
    };
    // At 300 lines a new nickname still joins the session and its name. At 301 the session is past
    // that limit, so alice_ opens another one. In #twonames the first alice_ line is the 301st,
    // and the second meets a name that is no longer a single nickname. In #backandforth ALICE
    // counts as alice, bob is added, and the returning alice is not listed twice.
    const Case cases[] = {
        {"#at300", 300, {QStringLiteral("alice_")}, QStringLiteral("alice, alice_"), false, {}},
        {"#at301", 301, {QStringLiteral("alice_")}, QStringLiteral("alice"), true, QStringLiteral("alice_")},
        // Two names: the whole name never equals one nickname, so the first
        // line past 300 closes the session.
        {"#twonames",
         300,
         {QStringLiteral("alice_"), QStringLiteral("alice_")},
         QStringLiteral("alice, alice_"),
         true,
         QStringLiteral("alice_")},
        {"#backandforth",
         10,
         {QStringLiteral("ALICE"), QStringLiteral("bob"), QStringLiteral("alice")},
         QStringLiteral("alice, bob"),
         false,
         {}},
    };
    for (const Case &c : cases) {
        // The case before has left another nickname on the shared connection.
        connection->setNickname(QStringLiteral("alice"));
        TQChannel *chat = chatOn(connection, QLatin1String(c.chat));
        log(chat, c.before);
        const ZVLogSession session = chat->session();
        for (const QString &nickname : c.after) {
            connection->setNickname(nickname);
            log(chat, 1);
        }
        EXPECT_EQ(session.name(), c.firstName) << c.chat;
        // One flag covers both sides of a roll-over: the chat has a different session, and the old
        // one was given an end date. A session that goes on must show neither.
        EXPECT_EQ(chat->session() != session, c.rolledOver) << c.chat;
        EXPECT_EQ(session.endDate().isValid(), c.rolledOver) << c.chat;
        if (c.rolledOver) {
            EXPECT_EQ(chat->session().name(), c.secondName) << c.chat;
            EXPECT_EQ(chat->session().lineCount(), 1) << c.chat;
        }
    }

    // Before registration the nickname is empty: no roll-over check at all.
    TQConnection *unregistered = offlineConnection(QStringLiteral("SessionNet"), QString());
    ASSERT_TRUE(unregistered && unregistered->nickname().isEmpty());
    TQChannel *early = chatOn(unregistered, QStringLiteral("#early"));
    log(early, 1300);
    // That is beyond both the 300 lines at which a nickname change counts and the 1,201 at which
    // #full rolled over, yet the lines stay in one session without a name.
    EXPECT_EQ(early->session().lineCount(), 1300);
    EXPECT_TRUE(early->session().name().isEmpty());
    EXPECT_TRUE(ZSLogController::shared()->saveLogs());
}

// --- pruning -----------------------------------------------------------------------------------------

TEST_F(ChatLogs, PruneDeletesOldSessionsButNeverALiveOne)
{
    ZSLogController *logs = ZSLogController::shared();
    RBLogStore *logStore = store();
    ASSERT_TRUE(logStore);
    ASSERT_TRUE(logs->pruneRichLogs());
    // The days chosen below lie on either side of this limit, 31 and 29, and would have to move
    // with it.
    ASSERT_EQ(logs->pruneRichLogsDays(), 30u);
    // The calendar moves; the prune's "now" is 500 days after the base date.
    const qint64 start = s_offset;
    // at(40) sets the calendar to 460 days after the start and at(0) to 500. Calls go from older
    // to newer, and the engine clock stands still, so no prune runs while the sessions are being
    // made.
    auto at = [&](qint64 daysAgo) { s_offset = start + (500 - daysAgo) * 86400; };

    // PruneOld holds nothing but the expired chat, so its chat and network should go with the
    // session. PruneKept has chats that must survive.
    TQConnection *oldNet = offlineConnection(QStringLiteral("PruneOld"));
    TQConnection *keptNet = offlineConnection(QStringLiteral("PruneKept"));
    ASSERT_TRUE(oldNet && keptNet);
    at(40);
    TQChannel *live = chatOn(keptNet, QStringLiteral("#live"));
    log(live, 1);
    // Older than the session that gets deleted, but never ended: being the chat's current session
    // is what has to protect it.
    const ZVLogSession liveSession = live->session();
    at(31);
    TQChannel *old = chatOn(oldNet, QStringLiteral("#old"));
    log(old, 3);
    // Chat and network are reached through the session, so the handles are taken before
    // endSession. They are asked later whether their rows still exist.
    const ZVLogChat oldChat = old->session().chat();
    const ZVLogNetwork oldNetwork = oldChat.network();
    old->endSession();
    at(29);
    TQChannel *recent = chatOn(keptNet, QStringLiteral("#recent"));
    log(recent, 1);
    const ZVLogSession recentSession = recent->session();
    recent->endSession();
    ASSERT_TRUE(logs->saveLogs());

    // The prune timer runs about every three hours.
    at(0);
    // Fires the prune timer and moves the date by the same few hours. The recent session is then a
    // little over 29 days old, still within the 30.
    s_clock->advance(ZSLogController::PruneIntervalSeconds);
    EXPECT_FALSE(oldChat.exists()) << "a chat without sessions was kept";
    EXPECT_FALSE(oldNetwork.exists()) << "a network without chats was kept";
    EXPECT_TRUE(recentSession.exists());
    ASSERT_TRUE(liveSession.exists()) << "a chat's current session was pruned";
    // Another line shows that the chat's session is still usable after the prune: it goes into the
    // same session as its second line.
    log(live, 1);
    EXPECT_EQ(live->session(), liveSession);
    EXPECT_EQ(liveSession.lineCount(), 2);
    EXPECT_TRUE(logs->saveLogs());
}

TEST_F(ChatLogs, PruneRunsStopAtTheirBudgetAndTheNextOneContinues)
{
    ZSLogController *logs = ZSLogController::shared();
    RBLogStore *logStore = store();
    ASSERT_TRUE(logStore);
    logs->pruneLogsIfNeeded(); // nothing else expired

    // Written straight to the store, past the log controller, so that no chat object holds any of
    // these sessions as its current one.
    const ZVLogNetwork network = logStore->insertNetwork(QStringLiteral("Expired"));
    const ZVLogChat chat = logStore->insertChat(QStringLiteral("#expired"), 1, network);
    const QDateTime longAgo = logs->currentDate().addDays(-100);
    for (int i = 0; i < 10000; ++i) {
        // A new session gets its start date set explicitly, 100 days back, to put it beyond the
        // prune limit. One in ten also has a line, so the runs delete sessions with and without
        // lines.
        const ZVLogSession session = logStore->insertSession(chat);
        ASSERT_TRUE(session.setStartDate(longAgo));
        if (i % 10 == 0)
            logStore->insertLine(record(QStringLiteral("old")), longAgo, QStringLiteral("Lold"), session);
    }
    ASSERT_TRUE(logs->saveLogs());
    // Asks the store again on each call. Once the chat itself has been deleted the answer is
    // expected to be 0.
    auto expired = [&] { return chat.sessions().size(); };
    ASSERT_EQ(expired(), 10000);

    // A spent budget ends the run after its first pass (200 sessions).
    logs->setPruneBudget(0);
    logs->pruneLogsIfNeeded();
    EXPECT_EQ(expired(), 9800);
    logs->pruneLogsIfNeeded();
    EXPECT_EQ(expired(), 9600);
    // With its budget the runs finish the rest, the chat and the network too.
    logs->setPruneBudget(ZSLogController::PruneBudgetMs);
    // Goes on until the network is gone, as the sessions may run out before it is removed. The
    // 9,600 left need 48 passes of 200, so 200 runs are enough even at one pass each, and a prune
    // that gets nowhere fails the test instead of hanging it.
    for (int run = 0; run < 200 && (expired() > 0 || network.exists()); ++run)
        logs->pruneLogsIfNeeded();
    EXPECT_EQ(expired(), 0);
    EXPECT_FALSE(chat.exists());
    EXPECT_FALSE(network.exists());
    EXPECT_TRUE(logs->saveLogs());
}

// --- a store held by another writer ---------------------------------------------------------------

TEST_F(ChatLogs, LinesWaitWhileAnotherWriterHoldsTheStore)
{
    ZSLogController *logs = ZSLogController::shared();
    TQConnection *connection = offlineConnection(QStringLiteral("BusyNet"));
    ASSERT_TRUE(connection);
    TQChannel *chat = chatOn(connection, QStringLiteral("#busy"));
    // Committed before the lock is taken, so network, chat and session are already in the file and
    // only lines have to wait.
    log(chat, 2, QStringLiteral("before"));
    ASSERT_TRUE(logs->saveLogs());

    // A second process takes the write lock: BEGIN IMMEDIATE gets it at once without writing
    // anything, and isolation_level=None keeps Python from managing transactions itself. It prints
    // "held" when it has the lock and keeps it until it reads a line.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(PythonOracle::interpreter(),
                 {QStringLiteral("-I"), QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN IMMEDIATE')\n"
                                 "print('held', flush=True)\n"
                                 "sys.stdin.readline()\n"
                                 "db.execute('ROLLBACK')\n"),
                  RBLogStore::defaultPath()});
    ASSERT_TRUE(holder.waitForStarted(10000));
    // Also ends when the process quits, so a script that fails shows at once in the next assertion
    // and not after the full time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    s_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        sent << QStringLiteral("waiting %1").arg(i);
        log(chat, 1, sent.last());
    }
    // Lines that cannot be stored are kept in memory and counted. None of the five may be dropped.
    EXPECT_EQ(logs->waitingLineCount(), 5);
    EXPECT_FALSE(logs->saveLogs());
    qInstallMessageHandler(previous);
    EXPECT_FALSE(s_logged.filter(QStringLiteral("Logging error:")).isEmpty()) << s_logged.join('\n').toStdString();

    holder.write("\n");
    holder.closeWriteChannel();
    // Waiting for the process to end makes sure the lock is gone before the next line is logged.
    ASSERT_TRUE(holder.waitForFinished(10000));
    // Logged after the release but behind five waiting lines, so it must not overtake them. The
    // comparison at the end checks the order.
    sent << QStringLiteral("after release");
    log(chat, 1, sent.last());
    EXPECT_TRUE(logs->saveLogs());
    EXPECT_EQ(logs->waitingLineCount(), 0);

    QStringList stored;
    for (const ZVLogLine &line : chat->session().lines())
        stored << line.dictionary().value(QStringLiteral("msgDescription")).toString();
    EXPECT_EQ(stored, (QStringList{QStringLiteral("before"), QStringLiteral("before")} + sent));
}

TEST_F(ChatLogs, AFloodIsCommittedAtTheLineBoundAndEveryLineIsReadBack)
{
    // A flood commits by itself every CommitEveryLines lines, not before;
    // a reader of the file then sees them all.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("plainLogsEnabled"), false);
    ZSLogController *logs = ZSLogController::shared();
    // Plain logs are off here because only the store's commits matter. SetUp turns them on again
    // for the next test.
    TQChannel *chat = chatOn(offlineConnection(QStringLiteral("FloodNet")), QStringLiteral("#flood"));
    ASSERT_TRUE(logs->saveLogs());
    // Opens the file with a separate read-only store, which sees committed lines only. A failed
    // query answers -1, so it cannot pass for an empty store. The first return is written as
    // qsizetype(0) because both returns of the lambda must have the same type.
    auto committed = [] {
        // No file yet when nothing was logged before in this process.
        if (!QFileInfo::exists(RBLogStore::defaultPath()))
            return qsizetype(0);
        RBLogStore reader(RBLogStore::defaultPath());
        EXPECT_TRUE(reader.openReadOnly());
        const auto lines = reader.objectsWithEntityName(ZVLogLine::entity());
        return lines ? lines->size() : -1;
    };
    const qsizetype before = committed();
    // The manual clock is not advanced during the loop, so no commit can come from the delay:
    // reaching the bound is the only trigger left.
    const int bound = ZSLogController::CommitEveryLines;
    for (int i = 0; i < bound - 1; ++i)
        logs->logLineInChat(record(QStringLiteral("flood %1").arg(i)), chat);
    // One line short of the bound, the changes are still pending and the file is as it was.
    EXPECT_TRUE(store()->hasChanges());
    EXPECT_EQ(committed(), before);
    logs->logLineInChat(record(QStringLiteral("flood %1").arg(bound - 1)), chat);
    EXPECT_FALSE(store()->hasChanges());
    EXPECT_EQ(committed(), before + bound);

    log(chat, 3, QStringLiteral("after"));
    ASSERT_TRUE(logs->saveLogs());
    EXPECT_EQ(committed(), before + bound + 3);
    // Three "after" lines follow the flood, so texts[-4] is its last line. With the count and the
    // first text this shows that no line is missing at either end.
    const QJsonValue texts = askStore(QStringLiteral(
        "rows = db.execute('SELECT l.dictionary FROM LogLine l JOIN LogSession s ON s.id = l.session '\n"
        "                  'JOIN LogChat c ON c.id = s.chat WHERE c.name = ? ORDER BY l.id', ('#flood',))\n"
        "texts = [plistlib.loads(r[0])['msgDescription'] for r in rows]\n"
        "print(json.dumps([len(texts), texts[0], texts[-4], texts[-1]]))\n"));
    EXPECT_EQ(texts.toArray(), (QJsonArray{bound + 3, QStringLiteral("flood 0"),
                                           QStringLiteral("flood %1").arg(bound - 1), QStringLiteral("after")}));
}

// Lines in the store's file, for a reader of its own (what survives a crash).
qsizetype committedLines()
{
    if (!QFileInfo::exists(RBLogStore::defaultPath()))
        return 0;
    // Opened anew for each count. The controller's own store would not do, as a connection also
    // sees its own uncommitted lines.
    RBLogStore reader(RBLogStore::defaultPath());
    EXPECT_TRUE(reader.openReadOnly());
    const auto lines = reader.objectsWithEntityName(ZVLogLine::entity());
    return lines ? lines->size() : -1;
}

TEST_F(ChatLogs, EveryLineIsCommittedWithinTheDelayWhateverTheRate)
{
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("plainLogsEnabled"), false);
    ZSLogController *logs = ZSLogController::shared();
    TQChannel *chat = chatOn(offlineConnection(QStringLiteral("PaceNet")), QStringLiteral("#pace"));
    ASSERT_TRUE(logs->saveLogs());
    const qsizetype before = committedLines();
    const double delay = ZSLogController::CommitDelaySeconds;

    // A single line, then quiet: the timer commits it.
    log(chat, 1, QStringLiteral("alone"));
    EXPECT_TRUE(logs->hasUncommittedLines());
    // The delay is advanced in two parts: at nine tenths the line must still be pending, and at
    // the full delay the timer must have committed it.
    s_clock->advance(delay * 0.9);
    EXPECT_EQ(committedLines(), before);
    s_clock->advance(delay * 0.1);
    EXPECT_FALSE(logs->hasUncommittedLines());
    EXPECT_EQ(committedLines(), before + 1);

    // A steady stream far below the line bound: no line waits longer than
    // the delay (the lines themselves check the time, as a flood starves
    // the timers).
    struct Sent { double at; qsizetype total; };
    QList<Sent> sent;
    // Starts with the line "alone" already counted. Each entry in the list then pairs the time a
    // line was logged with the number of lines the file holds once that line is in.
    qsizetype total = before + 1;
    for (int i = 0; i < 400; ++i) {
        s_clock->advance(0.01); // no commit timer due in between: lines keep coming
        logs->logLineInChat(record(QStringLiteral("stream %1").arg(i)), chat);
        sent.append({s_clock->now(), ++total});
        if (i % 50 == 49) {
            const qsizetype onDisk = committedLines();
            // The entries are in order of time, so the last one older than the delay gives the
            // number of lines that must be on disk by now. The margin of 0.005 is half a step of
            // the clock, so that a line just at the delay is not yet demanded.
            qsizetype due = before + 1;
            for (const Sent &line : sent)
                if (line.at < s_clock->now() - delay - 0.005)
                    due = line.total;
            // At least, not exactly: a commit may come earlier and take younger lines along.
            EXPECT_GE(onDisk, due) << "after line " << i;
        }
    }
    // The stream has stopped, so the timer has to bring in what is left.
    s_clock->advance(delay);
    EXPECT_EQ(committedLines(), total);
    EXPECT_FALSE(logs->hasUncommittedLines());
}

TEST_F(ChatLogs, AFullDiskKeepsEveryLineUntilItTakesThemAgain)
{
    ZSLogController *logs = ZSLogController::shared();
    TQChannel *chat = chatOn(offlineConnection(QStringLiteral("FullNet")), QStringLiteral("#full"));
    log(chat, 2, QStringLiteral("before"));
    ASSERT_TRUE(logs->saveLogs());

    // No file of this process can grow: every write of the store fails, as
    // on a full disk.
    struct rlimit saved = {};
    // A soft limit of 0 makes writes that would extend a file fail. The system also sends SIGXFSZ,
    // which ends the process by default, so it is ignored before the limit goes down. The hard
    // limit stays as it was, which allows raising the soft one again.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    full.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    s_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        sent << QStringLiteral("full %1").arg(i);
        log(chat, 1, sent.last());
    }
    // Kept in a variable and checked once the limit is back, since until then test output going to
    // a file could not grow either.
    const bool savedWhileFull = logs->saveLogs();
    // A line that comes after a failed save, followed by a full commit delay, covers the timer's
    // attempt as well: it fails too and must lose nothing.
    sent << QStringLiteral("still full");
    log(chat, 1, sent.last());
    s_clock->advance(ZSLogController::CommitDelaySeconds);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit has already been raised by now. The other way round, a write in between could end
    // the process.
    std::signal(SIGXFSZ, oldSignal);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(savedWhileFull);
    // Space is back but the clock has not moved, so nothing has been tried again yet.
    EXPECT_TRUE(logs->hasUncommittedLines());
    EXPECT_FALSE(s_logged.filter(QStringLiteral("Logging error:")).isEmpty()) << s_logged.join('\n').toStdString();

    // Space again: the retry puts every line in, in order.
    sent << QStringLiteral("after");
    log(chat, 1, sent.last());
    // No saveLogs here: the retry timer alone has to bring the lines in.
    s_clock->advance(ZSLogController::RetryDelaySeconds);
    EXPECT_FALSE(logs->hasUncommittedLines());
    EXPECT_EQ(logs->waitingLineCount(), 0);
    const QJsonValue texts = askStore(QStringLiteral(
        "rows = db.execute('SELECT l.dictionary FROM LogLine l JOIN LogSession s ON s.id = l.session '\n"
        "                  'JOIN LogChat c ON c.id = s.chat WHERE c.name = ? ORDER BY l.id', ('#full',))\n"
        "print(json.dumps([plistlib.loads(r[0])['msgDescription'] for r in rows]))\n"));
    QJsonArray expected{QStringLiteral("before"), QStringLiteral("before")};
    for (const QString &text : sent)
        expected.append(text);
    EXPECT_EQ(texts.toArray(), expected);
    // SQLite answers a single row "ok" when it finds no damage, so the failed writes have not left
    // a broken file.
    EXPECT_EQ(askStore(QStringLiteral("print(json.dumps(db.execute('PRAGMA integrity_check').fetchone()[0]))\n")),
              QJsonValue(QStringLiteral("ok")));
    // The plain file has them all too, in order.
    QString plain;
    for (const QString &text : QStringList{QStringLiteral("before"), QStringLiteral("before")} + sent)
        plain += QStringLiteral("[00:00] ") + text + QLatin1Char('\n');
    // Compared as a whole, so a line written twice, cut short or out of order would show.
    EXPECT_EQ(readFile(logs->pathForPlainLog(chat)), plain);
}

TEST_F(ChatLogs, LoggingOffStoresAndSavesNothing)
{
    ZSLogController *logs = ZSLogController::shared();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // First only the rich log is off and then, further down, logging altogether. In both states a
    // line must not open a session for the chat.
    defaults->setValue(QStringLiteral("richLogsEnabled"), false);
    EXPECT_FALSE(logs->richLogsEnabled());
    EXPECT_TRUE(logs->saveLogs()) << "with rich logging off there is nothing to save";
    TQConnection *connection = offlineConnection(QStringLiteral("OffNet"));
    TQChannel *chat = chatOn(connection, QStringLiteral("#off"));
    log(chat, 1);
    EXPECT_TRUE(chat->session().isNull());
    defaults->setValue(QStringLiteral("richLogsEnabled"), true);
    defaults->setValue(QStringLiteral("enableLogs"), false);
    log(chat, 1);
    EXPECT_TRUE(chat->session().isNull());
    // With logging off there is no store to hand out at all. SetUp switches it on again for other
    // tests.
    EXPECT_EQ(ZSController::shared()->logStore(), nullptr);
}

// Needs neither server nor controller, so it stands outside the fixture: storedRecord is static
// and works on the map alone.
TEST(ChatLogRecords, TheStoredBlobIsThePropertyListOfTheRecordLessTheSixKeys)
{
    // A display record with nested values, a repeated text and a value no
    // property list can hold (a chat pointer), as plug-ins may leave.
    QObject chat;
    QVariantMap line = record(QStringLiteral("hello"));
    // The same text as the description, so one value occurs twice in the record.
    line.insert(QStringLiteral("msgNickname"), QStringLiteral("hello"));
    line.insert(QStringLiteral("msgExtra"), QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantList{2.5, true}}});
    line.insert(QStringLiteral("msgChatObject"), QVariant::fromValue<QObject *>(&chat));
    QVariantMap expected = line;
    // Seven keys go: the six the store leaves out of a blob, and the pointer, which has to be
    // dropped without making the write fail.
    for (const char *key : {"date", "msgID", "msgEmbedded", "msgUnencrypted", "msgStarred", "msgPlainDescription",
                            "msgChatObject"})
        expected.remove(QString::fromLatin1(key));

    const RBPlistRecord stored = ZSLogController::storedRecord(line);
    QString error;
    const QByteArray blob = RBPlist::writeBinary(QVariant::fromValue(stored), &error);
    ASSERT_FALSE(blob.isEmpty()) << qPrintable(error);
    // Byte for byte the same as writing the plain map, so the record type must not differ in the
    // order of keys or in how the repeated text is written.
    EXPECT_EQ(blob, RBPlist::writeBinary(expected));
    // Reading back shows that the nested values keep their types: the integer 1, the real 2.5 and
    // the boolean.
    EXPECT_EQ(RBPlist::readBinary(blob).toMap(), expected);
}

} // namespace

} // namespace chat_logs_test
