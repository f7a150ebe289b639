// How the front end starts the agent: in a session of its own, with
// /dev/null for input and for output that is no terminal, none of the front
// end's other descriptors, and reaped should it end while the front end runs.

#include "gui/core/link/ZVClientController.h"
#include "support/FileProbe.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

} // namespace agent_spawn_test
