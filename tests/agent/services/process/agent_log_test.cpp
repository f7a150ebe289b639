// Where the agent's own messages go: the journal's stream stays on stderr,
// stderr on /dev/null means the rotating file in the data folder's Logs.

#include "agent/services/process/ZVAgentLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agent_log_test {

namespace {

// Points stderr at `path` for the life of the object.
class StderrTo
{
public:
    // The duplicate keeps the original stderr open under another descriptor, so the destructor can
    // put it back.
    explicit StderrTo(const char *path) : m_saved(::dup(STDERR_FILENO))
    {
        // There is no O_CREAT here, so the path must already exist. After dup2 descriptor 2 refers
        // to the same open file, and fd itself can be closed.
        const int fd = ::open(path, O_WRONLY);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrTo()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

TEST(AgentLog, TheDestinationFollowsWhatStderrIs)
{
    // A null value means the variable was unset, which differs from set but empty; the restore at
    // the end depends on that.
    const QByteArray journal = qgetenv("JOURNAL_STREAM");
    {
        StderrTo null("/dev/null");
        qunsetenv("JOURNAL_STREAM");
        EXPECT_EQ(ZVAgentLog::destinationForStderr(), ZVAgentLog::Destination::File);
    }
    const QString file = QDir::tempPath() + QStringLiteral("/agent-log-stderr-%1").arg(::getpid());
    // Creates the empty file that StderrTo can then open; the temporary QFile closes it at the end
    // of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    {
        StderrTo plain(QFile::encodeName(file).constData());
        EXPECT_EQ(ZVAgentLog::destinationForStderr(), ZVAgentLog::Destination::Stderr) << "somebody reads it";
        struct stat st {};
        ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
        // The variable holds "device:inode", here built from what fstat reports for the redirected
        // stderr, so the two match.
        qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)));
        EXPECT_EQ(ZVAgentLog::destinationForStderr(), ZVAgentLog::Destination::Journal);
        // A stream of somebody else (inherited from a parent) is not ours.
        qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino) + 1));
        EXPECT_EQ(ZVAgentLog::destinationForStderr(), ZVAgentLog::Destination::Stderr);
    }
    QFile::remove(file);
    if (journal.isNull())
        qunsetenv("JOURNAL_STREAM");
    else
        qputenv("JOURNAL_STREAM", journal);
}

TEST(AgentLog, TheFileRotatesBySizeAndKeepsTheNewestLines)
{
    const QString path = ZVAgentLog::logFilePath();
    // Files left by an earlier run would distort the existence checks below, ".3" included.
    for (const QString &name : {path, path + ".1", path + ".2", path + ".3"})
        QFile::remove(name);
    // Forty lines of 26 characters make at least 1040 bytes, while three files of 100 bytes hold
    // 300, so the oldest lines must be dropped.
    ZVAgentLog::setRotation(100, 2);
    for (int n = 0; n < 40; ++n)
        ZVAgentLog::appendLine(QStringLiteral("line %1 of the agent's log").arg(n, 2, 10, QLatin1Char('0')));
    ZVAgentLog::setRotation(2 * 1024 * 1024, 3);

    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(path + ".1"));
    EXPECT_TRUE(QFileInfo::exists(path + ".2"));
    EXPECT_FALSE(QFileInfo::exists(path + ".3")) << "only two old files are kept";
    for (const QString &name : {path, path + ".1", path + ".2"})
        EXPECT_LE(QFileInfo(name).size(), 100) << name.toStdString();
    QFile newest(path);
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().contains("line 39 of")) << "the last line is in the current file";
    // Qt's permission flags use one hex digit per class: 0x0070 is the group, 0x0007 everybody
    // else.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "private to the user";
}

} // namespace

} // namespace agent_log_test
