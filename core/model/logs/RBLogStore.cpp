/*
 * Stores logged networks, chats, sessions and lines as rows of four SQLite tables, reached through
 * Qt's SQL driver except for the line insert, which runs on the driver's own connection. A store
 * is opened either for writing, where an unusable file is moved aside and the tables are created,
 * or for reading only, where the file must already be complete. The first change begins a
 * transaction that collects later ones until save() commits it or discardChanges() or close()
 * drops it. Handles given to callers carry only the store, an entity name and a row id, so values
 * are read from the database at each request. Connection, cached statements, transaction flags and
 * last error live in Private and are shared by all the methods.
 */
#include "core/model/logs/RBLogStore.h"

#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/system/RBLazyLibrary.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcLogStore, "zerovan.logstore")

namespace {

// The calls the store makes on the connection of Qt's SQLite driver, from
// the library that driver loaded (the same one, opened by name).
struct Sqlite
{
    // A call added to this list must also join the chain in sqlite(), which is where the pointers
    // are filled in.
    RB_LAZY_FUNCTION(sqlite3_get_autocommit);
    RB_LAZY_FUNCTION(sqlite3_finalize);
    RB_LAZY_FUNCTION(sqlite3_prepare_v3);
    RB_LAZY_FUNCTION(sqlite3_errmsg);
    RB_LAZY_FUNCTION(sqlite3_errcode);
    RB_LAZY_FUNCTION(sqlite3_bind_null);
    RB_LAZY_FUNCTION(sqlite3_bind_text);
    RB_LAZY_FUNCTION(sqlite3_bind_text16);
    RB_LAZY_FUNCTION(sqlite3_bind_int64);
    RB_LAZY_FUNCTION(sqlite3_bind_blob);
    RB_LAZY_FUNCTION(sqlite3_step);
    RB_LAZY_FUNCTION(sqlite3_reset);
    RB_LAZY_FUNCTION(sqlite3_last_insert_rowid);
    RB_LAZY_FUNCTION(sqlite3_db_release_memory);
};

// The chain stops at the first call that does not bind. open() takes the connection's handle only
// when this returns a binding, so code that has checked the handle may use the calls without a
// further test.
const Sqlite *sqlite()
{
    return RBLazyLibrary::bind<Sqlite>("libsqlite3.so.0", [](RBLazyLibrary &lib, Sqlite &f) {
        return RB_LAZY_BIND(lib, f, sqlite3_get_autocommit) && RB_LAZY_BIND(lib, f, sqlite3_finalize) &&
               RB_LAZY_BIND(lib, f, sqlite3_prepare_v3) && RB_LAZY_BIND(lib, f, sqlite3_errmsg) &&
               RB_LAZY_BIND(lib, f, sqlite3_errcode) &&
               RB_LAZY_BIND(lib, f, sqlite3_bind_null) && RB_LAZY_BIND(lib, f, sqlite3_bind_text) &&
               RB_LAZY_BIND(lib, f, sqlite3_bind_text16) && RB_LAZY_BIND(lib, f, sqlite3_bind_int64) &&
               RB_LAZY_BIND(lib, f, sqlite3_bind_blob) && RB_LAZY_BIND(lib, f, sqlite3_step) &&
               RB_LAZY_BIND(lib, f, sqlite3_reset) && RB_LAZY_BIND(lib, f, sqlite3_last_insert_rowid) &&
               RB_LAZY_BIND(lib, f, sqlite3_db_release_memory);
    });
}

} // namespace

namespace {

// Marks the file as ours: a database without it (and not empty) belongs to
// some other program and is never written to.
constexpr int kApplicationID = 0x5A565232; // "ZVR2"
// Written to the file as user_version. A file with a higher number is refused, and one with a
// lower number goes through kSchema again when it is opened for writing.
constexpr int kSchemaVersion = 1;

// Date is kept as an integer of milliseconds and ToOne as the target's row id. ToMany has no
// column of its own: it is answered from the target table through the column that points back.
enum class KeyKind { String, Integer, Date, Blob, ToOne, ToMany };
// The values are indexes into model(), so their order must be that of the entries there.
// EntityCount is also the number of tables that checkExisting() expects to find.
enum EntityIndex { Network, Chat, Session, Line, EntityCount };

// One key of an entity. The optional fields matter by kind: only a string with a folded column can
// be fetched without regard to case, and a to-many key needs both target and inverse to be turned
// into SQL.
struct KeySpec
{
    // Also the column name, except for a to-many key.
    const char *name;
    KeyKind kind;
    const char *folded = nullptr;  // String: its case-folded column
    int target = -1;               // relationships: the target entity
    const char *inverse = nullptr; // ToMany: the target's column that points back
};

struct EntitySpec
{
    // Serves both as the entity name callers use and as the table name.
    const char *name;
    std::vector<KeySpec> keys;
    std::vector<const char *> enforced; // to-many relationships propagateDelete follows
};

// The fixed model; every table and column name in the SQL below comes from here.
const std::array<EntitySpec, EntityCount> &model()
{
    using K = KeyKind;
    // Entries stand in EntityIndex order. A key added here needs its column in kSchema too,
    // because the SQL is put together from these names without asking the database.
    static const std::array<EntitySpec, EntityCount> entities = {{
        {"LogNetwork",
         {{"uniqueIdentifier", K::String},
          {"name", K::String, "nameFolded"},
          {"chats", K::ToMany, nullptr, Chat, "network"}},
         {"chats"}},
        {"LogChat",
         {{"uniqueIdentifier", K::String},
          {"name", K::String, "nameFolded"},
          {"type", K::Integer},
          {"network", K::ToOne, nullptr, Network},
          {"sessions", K::ToMany, nullptr, Session, "chat"}},
         {"sessions"}},
        {"LogSession",
         {{"uniqueIdentifier", K::String},
          {"name", K::String, "nameFolded"},
          {"startDate", K::Date},
          {"endDate", K::Date},
          {"chat", K::ToOne, nullptr, Chat},
          {"lines", K::ToMany, nullptr, Line, "session"}},
         {"lines"}},
        {"LogLine",
         {{"uniqueIdentifier", K::String},
          {"date", K::Date},
          {"dictionary", K::Blob},
          {"session", K::ToOne, nullptr, Session}},
         {}},
    }};
    return entities;
}

// Linear over four entries; -1 stands for an unknown name, and keySpec() accepts that value.
int entityIndex(const QString &name)
{
    for (int i = 0; i < EntityCount; ++i) {
        if (name == QLatin1String(model()[i].name))
            return i;
    }
    return -1;
}

const KeySpec *keySpec(int entity, const QString &key)
{
    // Lets callers pass the result of entityOf() straight on: a handle from another store then
    // simply has no keys.
    if (entity < 0)
        return nullptr;
    for (const KeySpec &def : model()[entity].keys) {
        if (key == QLatin1String(def.name))
            return &def;
    }
    return nullptr;
}

// Run in order inside one transaction, and harmless to repeat because of IF NOT EXISTS. The id
// column is SQLite's rowid, which is why the last inserted rowid can be handed out as the object's
// id. A line's identifier may be null or occur twice, unlike those of the other tables, since it
// comes from the caller.
const char *const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS "LogNetwork" (
        id INTEGER PRIMARY KEY,
        "uniqueIdentifier" TEXT NOT NULL UNIQUE,
        "name" TEXT,
        "nameFolded" TEXT))",
    R"(CREATE INDEX IF NOT EXISTS "LogNetwork_nameFolded" ON "LogNetwork" ("nameFolded"))",
    R"(CREATE TABLE IF NOT EXISTS "LogChat" (
        id INTEGER PRIMARY KEY,
        "uniqueIdentifier" TEXT NOT NULL UNIQUE,
        "name" TEXT,
        "nameFolded" TEXT,
        "type" INTEGER,
        "network" INTEGER REFERENCES "LogNetwork" (id) ON DELETE SET NULL))",
    R"(CREATE INDEX IF NOT EXISTS "LogChat_network" ON "LogChat" ("network", "nameFolded"))",
    R"(CREATE TABLE IF NOT EXISTS "LogSession" (
        id INTEGER PRIMARY KEY,
        "uniqueIdentifier" TEXT NOT NULL UNIQUE,
        "name" TEXT,
        "nameFolded" TEXT,
        "startDate" INTEGER,
        "endDate" INTEGER,
        "chat" INTEGER REFERENCES "LogChat" (id) ON DELETE SET NULL))",
    R"(CREATE INDEX IF NOT EXISTS "LogSession_chat" ON "LogSession" ("chat"))",
    R"(CREATE INDEX IF NOT EXISTS "LogSession_startDate" ON "LogSession" ("startDate"))",
    R"(CREATE TABLE IF NOT EXISTS "LogLine" (
        id INTEGER PRIMARY KEY,
        "uniqueIdentifier" TEXT,
        "date" INTEGER,
        "dictionary" BLOB,
        "session" INTEGER REFERENCES "LogSession" (id) ON DELETE SET NULL))",
    R"(CREATE INDEX IF NOT EXISTS "LogLine_session" ON "LogLine" ("session"))",
    R"(CREATE INDEX IF NOT EXISTS "LogLine_uniqueIdentifier" ON "LogLine" ("uniqueIdentifier"))",
};

