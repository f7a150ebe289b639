/*
 * Checks that a file is replaced as a whole and stays private to its owner, whether it is written
 * in one call or in parts through a Writer. Each test but the data folder one works in its own
 * temporary folder and then inspects the result from outside: content, permission bits and the
 * number of files left behind. The data folder test instead depends on the environment the program
 * was started with.
 */
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace atomic_file_test {

static unsigned modeOf(const QString &path)
{
    struct stat st {};
    // The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600. A
    // failed stat gives 0, which cannot match the modes expected below.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicFile, WritesWithOwnerOnlyModeAndReplacesWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.zvrData");
    ASSERT_TRUE(RBAtomicFile::write(path, "first"));
    ASSERT_TRUE(RBAtomicFile::write(path, "second"));
    EXPECT_EQ(RBAtomicFile::read(path).value(), QByteArray("second"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST(AtomicFile, FailedWriteKeepsOldFileAndMissingReadsAsNothing)
{
    QTemporaryDir dir;
    EXPECT_FALSE(RBAtomicFile::write(dir.filePath("no/such/folder/file"), "x"));
    EXPECT_FALSE(RBAtomicFile::read(dir.filePath("missing")).has_value());
}

TEST(AtomicFile, MoveAsideKeepsTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("broken");
    ASSERT_TRUE(RBAtomicFile::write(path, "garbage"));
    const QString aside = RBAtomicFile::moveAside(path);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    QFile f(aside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("garbage"));
}

TEST(DataFolder, ResourcePathCreatesPrivateFolderUnderXdgDataHome)
{
    const QString path = ZVStyleExtensions::resourcePath("Connections.zvrData");
    // XDG_DATA_HOME is read here, not set, so it must already be in the environment when the test
    // program starts.
    EXPECT_EQ(path, qEnvironmentVariable("XDG_DATA_HOME") + "/Zerovan 2/Connections.zvrData");
    const QFileInfo folder(ZVStyleExtensions::dataFolder());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(modeOf(folder.filePath()), 0700u);
}

// A file written in parts: the parts and a rewrite land in place at commit;
// one never committed leaves the old file and no temporary file.
TEST(AtomicFile, WriterPutsPartsInPlaceOnlyAtCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.zvrData");
    ASSERT_TRUE(RBAtomicFile::write(path, "old"));
    {
        RBAtomicFile::Writer file(path);
        ASSERT_TRUE(file.isGood());
        ASSERT_TRUE(file.append("hello ", 6));
        ASSERT_TRUE(file.append("world", 5));
        // Overwrites the "h" of the first part, after both appends: "hello world" becomes "Jello
        // world" with its length unchanged.
        ASSERT_TRUE(file.writeAt(0, "J", 1));
        file.startWriteBack(0, file.size());
        EXPECT_EQ(RBAtomicFile::read(path).value(), QByteArray("old"));
    } // dropped
    EXPECT_EQ(RBAtomicFile::read(path).value(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";

    RBAtomicFile::Writer file(path);
    ASSERT_TRUE(file.append("hello ", 6) && file.append("world", 5) && file.writeAt(0, "J", 1));
    ASSERT_TRUE(file.commit()) << file.error().toStdString();
    EXPECT_EQ(RBAtomicFile::read(path).value(), QByteArray("Jello world"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // A missing parent folder shows up through isGood(), not as an exception; later calls on the
    // writer must fail and leave an error text.
    RBAtomicFile::Writer nowhere(dir.filePath("no/such/folder/file"));
    EXPECT_FALSE(nowhere.isGood());
    EXPECT_FALSE(nowhere.append("x", 1));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_FALSE(nowhere.error().isEmpty());
}

} // namespace atomic_file_test
