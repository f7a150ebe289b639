// The agent program's start-up and termination, run as a real process.

#include "LinkTestClient.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace agent_program_test {

namespace {

// The local addresses (hex, as in /proc/net/tcp) listening on `port`.
QStringList listenersOnPort(quint16 port)
{
    QStringList out;
    // Both tables are read, so a listener on an IPv6 address would show up too. A table that
    // cannot be opened is skipped.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The first line of each table is its heading.
        for (const QByteArray &line : lines.mid(1)) {
            // simplified() folds the padding into single spaces, so field 1 is the local address
            // and port and field 3 the state.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") // LISTEN
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port)
                out << QString::fromLatin1(local[0]);
        }
    }
    return out;
}

} // namespace

TEST(AgentProgram, StartsInAFreshHomeAndQuitsCleanly)
{
    const QString data = ZVStyleExtensions::dataFolder();
    // The data folder and the defaults file are separate places, and both must go, or values left
    // by an earlier test would pass for those of a fresh start.
    QDir(data).removeRecursively();
    QFile::remove(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("zerovan-agent.plist")));

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());

    // Data folder 0700 with its subfolders, the link key 0600.
    EXPECT_EQ(QFileInfo(data).permissions() & 0x0077, 0) << "data folder open to others";
    for (const char *sub : {"Emoticons", "Styles", "Scripts", "Plug-ins", "Sounds", "Logs"})
        EXPECT_TRUE(QFileInfo(QDir(data).filePath(QLatin1String(sub))).isDir()) << sub;
    const QFileInfo key(QDir(data).filePath(QStringLiteral("link.key")));
    ASSERT_TRUE(key.isFile());
    EXPECT_EQ(key.size(), 32);
    // For a file of the current user Qt reports owner and user flags together, so mode 0600 gives
    // these four. Comparing for equality also rules out any group or other right.
    EXPECT_EQ(key.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Listening on 127.0.0.1 only.
    EXPECT_EQ(listenersOnPort(agent.port()), QStringList{QStringLiteral("0100007F")});

#ifdef ZV_AGENT_JEMALLOC
    // Its heap is jemalloc's, which took its options without a complaint, and
    // the program was not started again for the C library's heap.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(agent.process().processId()));
    // The /proc entries exist only while the process runs, so they are read before terminate().
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("libjemalloc"));
    EXPECT_FALSE(agent.output().contains(QLatin1String("<jemalloc>"))) << qPrintable(agent.output());
    // environ holds the environment the program was last executed with, so a restart with that
    // setting would show.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(agent.process().processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_FALSE(environ.readAll().contains("glibc.malloc.hugetlb"));
#endif

    // Quitting comes before the file checks below, which look at what is on disk once the process
    // has ended.
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

    // The stored lists and the defaults are on disk after a clean quit.
    for (const char *file : {"Networks.zvrData", "Identities.zvrData", "Connections.zvrData", "Friends.zvrData",
                             "Filters.zvrData"})
        EXPECT_TRUE(QFileInfo::exists(QDir(data).filePath(QLatin1String(file)))) << file;

    // A new object reads the file the agent left, and no defaults are registered on it here, so
    // the values below have to come from that file.
    RBUserDefaults stored(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("zerovan-agent.plist")));
    const struct { const char *key; QVariant value; } expected[] = {
        {"floodEnabled", true},       {"floodDelay", qint64(10)},   {"bufferMax", qint64(512)},
        {"whoLimit", qint64(50)},     {"displayPrefix", false},     {"displayBlank", false},
        {"showMOTD", qint64(1)},      {"ircColors", qint64(1)},     {"autoInvite", qint64(0)},
        {"autoAutoJoin", qint64(1)},  {"clearQueriesOnQuit", qint64(0)},
    };
    for (const auto &e : expected) {
        EXPECT_TRUE(stored.hasUserValue(QLatin1String(e.key))) << e.key;
        EXPECT_TRUE(RBUserDefaults::sameValue(stored.value(QLatin1String(e.key)), e.value)) << e.key;
    }
}

