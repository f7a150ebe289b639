// ctest-labels: untrusted
// The log viewer's side of the rich log store: the read-only open (never
// makes, changes or moves a file, refuses every write, reads while the
// writer writes), the ordered list and line reads, the one-line look-up, and
// the indexes those reads use.

#include "core/model/logs/RBLogStore.h"
#include "core/model/logs/ZVLogEntities.h"
#include "core/utilities/system/RBHeap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

namespace log_store_reading_test {

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers who care
// about the difference check for it themselves.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The smallest record the tests need. The text is the part that varies, which lets a test
// recognise a line by its content after reading it back.
QVariantMap record(const QString &text)
{
    return {{QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("alice")},
            {QStringLiteral("msgDescription"), text}};
}

// Counts from a fixed moment in UTC, so neither the clock nor the time zone of the machine
// matters. For example, at(1) is 1700000001 seconds after the epoch.
QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

// Captures the store's warnings while it lives.
class WarningCapture
{
public:
    // The handler applies to the whole process and replaces the old one, so messages are collected
    // here and not printed while this object lives. The destructor puts the old handler back.
    WarningCapture() { previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    // Static because a Qt message handler is a bare function pointer with no object to reach. The
    // list therefore outlives each capture, and a new capture does not empty it.
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { messages() << message; }
    QtMessageHandler previous = nullptr;
};

class LogStoreReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The "Logs" folder is named here but not made. The read-only test needs it to be absent
        // at first; the other tests start with writer(), whose open creates what is missing.
        path = dir.filePath(QStringLiteral("Logs/Rich-text Logs.zvr2Log"));
    }

    // Opens the store the way the agent does. A failure is reported with EXPECT, since the ASSERT
    // macros return without a value and cannot be used in a function that returns one.
    std::unique_ptr<RBLogStore> writer()
    {
        auto store = std::make_unique<RBLogStore>(path);
        QString error;
        EXPECT_TRUE(store->open(&error)) << error.toStdString();
        return store;
    }

    std::unique_ptr<RBLogStore> reader()
    {
        auto store = std::make_unique<RBLogStore>(path);
        QString error;
        EXPECT_TRUE(store->openReadOnly(&error)) << error.toStdString();
        EXPECT_TRUE(store->isReadOnly());
        return store;
    }

    // Names the files in the log's folder, so that a journal or other side file left by an open
    // would show up. A missing folder gives an empty list.
    QStringList siblings() const { return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files); }

    QTemporaryDir dir;
    QString path;
};