// Added after the first files were written: the writer's open adds it to a
// file that lacks it (the viewer's look-up of one line needs it).
const char *const kLineIdentifierIndex =
    R"(CREATE INDEX IF NOT EXISTS "LogLine_uniqueIdentifier" ON "LogLine" ("uniqueIdentifier"))";

// The viewer's reads; each uses an index where it picks rows of a big table.
const char *const kListNetworks =
    R"(SELECT id, "uniqueIdentifier", "name" FROM "LogNetwork" ORDER BY "nameFolded", id)";
// SQLite sorts nulls first, so chats without a type lead the list. The id at the end makes the
// order stable for equal names.
const char *const kListChats =
    R"(SELECT id, "uniqueIdentifier", "name", "type", "network" FROM "LogChat" ORDER BY "type", "nameFolded", id)";
// Newest first; a session whose start date was cleared comes last, as null is the lowest value in
// SQLite.
const char *const kListSessions =
    R"(SELECT id, "uniqueIdentifier", "name", "startDate", "chat" FROM "LogSession" WHERE "chat" = ? )"
    R"(ORDER BY "startDate" DESC, id DESC)";
// The id decides between lines with the same millisecond, which keeps them in the order of their
// ids.
const char *const kReadLines =
    R"(SELECT "uniqueIdentifier", "date", "dictionary" FROM "LogLine" WHERE "session" = ? ORDER BY "date", id)";
// The one statement run for every logged line: bound and stepped on SQLite's
// own connection, as QSqlQuery's per-value bookkeeping cost more than the
// insert itself.
const char *const kInsertLine =
    R"(INSERT INTO "LogLine" ("uniqueIdentifier", "date", "dictionary", "session") VALUES (?, ?, ?, ?))";
// The left join keeps a line that has no session, with nulls in the other two columns. As
// identifiers may repeat, the lowest row id wins.
const char *const kLocateLine =
    R"(SELECT "LogLine".id, "LogSession".id, "LogSession"."chat" FROM "LogLine" )"
    R"(LEFT JOIN "LogSession" ON "LogSession".id = "LogLine"."session" )"
    R"(WHERE "LogLine"."uniqueIdentifier" = ? ORDER BY "LogLine".id LIMIT 1)";

QString freshIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A null that still carries its type. columnValue() hands these out and its callers test them with
// isNull() to choose between a comparison and IS NULL.
QVariant nullOf(QMetaType::Type type)
{
    return QVariant(QMetaType(type));
}

// In Qt 6 a QVariant holding a null QString is not itself null, so an unset text is turned into an
// explicit null. An empty text stays an empty text.
QVariant stringValue(const QString &text)
{
    return text.isNull() ? nullOf(QMetaType::QString) : QVariant(text);
}

// Lookups must fold in the same way, as executeFetchRequest() does: "#Qt" and "#QT" are both
// stored as "#qt" and found by either spelling.
QVariant foldedValue(const QString &text)
{
    return text.isNull() ? nullOf(QMetaType::QString) : QVariant(text.toCaseFolded());
}

// Milliseconds since 1970 in UTC whatever the time zone of the date: one and a half seconds after
// the epoch is stored as 1500.
QVariant dateValue(const QDateTime &date)
{
    return date.isValid() ? QVariant(date.toMSecsSinceEpoch()) : nullOf(QMetaType::LongLong);
}

// The zone of the original date is not stored, so a date always comes back in UTC, naming the same
// instant.
QDateTime dateFromColumn(const QVariant &column)
{
    if (column.isNull())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
}

// Does not double quotes inside the name, so it is for the fixed names of model() and not for text
// from a caller.
QString quoted(const char *identifier)
{
    return QLatin1Char('"') + QLatin1String(identifier) + QLatin1Char('"');
}

} // namespace

// Everything behind the public methods. Its helpers report through fail() and return false, null
// or 0, so a caller can stop at once and leave lastError to be read.
struct RBLogStore::Private
{
    // Compared with the store a handle names, which is how handles of another store are told
    // apart.
    RBLogStore *q = nullptr;
    QString path;
    QString connectionName;
    QSqlDatabase db;
    bool isOpen = false;
    bool readOnly = false; // the viewer's connection
    // Set once BEGIN IMMEDIATE has succeeded. It can be true while dirty is false, when the first
    // change of a transaction failed.
    bool inTransaction = false;
    bool dirty = false;
    bool schemaCurrent = false; // the opened file already has this version's tables
    // Read by connect(), so a new value takes effect with the next connection.
    int busyTimeoutMs = 5000;
    QString movedAside;
    QString lastError;
    // Keyed by the full SQL text. The queries are held by pointer, so the address prepare()
    // returns stays valid when the hash grows, until disconnect() clears it.
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
    // Filled on demand by deletion(). Being plain text made from the model, they outlive a close
    // and serve the next connection.
    std::array<QStringList, EntityCount> deleteStatements;
    // Borrowed from Qt's driver, which closes it. It stays null after openReadOnly() and while
    // open() is still setting up, so fail() then cannot ask for an error code.
    sqlite3 *handle = nullptr;             // the connection under `db`
    sqlite3_stmt *lineInsert = nullptr;    // kInsertLine, prepared at its first use
    // Grows only, so an owner can compare two readings to learn whether changes vanished in
    // between.
    quint64 lostTransactions = 0;          // transactions SQLite ended by itself after a failure
    bool damaged = false;                  // the last failure found the file malformed

