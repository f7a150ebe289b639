// The style list follows its folder as the front end runs: a bundle copied
// in is listed, the folder removed and made again is still followed, and
// files written beside it in the data folder (the agent's stored lists)
// reload nothing.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVStyle.h"
#include "support/FileProbe.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace style_folder_watch_test {

namespace {

// Written as the agent writes its lists: a temporary file renamed over the old one.
void writeStoredList(const QString &name)
{
    const QString path = ZVStyleExtensions::dataFolder() + QLatin1Char('/') + name;
    QFile file(path + QStringLiteral(".tmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bplist00");
    file.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".tmp"), path));
}

bool listsTide() { return ZVStyleController::shared()->styleNames().contains(QStringLiteral("Tide")); }

// The bundle arrives whole: copied beside the data folder (which nothing
// watches), then renamed into the styles folder.
void moveTideIn()
{
    const QString staged = QFileInfo(ZVStyleExtensions::dataFolder()).absolutePath() + QStringLiteral("/Tide.zvr2Style");
    copyTree(zvSourceDir() + QStringLiteral("/tests/fixtures/addons/Tide.zvr2Style"), staged);
    ASSERT_TRUE(QDir().rename(staged, ZVStyleExtensions::stylesFolder() + QStringLiteral("/Tide.zvr2Style")));
}

TEST(StyleFolderWatch, FollowsItsFolderAndIgnoresTheStoredListsBesideIt)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVStyleController *styles = ZVStyleController::shared();
    const QString folder = ZVStyleExtensions::stylesFolder();
    ASSERT_FALSE(listsTide());
    QSignalSpy reloads(styles, &ZVStyleController::arrayChanged);

    // The list files change first; the bundle's arrival is read after them.
    writeStoredList(QStringLiteral("connections"));
    writeStoredList(QStringLiteral("identities"));
    moveTideIn();
    ASSERT_TRUE(QTest::qWaitFor(listsTide, 10000));
    EXPECT_EQ(reloads.count(), 1) << "the stored lists reloaded the styles";

    // Removed: the list empties. Made again: followed (it reloads once it
    // watches the new folder), and a bundle moved in is listed.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([] { return !listsTide(); }, 10000));
    const qsizetype before = reloads.count();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads.count() > before; }, 10000));
    moveTideIn();
    EXPECT_TRUE(QTest::qWaitFor(listsTide, 10000));
}

} // namespace

} // namespace style_folder_watch_test
