// How the front end starts the agent: in a session of its own, with
// /dev/null for input and for output that is no terminal, none of the front
// end's other descriptors, and reaped should it end while the front end runs;
// the agent says on its start notice when it listens, a program that ends
// first closes it.

#include "gui/core/link/ZVClientController.h"
#include "support/AgentProgram.h"
#include "support/FileProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace agent_spawn_test {

TEST(AgentSpawn, RunsInItsOwnSessionWithNothingOfOursAndLeavesNoZombie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A descriptor this process would hand on (no close-on-exec), as the web
    // engine helpers' sockets are.
    int inherited[2];
    ASSERT_EQ(::pipe(inherited), 0);
    const QString report = dir.filePath(QStringLiteral("pid"));
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString program = dir.filePath(QStringLiteral("agent"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo $$ > '%1.tmp' && mv '%1.tmp' '%1'\n"
                                    "while [ ! -e '%2' ]; do sleep 0.05; done\n")
                         .arg(report, go)
                         .toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ASSERT_TRUE(ZVClientController::spawnDetached(program));
    ::close(inherited[0]);
    ::close(inherited[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(report); }, 10000));
    const QString pid = QString::fromUtf8(fileBytes(report)).trimmed();
    ASSERT_FALSE(pid.isEmpty());

    // The session: the fourth field after the command name in its stat.
    const QString stat = QString::fromUtf8(fileBytes(QStringLiteral("/proc/%1/stat").arg(pid)));
    EXPECT_EQ(stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' ')).value(3), pid)
        << "not the leader of a session of its own: " << stat.toStdString();
    QMap<int, QString> descriptors;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        descriptors[fd.toInt()] = QFile::symLinkTarget(fds.filePath(fd));
    EXPECT_EQ(descriptors.value(STDIN_FILENO), QStringLiteral("/dev/null"));
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (!::isatty(fd)) {
            EXPECT_EQ(descriptors.value(fd), QStringLiteral("/dev/null")) << fd;
        }
    }
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it)
        EXPECT_FALSE(it.value().contains(QLatin1String("pipe:[")) || it.value().contains(QLatin1String("socket:[")))
            << it.key() << " " << it.value().toStdString();

    // Ended first: gone, not a zombie of this process.
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/proc/") + pid); }, 10000))
        << fileBytes(QStringLiteral("/proc/%1/status").arg(pid)).toStdString();
}

TEST(AgentSpawn, AProgramThatCannotRunIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(ZVClientController::spawnDetached(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(ZVClientController::spawnDetached(dir.path())); // a folder
}

namespace {
// What the notice gives within `ms`: the byte (1), its end (0), or nothing (-1).
int readNotice(int fd, char *byte, int ms)
{
    pollfd watch{fd, POLLIN, 0};
    const bool ready = QTest::qWaitFor([&] { return ::poll(&watch, 1, 0) > 0; }, ms);
    return ready ? int(::read(fd, byte, 1)) : -1;
}

// The spawned children of this process running `program` (the reaping thread keeps them ours).
QList<pid_t> childrenRunning(const QString &program)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QString stat = QString::fromUtf8(fileBytes(QStringLiteral("/proc/%1/stat").arg(pid)));
        if (stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' ')).value(1).toInt() == ::getpid()
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == QFileInfo(program).canonicalFilePath())
            found.append(pid);
    }
    return found;
}
} // namespace

TEST(AgentSpawn, TheAgentSaysWhenItListensAndAProgramThatEndsClosesItsNotice)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const quint16 port = AgentProgram::freePort();
    ASSERT_NE(port, 0);
    // The agent takes its settings from the environment it inherits.
    const QByteArray oldHome = qgetenv("HOME"), oldPort = qgetenv("ZEROVAN_LINK_PORT");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("ZEROVAN_LINK_PORT", QByteArray::number(port));
    int notice = -1;
    const QString agent = AgentProgram::path();
    const bool started = ZVClientController::spawnDetached(agent, &notice);
    qputenv("HOME", oldHome);
    if (oldPort.isNull())
        qunsetenv("ZEROVAN_LINK_PORT");
    else
        qputenv("ZEROVAN_LINK_PORT", oldPort);
    ASSERT_TRUE(started);
    ASSERT_GE(notice, 0);
    char byte = 0;
    EXPECT_EQ(readNotice(notice, &byte, 60000), 1);
    EXPECT_EQ(byte, 1);
    ::close(notice);
    QTcpSocket link;
    link.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(link.waitForConnected(10000)) << "the agent said it listens, but does not";
    link.abort();
    for (pid_t pid : childrenRunning(agent))
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return childrenRunning(agent).isEmpty(); }, 30000));

    // Ends before it could listen: the front end learns it as the notice's end.
    notice = -1;
    ASSERT_TRUE(ZVClientController::spawnDetached(QStringLiteral("/bin/true"), &notice));
    ASSERT_GE(notice, 0);
    EXPECT_EQ(readNotice(notice, &byte, 30000), 0);
    ::close(notice);
}

} // namespace agent_spawn_test
