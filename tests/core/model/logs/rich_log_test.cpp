// ctest-labels: untrusted
// The rich log store on temporary SQLite files: identifiers, dates, the
// viewer's tree, deletion, the agent's three-pass prune through the fetch
// helpers, fetch conditions and limits, hostile names, unusable files.

#include "core/model/logs/RBLogStore.h"
#include "core/model/logs/ZVLogEntities.h"
#include "core/utilities/storage/RBFetchRequest.h"
#include "tests/support/PythonOracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace rich_log_test {

namespace {

using Condition = RBFetchCondition;

// An unopenable file and an empty one both give an empty array, so a caller that compares contents
// must first make sure that the bytes it expects are not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when the whole array was accepted. Truncation replaces earlier contents, and an
// empty array counts as success (0 bytes written, size 0) and leaves an empty file.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The product is computed in double because 31 days are already 2,678,400,000 ms, more than a
// 32-bit int holds. The clock is read on each call, so two calls with the same argument can differ
// slightly.
QDateTime daysAgo(double days)
{
    return QDateTime::currentDateTimeUtc().addMSecs(qint64(-days * 24 * 3600 * 1000));
}

QVariantMap record(const QString &text, const QString &nick = QStringLiteral("alice"))
{
    return {{QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), nick},
            {QStringLiteral("msgDescription"), text}};
}

// Each test gets its own temporary directory with an open store in it, so tests share no file and
// can run in any order.
class RichLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Rich-text Logs.zvr2Log"));
        reopen();
    }

    // ASSERT_TRUE returns only from this function. During SetUp a fatal failure keeps GoogleTest
    // from running the test body, but a test that calls reopen itself carries on after a failure
    // here.
    void reopen()
    {
        // The old store must be gone before the new one opens the same file; assigning directly
        // would construct the second while the first still exists. Changes not saved by then are
        // lost, which ChangesReachTheFileOnlyAtSave relies on.
        store.reset();
        store = std::make_unique<RBLogStore>(path);
        QString error;
        ASSERT_TRUE(store->open(&error)) << error.toStdString();
    }

    // A refused fetch gives -1, so it cannot pass for a fetch that was answered and found nothing,
    // which gives 0.
    qsizetype count(const QString &entity, const RBFetchPredicate &predicate = {})
    {
        const auto objects = store->objectsWithEntityName(entity, predicate);
        return objects ? objects->size() : -1;
    }

    // {networks, chats, sessions, lines}
    std::array<qsizetype, 4> counts()
    {
        return {count(ZVLogNetwork::entity()), count(ZVLogChat::entity()), count(ZVLogSession::entity()),
                count(ZVLogLine::entity())};
    }

    // A network with `chats` channels of `sessions` sessions of `lines` lines.
    ZVLogNetwork makeNetwork(const QString &name, int chats, int sessions, int lines)
    {
        // Nothing is saved here, so discardChanges can drop the whole tree again. With ("A", 2, 3,
        // 2) this adds 1 network, 2 chats, 6 sessions and 12 lines, and the last line gets the
        // identifier "LA-1-2-1".
        ZVLogNetwork network = store->insertNetwork(name);
        for (int c = 0; c < chats; ++c) {
            ZVLogChat chat = store->insertChat(QStringLiteral("#chat%1").arg(c), 1, network);
            for (int s = 0; s < sessions; ++s) {
                ZVLogSession session = store->insertSession(chat);
                for (int l = 0; l < lines; ++l)
                    store->insertLine(record(QStringLiteral("line %1").arg(l)),
                                      QDateTime::currentDateTimeUtc(),
                                      QStringLiteral("L%1-%2-%3-%4").arg(name).arg(c).arg(s).arg(l), session);
            }
        }
        return network;
    }

    // Members are destroyed in reverse order, so the store closes its file before the temporary
    // directory is removed. Keep dir declared ahead of store.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<RBLogStore> store;
};

TEST_F(RichLogTest, FreshObjectsGetUniqueIdentifiersAndSessionsTheirTimes)
{
    // The two clock readings bracket the insertions, so the start dates can be checked without
    // knowing them exactly.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QList<ZVLogObject> objects;
    QList<ZVLogSession> sessions;
    for (int i = 0; i < 5; ++i) {
        ZVLogNetwork network = store->insertNetwork(QStringLiteral("net%1").arg(i));
        ZVLogChat chat = store->insertChat(QStringLiteral("#c%1").arg(i), 1, network);
        ZVLogSession session = store->insertSession(chat);
        objects << network << chat << session;
        sessions << session;
    }
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QSet<QString> identifiers;
    for (const ZVLogObject &object : objects) {
        ASSERT_FALSE(object.isNull());
        EXPECT_FALSE(object.uniqueIdentifier().isEmpty());
        identifiers.insert(object.uniqueIdentifier());
    }
    // The set collapses duplicates: five rounds of three objects give 15 handles, and any repeated
    // identifier, even between a network and a session, would make the set smaller.
    EXPECT_EQ(identifiers.size(), objects.size());

    for (const ZVLogSession &session : sessions) {
        // One millisecond of slack on the lower bound allows for rounding in the stored time.
        EXPECT_GE(session.startDate(), before.addMSecs(-1));
        EXPECT_LE(session.startDate(), after);
        EXPECT_FALSE(session.endDate().isValid());
    }
    // A session from the middle of the list is ended, so that a neighbour can show that its own
    // end date stayed unset.
    ASSERT_TRUE(sessions[1].end());
    EXPECT_GE(sessions[1].endDate(), sessions[1].startDate());
    EXPECT_FALSE(sessions[0].endDate().isValid()) << "end touches only its own session";

    // Identifiers and dates are stored, not made up on each read.
    const QString identifier = sessions[1].uniqueIdentifier();
    // Read before the save and compared after reopening, so the end date has to survive the trip
    // through the file unchanged.
    const QDateTime ended = sessions[1].endDate();
    ASSERT_TRUE(store->save());
    reopen();
    // After reopening, the session is found again by its identifier alone, and its chat and
    // network are then reached through the stored relationships.
    const ZVLogSession again(store->objectWithEntityName(
        ZVLogSession::entity(), {Condition::equal(QStringLiteral("uniqueIdentifier"), identifier)}));
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again.endDate(), ended);
    EXPECT_EQ(again.chat().name(), QStringLiteral("#c1"));
    EXPECT_EQ(again.chat().network().name(), QStringLiteral("net1"));
}