TEST_F(LogStoreReading, ReadOnlyOpenNeverMakesOrMovesAFile)
{
    WarningCapture capture;
    // No folder: nothing is made.
    {
        RBLogStore store(path);
        QString error;
        EXPECT_FALSE(store.openReadOnly(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(store.listNetworks().isEmpty());
        EXPECT_TRUE(capture.messages().join('\n').contains(QStringLiteral("Can't load Rich-text Logs (")))
            << capture.messages().join('\n').toStdString();
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));

    // A null byte array means that no file is written at all, which differs from an empty file.
    struct Case
    {
        const char *what;
        QByteArray bytes; // null: no file
    };
    QByteArray otherDatabase;
    {
        // Built outside the log folder, so that it does not appear among the siblings checked
        // below.
        const QString other = dir.filePath(QStringLiteral("other.db"));
        {
            // The inner scope ends the life of the handle before removeDatabase() runs; Qt warns
            // about a connection that is still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(other);
            ASSERT_TRUE(db.open());
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        otherDatabase = fileBytes(other);
        ASSERT_FALSE(otherDatabase.isEmpty());
    }
    // The damaged file's length is given explicitly because the text has a zero byte inside, where
    // a plain string would end. The 16 bytes of header, 39 of text and the closing zero make 56.
    const Case cases[] = {
        {"missing file", QByteArray()},
        {"damaged file", QByteArray("SQLite format 3\0garbage that is no database page at all", 56)},
        {"not a database", QByteArray("hello, world\n")},
        {"another program's database", otherDatabase},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away the previous round's file, so that the case without a file really starts
        // with none.
        QFile::remove(path);
        if (!c.bytes.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        RBLogStore store(path);
        EXPECT_FALSE(store.openReadOnly());
        EXPECT_FALSE(store.isOpen());
        EXPECT_TRUE(store.listChats().isEmpty());
        // Reads on a store that failed to open give empty results, so a viewer can ask without
        // checking isOpen() first.
        EXPECT_FALSE(store.locateLine(QStringLiteral("L1")).line.exists());
        store.close();
        if (c.bytes.isNull()) {
            EXPECT_EQ(siblings(), QStringList());
        } else {
            // Left where it is, as it was, with nothing beside it.
            EXPECT_EQ(fileBytes(path), c.bytes);
            EXPECT_EQ(siblings(), QStringList{QFileInfo(path).fileName()});
        }
    }
}

TEST_F(LogStoreReading, TheViewersConnectionRefusesWritesWhileTheWriterGoesOn)
{
    auto agent = writer();
    ZVLogChat chat = agent->insertChat(QStringLiteral("#a"), 1, agent->insertNetwork(QStringLiteral("net")));
    ZVLogSession session = agent->insertSession(chat);
    agent->insertLine(record(QStringLiteral("one")), at(1), QStringLiteral("L1"), session);
    // Until the agent saves, its lines are not in the file for another connection to read.
    ASSERT_TRUE(agent->save());

    auto viewer = reader();
    EXPECT_TRUE(viewer->insertNetwork(QStringLiteral("mine")).isNull());
    EXPECT_TRUE(viewer->lastError().contains(QStringLiteral("reading only"))) << viewer->lastError().toStdString();
    // Fails only if save() claims success while changes are still waiting. Either a refused save
    // or one with nothing to write is acceptable.
    EXPECT_FALSE(viewer->save() && viewer->hasChanges());
    // Not even SQL on its connection gets through.
    {
        // Fetches the viewer's connection by name and goes around the store's own methods, so a
        // refusal here comes from the connection itself and not from a check in RBLogStore.
        QSqlQuery raw(QSqlDatabase::database(viewer->connectionName()));
        for (const char *sql : {R"(INSERT INTO "LogNetwork" ("uniqueIdentifier") VALUES ('x'))",
                                R"(DELETE FROM "LogLine")", R"(DROP TABLE "LogLine")"}) {
            SCOPED_TRACE(sql);
            EXPECT_FALSE(raw.exec(QString::fromLatin1(sql)));
        }
    }

    // The writer keeps writing while the viewer holds a read open.
    const auto lines = viewer->readLines(ZVLogSession(viewer->objectWithEntityName(ZVLogSession::entity())));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1);
    QSqlDatabase viewerDb = QSqlDatabase::database(viewer->connectionName());
    // In SQLite a plain BEGIN takes no lock; the read starts with the first SELECT. The query
    // below is stepped once and left unfinished, so the read stays open while the agent inserts
    // and saves.
    ASSERT_TRUE(viewerDb.transaction());
    QSqlQuery held(viewerDb);
    ASSERT_TRUE(held.exec(QStringLiteral(R"(SELECT count(*) FROM "LogLine")")) && held.next());
    // Adds L2 to L50, which is 49 lines. With L1 from the start, the viewer must count 50 at the
    // end.
    for (int i = 2; i <= 50; ++i)
        ASSERT_FALSE(agent->insertLine(record(QStringLiteral("more")), at(i), QStringLiteral("L%1").arg(i), session)
                         .isNull())
            << agent->lastError().toStdString();
    QString error;
    EXPECT_TRUE(agent->save(&error)) << error.toStdString();
    // The statement is reset before the commit so that the read really ends. The next read then
    // begins afresh and can see what the agent saved in the meantime.
    held.finish();
    viewerDb.commit();
    // The next read sees the saved lines.
    EXPECT_EQ(viewer->readLines(ZVLogSession(viewer->objectWithEntityName(ZVLogSession::entity())))->size(), 50);
}

TEST_F(LogStoreReading, ListsAndLinesComeInTheViewersOrder)
{
    auto agent = writer();
    // Networks by name ignoring case; chats by type, then name ignoring case.
    ZVLogNetwork beta = agent->insertNetwork(QStringLiteral("beta"));
    agent->insertNetwork(QStringLiteral("Gamma"));
    ZVLogNetwork alpha = agent->insertNetwork(QStringLiteral("Alpha"));
    // The chats are made in the reverse of the expected order, and "#A" and "#b" differ in case,
    // so neither creation order nor a case-sensitive sort could pass by luck. The type comes
    // first, which puts "bob" last.
    ZVLogChat query = agent->insertChat(QStringLiteral("bob"), 2, alpha);
    ZVLogChat b = agent->insertChat(QStringLiteral("#b"), 1, alpha);
    ZVLogChat a = agent->insertChat(QStringLiteral("#A"), 1, alpha);
    agent->insertChat(QStringLiteral("#z"), 1, beta);
    // Sessions newest first, whatever order they were made in.
    ZVLogSession middle = agent->insertSession(a);
    ZVLogSession newest = agent->insertSession(a);
    ZVLogSession oldest = agent->insertSession(a);
    middle.setStartDate(at(200));
    newest.setStartDate(at(300));
    oldest.setStartDate(at(100));
    // Lines by date, then by the order they were written.
    const QList<std::pair<int, QString>> written = {{5, "L5"}, {1, "L1"}, {3, "L3a"}, {3, "L3b"}, {2, "L2"}};
    // Two lines share second 3, so the date cannot separate them; L3a must come before L3b because
    // it was written first.
    for (const auto &[seconds, id] : written)
        agent->insertLine(record(id), at(seconds), id, middle);
    ASSERT_TRUE(agent->save());

    auto viewer = reader();
    QStringList names;
    for (const auto &row : viewer->listNetworks())
        names << row.name;
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "Gamma"}));
    names.clear();
    // The list covers the chats of all networks, so it is narrowed to one parent here; otherwise
    // "#z" of the other network would appear. A missing type would show up as -1.
    for (const auto &row : viewer->listChats())
        if (row.parent == alpha.objectID())
            names << QStringLiteral("%1 %2").arg(row.type.value_or(-1)).arg(row.name);
    EXPECT_EQ(names, (QStringList{"1 #A", "1 #b", "2 bob"}));

    // The chat object made above belongs to the agent's store. The viewer has to find its own
    // object for the same row, and the unique identifier is what both have in common.
    ZVLogChat chatA(viewer->objectWithEntityName(
        ZVLogChat::entity(), {RBFetchCondition::equal(QStringLiteral("uniqueIdentifier"), a.uniqueIdentifier())}));
    QStringList sessions;
    for (const auto &row : viewer->listSessions(chatA))
        sessions << row.uniqueIdentifier;
    EXPECT_EQ(sessions, (QStringList{newest.uniqueIdentifier(), middle.uniqueIdentifier(), oldest.uniqueIdentifier()}));
    // A null chat gives no sessions, as opposed to the sessions of all chats.
    EXPECT_TRUE(viewer->listSessions(ZVLogChat()).isEmpty());

    const ZVLogSession viewedMiddle = viewer->locateLine(QStringLiteral("L1")).session;
    const auto lines = viewer->readLines(viewedMiddle);
    ASSERT_TRUE(lines);
    QStringList order;
    for (const auto &line : *lines) {
        order << line.uniqueIdentifier;
        // Each record's text was set to its line's identifier, so this shows that the identifier
        // and the record come from the same row.
        EXPECT_EQ(line.record.value(QStringLiteral("msgDescription")).toString(), line.uniqueIdentifier);
    }
    EXPECT_EQ(order, (QStringList{"L1", "L2", "L3a", "L3b", "L5"}));
    EXPECT_EQ(lines->first().date, at(1));
}