    // The same text yields the same query object. A second run of it while the first is still
    // being read would end the first, so readers collect their rows and finish before they return.
    QSqlQuery *prepare(const QString &sql)
    {
        auto found = statements.constFind(sql);
        if (found != statements.constEnd())
            return found->get();
        auto query = std::make_shared<QSqlQuery>(db);
        // Spares Qt from caching rows for backward steps; the readers here only move forward.
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            fail(query->lastError().text(), sql);
            return nullptr;
        }
        statements.insert(sql, query);
        return query.get();
    }

    bool run(QSqlQuery *query, const QVariantList &values)
    {
        // prepare() has already reported why there is no query, so its message is left alone.
        if (!query)
            return false;
        for (int i = 0; i < values.size(); ++i)
            query->bindValue(i, values.at(i));
        if (!query->exec()) {
            fail(query->lastError().text(), query->lastQuery());
            // Releases the statement, so that a failed one does not stay active on the connection.
            query->finish();
            return false;
        }
        lastError.clear();
        return true;
    }

    // Runs a statement that changes the file, inside the pending transaction.
    bool change(const QString &sql, const QVariantList &values, QSqlQuery **used = nullptr)
    {
        if (!beginChanges())
            return false;
        QSqlQuery *query = prepare(sql);
        // Passed out for callers that need the insert id or the number of rows changed. It may be
        // null, and is of use only when this method returns true.
        if (used)
            *used = query;
        if (!run(query, values))
            return false;
        // Set only after success. A failed statement leaves the transaction open, with whatever
        // earlier changes it holds.
        dirty = true;
        return true;
    }

    bool runText(const QString &sql)
    {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            fail(query.lastError().text(), sql);
            return false;
        }
        lastError.clear();
        return true;
    }

    // Common end of failures: keeps the message, judges whether the file is damaged and notices a
    // transaction that has vanished. It should be called before other statements run on the
    // connection, as it asks SQLite about the latest error there.
    void fail(const QString &message, const QString &sql = QString())
    {
        lastError = message;
        // SQLite says so by its primary codes: a damaged page, or a file that
        // is no database any more.
        constexpr int Corrupt = 11, NotADatabase = 26;
        // The low byte is the primary code, with the extended detail above it: 267 & 0xff gives
        // 11, still a corrupt file.
        const int code = handle ? (sqlite()->sqlite3_errcode(handle) & 0xff) : 0;
        damaged = code == Corrupt || code == NotADatabase;
        // SQLite ends a transaction by itself after some failures (a full
        // disk, an I/O error): the changes gathered are gone, which the
        // owner must hear to gather them again.
        if (inTransaction && handle && sqlite()->sqlite3_get_autocommit(handle))
            noteTransactionLost(message);
        if (sql.isEmpty())
            qCWarning(lcLogStore).noquote() << "Rich log store:" << message;
        else
            qCWarning(lcLogStore).noquote() << "Rich log store:" << message << "in" << sql.simplified();
    }

    // Moves the (closed) file aside with its write-ahead log: replayed onto
    // a new file that would damage it, and it may hold the last changes.
    // The new path, or empty when the file could not be moved.
    QString moveAside()
    {
        // The caller must have closed the connection, or SQLite would go on writing to files whose
        // names have changed.
        const QString aside = RBAtomicFile::moveAside(path);
        if (aside.isEmpty())
            return aside;
        // SQLite finds a log by the database's name plus "-wal", so the log must take the new name
        // as well to stay readable with the file.
        const QString wal = path + QStringLiteral("-wal");
        if (QFile::exists(wal))
            QFile::rename(wal, aside + QStringLiteral("-wal"));
        // Only an index of the log, which SQLite builds again when it needs it.
        QFile::remove(path + QStringLiteral("-shm"));
        movedAside = aside;
        return aside;
    }

    void noteTransactionLost(const QString &message)
    {
        // Both flags fall, so the next change begins a fresh transaction instead of running
        // outside one.
        inTransaction = false;
        dirty = false;
        ++lostTransactions;
        lastError = QStringLiteral("%1; the unsaved changes were lost").arg(message);
    }

    bool beginChanges()
    {
        if (!isOpen) {
            fail(QStringLiteral("The rich log store is not open"));
            return false;
        }
        if (readOnly) {
            fail(QStringLiteral("The rich log store is open for reading only"));
            return false;
        }
        // One transaction spans as many changes as the caller makes before save(), rather than
        // paying for a commit with each row.
        if (inTransaction)
            return true;
        // IMMEDIATE takes the write lock now. If another process holds it, the wait and a possible
        // failure come here, before any change has been made.
        if (!runText(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        inTransaction = true;
        return true;
    }

    void connect()
    {
        // Qt's connection names are shared by the whole process, and adding one under a used name
        // replaces the earlier connection. The counter keeps two stores apart.
        static QAtomicInteger<quint64> counter;
        connectionName = QStringLiteral("RBLogStore-%1").arg(counter.fetchAndAddRelaxed(1));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        // The front end's viewer may hold the file briefly while we write.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
        // The driver takes its options as one text separated by semicolons. SQLite then refuses
        // writes itself, in addition to the test in beginChanges().
        if (readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    }

    void disconnect()
    {
        // The cached queries go first, as each of them refers to the connection that is closed
        // below.
        statements.clear();
        // Before the close: SQLite keeps a connection with live statements open.
        sqlite()->sqlite3_finalize(lineInsert);
        lineInsert = nullptr;
        handle = nullptr;
        if (db.isValid()) {
            // Unsaved changes are dropped here. The handle is already null, so a failure in the
            // rollback is logged without a question to SQLite.
            if (inTransaction && db.isOpen())
                runText(QStringLiteral("ROLLBACK"));
            db.close();
        }
        // Our copy must be gone before removeDatabase(), which otherwise warns that the connection
        // is still in use.
        db = QSqlDatabase();
        if (!connectionName.isEmpty())
            QSqlDatabase::removeDatabase(connectionName);
        connectionName.clear();
        inTransaction = false;
        dirty = false;
        isOpen = false;
        // Falls back to writing, so openReadOnly() has to set it anew each time.
        readOnly = false;
        schemaCurrent = false;
    }

    // Empty when the file can serve as our store, else why not.
    QString checkExisting()
    {
        // Judge the header before SQLite sees the file: opening something
        // that is no database at all could make it reset a write-ahead log
        // that is not its own.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return file.errorString();
        const QByteArray header = file.read(16);
        // The signature is 15 characters and a zero byte, 16 in all, so a file of 5 bytes fails as
        // well. An empty file passes, since SQLite takes it for a new database.
        if (!header.isEmpty() && header != QByteArrayLiteral("SQLite format 3\0"))
            return QStringLiteral("not a database");
        file.close();
        // On success the connection is left open for the caller to go on with. On a problem the
        // caller must call disconnect().
        connect();
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        // Reads the single number a statement returns. Finishing the query ends its read, so the
        // next statement can reuse it.
        auto integer = [&](const QString &sql, qint64 *result) {
            if (!query.exec(sql) || !query.next())
                return false;
            *result = query.value(0).toLongLong();
            query.finish();
            return true;
        };
        qint64 applicationID = 0, version = 0, objects = 0;
        if (!integer(QStringLiteral("PRAGMA application_id"), &applicationID) ||
            !integer(QStringLiteral("PRAGMA user_version"), &version) ||
            !integer(QStringLiteral("SELECT count(*) FROM sqlite_master"), &objects))
            return query.lastError().text();
        // Zero is SQLite's default for a file nobody has marked. schemaCurrent stays false here,
        // so open() creates the tables and openReadOnly() refuses the file.
        if (applicationID == 0 && objects == 0)
            return QString(); // an empty database: ours from now on
        if (applicationID != kApplicationID)
            return QStringLiteral("not a rich log store");
        // A newer format may hold things this code does not know, so it is not touched.
        if (version > kSchemaVersion)
            return QStringLiteral("written by a newer version (format %1)").arg(version);
        qint64 tables = 0;
        if (!integer(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                    "('LogNetwork', 'LogChat', 'LogSession', 'LogLine')"),
                     &tables))
            return query.lastError().text();
        // Both must hold: with the right version but only three of the four tables, configure()
        // runs the schema again and adds the missing one.
        schemaCurrent = version == kSchemaVersion && tables == EntityCount;
        return QString();
    }

    bool configure()
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next()) {
            fail(query.lastError().text());
            return false;
        }
        if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            qCWarning(lcLogStore).noquote()
                << "Rich log store" << path << "keeps journal mode" << query.value(0).toString();
        query.finish();
        if (!runText(QStringLiteral("PRAGMA foreign_keys=ON")) ||
            !runText(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
            !runText(QStringLiteral("PRAGMA cache_size=-8192")))
            return false;
        // Another process may be writing; a file that has our tables needs no
        // write to open, unless it lacks an index added since.
        if (schemaCurrent) {
            QSqlQuery index(db);
            if (!index.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                           "name = 'LogLine_uniqueIdentifier'"))) {
                fail(index.lastError().text());
                return false;
            }
            const bool present = index.next();
            index.finish();
            // With the index present the file is opened without taking the write lock.
            return present || runText(QString::fromLatin1(kLineIdentifierIndex));
        }
        // Tables and marks go in together. A file left with tables but without the application id
        // would be taken for another program's at the next open and moved aside.
        if (!runText(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        bool ok = true;
        // After the first failure the remaining statements are skipped, not tried.
        for (const char *statement : kSchema)
            ok = ok && runText(QString::fromLatin1(statement));
        ok = ok && runText(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationID)) &&
             runText(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
        if (!ok) {
            // A successful ROLLBACK clears lastError, so the reason is kept and put back.
            const QString error = lastError;
            runText(QStringLiteral("ROLLBACK"));
            lastError = error;
            return false;
        }
        return runText(QStringLiteral("COMMIT"));
    }

    // The statements that delete one object of `entity` (bound as the one
    // value) with everything below it along the enforced relationships,
    // deepest level first. Other relationships are detached by the foreign
    // keys (ON DELETE SET NULL).
    const QStringList &deletion(int entity)
    {
        // Built once per entity, at the first delete of that kind.
        QStringList &statements = deleteStatements[entity];
        if (statements.isEmpty())
            collectDeletion(entity, QStringLiteral("id = ?"), statements);
        return statements;
    }

    // Goes down the enforced relationships first and appends its own DELETE last. For a chat with
    // "id = ?" this gives the lines whose "session" is among the sessions whose "chat" is that id,
    // then those sessions, then the chat. The order matters, since each inner SELECT looks up
    // parent rows that must still exist. The condition holds one placeholder at every depth, so
    // one bound id serves each statement. The recursion ends because the enforced relationships
    // form no cycle.
    void collectDeletion(int entity, const QString &condition, QStringList &out)
    {
        const EntitySpec &def = model()[entity];
        for (const KeySpec &key : def.keys) {
            if (key.kind != KeyKind::ToMany)
                continue;
            bool enforced = false;
            for (const char *name : def.enforced)
                enforced = enforced || qstrcmp(name, key.name) == 0;
            if (!enforced)
                continue;
            const QString below = QStringLiteral("%1 IN (SELECT id FROM %2 WHERE %3)")
                                      .arg(quoted(key.inverse), quoted(def.name), condition);
            collectDeletion(key.target, below, out);
        }
        out << QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(def.name), condition);
    }

    // The row of a line's session (none for a null one); false, with the
    // store's error, when it is no session of this store.
    bool lineSession(const ZVLogSession &session, std::optional<qint64> &id)
    {
        // The id stays unset, which insertLine() stores as a null session.
        if (session.isNull())
            return true;
        if (entityOf(session) != Session) {
            fail(QStringLiteral("A line's session must be a session of this store"));
            return false;
        }
        id = session.objectID();
        return true;
    }

    // The entity of a handle that belongs to this store, else -1.
    int entityOf(const RBFetchedObject &object) const
    {
        // Row ids mean something only within their own database, so a handle of another store must
        // not reach the SQL.
        if (object.context() != q)
            return -1;
        return entityIndex(object.entityName());
    }

    // The column value for `key` from a caller's value; false when it does
    // not suit the key.
    bool columnValue(const KeySpec &key, const QVariant &value, QVariant *column) const
    {
        // No value clears the column for each kind except ToMany, which is refused below.
        const bool none = !value.isValid() || value.isNull();
        switch (key.kind) {
        case KeyKind::String:
            if (none) {
                *column = nullOf(QMetaType::QString);
                return true;
            }
            // The type must match exactly: a number is refused here rather than stored as its
            // text.
            if (value.metaType() != QMetaType::fromType<QString>())
                return false;
            *column = value;
            return true;
        case KeyKind::Integer: {
            if (none) {
                *column = nullOf(QMetaType::LongLong);
                return true;
            }
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            // A text such as "12" would convert to 12, so texts are excluded by type; other values
            // that convert to an integer are accepted.
            if (!ok || value.metaType() == QMetaType::fromType<QString>())
                return false;
            *column = number;
            return true;
        }
        case KeyKind::Date:
            if (none) {
                *column = nullOf(QMetaType::LongLong);
                return true;
            }
            // An invalid date is an error, not a way to clear the key; for that the caller passes
            // an empty value.
            if (value.metaType() != QMetaType::fromType<QDateTime>() || !value.toDateTime().isValid())
                return false;
            *column = value.toDateTime().toMSecsSinceEpoch();
            return true;
        case KeyKind::Blob:
            if (none) {
                *column = nullOf(QMetaType::QByteArray);
                return true;
            }
            if (value.metaType() != QMetaType::fromType<QByteArray>())
                return false;
            *column = value;
            return true;
        case KeyKind::ToOne: {
            if (none) {
                *column = nullOf(QMetaType::LongLong);
                return true;
            }
            // The variant must hold the base handle type itself. One that holds a derived handle,
            // such as a chat, has another type and is refused.
            if (value.metaType() != QMetaType::fromType<RBFetchedObject>())
                return false;
            const RBFetchedObject target = value.value<RBFetchedObject>();
            if (target.isNull()) {
                *column = nullOf(QMetaType::LongLong);
                return true;
            }
            // Refuses a wrong kind as well as a foreign handle, for which entityOf() gives -1: the
            // "chat" of a session takes nothing but a chat of this store.
            if (entityOf(target) != key.target)
                return false;
            *column = target.objectID();
            return true;
        }
        case KeyKind::ToMany:
            // Membership is changed from the other side, by setting the member's to-one key.
            return false;
        }
        return false;
    }

    QVariant keyValue(const KeySpec &key, const QVariant &column) const
    {
        if (column.isNull())
            return QVariant();
        switch (key.kind) {
        case KeyKind::String:
            return column.toString();
        case KeyKind::Integer:
        case KeyKind::ToOne:
            // A to-one key comes back as the bare row id; making a handle of it is left to the
            // caller.
            return column.toLongLong();
        case KeyKind::Date:
            return dateFromColumn(column);
        case KeyKind::Blob:
            return column.toByteArray();
        case KeyKind::ToMany:
            break;
        }
        return QVariant();
    }

    // Returns the new row id. SQLite hands out ids from 1 up in these tables, so 0 is free to mean
    // failure, and the public inserts turn it into a null handle.
    qint64 insert(const QString &sql, const QVariantList &values)
    {
        QSqlQuery *query = nullptr;
        if (!change(sql, values, &query))
            return 0;
        return query->lastInsertId().toLongLong();
    }

    // Adds one LogLine row; its id, or 0 with the error reported. The columns
    // get what the other inserts bind: null for a null string, an invalid
    // date or no session, else the text, the date in ms, the blob, the id.
    qint64 insertLine(const QString &identifier, const QDateTime &date, const QByteArray &record,
                      std::optional<qint64> session)
    {
        if (!beginChanges())
            return 0;
        if (!handle) {
            fail(QStringLiteral("The rich log store has no SQLite connection"));
            return 0;
        }
        // Prepared once per connection and kept until disconnect(). The persistent flag tells
        // SQLite that the statement will live long.
        if (!lineInsert && sqlite()->sqlite3_prepare_v3(handle, kInsertLine, -1, SQLITE_PREPARE_PERSISTENT,
                                                        &lineInsert, nullptr) != SQLITE_OK) {
            fail(QString::fromUtf8(sqlite()->sqlite3_errmsg(handle)), QString::fromLatin1(kInsertLine));
            sqlite()->sqlite3_finalize(lineInsert);
            lineInsert = nullptr;
            return 0;
        }
        // UTF-8, the encoding of the files we make, so SQLite need not convert
        // it; text that is no valid UTF-16 goes as before, for SQLite to
        // convert its own way. Every value is bound again before each step
        // and read only by it (SQLITE_STATIC).
        const bool utf8 = identifier.isValidUtf16();
        // Must outlive the step below, because with SQLITE_STATIC the statement keeps only a
        // pointer to these bytes.
        const QByteArray text = utf8 ? identifier.toUtf8() : QByteArray();
        const int textBound =
            identifier.isNull() ? sqlite()->sqlite3_bind_null(lineInsert, 1)
            : utf8 ? sqlite()->sqlite3_bind_text(lineInsert, 1, text.constData(), int(text.size()),
                                                 SQLITE_STATIC)
                   : sqlite()->sqlite3_bind_text16(lineInsert, 1, identifier.utf16(),
                                                   int(identifier.size() * sizeof(char16_t)), SQLITE_STATIC);
        // Stops at the first value that does not bind, and the row is then not inserted. The
        // positions 1 to 4 follow the column order in kInsertLine.
        const bool bound =
            textBound == SQLITE_OK &&
            (date.isValid() ? sqlite()->sqlite3_bind_int64(lineInsert, 2, date.toMSecsSinceEpoch())
                            : sqlite()->sqlite3_bind_null(lineInsert, 2)) == SQLITE_OK &&
            sqlite()->sqlite3_bind_blob(lineInsert, 3, record.constData(), int(record.size()),
                                        SQLITE_STATIC) == SQLITE_OK &&
            (session ? sqlite()->sqlite3_bind_int64(lineInsert, 4, *session)
                     : sqlite()->sqlite3_bind_null(lineInsert, 4)) == SQLITE_OK;
        const bool done = bound && sqlite()->sqlite3_step(lineInsert) == SQLITE_DONE;
        // Copied before the reset, which is itself a call on the connection and could replace the
        // message.
        const QString error = done ? QString() : QString::fromUtf8(sqlite()->sqlite3_errmsg(handle));
        // Needed after success too: values cannot be bound again to a statement that has been
        // stepped and not reset.
        sqlite()->sqlite3_reset(lineInsert);
        if (!done) {
            fail(error, QString::fromLatin1(kInsertLine));
            return 0;
        }
        dirty = true;
        lastError.clear();
        return sqlite()->sqlite3_last_insert_rowid(handle);
    }
};