TEST_F(RichLogTest, LinesKeepTheirRecordAsABinaryPropertyList)
{
    ZVLogSession session = store->insertSession(store->insertChat(QStringLiteral("#c"), 1));
    // The 123 ms at the end show whether fractions of a second survive. The same date goes both
    // into the record and into the line's own date.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QVariantMap full = record(QStringLiteral("Grüße ☃ \x01ACTION waves\x01"));
    // A nested list with an integer, a string and a double checks that value types survive inside
    // containers too, not just at the top level.
    full.insert(QStringLiteral("msgExtra"), QVariantList{qint64(1), QStringLiteral("two"), 3.5});
    full.insert(QStringLiteral("when"), date);
    ZVLogLine line = store->insertLine(full, date, QStringLiteral("L1234"), session);
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(session.lineCount(), 1);

    // A record no property list can hold is refused, not stored half.
    QVariantMap bad = record(QStringLiteral("x"));
    // A QPoint has no counterpart among property list types. The insertion must give a null line,
    // set lastError and leave the session's line count at 1.
    bad.insert(QStringLiteral("point"), QVariant::fromValue(QPoint(1, 2)));
    EXPECT_TRUE(store->insertLine(bad, date, QStringLiteral("L5"), session).isNull());
    EXPECT_FALSE(store->lastError().isEmpty());
    EXPECT_EQ(session.lineCount(), 1);

    ASSERT_TRUE(store->save());
    reopen();
    const auto lines = store->objectsWithEntityName(ZVLogLine::entity());
    // The optional is tested before it is dereferenced, since a refused fetch holds no list.
    ASSERT_TRUE(lines && lines->size() == 1);
    const ZVLogLine stored(lines->first());
    EXPECT_EQ(stored.uniqueIdentifier(), QStringLiteral("L1234"));
    EXPECT_EQ(stored.date(), date);
    EXPECT_EQ(stored.dictionary(), full);
    EXPECT_EQ(stored.session().lines().size(), 1);

    // Skipping returns from the test at this point, so the checks above have already run without
    // Python; only the cross-check with an independent reader is left out.
    if (!PythonOracle::hasModule(QStringLiteral("plistlib")))
        GTEST_SKIP() << "python3 plistlib missing";
    QByteArray blob;
    {
        // The inner block destroys the query and the database handle before removeDatabase runs;
        // Qt requires that no handle on a connection is still in use when it is removed.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT dictionary FROM LogLine")) && query.next());
        blob = query.value(0).toByteArray();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // Naming FMT_BINARY makes plistlib parse the blob as a binary property list only, so an XML
    // one would fail here. Element 1 of msgExtra is "two", hence the "|two" in the expected
    // output.
    const auto result = PythonOracle::run(
        QStringLiteral("import plistlib,sys\n"
                       "d = plistlib.loads(sys.stdin.buffer.read(), fmt=plistlib.FMT_BINARY)\n"
                       "sys.stdout.buffer.write((d['msgDescription'] + '|' + d['msgExtra'][1]).encode())"),
        blob);
    ASSERT_TRUE(result.ok()) << result.describe().toStdString();
    EXPECT_EQ(QString::fromUtf8(result.output),
              full.value(QStringLiteral("msgDescription")).toString() + "|two");
}

TEST_F(RichLogTest, LineColumnsHoldWhatQtSqlBindingWouldStore)
{
    // Lines go in through SQLite's own statement; each column must hold what
    // binding the same values through QSqlQuery stores, down to the bytes.
    ZVLogSession session = store->insertSession(store->insertChat(QStringLiteral("#c"), 1));
    // A negative value, 1.234 seconds before the epoch, checks that the sign is kept and that
    // dates before 1970 are not taken for missing ones.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(-1234, Qt::UTC);
    // The cases separate a null identifier from an empty one, a missing date from a valid one, and
    // a line with a session from one without. The explicit length 10 keeps the text after the zero
    // byte: 3 bytes for a, the zero and b, 4 for the next character, 1 for the space, 2 for é. The
    // last identifier starts with half a surrogate pair.
    const struct
    {
        QString identifier;
        QDateTime date;
        bool inSession;
    } cases[] = {
        {QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), date, true},
        {QString(), date, true},
        {QStringLiteral(""), QDateTime(), false},
        {QString::fromUtf8("a\0b\xF0\x9D\x84\x9E \xC3\xA9", 10), date, true},
        {QString(QChar(0xD834)) + QStringLiteral("x"), date, false},
    };
    for (const auto &c : cases)
        ASSERT_FALSE(
            store->insertLine(record(QStringLiteral("x")), c.date, c.identifier, c.inSession ? session : ZVLogSession())
                .isNull())
            << store->lastError().toStdString();
    // The second connection opened below sees only what has been saved.
    ASSERT_TRUE(store->save());

    QStringList stored, expected;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        // A temporary table belongs to this connection alone, so the reference rows never become
        // part of the store's file.
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TEMP TABLE ref (u TEXT, d INTEGER, s INTEGER)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO ref VALUES (?, ?, ?)")));
        for (const auto &c : cases) {
            // A null QString is bound as a typed null and an empty one as a value, so the
            // reference rows keep the two apart. The missing date and the missing session are
            // bound as nulls likewise.
            query.bindValue(0, c.identifier.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c.identifier));
            query.bindValue(1, c.date.isValid() ? QVariant(c.date.toMSecsSinceEpoch())
                                                : QVariant(QMetaType(QMetaType::LongLong)));
            query.bindValue(2, c.inSession ? QVariant(session.objectID()) : QVariant(QMetaType(QMetaType::LongLong)));
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
        // ASSERT_TRUE returns only from the lambda. After a failed query the list stays empty, and
        // the comparisons at the end fail as well.
        auto rows = [&](const QString &sql, QStringList *out) {
            ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
            while (query.next())
                out->append(query.value(0).toString());
        };
        // typeof tells NULL from empty text, and hex exposes the exact bytes, including zeros. In
        // SQLite, concatenating NULL makes the whole result NULL, hence the ifnull calls. The null
        // identifier case should read "null", two spaces, "integer -1234" and then the session's
        // id.
        rows(QStringLiteral(R"(SELECT typeof("uniqueIdentifier") || ' ' || hex("uniqueIdentifier") || ' ' || )"
                            R"(typeof("date") || ' ' || ifnull("date", '') || ' ' || ifnull("session", 'none') )"
                            R"(FROM "LogLine" ORDER BY id)"),
             &stored);
        rows(QStringLiteral("SELECT typeof(u) || ' ' || hex(u) || ' ' || typeof(d) || ' ' || ifnull(d, '') || ' ' || "
                            "ifnull(s, 'none') FROM ref ORDER BY rowid"),
             &expected);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // Checked separately, because two empty lists would also compare equal in the next line.
    EXPECT_EQ(stored.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(stored.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    // Closing lets go of the statement too: SQLite closes the file, folding
    // its write-ahead log in.
    store.reset();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST_F(RichLogTest, NetworksAndChatsFaceTheViewer)
{
    ZVLogNetwork network = store->insertNetwork(QStringLiteral("Libera"));
    // An absent type and type 0 are different cases: only the chat without a type has its network
    // as main target, while type 0 targets the chat itself. Type 7 shows that an unlisted type
    // simply has no icon.
    const struct
    {
        std::optional<int> type;
        QString icon;
        bool targetsNetwork;
    } cases[] = {
        {std::nullopt, QString(), true},          {0, QString(), false}, {1, QStringLiteral("2.tiff"), false},
        {2, QStringLiteral("person.png"), false}, {7, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type ? *c.type : -1);
        // All five chats share one name in one network, and each must stay an object of its own;
        // network.chats() is expected to list five afterwards.
        ZVLogChat chat = store->insertChat(QStringLiteral("#room"), c.type, network);
        store->insertSession(chat);
        EXPECT_EQ(chat.type(), c.type);
        EXPECT_EQ(chat.representation().string(), QStringLiteral("#room"));
        EXPECT_EQ(chat.representation().iconName(), c.icon);
        EXPECT_EQ(chat.mainTarget(), c.targetsNetwork ? ZVLogObject(network) : ZVLogObject(chat));
        EXPECT_EQ(chat.representedObject(), ZVLogObject(chat));
        EXPECT_TRUE(chat.isLeaf());
        EXPECT_TRUE(chat.chats().isEmpty());
        EXPECT_EQ(chat.sessions().size(), 1);
    }
    EXPECT_FALSE(network.isLeaf());
    EXPECT_EQ(network.chats().size(), 5);
    EXPECT_TRUE(network.sessions().isEmpty()) << "a network lists no sessions, even when its chats have some";
    EXPECT_EQ(network.representation().string(), QStringLiteral("Libera"));
    EXPECT_TRUE(network.representation().iconName().isEmpty());
    EXPECT_EQ(network.mainTarget(), ZVLogObject(network));
    EXPECT_EQ(network.type(), 0);
}

TEST_F(RichLogTest, DeletingRemovesExactlyTheObjectsBelow)
{
    using Counts = std::array<qsizetype, 4>;
    enum Target { NetworkA, ChatA0, SessionA0, LineA0, EmptyNetwork, SimpleSessionA0 };
    // Every case starts from 3 networks, 3 chats, 2 x 3 + 1 = 7 sessions and 2 x 3 x 2 + 2 = 14
    // lines. Deleting one chat of A takes 3 sessions and 6 lines with it, which leaves {3, 2, 4,
    // 8}.
    const struct
    {
        const char *what;
        Target target;
        Counts remaining;
    } cases[] = {
        // Network A: 2 chats x 3 sessions x 2 lines; B: 1 x 1 x 2; an empty network.
        {"network with two chats of three sessions", NetworkA, {2, 1, 1, 2}},
        {"one chat", ChatA0, {3, 2, 4, 8}},
        {"one session", SessionA0, {3, 3, 6, 12}},
        {"one line", LineA0, {3, 3, 7, 13}},
        {"a network without chats", EmptyNetwork, {2, 3, 7, 14}},
        {"one session alone (its lines stay, detached)", SimpleSessionA0, {3, 3, 6, 14}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing in this test is saved, so discarding removes the trees of the previous case and
        // the starting counts hold again.
        store->discardChanges();
        ZVLogNetwork a = makeNetwork(QStringLiteral("A"), 2, 3, 2);
        ZVLogNetwork b = makeNetwork(QStringLiteral("B"), 1, 1, 2);
        ZVLogNetwork empty = store->insertNetwork(QStringLiteral("Empty"));
        ASSERT_EQ(counts(), (Counts{3, 3, 7, 14}));
        ZVLogChat chatA0 = a.chats().first();
        ZVLogSession sessionA0 = chatA0.sessions().first();
        ZVLogLine lineA0 = sessionA0.lines().first();
        // Taken before the deletion, because afterwards the session can no longer list its lines.
        const QList<ZVLogLine> sessionA0Lines = sessionA0.lines();

        switch (c.target) {
        case NetworkA:
            EXPECT_TRUE(a.propagateDelete());
            break;
        case ChatA0:
            EXPECT_TRUE(chatA0.propagateDelete());
            break;
        case SessionA0:
            EXPECT_TRUE(sessionA0.propagateDelete());
            break;
        case LineA0:
            EXPECT_TRUE(lineA0.propagateDelete());
            break;
        case EmptyNetwork:
            EXPECT_TRUE(empty.propagateDelete());
            break;
        case SimpleSessionA0:
            EXPECT_TRUE(sessionA0.simpleDelete());
            break;
        }
        EXPECT_EQ(counts(), c.remaining);
        // Network B is never touched.
        EXPECT_TRUE(b.exists());
        EXPECT_EQ(b.chats().size(), 1);
        EXPECT_EQ(b.chats().first().sessions().first().lineCount(), 2);

        // A handle outlives its object: it reports that the object no longer exists and gives an
        // empty name and an empty list of lines.
        if (c.target == SessionA0) {
            EXPECT_TRUE(chatA0.exists());
            EXPECT_EQ(chatA0.sessions().size(), 2);
            EXPECT_FALSE(sessionA0.exists());
            EXPECT_TRUE(sessionA0.name().isEmpty() && sessionA0.lines().isEmpty());
        }
        if (c.target == ChatA0) {
            EXPECT_EQ(a.chats().size(), 1);
        }
        // simpleDelete removes just the session. Both of its lines remain, so the line count stays
        // at 14, and their session becomes null.
        if (c.target == SimpleSessionA0) {
            for (const ZVLogLine &line : sessionA0Lines) {
                EXPECT_TRUE(line.exists());
                EXPECT_TRUE(line.session().isNull());
            }
        }
    }
}

TEST_F(RichLogTest, EnforcedDeletionRelationships)
{
    ZVLogNetwork network = store->insertNetwork(QStringLiteral("n"));
    ZVLogChat chat = store->insertChat(QStringLiteral("c"), 1, network);
    ZVLogSession session = store->insertSession(chat);
    ZVLogLine line =
        store->insertLine(record(QStringLiteral("x")), QDateTime::currentDateTimeUtc(), "L1", session);
    // Each level names only the key of the level directly below it, and a line, the lowest, names
    // none. The keys "chats" and "sessions" are also the ones that prune hands to
    // Condition::childless.
    EXPECT_EQ(network.enforcedDeletionRelationships(), QStringList{QStringLiteral("chats")});
    EXPECT_EQ(chat.enforcedDeletionRelationships(), QStringList{QStringLiteral("sessions")});
    EXPECT_EQ(session.enforcedDeletionRelationships(), QStringList{QStringLiteral("lines")});
    EXPECT_TRUE(line.enforcedDeletionRelationships().isEmpty());
}

// The agent's prune: sessions started before the cutoff (at most 200), then
// chats without sessions (50), then networks without chats (5), each object
// through propagateDelete.
struct PruneCounts
{
    // These are the numbers of objects each pass fetched; -1 marks a pass whose fetch was refused.
    qsizetype sessions = 0, chats = 0, networks = 0;
};

PruneCounts prune(RBLogStore &store, const QDateTime &cutoff)
{
    PruneCounts pruned;
    // The order matters: deleting sessions empties chats, and deleting chats empties networks. In
    // reverse order, a network whose last session had just expired would stay until a later prune.
    const struct
    {
        QString entity;
        Condition condition;
        quint32 limit;
        // Points into pruned, which is declared first and therefore outlives the table.
        qsizetype *count;
    } passes[] = {
        {ZVLogSession::entity(), Condition::before(QStringLiteral("startDate"), cutoff), 200,
         &pruned.sessions},
        {ZVLogChat::entity(), Condition::childless(QStringLiteral("sessions")), 50, &pruned.chats},
        {ZVLogNetwork::entity(), Condition::childless(QStringLiteral("chats")), 5, &pruned.networks},
    };
    for (const auto &pass : passes) {
        // Each fetch runs only when its pass starts, so it sees what the earlier passes deleted.
        // The limit caps one call of prune, and whatever exceeds it is left for the next call.
        const auto objects =
            store.objectsWithEntityName(pass.entity, {pass.condition}, true, true, pass.limit);
        EXPECT_TRUE(objects.has_value());
        // A refused fetch becomes an empty list here, so the loop does nothing and the failed
        // expectation above is what reports it.
        for (const RBFetchedObject &object : objects.value_or(QList<RBFetchedObject>()))
            EXPECT_TRUE(ZVLogObject(object).propagateDelete());
        *pass.count = objects ? objects->size() : -1;
    }
    return pruned;
}

TEST_F(RichLogTest, ThreePassPruneThroughFetchHelpers)
{
    // insertSession starts a session at the current time, so the start date is moved back
    // afterwards. The line's age is a separate argument, so that the two can disagree.
    auto session = [&](const ZVLogChat &chat, double days, double lineDays) {
        ZVLogSession s = store->insertSession(chat);
        s.setStartDate(daysAgo(days));
        store->insertLine(record(QStringLiteral("hi")), daysAgo(lineDays), QStringLiteral("L%1").arg(days),
                          s);
        return s;
    };
    // "Old": everything older than 30 days.
    ZVLogNetwork old = store->insertNetwork(QStringLiteral("Old"));
    ZVLogChat oldChat = store->insertChat(QStringLiteral("#old"), 1, old);
    session(oldChat, 31, 31);
    session(oldChat, 40, 40);
    // "Mixed": #x keeps its 29-day session (whose line is older still); #y goes.
    ZVLogNetwork mixed = store->insertNetwork(QStringLiteral("Mixed"));
    ZVLogChat x = store->insertChat(QStringLiteral("#x"), 1, mixed);
    ZVLogChat y = store->insertChat(QStringLiteral("bob"), 2, mixed);
    session(x, 31, 31);
    // The session is a day inside the cutoff while its line is 15 days outside. Both must survive,
    // which shows that the session's start date alone decides.
    ZVLogSession kept = session(x, 29, 45);
    session(y, 35, 35);
    // Six networks that never had chats.
    for (int i = 0; i < 6; ++i)
        store->insertNetwork(QStringLiteral("Empty%1").arg(i));
    ASSERT_TRUE(store->save());

    // Every start date lies at least a day from this cutoff, so the time the test itself takes
    // cannot tip a session over the line.
    const QDateTime cutoff = daysAgo(30);
    PruneCounts first = prune(*store, cutoff);
    // The expired sessions are 31 and 40 days old in #old, 31 days in #x and 35 days in bob. That
    // leaves #old and bob without sessions, while #x still has its 29-day one.
    EXPECT_EQ(first.sessions, 4);
    EXPECT_EQ(first.chats, 2);
    // Seven networks have no chats by now: Old, emptied by the pass before, and the six that never
    // had any. Five go, and two are left for the second call.
    EXPECT_EQ(first.networks, 5) << "at most five networks a pass";

    EXPECT_TRUE(kept.exists());
    EXPECT_EQ(kept.lineCount(), 1);
    EXPECT_TRUE(x.exists());
    EXPECT_FALSE(y.exists());
    EXPECT_FALSE(oldChat.exists());
    EXPECT_TRUE(mixed.exists());
    EXPECT_EQ(count(ZVLogLine::entity()), 1);
    EXPECT_EQ(count(ZVLogNetwork::entity()), 3) << "Mixed and two of the seven childless networks";

    // With the same cutoff no session or chat is left to remove, and the two childless networks
    // that exceeded the limit go now. A third call finds nothing.
    PruneCounts second = prune(*store, cutoff);
    EXPECT_EQ(second.sessions, 0);
    EXPECT_EQ(second.chats, 0);
    EXPECT_EQ(second.networks, 2);
    EXPECT_EQ(prune(*store, cutoff).networks, 0);

    // The deletions reach the file with the save.
    ASSERT_TRUE(store->save());
    reopen();
    const auto networks = store->objectsWithEntityName(ZVLogNetwork::entity());
    ASSERT_TRUE(networks && networks->size() == 1);
    EXPECT_EQ(ZVLogNetwork(networks->first()).name(), QStringLiteral("Mixed"));
    EXPECT_EQ(counts(), (std::array<qsizetype, 4>{1, 1, 1, 1}));
}

TEST_F(RichLogTest, FetchLimitsConditionsAndRefusals)
{
    QList<ZVLogNetwork> networks;
    for (int i = 0; i < 12; ++i)
        networks << store->insertNetwork(QStringLiteral("net%1").arg(i));

    // A limited fetch returns objects in insertion order here: the first of the five is the
    // network inserted first.
    const auto five = store->objectsWithEntityName(ZVLogNetwork::entity(), {}, false, false, 5);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->size(), 5);
    EXPECT_EQ(ZVLogNetwork(five->first()), networks.first());
    EXPECT_EQ(count(ZVLogNetwork::entity()), 12) << "limit 0 means all";
    const auto all = store->objectsWithEntityName(ZVLogNetwork::entity(), {}, true, true, 0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 12) << "strict and fast change nothing";

    EXPECT_FALSE(store->objectWithEntityName(ZVLogNetwork::entity()).isNull());
    EXPECT_TRUE(store
                    ->objectWithEntityName(ZVLogNetwork::entity(),
                                           {Condition::equal(QStringLiteral("name"), QStringLiteral("nope"))})
                    .isNull());

    // Passing true for both flags turns both include settings of the request off. The request is
    // only built here and not run, so its fields can be read directly.
    const RBFetchRequest request =
        store->fetchRequestWithEntityName(ZVLogSession::entity(), {}, true, true, 200);
    EXPECT_EQ(request.entityName, ZVLogSession::entity());
    EXPECT_FALSE(request.includesSubentities);
    EXPECT_FALSE(request.includesPropertyValues);
    EXPECT_EQ(request.fetchLimit, 200u);
    // For an unknown entity the request comes back without an entity name.
    EXPECT_TRUE(store->fetchRequestWithEntityName(QStringLiteral("LogBogus")).entityName.isEmpty());

    // Names compare exactly, or case-folded, never as patterns.
    ZVLogNetwork libera = store->insertNetwork(QStringLiteral("Libera.Chat"));
    ZVLogNetwork umlaut = store->insertNetwork(QStringLiteral("ÄRGER"));
    // Matching ÄRGER by "ärger" needs case folding beyond ASCII, which SQLite's built-in NOCASE
    // and LIKE do not provide by default. The names with *, %, _ and ? would each match a stored
    // network if treated as GLOB or LIKE patterns, so a null network is expected.
    const struct
    {
        Condition condition;
        ZVLogNetwork expected;
    } names[] = {
        {Condition::equal(QStringLiteral("name"), QStringLiteral("Libera.Chat")), libera},
        {Condition::equal(QStringLiteral("name"), QStringLiteral("libera.chat")), ZVLogNetwork()},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("LIBERA.chat")), libera},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("ärger")), umlaut},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("Libera*")), ZVLogNetwork()},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("Libera%")), ZVLogNetwork()},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("_ibera.Chat")), ZVLogNetwork()},
        {Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("net?")), ZVLogNetwork()},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.condition.value().toString().toStdString());
        EXPECT_EQ(ZVLogNetwork(store->objectWithEntityName(ZVLogNetwork::entity(), {c.condition})),
                  c.expected);
    }

    // The agent's chat look-up: within one network, by name ignoring case.
    ZVLogChat inLibera = store->insertChat(QStringLiteral("#Qt"), 1, libera);
    store->insertChat(QStringLiteral("#qt"), 1, networks[0]);
    ZVLogChat homeless = store->insertChat(QStringLiteral("#qt"), 1);
    EXPECT_EQ(ZVLogChat(store->objectWithEntityName(
                  ZVLogChat::entity(),
                  {Condition::equal(QStringLiteral("network"), libera),
                   Condition::equalIgnoringCase(QStringLiteral("name"), QStringLiteral("#QT"))})),
              inLibera);
    // An invalid QVariant as the value selects the chats that have no network, rather than being
    // refused.
    EXPECT_EQ(ZVLogChat(store->objectWithEntityName(
                  ZVLogChat::entity(), {Condition::equal(QStringLiteral("network"), QVariant())})),
              homeless);
    // No sessions exist in this test, so all three chats count as childless. Of the 14 networks,
    // Libera.Chat and net0 now have a chat, which leaves 12.
    EXPECT_EQ(count(ZVLogChat::entity(), {Condition::childless(QStringLiteral("sessions"))}), 3);
    EXPECT_EQ(count(ZVLogNetwork::entity(), {Condition::childless(QStringLiteral("chats"))}), 12);

    // Requests that cannot be answered fail as a whole.
    RBLogStore other(dir.filePath(QStringLiteral("other.zvr2Log")));
    ASSERT_TRUE(other.open());
    // This network has the same name as one in the first store but belongs to another store, so
    // its handle must be refused instead of being matched to a similar row.
    const ZVLogNetwork foreign = other.insertNetwork(QStringLiteral("Libera.Chat"));
    // Each entry breaks one rule about entity, key or value. Values are not converted, so the
    // string "1" is refused for the numeric type, and the key that reads like SQL is refused as
    // unknown.
    const struct
    {
        const char *what;
        QString entity;
        RBFetchPredicate predicate;
    } refusals[] = {
        {"unknown entity", QStringLiteral("LogBogus"), {}},
        {"no entity", QString(), {}},
        {"table name as entity", QStringLiteral("sqlite_master"), {}},
        {"unknown key", ZVLogNetwork::entity(), {Condition::equal(QStringLiteral("id = 1 OR 1"), 1)}},
        {"childless on an attribute", ZVLogNetwork::entity(), {Condition::childless(QStringLiteral("name"))}},
        {"before on a string",
         ZVLogSession::entity(),
         {Condition::before(QStringLiteral("name"), daysAgo(1))}},
        {"before without a date",
         ZVLogSession::entity(),
         {Condition::before(QStringLiteral("startDate"), QDateTime())}},
        {"case-folded number",
         ZVLogChat::entity(),
         {Condition::equalIgnoringCase(QStringLiteral("type"), "1")}},
        {"string for a number",
         ZVLogChat::entity(),
         {Condition::equal(QStringLiteral("type"), QStringLiteral("1"))}},
        {"equal on a to-many", ZVLogNetwork::entity(), {Condition::equal(QStringLiteral("chats"), 1)}},
        {"equal on the record",
         ZVLogLine::entity(),
         {Condition::equal(QStringLiteral("dictionary"), QByteArray("x"))}},
        {"a chat where a network belongs",
         ZVLogChat::entity(),
         {Condition::equal(QStringLiteral("network"), inLibera)}},
        {"a network of another store",
         ZVLogChat::entity(),
         {Condition::equal(QStringLiteral("network"), foreign)}},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.what);
        // Only the list form tells a refusal (no value) from an answer without matches (an empty
        // list). The single-object form gives a null object for both.
        EXPECT_FALSE(store->objectsWithEntityName(c.entity, c.predicate).has_value());
        EXPECT_TRUE(store->objectWithEntityName(c.entity, c.predicate).isNull());
    }
    // The 12 numbered networks plus Libera.Chat and ÄRGER: the refused requests changed nothing.
    EXPECT_EQ(count(ZVLogNetwork::entity()), 14);
}

