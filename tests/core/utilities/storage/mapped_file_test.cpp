// ctest-labels: untrusted
// Mapped files: the bytes are the file's; a file that shrinks while mapped
// spoils the mapping (zeros, no SIGBUS death); SIGBUS from anywhere else
// still reaches the handler that was there before.
#include "core/utilities/storage/RBMappedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace mapped_file_test {

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool shrink(const QString &path, qint64 size)
{
    return QFile::resize(path, size);
}

sigjmp_buf s_jump;
volatile sig_atomic_t s_foreignFaults = 0;

void foreignHandler(int, siginfo_t *, void *)
{
    s_foreignFaults = s_foreignFaults + 1;
    siglongjmp(s_jump, 1);
}

} // namespace

TEST(MappedFile, MapsRegularFilesOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QByteArray bytes = pattern(3 * 4096 + 17);
    ASSERT_TRUE(writeFile(file, bytes));
    ASSERT_TRUE(writeFile(empty, {}));

    RBMappedFile mapped;
    ASSERT_TRUE(mapped.open(file));
    EXPECT_EQ(mapped.bytes(), bytes);
    EXPECT_EQ(mapped.size(), bytes.size());
    EXPECT_FALSE(mapped.isSpoiled());
    mapped.close();
    EXPECT_FALSE(mapped.isOpen());

    for (const QString &path : {empty, dir.filePath(QStringLiteral("missing")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(mapped.open(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(mapped.isOpen());
    }
}

// Truncated by "another program" while mapped: the pages past the new end
// read as zeros and the mapping is spoiled; the part still there is intact.
// Mappings opened and closed in any order keep the others' state.
TEST(MappedFile, ShrinkingFileSpoilsTheMappingInsteadOfKillingTheProcess)
{
    QTemporaryDir dir;
    const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    const QByteArray bytes = pattern(5 * page + 100);
    const QString shrinking = dir.filePath(QStringLiteral("shrinking"));
    const QString steady = dir.filePath(QStringLiteral("steady"));
    ASSERT_TRUE(writeFile(shrinking, bytes));
    ASSERT_TRUE(writeFile(steady, bytes));

    RBMappedFile other;
    ASSERT_TRUE(other.open(steady));
    {
        RBMappedFile mapped;
        ASSERT_TRUE(mapped.open(shrinking));
        ASSERT_TRUE(shrink(shrinking, 100));
        const QByteArray seen(reinterpret_cast<const char *>(mapped.data()), mapped.size()); // touches every page
        EXPECT_TRUE(mapped.isSpoiled());
        EXPECT_EQ(seen.left(100), bytes.left(100));
        EXPECT_EQ(seen.mid(page), QByteArray(seen.size() - page, '\0'));
        EXPECT_FALSE(other.isSpoiled());
    }
    EXPECT_EQ(other.bytes(), bytes);
    EXPECT_FALSE(other.isSpoiled());

    // A fresh mapping of the same slot starts unspoiled.
    RBMappedFile again;
    ASSERT_TRUE(again.open(steady));
    EXPECT_FALSE(again.isSpoiled());
}

// A SIGBUS outside every registered mapping goes to the handler installed
// before; that handler is back in place once the last mapping closes.
TEST(MappedFile, ForeignBusErrorsReachThePreviousHandler)
{
    QTemporaryDir dir;
    const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    const QString registered = dir.filePath(QStringLiteral("registered"));
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(writeFile(registered, pattern(2 * page)));
    ASSERT_TRUE(writeFile(foreign, pattern(2 * page)));

    struct sigaction mine = {}, before = {};
    mine.sa_sigaction = foreignHandler;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    ASSERT_EQ(sigaction(SIGBUS, &mine, &before), 0);

    // A mapping of our own, not registered, past its file's end.
    const int fd = ::open(QFile::encodeName(foreign).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void *raw = mmap(nullptr, size_t(2 * page), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(raw, MAP_FAILED);
    ASSERT_TRUE(shrink(foreign, 10));

    s_foreignFaults = 0;
    {
        RBMappedFile mapped;
        ASSERT_TRUE(mapped.open(registered));
        if (sigsetjmp(s_jump, 1) == 0) {
            const volatile char *p = static_cast<const char *>(raw) + page;
            [[maybe_unused]] const char c = *p;
            ADD_FAILURE() << "reading past the end did not fault";
        }
        EXPECT_EQ(s_foreignFaults, 1);
        EXPECT_FALSE(mapped.isSpoiled());
    }
    munmap(raw, size_t(2 * page));

    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGBUS, &before, &now), 0);
    EXPECT_TRUE(now.sa_flags & SA_SIGINFO);
    EXPECT_EQ(now.sa_sigaction, &foreignHandler);
}

} // namespace mapped_file_test