QString RBLogStore::defaultPath()
{
    return ZVStyleExtensions::logsFolder() + QStringLiteral("/Rich-text Logs.zvr2Log");
}

// Touches no file; that begins with open() or openReadOnly().
RBLogStore::RBLogStore(const QString &path) : d(std::make_unique<Private>())
{
    d->q = this;
    d->path = path;
}

RBLogStore::~RBLogStore()
{
    close();
}

bool RBLogStore::open(QString *error)
{
    // An open store is left as it is, and the error text is not written.
    if (d->isOpen)
        return true;
    d->movedAside.clear();
    d->lastError.clear();
    const QFileInfo info(d->path);
    // The folder has to be there before SQLite or the create call below can make a file in it.
    ZVStyleExtensions::makePrivateFolder(info.absolutePath());
    const QString wal = d->path + QStringLiteral("-wal");
    const QString shm = d->path + QStringLiteral("-shm");

    QString report;
    if (info.exists()) {
        const QString problem = d->checkExisting();
        if (!problem.isEmpty()) {
            // The check may have left a connection open, which must be closed before the file is
            // moved.
            d->disconnect();
            const QString aside = d->moveAside();
            if (aside.isEmpty()) {
                d->fail(QStringLiteral("Cannot use %1 (%2), nor move it aside").arg(d->path, problem));
                if (error)
                    *error = d->lastError;
                return false;
            }
            // Not a failure: open() goes on with a new file, returns true and hands this text out
            // as the message, so a caller should look at the text even on success.
            report = QStringLiteral("Cannot use %1 (%2); moved it to %3 and started a new store")
                         .arg(d->path, problem, aside);
            qCWarning(lcLogStore).noquote() << report;
        }
    } else if (QFile::exists(wal)) {
        // A write-ahead log without its database belongs to nothing we have.
        const QString aside = RBAtomicFile::moveAside(wal);
        // The shared-memory file describes the log that has just been moved and would not fit a
        // new one.
        QFile::remove(shm);
        if (aside.isEmpty()) {
            d->fail(QStringLiteral("Cannot move the stray %1 aside").arg(wal));
            if (error)
                *error = d->lastError;
            return false;
        }
    }

    // SQLite gives its write-ahead files the database file's mode: the file
    // is made (or made again) private before SQLite opens it, whatever the umask.
    const QByteArray file = QFile::encodeName(d->path);
    // With O_EXCL this creates the file only when it is missing; for an existing one the call
    // fails and nothing is lost. The new file is empty, which SQLite accepts as a new database.
    if (const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR); fd >= 0)
        ::close(fd);
    // Existing files may have been made with wider rights, so all three are narrowed to the owner.
    for (const QString &path : {d->path, wal, shm})
        if (QFileInfo::exists(path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A file that passed checkExisting() already has its connection. A missing file, or one just
    // moved aside, needs a new one.
    if (!d->db.isValid())
        d->connect();
    if (!d->db.isOpen() && !d->db.open()) {
        d->fail(d->db.lastError().text());
        if (error)
            *error = d->lastError;
        d->disconnect();
        return false;
    }
    if (!d->configure()) {
        if (error)
            *error = d->lastError;
        d->disconnect();
        return false;
    }
    // The driver's variant holds a sqlite3 pointer, so its data is the address of that pointer.
    // The type name is checked before the cast, as another driver would hold something else here.
    const QVariant handle = d->db.driver()->handle();
    // Without the library's calls the store has no connection for its inserts
    // (and says so at the first one).
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 && sqlite())
        d->handle = *static_cast<sqlite3 *const *>(handle.constData());
    QFile::setPermissions(d->path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    d->isOpen = true;
    // Set last, because the statements run by configure() clear lastError as they succeed.
    d->lastError = report;
    // The page cache fills to its bound in a flood of lines and then only
    // waits for the next one: it goes with the heap's release, on the thread
    // that uses the connection.
    if (d->handle && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        RBHeap::addReleaseHook(this, [](const void *owner) {
            // The hook keeps this store's address, so close() has to remove it before the store
            // goes away.
            const auto *store = static_cast<const RBLogStore *>(owner);
            if (store->d->handle)
                sqlite()->sqlite3_db_release_memory(store->d->handle);
        });
    if (error)
        *error = report;
    return true;
}

// Opens an existing, complete store without creating, moving or altering anything: a file that
// will not do is refused and stays where it is. configure() is not called, so no schema work is
// done, and beginChanges() turns down later writes.
bool RBLogStore::openReadOnly(QString *error)
{
    if (d->isOpen)
        return true;
    d->movedAside.clear();
    d->lastError.clear();
    auto refuse = [&](const QString &why) {
        // Comes before lastError is set and also resets readOnly, so a refused store can still be
        // opened for writing.
        d->disconnect();
        d->lastError = why;
        qCWarning(lcLogStore).noquote() << QStringLiteral("Can't load Rich-text Logs (%1)").arg(why);
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(d->path).isFile())
        return refuse(QStringLiteral("no file at %1").arg(d->path));
    // Must precede checkExisting(), whose connect() reads it to choose the connection options.
    d->readOnly = true;
    const QString problem = d->checkExisting();
    if (!problem.isEmpty())
        return refuse(problem);
    // Covers an empty database, an older format and missing tables, none of which can be put right
    // without writing.
    if (!d->schemaCurrent)
        return refuse(QStringLiteral("%1 holds no rich log yet").arg(d->path));
    d->isOpen = true;
    if (error)
        error->clear();
    return true;
}

bool RBLogStore::isOpen() const
{
    return d->isOpen;
}

bool RBLogStore::isReadOnly() const
{
    return d->isOpen && d->readOnly;
}

QString RBLogStore::connectionName() const
{
    return d->connectionName;
}

void RBLogStore::setBusyTimeout(int milliseconds)
{
    // A negative time counts as 0, which means not waiting at all: -5 becomes 0.
    d->busyTimeoutMs = qMax(0, milliseconds);
}

int RBLogStore::busyTimeout() const
{
    return d->busyTimeoutMs;
}

void RBLogStore::close()
{
    // Done first, so that no release can reach the connection while it is being taken down.
    RBHeap::removeReleaseHook(this);
    // The rollback itself happens in disconnect(); a transaction without changes ends there
    // silently.
    if (d->inTransaction && d->dirty)
        qCInfo(lcLogStore).noquote() << "Rich log store closed with unsaved changes; dropping them";
    d->disconnect();
}

QString RBLogStore::path() const
{
    return d->path;
}

QString RBLogStore::movedAsidePath() const
{
    return d->movedAside;
}

bool RBLogStore::isDamaged() const
{
    return d->damaged;
}

// Gives up the present file: closes the store, dropping unsaved changes, and renames the database
// with its log. The store is closed afterwards, and open() then starts a new file at the same
// path. An empty result means that the file is still in place or the store was read-only.
QString RBLogStore::setAside(QString *error)
{
    if (d->readOnly) {
        if (error)
            *error = QStringLiteral("The rich log store is open for reading only");
        return QString();
    }
    close();
    // The verdict belonged to the file that is being given up.
    d->damaged = false;
    const QString aside = d->moveAside();
    if (aside.isEmpty()) {
        d->fail(QStringLiteral("Cannot move %1 aside").arg(d->path));
        if (error)
            *error = d->lastError;
        return aside;
    }
    qCWarning(lcLogStore).noquote() << QStringLiteral("Moved the rich log store %1 to %2").arg(d->path, aside);
    return aside;
}

// An owner that keeps its own copy of pending work compares this before and after a call; a higher
// number means that the work since the last save must be done again.
quint64 RBLogStore::lostTransactionCount() const
{
    return d->lostTransactions;
}

QString RBLogStore::lastError() const
{
    return d->lastError;
}

// --- making objects -------------------------------------------------------------

ZVLogNetwork RBLogStore::insertNetwork(const QString &name)
{
    // The name and its folded form are written from the same text in one statement, so a lookup
    // without regard to case finds the row at once.
    const qint64 id = d->insert(
        QStringLiteral(
            R"(INSERT INTO "LogNetwork" ("uniqueIdentifier", "name", "nameFolded") VALUES (?, ?, ?))"),
        {freshIdentifier(), stringValue(name), foldedValue(name)});
    return id ? ZVLogNetwork(this, id) : ZVLogNetwork();
}

ZVLogChat RBLogStore::insertChat(const QString &name, std::optional<int> type, const ZVLogNetwork &network)
{
    QVariant networkColumn = nullOf(QMetaType::LongLong);
    if (!network.isNull()) {
        // A null network is allowed and leaves the chat on its own; a wrong one is refused before
        // a transaction is begun.
        if (d->entityOf(network) != Network) {
            d->fail(QStringLiteral("A chat's network must be a network of this store"));
            return ZVLogChat();
        }
        networkColumn = network.objectID();
    }
    const qint64 id = d->insert(
        QStringLiteral(
            R"(INSERT INTO "LogChat" ("uniqueIdentifier", "name", "nameFolded", "type", "network") VALUES (?, ?, ?, ?, ?))"),
        {freshIdentifier(), stringValue(name), foldedValue(name),
         type ? QVariant(qint64(*type)) : nullOf(QMetaType::LongLong), networkColumn});
    return id ? ZVLogChat(this, id) : ZVLogChat();
}

// The session starts at the moment of this call, in UTC. Its name and end date stay null until
// they are set.
ZVLogSession RBLogStore::insertSession(const ZVLogChat &chat)
{
    QVariant chatColumn = nullOf(QMetaType::LongLong);
    if (!chat.isNull()) {
        if (d->entityOf(chat) != Chat) {
            d->fail(QStringLiteral("A session's chat must be a chat of this store"));
            return ZVLogSession();
        }
        chatColumn = chat.objectID();
    }
    const qint64 id = d->insert(
        QStringLiteral(
            R"(INSERT INTO "LogSession" ("uniqueIdentifier", "startDate", "chat") VALUES (?, ?, ?))"),
        {freshIdentifier(), dateValue(QDateTime::currentDateTimeUtc()), chatColumn});
    return id ? ZVLogSession(this, id) : ZVLogSession();
}

ZVLogLine RBLogStore::insertLine(const QVariantMap &dictionary, const QDateTime &date,
                                 const QString &uniqueIdentifier, const ZVLogSession &session)
{
    return insertLineValue(dictionary, date, uniqueIdentifier, session);
}

ZVLogLine RBLogStore::insertLine(const RBPlistRecord &record, const QDateTime &date,
                                 const QString &uniqueIdentifier, const ZVLogSession &session)
{
    return insertLineValue(QVariant::fromValue(record), date, uniqueIdentifier, session);
}

ZVLogLine RBLogStore::insertLineValue(const QVariant &dictionary, const QDateTime &date,
                                      const QString &uniqueIdentifier, const ZVLogSession &session)
{
    std::optional<qint64> sessionID;
    // Checked before the record is encoded, so a wrong session costs no work.
    if (!d->lineSession(session, sessionID))
        return ZVLogLine();
    QString plistError;
    const QByteArray record = RBPlist::writeBinary(dictionary, &plistError);
    // An encoded record has at least some bytes, so an empty result means the value could not be
    // encoded.
    if (record.isEmpty()) {
        d->fail(QStringLiteral("Cannot store the line's record: %1").arg(plistError));
        return ZVLogLine();
    }
    const qint64 id = d->insertLine(uniqueIdentifier, date, record, sessionID);
    return id ? ZVLogLine(this, id) : ZVLogLine();
}

// Takes a record that is already encoded and stores the bytes as they are. They must be in the
// form RBPlist::writeBinary() makes, because readLines() decodes them with the matching reader.
ZVLogLine RBLogStore::insertEncodedLine(const QByteArray &encoded, const QDateTime &date,
                                        const QString &uniqueIdentifier, const ZVLogSession &session)
{
    std::optional<qint64> sessionID;
    if (!d->lineSession(session, sessionID))
        return ZVLogLine();
    if (encoded.isEmpty()) {
        d->fail(QStringLiteral("Cannot store an empty record"));
        return ZVLogLine();
    }
    const qint64 id = d->insertLine(uniqueIdentifier, date, encoded, sessionID);
    return id ? ZVLogLine(this, id) : ZVLogLine();
}

// --- saving -------------------------------------------------------------------------

bool RBLogStore::hasChanges() const
{
    // A transaction alone is not enough: it may have been begun for a change that then failed.
    return d->inTransaction && d->dirty;
}

bool RBLogStore::save(QString *error)
{
    if (!d->isOpen) {
        d->fail(QStringLiteral("The rich log store is not open"));
        if (error)
            *error = d->lastError;
        return false;
    }
    // Nothing has been changed since the last save, so there is nothing to commit.
    if (!d->inTransaction)
        return true;
    QSqlQuery commit(d->db);
    // Run directly rather than through runText(), because the driver's error is needed again
    // below.
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        const QSqlError failure = commit.lastError();
        d->fail(failure.text());
        // SQLite ends a transaction by itself after some failures (a full
        // disk, an I/O error); then nothing is pending any more and the
        // changes are gone, which the caller must hear. BEGIN succeeds only
        // outside a transaction.
        QSqlQuery probe(d->db);
        // fail() may have noticed the loss already and cleared the flag; the test keeps it from
        // being counted twice. If BEGIN fails, the transaction is still pending, for instance
        // after a busy file, and save() can be called again.
        if (d->inTransaction && probe.exec(QStringLiteral("BEGIN"))) {
            probe.exec(QStringLiteral("ROLLBACK"));
            d->noteTransactionLost(failure.text());
        }
        if (error)
            *error = d->lastError;
        return false;
    }
    d->inTransaction = false;
    d->dirty = false;
    d->lastError.clear();
    return true;
}

void RBLogStore::discardChanges()
{
    // Both flags are cleared whatever the rollback returns, so the next change begins anew.
    if (d->inTransaction) {
        d->runText(QStringLiteral("ROLLBACK"));
        d->inTransaction = false;
        d->dirty = false;
    }
}

// --- deleting ---------------------------------------------------------------------------

bool RBLogStore::propagateDelete(const QList<ZVLogObject> &objects)
{
    // All handles are checked before the first delete, so a foreign one in the list changes
    // nothing.
    for (const ZVLogObject &object : objects) {
        if (d->entityOf(object) < 0) {
            d->fail(QStringLiteral("Cannot delete an object of another store"));
            return false;
        }
    }
    if (objects.isEmpty())
        return true;
    // The savepoint lets a failed delete be undone alone, while changes made earlier in the same
    // transaction stay pending.
    if (!d->beginChanges() || !d->runText(QStringLiteral("SAVEPOINT rb_propagate_delete")))
        return false;
    bool ok = true;
    for (const ZVLogObject &object : objects) {
        // Objects may overlap: with a chat and one of its sessions in the list, the session's
        // statements find no rows after the chat's, which is no error.
        for (const QString &sql : d->deletion(d->entityOf(object))) {
            ok = d->run(d->prepare(sql), {object.objectID()});
            if (!ok)
                break;
        }
        if (!ok)
            break;
    }
    if (!ok) {
        const QString error = d->lastError;
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so it must be released
        // as well. The first error is put back, since these statements clear it.
        d->runText(QStringLiteral("ROLLBACK TO rb_propagate_delete"));
        d->runText(QStringLiteral("RELEASE rb_propagate_delete"));
        d->lastError = error;
        return false;
    }
    d->dirty = true;
    return d->runText(QStringLiteral("RELEASE rb_propagate_delete"));
}

// Removes the one row and nothing below it. The foreign keys then set the pointing columns to
// null: the sessions of a deleted chat remain, without a chat.
bool RBLogStore::simpleDelete(const ZVLogObject &object)
{
    const int entity = d->entityOf(object);
    if (entity < 0) {
        d->fail(QStringLiteral("Cannot delete an object of another store"));
        return false;
    }
    return d->change(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(model()[entity].name)),
                     {object.objectID()});
}