TEST_F(RichLogTest, HostileNamesRoundTrip)
{
    // The first three would change a statement's meaning if pasted into it, and the next two match
    // other names if used as LIKE patterns. The explicit length 5 keeps the zero byte and the c
    // after it.
    const QString names[] = {
        QStringLiteral("x'); DROP TABLE LogLine;--"),
        QStringLiteral("\"); DELETE FROM \"LogNetwork\"; --"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QString::fromUtf8("a\\b\0c", 5),
    };
    for (const QString &name : names) {
        // The same name goes into every level, from the network down to the line's identifier and
        // record, so each text column has to carry it.
        ZVLogNetwork network = store->insertNetwork(name);
        ZVLogChat chat = store->insertChat(name, 1, network);
        ZVLogSession session = store->insertSession(chat);
        session.setName(name);
        ASSERT_FALSE(
            store->insertLine(record(name, name), QDateTime::currentDateTimeUtc(), name, session).isNull());
    }
    // A network that no look-up asks for. A name that widened its condition would return this one
    // too, and the size check of 1 would fail.
    store->insertNetwork(QStringLiteral("bystander"));
    ASSERT_TRUE(store->save());
    reopen();

    EXPECT_EQ(counts(), (std::array<qsizetype, 4>{7, 6, 6, 6}));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Both kinds of comparison must find exactly one network, since an exact match and a
        // case-folded one may be carried out in different ways.
        for (const Condition &condition : {Condition::equal(QStringLiteral("name"), name),
                                           Condition::equalIgnoringCase(QStringLiteral("name"), name)}) {
            const auto found = store->objectsWithEntityName(ZVLogNetwork::entity(), {condition});
            ASSERT_TRUE(found && found->size() == 1);
            const ZVLogNetwork network(found->first());
            EXPECT_EQ(network.name(), name);
            ASSERT_EQ(network.chats().size(), 1);
            // value(0) gives a null session when the list is empty, where first() would be
            // undefined. The assertion on the number of chats above covers the first() call.
            const ZVLogSession session = network.chats().first().sessions().value(0);
            EXPECT_EQ(network.chats().first().name(), name);
            EXPECT_EQ(session.name(), name);
            ASSERT_EQ(session.lines().size(), 1);
            const ZVLogLine line = session.lines().first();
            EXPECT_EQ(line.uniqueIdentifier(), name);
            EXPECT_EQ(line.dictionary().value(QStringLiteral("msgDescription")).toString(), name);
        }
    }
}