TEST(AgentProgram, AUserValueSurvivesAndIsNotOverwrittenByTheDefault)
{
    {
        // The block ends before the agent starts, and synchronize() puts the value on disk, where
        // the agent's own process can read it.
        RBUserDefaults prefs(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("zerovan-agent.plist")));
        prefs.setValue(QStringLiteral("floodDelay"), qint64(3));
        ASSERT_TRUE(prefs.synchronize());
    }
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient client;
    ASSERT_TRUE(client.connectToAgent(agent.port()));
    ASSERT_TRUE(client.registerAndWaitForHandshake(1));
    // The snapshot is filled by the handshake, so it is read only after that. It carries the
    // effective values and the defaults apart: floodDelay is 3 in the first and still 10 in the
    // second.
    const QVariantMap values = client.link.snapshot.value(QStringLiteral("values")).toMap();
    EXPECT_EQ(values.value(QStringLiteral("floodDelay")).toLongLong(), 3);
    EXPECT_EQ(values.value(QStringLiteral("bufferMax")).toLongLong(), 512);
    const QVariantMap defaults = client.link.snapshot.value(QStringLiteral("defaults")).toMap();
    EXPECT_EQ(defaults.value(QStringLiteral("floodDelay")).toLongLong(), 10);
    EXPECT_EQ(agent.terminate(), 0);
}

// The front end's "save" is one the link takes: the agent saves its
// connection list (and with it the identities) at once.
TEST(AgentProgram, TheFrontEndsSaveWritesTheConnectionList)
{
    const QString data = ZVStyleExtensions::dataFolder();
    QDir(data).removeRecursively();
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient client;
    ASSERT_TRUE(client.connectToAgent(agent.port()));
    ASSERT_TRUE(client.registerAndWaitForHandshake(1));
    const QString connections = QDir(data).filePath(QStringLiteral("Connections.zvrData"));
    // Removed only after the handshake, so a list written during start-up cannot satisfy the check
    // below. If there is no file, this does nothing.
    QFile::remove(connections);
    client.send("save");
    // The call crosses the link to another process, so the file is polled for. This comes before
    // terminate(), since quitting writes the list as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(connections); }, 10000)) << qPrintable(agent.output());
    EXPECT_TRUE(agent.output().contains(QStringLiteral("In [ZSController save]"))) << qPrintable(agent.output());
    EXPECT_TRUE(client.isConnected()) << "the call was refused";
    EXPECT_EQ(agent.terminate(), 0);
}

// The termination notice on a private session bus quits the agent as for an update.
TEST(AgentProgram, TerminationNoticeOnTheSessionBusQuitsForAnUpdate)
{
    // The test needs a session bus of its own, so without this tool it is skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    QTemporaryDir home;
    const QString log = home.filePath(QStringLiteral("agent.log"));
    // The script starts the agent in the background with its output in the log, and looks for the
    // ready line every 0.05 s. After 200 tries, about 10 s, it kills the agent and exits with 3.
    // The signal goes out only after the ready line, because a bus signal is not kept for a later
    // listener. The final wait makes the agent's exit code the script's own.
    const QString script = QStringLiteral(
        "\"$0\" >\"$1\" 2>&1 & p=$!; i=0; "
        "while ! grep -q 'Agent is ready' \"$1\"; do i=$((i+1)); [ $i -gt 200 ] && kill $p && exit 3; sleep 0.05; done; "
        "dbus-send --session --type=signal / org.zerovan.Agent.TerminateZerovanServerNotification string:2; "
        "wait $p");
    QProcess run;
    // The rest of the environment, such as PATH, is inherited; the free port keeps this agent off
    // one already in use.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(AgentProgram::freePort()));
    run.setProcessEnvironment(env);
    // With sh -c, the arguments after the script become $0 and $1: the agent program and the log
    // path.
    run.start(QStringLiteral("dbus-run-session"),
              {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
               QStringLiteral(ZV_AGENT_PROGRAM), log});
    ASSERT_TRUE(run.waitForStarted(5000));
    // The limit leaves room for the script's own 10 s wait and for the agent to quit.
    if (!run.waitForFinished(30000)) {
        run.kill();
        // Waits for the killed process to end, so that run is not destroyed while it is still
        // running.
        run.waitForFinished(5000);
        FAIL() << "the agent did not quit";
    }
    // 0 means that the agent itself quit cleanly; 3 would mean that it never became ready.
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().constData();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray out = file.readAll();
    // The 2 is the argument the signal carried, so this shows that the value arrived and not just
    // the signal.
    EXPECT_TRUE(out.contains("terminateServer: 2")) << out.constData();
    EXPECT_TRUE(out.contains("Agent terminated")) << out.constData();
}

} // namespace agent_program_test