// --- fetching -------------------------------------------------------------------------------

bool RBLogStore::hasEntity(const QString &entityName) const
{
    return entityIndex(entityName) >= 0;
}

// Turns the request into one SELECT whose conditions are joined by AND, and returns handles in id
// order. No value at all means that the request was refused or failed, while an empty list means
// that nothing matched. Changes not yet saved are seen, as they were made on the same connection.
std::optional<QList<RBFetchedObject>> RBLogStore::executeFetchRequest(const RBFetchRequest &request)
{
    if (!d->isOpen) {
        d->fail(QStringLiteral("The rich log store is not open"));
        return std::nullopt;
    }
    const int entity = entityIndex(request.entityName);
    if (entity < 0) {
        d->fail(QStringLiteral("No entity named \"%1\"").arg(request.entityName));
        return std::nullopt;
    }
    const EntitySpec &def = model()[entity];
    QStringList conditions;
    QVariantList values;
    for (const RBFetchCondition &condition : request.predicate) {
        const KeySpec *key = keySpec(entity, condition.key());
        auto refuse = [&]() {
            d->fail(QStringLiteral("Unusable condition on %1.%2").arg(request.entityName, condition.key()));
            return std::nullopt;
        };
        if (!key)
            return refuse();
        switch (condition.kind()) {
        case RBFetchCondition::Kind::Equal: {
            QVariant column;
            if (key->kind == KeyKind::ToMany || key->kind == KeyKind::Blob ||
                !d->columnValue(*key, condition.value(), &column))
                return refuse();
            // In SQL a comparison with null is never true, so a missing value has to be asked for
            // with IS NULL.
            if (column.isNull()) {
                conditions << QStringLiteral("%1 IS NULL").arg(quoted(key->name));
            } else {
                conditions << QStringLiteral("%1 = ?").arg(quoted(key->name));
                values << column;
            }
            break;
        }
        case RBFetchCondition::Kind::EqualIgnoringCase:
            // Works only for keys with a folded column, which are the names; there the value is
            // folded here and compared with the stored folded form.
            if (!key->folded || condition.value().metaType() != QMetaType::fromType<QString>())
                return refuse();
            conditions << QStringLiteral("%1 = ?").arg(quoted(key->folded));
            values << condition.value().toString().toCaseFolded();
            break;
        case RBFetchCondition::Kind::Before:
            // Rows with a null date do not match, as the comparison gives null for them.
            if (key->kind != KeyKind::Date || !condition.value().toDateTime().isValid())
                return refuse();
            conditions << QStringLiteral("%1 < ?").arg(quoted(key->name));
            values << condition.value().toDateTime().toMSecsSinceEpoch();
            break;
        case RBFetchCondition::Kind::Childless: {
            if (key->kind != KeyKind::ToMany)
                return refuse();
            const EntitySpec &target = model()[key->target];
            // For sessions without lines this becomes NOT EXISTS (SELECT 1 FROM "LogLine" WHERE
            // "LogLine"."session" = "LogSession".id).
            conditions << QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE %1.%2 = %3.id)")
                              .arg(quoted(target.name), quoted(key->inverse), quoted(def.name));
            break;
        }
        }
    }
    QString sql = QStringLiteral("SELECT id FROM %1").arg(quoted(def.name));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY id LIMIT ?");
    // SQLite reads a negative limit as none. With the limit always bound, requests that differ
    // only in it share one prepared statement.
    values << (request.fetchLimit > 0 ? qint64(request.fetchLimit) : qint64(-1));

    QSqlQuery *query = d->prepare(sql);
    if (!d->run(query, values))
        return std::nullopt;
    QList<RBFetchedObject> objects;
    const QString entityName = QLatin1String(def.name);
    while (query->next())
        objects << RBFetchedObject(this, entityName, query->value(0).toLongLong());
    // Ends the read, so the cached statement does not keep a snapshot of the file open.
    query->finish();
    return objects;
}

