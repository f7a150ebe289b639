// What survives when the agent program dies (SIGKILL): the chat lines of
// the last seconds, lists changed through the link (also on a full disk),
// one agent per data folder, no leftovers of cut-short saves, no secret in
// any file, private modes.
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

namespace durability_program_test {

namespace {

// Every plain log file under the Logs folder, joined.
QString plainLogs()
{
    // Files that cannot be opened are skipped, and the order of joining is whatever the folder
    // walk yields. Callers should therefore search the text for patterns and not rely on its
    // order.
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

void setDefault(LinkTestClient &front, const char *key, int value)
{
    // Nothing is awaited here, so a test that depends on the setting has to look for its effect.
    front.send("setDefault:forKey:", {qint64(value), QString::fromLatin1(key)});
}

// Joins `channel` on the scene's server through a link URL; the agent's nickname.
QString joinThroughURL(AttachedAgentScene &scene, const QString &channel)
{
    // A bare "#" would begin the fragment of the URL, so it is sent as %23. The port must be
    // filled in before the channel: once "%23" is in the string, another arg() call could take it
    // for a place marker.
    scene.front.send("handleURL:",
                     {QStringLiteral("irc://127.0.0.1:%1/%2").arg(scene.server.port()).arg(QString(channel).replace('#', "%23"))});
    // The lookahead skips the raw client's own JOIN, so the nickname found belongs to the agent.
    // The channel is escaped because it goes into a pattern.
    const auto joined = scene.raw.waitForLine(
        QRegularExpression(QStringLiteral("^:(?!%1!)\\S+ JOIN :?%2$").arg(scene.raw.nick(), QRegularExpression::escape(channel))),
        15000);
    // Empty when no JOIN came in time; callers test for that before going on.
    return joined ? joined->nick() : QString();
}

// A front end attaching now: the agent's snapshot.
QVariantMap snapshotOf(AgentProgram &agent)
{
    // Uses a client of its own, because the snapshot comes with the handshake and an already
    // attached front end holds an older one. On failure the map is empty, so lists read from it
    // are empty too and the caller's checks fail.
    LinkTestClient client;
    if (!client.connectToAgent(agent.port()) || !client.registerAndWaitForHandshake(1))
        return {};
    return client.link.snapshot;
}

// Whether any string inside `value` (maps and lists walked) equals `text`.
bool holdsString(const QVariant &value, const QString &text)
{
    // Only the values of a map are searched, not its keys, and a string has to match as a whole.
    // Other containers, a QStringList for instance, fall to the default branch and count as not
    // holding the text.
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        for (const QVariant &entry : value.toMap())
            if (holdsString(entry, text))
                return true;
        return false;
    case QMetaType::QVariantList:
        for (const QVariant &entry : value.toList())
            if (holdsString(entry, text))
                return true;
        return false;
    default:
        return value.typeId() == QMetaType::QString && value.toString() == text;
    }
}

// Every file under `folder`, with what each holds.
QHash<QString, QByteArray> filesUnder(const QString &folder)
{
    // A file that cannot be read appears with empty contents instead of being left out, so
    // comparing two results still notices files that come or go. Hidden files are included, since
    // saves or locks may use such names.
    QHash<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        out.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return out;
}

TEST(DurabilityProgram, AKilledAgentKeepsTheLinesOfAllButItsLastSecond)
{
    AttachedAgentScene scene(QStringLiteral("streamer"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#stream")));
    // Set before the join, so that the streamed lines go to the plain logs as well as to the
    // store.
    setDefault(scene.front, "plainLogsEnabled", 1);
    ASSERT_FALSE(joinThroughURL(scene, QStringLiteral("#stream")).isEmpty())
        << scene.raw.recentLines().toStdString() << qPrintable(scene.agent.output());

    // About 100 lines a second for 2.5 s, then the kill.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> sentAt;
    while (clock.elapsed() < 2500) {
        const int n = int(sentAt.size());
        scene.raw.sendLine(QStringLiteral("PRIVMSG #stream :stream line %1 end").arg(n));
        // Times are taken after sending, and the time of the kill is read just before it happens.
        // Both are needed below to tell which lines had at least a second to reach the disk.
        sentAt.append(clock.elapsed());
        QTest::qWait(10);
    }
    const qint64 killedAt = clock.elapsed();
    scene.agent.process().kill();
    ASSERT_TRUE(scene.agent.waitForExit());
    QSet<int> due;
    // With a kill at 2500 ms, a line sent at 1400 ms is due and one sent at 1600 ms is not. Newer
    // lines may be lost without failing the test.
    for (int i = 0; i < sentAt.size(); ++i)
        if (sentAt.at(i) < killedAt - 1000)
            due.insert(i);
    // Guards against a run so slow that the shares below would say little, and also keeps the
    // divisor above zero.
    ASSERT_GT(due.size(), 100);

    // Reads the store from a separate Python process once the agent is dead, so what it finds is
    // what really reached the file. The first row printed is SQLite's verdict on the database; the
    // others are the numbers of the stream lines, with unrelated log lines left out.
    const PythonOracle::Result stored = PythonOracle::run(
        QStringLiteral("import sqlite3, plistlib, sys, re\n"
                       "db = sqlite3.connect(sys.argv[1])\n"
                       "print(db.execute('PRAGMA integrity_check').fetchone()[0])\n"
                       "for (blob,) in db.execute('SELECT dictionary FROM LogLine'):\n"
                       "    m = re.fullmatch(r'stream line (\\d+) end', plistlib.loads(blob).get('msgDescription', ''))\n"
                       "    if m: print(m.group(1))\n"),
        {}, {RBLogStore::defaultPath()});
    ASSERT_TRUE(stored.ok()) << stored.describe().toStdString();
    const QList<QByteArray> rows = stored.output.trimmed().split('\n');
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), "ok");
    QSet<int> inStore;
    // Starts at 1 because row 0 holds the integrity verdict.
    for (qsizetype i = 1; i < rows.size(); ++i)
        inStore.insert(rows.at(i).toInt());
    QSet<int> inPlain;
    static const QRegularExpression plainLine(QStringLiteral("stream line (\\d+) end"));
    for (auto it = plainLine.globalMatch(plainLogs()); it.hasNext();)
        inPlain.insert(it.next().captured(1).toInt());
    // intersect() changes the set it is called on, so it works on a copy and leaves the due set
    // whole for the second share. Stored lines that were not yet due drop out of the count here.
    const double storeShare = double(QSet<int>(due).intersect(inStore).size()) / double(due.size());
    const double plainShare = double(QSet<int>(due).intersect(inPlain).size()) / double(due.size());
    // With 150 lines due, one missing gives 149/150 = 0.993 and passes, while two missing give
    // 0.987 and fail.
    EXPECT_GE(storeShare, 0.99) << due.size() << " due, " << inStore.size() << " in the store";
    EXPECT_GE(plainShare, 0.99) << due.size() << " due, " << inPlain.size() << " in the plain logs";
}

TEST(DurabilityProgram, AnIdentityAndAURLConnectionSurviveAKillThreeSecondsLater)
{
    AttachedAgentScene scene(QStringLiteral("keeper"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#kept")));
    const std::optional<QVariant> made = scene.front.call("newSelfIdentity");
    ASSERT_TRUE(made.has_value());
    // The description serves as the new identity's identifier: the same string is searched for in
    // the snapshot after the restart.
    const QString identity = made->toMap().value(QStringLiteral("description")).toString();
    ASSERT_FALSE(identity.isEmpty());
    ASSERT_FALSE(joinThroughURL(scene, QStringLiteral("#kept")).isEmpty())
        << scene.raw.recentLines().toStdString() << qPrintable(scene.agent.output());
    // This is all the time the agent gets to save. The kill that follows cannot be caught, so
    // nothing written during an orderly exit can help the test to pass.
    QTest::qWait(3000);
    scene.agent.process().kill();
    ASSERT_TRUE(scene.agent.waitForExit());

    ASSERT_TRUE(scene.agent.start()) << qPrintable(scene.agent.output());
    const QVariantMap snapshot = snapshotOf(scene.agent);
    const QVariantList identities = snapshot.value(QStringLiteral("identities")).toList();
    EXPECT_TRUE(holdsString(identities, identity)) << "identities after the restart: " << identities.size();
    const QVariantList connections = snapshot.value(QStringLiteral("connections")).toList();
    // Demands exactly one connection: none would mean that it was lost, two that it was saved
    // twice. The line below then finds the channel anywhere inside it.
    ASSERT_EQ(connections.size(), 1) << qPrintable(scene.agent.output());
    EXPECT_TRUE(holdsString(connections.first(), QStringLiteral("#kept")));
    EXPECT_EQ(scene.agent.terminate(), 0);
}

TEST(DurabilityProgram, ASecondAgentOnTheSameDataFolderRefusesAndTheFirstKeepsItsLists)
{
    // Clears what earlier tests left behind, so the lists compared below come from this agent
    // alone.
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    AgentProgram first;
    ASSERT_TRUE(first.start()) << qPrintable(first.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(first.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    const std::optional<QVariant> made = front.call("newSelfIdentity");
    ASSERT_TRUE(made.has_value());
    const QString identity = made->toMap().value(QStringLiteral("description")).toString();
    // Saved within two seconds of the change.
    const QString identities = ZVStyleExtensions::resourcePath(QStringLiteral("Identities.zvrData"));
    // The baseline must not be taken before the new identity is on disk, or the first agent's own
    // save would later look like a change made by a refused one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesUnder(ZVStyleExtensions::dataFolder()).value(identities).contains(identity.toUtf8()); }, 10000));
    const QHash<QString, QByteArray> before = filesUnder(ZVStyleExtensions::dataFolder());

    // The same folder through a symlink (with its own runtime folder), and
    // through its own path with another runtime folder.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The parent of the data folder, since XDG_DATA_HOME names the folder that contains it. The
    // link made below gives that parent a second path, so comparing path strings would not reveal
    // that both agents mean the same folder.
    const QString dataHome = QFileInfo(ZVStyleExtensions::dataFolder()).absolutePath();
    const QString linked = elsewhere.filePath(QStringLiteral("linked-data"));
    ASSERT_TRUE(QFile::link(dataHome, linked));
    const QString runtime = elsewhere.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // A runtime folder must be accessible to its owner alone, as the XDG rules ask, so that the
    // second agent is not turned away for that reason.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    struct Case { const char *what; QString dataHome; };
    // Both cases use a runtime folder that differs from the first agent's, so the refusal has to
    // rest on the data folder itself and not on something kept in the runtime folder.
    for (const Case &c : {Case{"through a symlink", linked}, Case{"with another runtime folder", dataHome}}) {
        SCOPED_TRACE(c.what);
        AgentProgram second;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        EXPECT_FALSE(second.start(environment));
        ASSERT_TRUE(second.waitForExit());
        // A crash would also give a failed start, so the exit has to be a normal one with a
        // non-zero code and the expected message.
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_NE(second.process().exitCode(), 0);
        EXPECT_TRUE(second.output().contains(QStringLiteral("already running on the data folder")))
            << qPrintable(second.output());
    }
    // Compares names and contents of the files under the folder; modes and empty folders are not
    // part of it.
    EXPECT_EQ(filesUnder(ZVStyleExtensions::dataFolder()), before) << "the refused agents changed the data folder";

    // The first one goes on and keeps its lists.
    ASSERT_EQ(first.process().state(), QProcess::Running);
    EXPECT_EQ(first.terminate(), 0);
    ASSERT_TRUE(first.start()) << qPrintable(first.output());
    EXPECT_TRUE(holdsString(snapshotOf(first).value(QStringLiteral("identities")), identity));
    EXPECT_EQ(first.terminate(), 0);
}

// Nothing deleted in the folder lifts the lock of the agent running on it.
TEST(DurabilityProgram, ASecondAgentIsRefusedWhateverWasDeletedInTheDataFolder)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    AgentProgram first;
    ASSERT_TRUE(first.start()) << qPrintable(first.output());
    const QDir data(ZVStyleExtensions::dataFolder());
    // The list is complete before the first deletion, so removing entries does not disturb the
    // loop. The data folder itself stays; only its contents go.
    for (const QFileInfo &entry : data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // isDir() follows links, so a link to a folder is sent to the other branch, where the link
        // is removed and its target left alone.
        if (entry.isDir() && !entry.isSymLink())
            ASSERT_TRUE(QDir(entry.filePath()).removeRecursively()) << qPrintable(entry.filePath());
        else
            ASSERT_TRUE(QFile::remove(entry.filePath())) << qPrintable(entry.filePath());
    }
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    AgentProgram second;
    QProcessEnvironment environment;
    // A fresh runtime folder keeps the first agent's runtime files out of the second one's sight,
    // leaving the data folder as the reason to refuse.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    EXPECT_FALSE(second.start(environment));
    ASSERT_TRUE(second.waitForExit());
    EXPECT_NE(second.process().exitCode(), 0);
    EXPECT_TRUE(second.output().contains(QStringLiteral("already running on the data folder")))
        << qPrintable(second.output());
    ASSERT_EQ(first.process().state(), QProcess::Running);
    EXPECT_EQ(first.terminate(), 0);
}

TEST(DurabilityProgram, AnAgentThatCannotListenOnTheLinkPortEnds)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    QTcpServer taken;
    // Port 0 lets the system pick a free port. The server keeps holding it until the test ends, so
    // the agent that is told to use it below finds it taken.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    AgentProgram agent;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(taken.serverPort()));
    EXPECT_FALSE(agent.start(environment));
    ASSERT_TRUE(agent.waitForExit());
    EXPECT_NE(agent.process().exitCode(), 0);
    EXPECT_TRUE(agent.output().contains(QStringLiteral("cannot listen on 127.0.0.1 port %1").arg(taken.serverPort())))
        << qPrintable(agent.output());
}

TEST(DurabilityProgram, LeftoversOfCutShortSavesGoAtStart)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    const QDir data(ZVStyleExtensions::resourcePath(QString()));
    // The names to be removed end in ".zvrData.tmp-" and six letters or digits. The names to be
    // kept each miss in one way: another extension before ".tmp-", eight characters instead of six
    // ("toolong7"), or no such suffix.
    const QStringList leftovers{QStringLiteral("Networks.zvrData.tmp-Ab12Cd"),
                                QStringLiteral("Connections.zvrData.tmp-zzzzzz"),
                                QStringLiteral("Identities.zvrData.tmp-000000")};
    const QStringList kept{QStringLiteral("Notes.txt.tmp-Ab12Cd"), QStringLiteral("Networks.zvrData.tmp-toolong7"),
                           QStringLiteral("Networks.zvrData.bak")};
    for (const QString &name : leftovers + kept) {
        QFile file(data.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a save");
    }
    AgentProgram agent;
    // The checks follow at once, so the leftovers have to be gone by the time start() reports
    // success.
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(data.filePath(name))) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(data.filePath(name))) << name.toStdString();
    EXPECT_EQ(agent.terminate(), 0);
}

// A small file system of its own at `path` (tmpfs, root only), gone with it.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path) : m_path(QFile::encodeName(path))
    {
        // The mount point has to exist before the mount. If mounting fails, for lack of rights for
        // example, m_mounted stays false and the caller decides what to do.
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
    }
    ~SmallDisk()
    {
        // A failed mount leaves nothing to undo, and unmounting then could hit a mount that is not
        // ours. MNT_DETACH takes the disk out of the tree even while some process still has files
        // open on it.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    // Writes `filler` until the disk is full.
    bool fill(const QString &filler) const
    {
        QFile file(filler);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Blocks of 64 KiB fill the 4 MiB disk in at most 64 rounds.
        const QByteArray block(64 * 1024, 'f');
        // QFile may take a block into its buffer before the disk has accepted it, so flush() is
        // part of the condition; without it the lack of space could go unnoticed here.
        while (file.write(block) == block.size() && file.flush()) {
        }
        return true;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

TEST(DurabilityProgram, ListChangesMadeOnAFullDiskAreSavedOnceSpaceReturns)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    // Declared before the agent and therefore destroyed after it, so the disk outlives the agent
    // that works on it. The folder is cleared first because the mount would merely hide older
    // files.
    SmallDisk disk(ZVStyleExtensions::dataFolder());
    if (!disk.isMounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());
    const qsizetype networksBefore = front.link.snapshot.value(QStringLiteral("networks")).toList().size();
    const QString networks = ZVStyleExtensions::resourcePath(QStringLiteral("Networks.zvrData"));
    // Waits for a first save, so the full disk meets an update of an existing list and not its
    // first writing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(networks); }, 10000));

    const QString filler = ZVStyleExtensions::dataFolder() + QStringLiteral("/filler");
    ASSERT_TRUE(disk.fill(filler));
    QStringList made;
    for (int i = 0; i < 2; ++i) {
        // The agent has to answer with a new network although nothing can be written; the change
        // then lives in its memory until a save succeeds.
        const std::optional<QVariant> network = front.call("newNetwork");
        ASSERT_TRUE(network.has_value());
        made << network->toMap().value(QStringLiteral("description")).toString();
        ASSERT_FALSE(made.last().isEmpty());
    }
    // Both networks have to be in the file at once. The list is captured by reference and must
    // hold two entries before this is called, as the loop above ensures.
    auto saved = [&] {
        const QByteArray stored = filesUnder(ZVStyleExtensions::dataFolder()).value(networks);
        return stored.contains(made[0].toUtf8()) && stored.contains(made[1].toUtf8());
    };
    // Without waiting for the reported failure, the check below could pass merely because no save
    // had been tried yet.
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Could not save networks"), 20000)) << qPrintable(agent.output());
    EXPECT_FALSE(saved());

    // Space again: the changes reach the file within seconds, without
    // another change.
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(QTest::qWaitFor(saved, 10000)) << qPrintable(agent.output());
    // Killed instead of ended, so that a save at exit cannot stand in for the one just awaited.
    agent.process().kill();
    ASSERT_TRUE(agent.waitForExit());
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    const QVariant after = snapshotOf(agent).value(QStringLiteral("networks"));
    EXPECT_EQ(after.toList().size(), networksBefore + 2);
    EXPECT_TRUE(holdsString(after, made[0]) && holdsString(after, made[1]));
    EXPECT_EQ(agent.terminate(), 0);
}

TEST(DurabilityProgram, ATypedPasswordReachesNoFileAndEverythingMadeIsPrivate)
{
    // A permissive umask: the agent's folders and files stay private anyway.
    const mode_t previousMask = ::umask(002);
    AttachedAgentScene scene(QStringLiteral("nickserv"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#secret")));
    ::umask(previousMask);
    setDefault(scene.front, "plainLogsEnabled", 1);
    const QString nick = joinThroughURL(scene, QStringLiteral("#secret"));
    ASSERT_FALSE(nick.isEmpty()) << scene.raw.recentLines().toStdString() << qPrintable(scene.agent.output());
    // value(0) yields an empty value when there is no connection, so the check of the ID fails in
    // an orderly way instead of reading past the end.
    const QVariantMap connection = snapshotOf(scene.agent).value(QStringLiteral("connections")).toList().value(0).toMap();
    const QString connectionID = connection.value(QStringLiteral("description")).toString();
    ASSERT_FALSE(connectionID.isEmpty());

    // Every verb that carries a service password, with and without an
    // account name, typed as a message, as a raw line and through an alias.
    const QStringList verbs{QStringLiteral("IDENTIFY"), QStringLiteral("ID"),      QStringLiteral("REGISTER"),
                            QStringLiteral("GHOST"),    QStringLiteral("RELEASE"), QStringLiteral("REGAIN"),
                            QStringLiteral("RECOVER"),  QStringLiteral("SET PASSWORD")};
    // The aliases are numbered after the verbs: /svc0 sends IDENTIFY and /svc7 sends SET PASSWORD,
    // with the typed words in place of $1. The extra /svcprobe carries no password and shows when
    // the list is in force.
    QVariantList aliases;
    for (int v = 0; v < verbs.size(); ++v)
        aliases.append(QVariantMap{{QStringLiteral("alias"), QStringLiteral("/svc%1 $1").arg(v)},
                                   {QStringLiteral("fullCommand"), QStringLiteral("/msg nickserv %1 $1").arg(verbs[v])}});
    aliases.append(QVariantMap{{QStringLiteral("alias"), QStringLiteral("/svcprobe")},
                               {QStringLiteral("fullCommand"), QStringLiteral("/msg nickserv aliases in")}});
    scene.front.send("setDefault:forKey:", {aliases, QStringLiteral("aliases")});
    bool aliasesIn = false;
    // The new aliases take effect at some moment after they are sent, so the probe is repeated, up
    // to 20 times with 3 s each. As the list is sent as one value, a working probe means that the
    // others are in place too.
    for (int attempt = 0; attempt < 20 && !aliasesIn; ++attempt) {
        scene.front.send("processOutgoingLine:connection:", {QStringLiteral("SVCPROBE"), connectionID});
        aliasesIn = scene.raw.waitForLine(QRegularExpression(QStringLiteral(" PRIVMSG nickserv :aliases in$")), 3000).has_value();
    }
    ASSERT_TRUE(aliasesIn) << scene.raw.recentLines().toStdString();
    struct Typed
    {
        QString line;
        QString sent; // what NickServ gets
        QString password;
    };
    QList<Typed> typed;
    for (int v = 0; v < verbs.size(); ++v) {
        for (const QString &account : {QString(), QStringLiteral("acct%1 ").arg(v)}) {
            for (int form = 0; form < 3; ++form) {
                // Built from verb, account and form, so a password found in a file points to one
                // typed line: verb 3 without an account, through an alias, gives "Pw3x0q2". In all
                // there are 8 * 2 * 3 = 48.
                const QString password = QStringLiteral("Pw%1x%2q%3").arg(v).arg(account.isEmpty() ? 0 : 1).arg(form);
                const QString words = account + password;
                const QString line = form == 0   ? QStringLiteral("MSG nickserv %1 %2").arg(verbs[v], words)
                                     : form == 1 ? QStringLiteral("QUOTE PRIVMSG nickserv :%1 %2").arg(verbs[v], words)
                                                 : QStringLiteral("SVC%1 %2").arg(v).arg(words);
                // The three forms differ in what is typed but share the same expected text, since
                // the masking must not change what the service receives.
                typed.append({line, QStringLiteral("%1 %2").arg(verbs[v], words), password});
            }
        }
    }
    // The raw client stands in for NickServ: it gets each line as typed.
    for (const Typed &t : std::as_const(typed)) {
        SCOPED_TRACE(t.line.toStdString());
        scene.front.send("processOutgoingLine:connection:", {t.line, connectionID});
        // Waiting for the exact text before the next line is typed proves that the password left
        // the agent unmasked and keeps the lines in order.
        ASSERT_TRUE(scene.raw.waitForLine(
            QRegularExpression(QStringLiteral(" PRIVMSG nickserv :%1$").arg(QRegularExpression::escape(t.sent))), 30000))
            << scene.raw.recentLines().toStdString();
    }
    // This harmless line follows the passwords, so its appearance in the plain logs shows that
    // logging has got past them.
    scene.front.send("processOutgoingLine:connection:", {QStringLiteral("MSG #secret after the password"), connectionID});
    // The query with "nickserv" logs the lines, masked.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return plainLogs().contains(QStringLiteral("after the password")) && plainLogs().contains(QStringLiteral("RECOVER ********")); },
        20000))
        << plainLogs().toStdString();
    // Logs are written out and the agent is ended before the files are read, so the search also
    // covers what is written at exit.
    ASSERT_TRUE(scene.front.call("saveLogs").has_value());
    EXPECT_EQ(scene.agent.terminate(), 0) << qPrintable(scene.agent.output());

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString &folder : {ZVStyleExtensions::dataFolder(), config}) {
        const QHash<QString, QByteArray> files = filesUnder(folder);
        // An empty folder would let the search below pass without having looked at anything.
        EXPECT_FALSE(files.isEmpty()) << folder.toStdString();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            for (const Typed &t : std::as_const(typed)) {
                // Covers text stored as raw QString data: a password of 7 characters is 14 bytes
                // here, in the machine's byte order. The Base64 form beside it finds a password
                // that was encoded by itself.
                const QByteArray utf16(reinterpret_cast<const char *>(t.password.utf16()), t.password.size() * 2);
                for (const QByteArray &form : {t.password.toUtf8(), t.password.toUtf8().toBase64(), utf16})
                    EXPECT_FALSE(it.value().contains(form)) << it.key().toStdString() << " holds " << t.line.toStdString();
            }
        }
    }

    // Every folder the agent made is 0700, every file 0600.
    QDirIterator it(ZVStyleExtensions::dataFolder(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList open;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        // lstat() looks at a link itself and not at its target. Links are then skipped, because
        // Linux reports mode 0777 for them whatever the umask is.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        if (S_ISLNK(info.st_mode))
            continue;
        // The mask 0077 picks the group and other bits: 0600 gives 0 and passes, 0640 gives 0040
        // and is listed. Offenders are collected, with their modes in octal, so that one run names
        // them all.
        if ((info.st_mode & 0077) != 0)
            open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 0, 8).arg(path);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join('\n').toStdString();
}

} // namespace

} // namespace durability_program_test
