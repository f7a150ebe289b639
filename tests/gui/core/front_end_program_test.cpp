// ctest-labels: network
// build/bin/zerovan as a new user starts it: it launches the agent beside
// it, attaches, quits without a warning, and after the agent is killed
// relinks and relaunches it.

#include "ProgramRun.h"

#include "support/AgentProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace front_end_program_test {

namespace {

// Live processes whose environment holds this run's HOME, but for `except`.
QList<qint64> processesOfRun(const ProgramRun &run, const QList<qint64> &except)
{
    const QByteArray home = "HOME=" + QFile::encodeName(run.home().path());
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || except.contains(pid))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(home))
            found.append(pid);
    }
    return found;
}

QString commandOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().replace('\0', ' ')) : QString();
}

TEST(FrontEndProgram, TheAgentItStartsKeepsNoDescriptorOfItsAndLogsToAFile)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    const QList<qint64> agents = run.agentPids();
    ASSERT_EQ(agents.size(), 1);
    const qint64 frontEnd = run.process().processId();
    // The chat view's web engine runs helper processes beside the front end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processesOfRun(run, agents + QList<qint64>{frontEnd}).isEmpty(); },
                                60000));

    // It shares no pipe or socket with the front end but what it made
    // itself (the link has an end in each process, so none of those).
    const auto channels = [](qint64 pid) {
        QSet<QString> out;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            if (fd.toInt() > 2 && (target.contains(QLatin1String("pipe:[")) || target.contains(QLatin1String("socket:["))))
                out.insert(QFileInfo(target).fileName());
        }
        return out;
    };
    const QSet<QString> shared = channels(agents.first()) & channels(frontEnd);
    EXPECT_TRUE(shared.isEmpty()) << QStringList(shared.values()).join(QLatin1Char(' ')).toStdString();

    // Detached by default: the agent stays, the helpers go with the front end.
    ::kill(pid_t(frontEnd), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesOfRun(run, agents).isEmpty(); }, 30000))
        << "left behind: " << commandOf(processesOfRun(run, agents).value(0)).toStdString();
    EXPECT_EQ(run.agentPids(), agents);
    // The quit releases the chat pages before their web profile and closes
    // the link while the application stands: none of these warnings.
    const QString output = run.output();
    for (const char *warning : {"Release of profile requested but WebEnginePage still not deleted",
                                "QObject::connect(QObject, Unknown): invalid nullptr parameter",
                                "QStatusBar::insertPermanentWidget: Index out of range"})
        EXPECT_FALSE(output.contains(QLatin1String(warning))) << warning << "\n" << output.toStdString();

    // Its stderr was /dev/null: its messages are in the data folder's Logs.
    QFile log(run.environment().value(QStringLiteral("XDG_DATA_HOME")) +
              QStringLiteral("/Zerovan 2/Logs/Zerovan Agent.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.exists() && log.size() > 0; }, 10000));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("zerovan.")) << "no categorised message";
}

TEST(FrontEndProgram, ANewUserGetsTheAgentStartedAndAttached)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Sending handshake response: 1"))) << run.output().toStdString();
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    const QList<qint64> agents = run.agentPids();
    ASSERT_EQ(agents.size(), 1);

    // Killed: the front end relinks every 0.75 s and starts the agent again
    // once 10 s have passed since it last did.
    ::kill(pid_t(agents.first()), SIGKILL);
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("onSocketDidDisconnect:")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.count(QStringLiteral("Agent attached.")) == 2; }, 60000))
        << run.output().toStdString();
    EXPECT_EQ(run.count(QStringLiteral("Starting Zerovan Agent")), 2);
    EXPECT_GE(run.count(QStringLiteral("Try connecting in")), 3);
    EXPECT_EQ(run.agentPids().size(), 1);
}

} // namespace

} // namespace front_end_program_test