// --- for the entity classes -------------------------------------------------------------------

QVariant RBLogStore::value(const ZVLogObject &object, const char *key)
{
    const int entity = d->entityOf(object);
    const KeySpec *def = keySpec(entity, QLatin1String(key));
    // An unknown key, a foreign handle, a closed store, a missing row and a null column all give
    // the same invalid value; exists() can tell whether the row is there.
    if (!def || def->kind == KeyKind::ToMany || !d->isOpen)
        return QVariant();
    QSqlQuery *query = d->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                      .arg(quoted(def->name), quoted(model()[entity].name)));
    if (!d->run(query, {object.objectID()}))
        return QVariant();
    QVariant result;
    if (query->next())
        result = d->keyValue(*def, query->value(0));
    query->finish();
    return result;
}

// Checks the value against the key, then updates the row inside the pending transaction; save() is
// still needed to keep it. A closed or read-only store is refused by change().
bool RBLogStore::setValue(const ZVLogObject &object, const char *key, const QVariant &value)
{
    const int entity = d->entityOf(object);
    const KeySpec *def = keySpec(entity, QLatin1String(key));
    QVariant column;
    if (!def || !d->columnValue(*def, value, &column)) {
        d->fail(QStringLiteral("Cannot set %1 of a %2 to that value")
                    .arg(QLatin1String(key),
                         entity >= 0 ? QLatin1String(model()[entity].name) : QLatin1String("?")));
        return false;
    }
    QString sql;
    QVariantList values{column};
    // Both columns change in one statement, so the folded name cannot fall behind the name.
    if (def->folded) {
        sql = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE id = ?")
                  .arg(quoted(model()[entity].name), quoted(def->name), quoted(def->folded));
        values << (column.isNull() ? nullOf(QMetaType::QString) : QVariant(value.toString().toCaseFolded()));
    } else {
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?")
                  .arg(quoted(model()[entity].name), quoted(def->name));
    }
    // The values must stand in placeholder order: for a name that is the text, the folded text and
    // then the id.
    values << object.objectID();
    QSqlQuery *query = nullptr;
    if (!d->change(sql, values, &query))
        return false;
    // An UPDATE that finds no row succeeds in SQL, so the count of changed rows is what shows that
    // the object has been deleted.
    if (query->numRowsAffected() < 1) {
        d->lastError = QStringLiteral("The object is no longer stored");
        return false;
    }
    return true;
}