TEST_F(LogStoreReading, OneLineIsFoundWithItsSessionAndChat)
{
    auto agent = writer();
    ZVLogChat chat = agent->insertChat(QStringLiteral("#a"), 1, agent->insertNetwork(QStringLiteral("net")));
    ZVLogSession first = agent->insertSession(chat);
    ZVLogSession second = agent->insertSession(chat);
    agent->insertLine(record(QStringLiteral("x")), at(1), QStringLiteral("Lone"), first);
    // Placed in the second session on purpose: a look-up that simply returned the chat's first
    // session would fail below.
    agent->insertLine(record(QStringLiteral("y")), at(2), QStringLiteral("Ltwo"), second);
    ASSERT_TRUE(agent->save());

    auto viewer = reader();
    const auto found = viewer->locateLine(QStringLiteral("Ltwo"));
    EXPECT_TRUE(found.line.exists());
    EXPECT_EQ(found.session.uniqueIdentifier(), second.uniqueIdentifier());
    EXPECT_EQ(found.chat.uniqueIdentifier(), chat.uniqueIdentifier());
    // The identifier is taken as a plain value, neither as SQL nor as a pattern. Pasted into a
    // statement, the quoted entry would match every line, and "L%" in a LIKE would match both.
    for (const char *missing : {"", "Lnone", "Lone' OR '1'='1", "%", "L%"}) {
        SCOPED_TRACE(missing);
        const auto none = viewer->locateLine(QString::fromLatin1(missing));
        EXPECT_TRUE(none.line.isNull());
        EXPECT_TRUE(none.session.isNull());
        EXPECT_TRUE(none.chat.isNull());
    }
}