TEST_F(RichLogTest, UnusableFilesAreMovedAsideNeverEmptied)
{
    // The fixture's store holds the file at path, which the cases below remove and replace, so it
    // has to be closed first.
    store.reset();
    const QString foreignPath = dir.filePath(QStringLiteral("foreign.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(foreignPath);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO notes VALUES ('keep me')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    const QString newerPath = dir.filePath(QStringLiteral("newer.zvr2Log"));
    {
        // The store creates this file itself, so that apart from the version number set below it
        // is a file the store would accept.
        RBLogStore newer(newerPath);
        ASSERT_TRUE(newer.open());
        newer.insertNetwork(QStringLiteral("from the future"));
        ASSERT_TRUE(newer.save());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(newerPath);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Leaving write-ahead mode folds the log into the main file, and the version change that
        // follows is written there as well. fileBytes can then copy the complete database from one
        // file.
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version=99")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));

    const struct
    {
        const char *what;
        QByteArray bytes;
        QByteArray wal;
    } cases[] = {
        {"garbage with a write-ahead log", QByteArray("not a database at all ").repeated(300), "stale log"},
        {"another program's database", fileBytes(foreignPath), QByteArray()},
        {"a newer format", fileBytes(newerPath), QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // fileBytes gives an empty array on failure, and an empty file is taken over instead of
        // moved aside, so an empty input would silently test something else.
        ASSERT_FALSE(c.bytes.isEmpty());
        // The results are ignored because either file may be absent. Both have to go, or a log
        // left by an earlier case would sit beside the new bytes.
        QFile::remove(path);
        QFile::remove(path + "-wal");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        if (!c.wal.isEmpty()) {
            ASSERT_TRUE(writeBytes(path + "-wal", c.wal));
        }

        RBLogStore fresh(path);
        QString error;
        // Opening succeeds although the old file was unusable. The error text is filled in all the
        // same and names the path the file was moved to, so a non-empty message does not mean that
        // open failed.
        ASSERT_TRUE(fresh.open(&error));
        const QString aside = fresh.movedAsidePath();
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(error.contains(aside)) << error.toStdString();
        EXPECT_EQ(fileBytes(aside), c.bytes);
        if (!c.wal.isEmpty()) {
            // The log travels with its database under the matching name. SQLite finds a
            // write-ahead log by the database's file name, so one left behind would be paired with
            // the fresh file.
            EXPECT_EQ(fileBytes(aside + "-wal"), c.wal);
        }
        EXPECT_EQ(fresh.objectsWithEntityName(ZVLogNetwork::entity())->size(), 0);
        EXPECT_FALSE(fresh.insertNetwork(QStringLiteral("new")).isNull());
        EXPECT_TRUE(fresh.save());
        // Closed before the moved files are deleted and before the next case replaces the file at
        // path.
        fresh.close();
        QFile::remove(aside);
        QFile::remove(aside + "-wal");
    }

    // An empty file is simply taken over.
    QFile::remove(path);
    ASSERT_TRUE(writeBytes(path, QByteArray()));
    RBLogStore empty(path);
    ASSERT_TRUE(empty.open());
    EXPECT_TRUE(empty.movedAsidePath().isEmpty());
}

TEST_F(RichLogTest, ChangesReachTheFileOnlyAtSave)
{
    // Only the group and other bits are masked in, and none of them may be set; the owner's bits
    // are not checked.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Opening a store, even one that has just created its file, leaves nothing waiting to be
    // saved.
    EXPECT_FALSE(store->hasChanges());
    store->insertNetwork(QStringLiteral("saved"));
    EXPECT_TRUE(store->hasChanges());

    // Another reader of the file (the front end's viewer) opens it while we
    // write, and sees only what was saved.
    RBLogStore reader(path);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.objectsWithEntityName(ZVLogNetwork::entity())->size(), 0);
    ASSERT_TRUE(store->save());
    EXPECT_FALSE(store->hasChanges());
    EXPECT_EQ(reader.objectsWithEntityName(ZVLogNetwork::entity())->size(), 1);

    store->insertNetwork(QStringLiteral("discarded"));
    store->discardChanges();
    // Inserted after a discard and never saved, so reopening drops it. Only "saved" remains, hence
    // the count of 1.
    store->insertNetwork(QStringLiteral("dropped at close"));
    reopen();
    EXPECT_EQ(count(ZVLogNetwork::entity()), 1);

    // A session deleted by a prune takes no more lines.
    ZVLogSession session = store->insertSession(store->insertChat(QStringLiteral("#c"), 1));
    ZVLogLine loose = store->insertLine(record(QStringLiteral("a")), QDateTime::currentDateTimeUtc(), "L1");
    ASSERT_TRUE(session.propagateDelete());
    EXPECT_TRUE(store->insertLine(record(QStringLiteral("b")), QDateTime::currentDateTimeUtc(), "L2", session)
                    .isNull());
    EXPECT_FALSE(session.addLine(loose));
    EXPECT_FALSE(session.end());
    EXPECT_TRUE(loose.session().isNull());
    // Only L1 exists: the session had no lines when it was deleted, and L2 was refused as a whole
    // instead of being stored without a session.
    EXPECT_EQ(count(ZVLogLine::entity()), 1);
    // The refused operations must not spoil the pending changes; the valid ones can still be
    // saved.
    EXPECT_TRUE(store->save());
}

// Runs without the fixture, so the file is opened at the default path and not in a temporary
// directory, and it stays there when the test ends.
TEST(RichLogStoreTest, DefaultStoreLivesInTheLogsFolder)
{
    const QString path = RBLogStore::defaultPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Zerovan 2/Logs/Rich-text Logs.zvr2Log")))
        << path.toStdString();
    RBLogStore store;
    ASSERT_TRUE(store.open());
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace

} // namespace rich_log_test