bool RBLogStore::exists(const ZVLogObject &object)
{
    const int entity = d->entityOf(object);
    if (entity < 0 || !d->isOpen)
        return false;
    QSqlQuery *query =
        d->prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(quoted(model()[entity].name)));
    if (!d->run(query, {object.objectID()}))
        return false;
    const bool found = query->next();
    query->finish();
    return found;
}

// Follows a to-many key through the target's column that points back. An empty list stands for no
// members and for a refused or failed request alike.
QList<qint64> RBLogStore::memberIDs(const ZVLogObject &object, const char *relationship)
{
    const int entity = d->entityOf(object);
    const KeySpec *def = keySpec(entity, QLatin1String(relationship));
    QList<qint64> ids;
    if (!def || def->kind != KeyKind::ToMany || !d->isOpen)
        return ids;
    QSqlQuery *query = d->prepare(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? ORDER BY id")
                                      .arg(quoted(model()[def->target].name), quoted(def->inverse)));
    if (!d->run(query, {object.objectID()}))
        return ids;
    while (query->next())
        ids << query->value(0).toLongLong();
    query->finish();
    return ids;
}

qint64 RBLogStore::memberCount(const ZVLogObject &object, const char *relationship)
{
    const int entity = d->entityOf(object);
    const KeySpec *def = keySpec(entity, QLatin1String(relationship));
    if (!def || def->kind != KeyKind::ToMany || !d->isOpen)
        return 0;
    // Counted by SQLite on the indexed column, without fetching the ids as memberIDs() does.
    QSqlQuery *query = d->prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                                      .arg(quoted(model()[def->target].name), quoted(def->inverse)));
    if (!d->run(query, {object.objectID()}))
        return 0;
    const qint64 count = query->next() ? query->value(0).toLongLong() : 0;
    query->finish();
    return count;
}