TEST_F(LogStoreReading, SessionLineAndLookUpReadsUseAnIndex)
{
    {
        auto agent = writer();
        ZVLogChat chat = agent->insertChat(QStringLiteral("#a"), 1, agent->insertNetwork(QStringLiteral("n")));
        agent->insertLine(record(QStringLiteral("x")), at(1), QStringLiteral("L1"), agent->insertSession(chat));
        ASSERT_TRUE(agent->save());
    }
    // A file written before the look-up index existed gets it at the writer's open.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        // Brings the file into the state of one made before the index existed, since the agent's
        // open above has already created it.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(R"(DROP INDEX "LogLine_uniqueIdentifier")")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
    // Opens the store and closes it at once; the open alone has to restore the index.
    writer().reset();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'LogLine_uniqueIdentifier'")));
    EXPECT_TRUE(query.next()) << "the writer's open adds the index";
    query.finish();
    const auto statements = RBLogStore::viewerStatements();
    for (const char *name : {"sessions", "lines", "line"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(statements.contains(QLatin1String(name)));
        QString sql = statements.value(QLatin1String(name));
        // EXPLAIN QUERY PLAN makes SQLite describe how it would run the statement without running
        // it. Column 3 of each row holds the readable text of one step.
        ASSERT_TRUE(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        // The statement needs its parameter filled, but the value is of no interest, since no rows
        // are looked up.
        query.bindValue(0, 1);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        QStringList plan;
        while (query.next())
            plan << query.value(3).toString();
        const QString text = plan.join(QStringLiteral(" | "));
        EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX")) || text.contains(QStringLiteral("USING COVERING INDEX")))
            << text.toStdString();
        // Using an index is not enough: a step such as "SCAN LogLine USING INDEX" walks the entire
        // table in index order and would pass the check above. These reads must search instead.
        EXPECT_FALSE(text.contains(QStringLiteral("SCAN LogLine")) || text.contains(QStringLiteral("SCAN LogSession")))
            << text.toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
}

// The bytes SQLite holds in this process (its page caches are most of it),
// read from the library the store runs on; -1 when it cannot be read.
qint64 sqliteMemory()
{
    using MemoryUsed = long long (*)();
    // The library the store's connection runs on (Qt's driver loaded it, and
    // the store opened it by this name), not a second copy.
    static void *const library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    // Looked up once, at the first call, and remembered. RTLD_NOLOAD finds the library only if it
    // is already loaded, so the first call has to come after a store has been opened, or the
    // answer stays -1.
    static const auto used = library ? reinterpret_cast<MemoryUsed>(dlsym(library, "sqlite3_memory_used")) : nullptr;
    return used ? qint64(used()) : -1;
}

// A flood fills the writer's page cache; it goes with the heap's release once
// the flood is over, and the store goes on writing and reading afterwards.
TEST_F(LogStoreReading, TheWritersCacheGoesWithTheReleaseAfterAFlood)
{
    auto agent = writer();
    const ZVLogSession session =
        agent->insertSession(agent->insertChat(QStringLiteral("#a"), 1, agent->insertNetwork(QStringLiteral("n"))));
    // With 20000 lines of more than 300 characters each, the flood comes to over 6 MB of text,
    // well beyond the 2 MB of memory that the test demands before it goes on.
    const QString text(300, QLatin1Char('x'));
    for (int i = 0; i < 20000; ++i)
        agent->insertLine(record(text + QString::number(i)), at(i), QStringLiteral("L%1").arg(i, 8, 10, QLatin1Char('0')),
                          session);
    ASSERT_TRUE(agent->save());
    const qint64 filled = sqliteMemory();
    // Gives the later comparison a meaning: a quarter of a small figure would say little about the
    // cache. It also stops the test here when the memory cannot be read, as -1 fails the check.
    ASSERT_GT(filled, 2 * 1024 * 1024);

    // Reports a flood's worth of items to the heap code without producing them. The release does
    // not have to happen within this call, which is why the next step waits.
    RBHeap::itemsTaken(RBHeap::FloodItems);
    // Keeps the event loop running for up to five seconds, so that delayed work can take place. If
    // 8 MB were in use before, the figure has to drop below 2 MB.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sqliteMemory() < filled / 4; }, 5000))
        << filled << " bytes before, " << sqliteMemory() << " after";

    // The agent's store was never closed, so this insertion shows that its connection still works
    // after giving up its cache. The new reader then confirms that the line reached the file.
    agent->insertLine(record(QStringLiteral("after")), at(20001), QStringLiteral("L-after"), session);
    ASSERT_TRUE(agent->save());
    auto viewer = reader();
    EXPECT_TRUE(viewer->locateLine(QStringLiteral("L-after")).line.exists());
}

} // namespace

} // namespace log_store_reading_test