// --- the viewer's reads ---------------------------------------------------------------------------

namespace {

// Keeps an unset type apart from type 0, which a plain conversion of null would give.
std::optional<int> typeFromColumn(const QVariant &column)
{
    if (column.isNull())
        return std::nullopt;
    return int(column.toLongLong());
}

} // namespace

namespace {

// The id, identifier and name every listing starts with (columns 0-2).
RBLogStore::ListedObject listedRow(const QSqlQuery &query)
{
    RBLogStore::ListedObject row;
    row.id = query.value(0).toLongLong();
    row.uniqueIdentifier = query.value(1).toString();
    row.name = query.value(2).toString();
    return row;
}

} // namespace

QList<RBLogStore::ListedObject> RBLogStore::listNetworks()
{
    QList<ListedObject> rows;
    if (!d->isOpen)
        return rows;
    QSqlQuery *query = d->prepare(QString::fromLatin1(kListNetworks));
    if (!d->run(query, {}))
        return rows;
    while (query->next()) {
        rows.append(listedRow(*query));
        rows.last().object = ZVLogNetwork(this, rows.last().id);
    }
    query->finish();
    return rows;
}

QList<RBLogStore::ListedObject> RBLogStore::listChats()
{
    QList<ListedObject> rows;
    if (!d->isOpen)
        return rows;
    QSqlQuery *query = d->prepare(QString::fromLatin1(kListChats));
    if (!d->run(query, {}))
        return rows;
    while (query->next()) {
        ListedObject row = listedRow(*query);
        row.type = typeFromColumn(query->value(3));
        // A chat without a network gets 0 here, as null converts to 0 and no row has that id.
        row.parent = query->value(4).toLongLong();
        row.object = ZVLogChat(this, row.id);
        rows.append(row);
    }
    query->finish();
    return rows;
}

QList<RBLogStore::ListedObject> RBLogStore::listSessions(const ZVLogChat &chat)
{
    QList<ListedObject> rows;
    // A null or foreign chat gives an empty list, with no error set.
    if (!d->isOpen || d->entityOf(chat) != Chat)
        return rows;
    QSqlQuery *query = d->prepare(QString::fromLatin1(kListSessions));
    if (!d->run(query, {chat.objectID()}))
        return rows;
    while (query->next()) {
        ListedObject row = listedRow(*query);
        row.startDate = dateFromColumn(query->value(3));
        row.parent = query->value(4).toLongLong();
        row.object = ZVLogSession(this, row.id);
        rows.append(row);
    }
    query->finish();
    return rows;
}

// Reads all lines of a session in two stages: first the rows, then the decoding of their records
// once the statement is finished. No value means failure, so a partly read session is not mistaken
// for a short one.
std::optional<QList<RBLogStore::LineRecord>> RBLogStore::readLines(const ZVLogSession &session)
{
    if (!d->isOpen || d->entityOf(session) != Session)
        return std::nullopt;
    QSqlQuery *query = d->prepare(QString::fromLatin1(kReadLines));
    if (!d->run(query, {session.objectID()}))
        return std::nullopt;
    QList<LineRecord> lines;
    std::vector<QByteArray> stored;
    while (query->next()) {
        // The map stays empty until the decoding below; the raw bytes wait at the same index in
        // stored.
        lines.append({query->value(0).toString(), dateFromColumn(query->value(1)), QVariantMap()});
        stored.push_back(query->value(2).toByteArray());
    }
    // A step that failed part-way (a busy or damaged file) ends the rows early.
    const bool failed = query->lastError().isValid();
    // Reported before finish(), while the query still carries its error.
    if (failed)
        d->fail(query->lastError().text(), query->lastQuery());
    query->finish();
    if (failed)
        return std::nullopt;
    // Decoding the records is most of the work: a long session's are read
    // side by side (each thread its own records).
    auto decode = [&](qsizetype from, qsizetype to) {
        // The threads write to separate elements of a list that no longer grows, so they need no
        // lock.
        for (qsizetype i = from; i < to; ++i)
            lines[i].record = RBPlist::readBinary(stored[size_t(i)]).toMap();
    };
    const qsizetype count = lines.size();
    // With 3999 lines the calling thread does it all; from 4000 on there are as many threads as
    // the machine suggests, up to 4.
    const int threads = count < 4000 ? 1 : qBound(1, QThread::idealThreadCount(), 4);
    std::vector<std::thread> workers;
    // Rounded up so that no line is left over: 10001 lines on 4 threads give steps of 2501, and
    // the last range, 7503 to 10001, is the shorter one.
    const qsizetype step = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(decode, qMin(count, t * step), qMin(count, (t + 1) * step));
    // The calling thread takes the first range itself, which is why the loop above starts at 1.
    decode(0, qMin(count, step));
    // The workers refer to lines and stored on this stack, so they must end before the return.
    for (std::thread &worker : workers)
        worker.join();
    return lines;
}

RBLogStore::LineLocation RBLogStore::locateLine(const QString &uniqueIdentifier)
{
    LineLocation found;
    // An empty identifier names no particular line, though rows may be stored with one, so it is
    // not looked up.
    if (!d->isOpen || uniqueIdentifier.isEmpty())
        return found;
    QSqlQuery *query = d->prepare(QString::fromLatin1(kLocateLine));
    if (!d->run(query, {uniqueIdentifier}))
        return found;
    if (query->next()) {
        found.line = ZVLogLine(this, query->value(0).toLongLong());
        // A line may have no session and a session no chat; the missing part then stays a null
        // handle while the line is still reported.
        if (!query->value(1).isNull())
            found.session = ZVLogSession(this, query->value(1).toLongLong());
        if (!query->value(2).isNull())
            found.chat = ZVLogChat(this, query->value(2).toLongLong());
    }
    query->finish();
    return found;
}

QHash<QString, QString> RBLogStore::viewerStatements()
{
    // Gives out the very constants the reads above run, so these texts cannot drift from them.
    return {{QStringLiteral("networks"), QString::fromLatin1(kListNetworks)},
            {QStringLiteral("chats"), QString::fromLatin1(kListChats)},
            {QStringLiteral("sessions"), QString::fromLatin1(kListSessions)},
            {QStringLiteral("lines"), QString::fromLatin1(kReadLines)},
            {QStringLiteral("line"), QString::fromLatin1(kLocateLine)}};
}
