// ctest-labels: untrusted
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include "tests/core/utilities/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace addons_test {

namespace ZV = ZVStyleExtensions;

namespace {

// Checks how ZVStyleExtensions installs and updates add-ons in the user's data folder, on real
// files in temporary folders. Each test builds an installed and a shipped side with writeFile,
// makeBundle and setTime, runs an update or a single install, then reads back which content won.
// Two bundles are compared by version, other pairs by modification time, and only a strictly
// greater value replaces what is installed. A failed copy must keep the old add-on, and
// leftovers() looks for temporary entries after an install.
const time_t kBase = 1700000000;

// Creates missing parent folders and overwrites an existing file. A failed ASSERT ends only this
// helper, so the test itself goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The placeholder keeps a file that is absent or can't be opened apart from an empty one, and
    // shows up in the failure message.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void setTime(const QString &path, time_t sec, long nsec = 0)
{
    // Sets access and modification time to the nanosecond, on a link itself and not on its target.
    // Call it after the content is written, since writing moves the time again.
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A bundle folder with a marker file; `version` goes into Contents/Info.plist
// (XML when it is a string, binary otherwise; none when invalid).
void makeBundle(const QString &path, const QVariant &version, const QByteArray &marker)
{
    QDir().mkpath(path + "/Contents/Resources");
    // The marker shows which copy of a bundle is in place, whatever its version says.
    writeFile(path + "/Contents/Resources/marker", marker);
    if (version.typeId() == QMetaType::QString) {
        writeFile(path + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Test</string>"
                  "<key>CFBundleVersion</key><string>"
                      + version.toString().toUtf8() + "</string></dict></plist>\n");
    } else if (version.isValid()) {
        writeFile(path + "/Contents/Info.plist", RBPlist::writeBinary(QVariantMap{{"CFBundleVersion", version}}));
    }
}

QStringList leftovers(const QString &folder)
{
    // The names start with a dot, so without QDir::Hidden the list would always be empty and the
    // checks would prove nothing.
    return QDir(folder).entryList({QStringLiteral(".zv-install-*")}, QDir::AllEntries | QDir::Hidden);
}

// Each test starts as a new user: an empty XDG data home of its own.
class AddOnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_DATA_HOME");
        // Must be set before the first folder look-up of a test, as the data folder is found
        // through it. TearDown puts the old value back.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        app = work.filePath(QStringLiteral("app"));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }

    QTemporaryDir home;
    QTemporaryDir work;
    QString app;

private:
    QByteArray m_saved;
};

} // namespace

TEST_F(AddOnsTest, FirstStartCreatesDataFolderAndCopiesScripts)
{
    const QString data = home.path() + "/Zerovan 2";
    ASSERT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(ZV::logsFolder(), data + "/Logs");
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_FALSE(QFileInfo::exists(data + "/Logs")); // only the data folder is made
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(data).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ZV::resourcePath("Connections.zvrData"), data + "/Connections.zvrData");

    const QString source = app + "/Scripts";
    writeFile(source + "/hello.py", "print('hi')\n");
    ::chmod(QFile::encodeName(source + "/hello.py").constData(), 0755);
    // An odd number of nanoseconds, so that a copy keeping only whole seconds is noticed below.
    setTime(source + "/hello.py", kBase, 123456789);
    makeBundle(source + "/Tool.bundle", "1.0", "tool");
    ASSERT_EQ(::symlink("hello.py", QFile::encodeName(source + "/link.py").constData()), 0);

    const QString scripts = ZV::scriptsFolder();
    ASSERT_EQ(scripts, data + "/Scripts");
    ZV::updateAddOnsToPath(scripts, source);
    EXPECT_EQ(readFile(scripts + "/hello.py"), "print('hi')\n");
    EXPECT_EQ(readFile(scripts + "/Tool.bundle/Contents/Resources/marker"), "tool");
    // The link is relative, so once copied it resolves to the hello.py beside it and not to the
    // shipped file.
    EXPECT_EQ(QFileInfo(scripts + "/link.py").symLinkTarget(), scripts + "/hello.py");
    ASSERT_EQ(::stat(QFile::encodeName(scripts + "/hello.py").constData(), &st), 0);
    // The source has 0755: the copy drops the rights of group and others and keeps the owner's
    // execute bit.
    EXPECT_EQ(st.st_mode & 0777, 0700u); // for this user only, still executable
    EXPECT_EQ(st.st_mtim.tv_sec, kBase);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // Scripts did not exist before this update, so the parent folder is where to look for remains.
    EXPECT_TRUE(leftovers(data).isEmpty());

    // The next start finds everything up to date and leaves the files alone.
    const ino_t inode = st.st_ino;
    ZV::updateAddOnsToPath(scripts, source);
    ASSERT_EQ(::stat(QFile::encodeName(scripts + "/hello.py").constData(), &st), 0);
    // A file put in place of the old one would have another inode, even with the same content and
    // time.
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_TRUE(leftovers(scripts).isEmpty());
}

TEST_F(AddOnsTest, BundlesReplacedOnlyByGreaterVersion)
{
    struct Case
    {
        // The type picks the file makeBundle writes: text gives XML, a number gives a binary
        // plist, and an invalid value gives no Info.plist.
        QVariant installed;
        QVariant shipped;
        bool replaced;
    };
    // A bundle without a version loses to 0.1, but two without one count as equal, so the
    // installed one stays.
    const Case cases[] = {
        {"1.2", "1.3", true},
        {"1.2", "1.2", false},
        {"1.2", "1.1", false},
        {"1.9", "1.10", false}, // numbers, not version strings: 1.10 is 1.1
        {QVariant(), QVariant(), false},
        {QVariant(), "0.1", true},
        {"1.0", 2.5, true},           // a number in a binary Info.plist
        {"2 beta", qint64(2), false}, // leading number of the text
    };
    int i = 0;
    for (const Case &c : cases) {
        // Every case gets folders of its own, so an earlier result can't affect a later one.
        const QString user = work.filePath(QStringLiteral("user%1").arg(i));
        const QString shipped = work.filePath(QStringLiteral("shipped%1").arg(i));
        makeBundle(user + "/Plain.zvr2Style", c.installed, "old");
        makeBundle(shipped + "/Plain.zvr2Style", c.shipped, "new");
        ZV::installAddOn(user, "Plain.zvr2Style", shipped);
        EXPECT_EQ(readFile(user + "/Plain.zvr2Style/Contents/Resources/marker"), c.replaced ? "new" : "old")
            << "case " << i;
        EXPECT_TRUE(leftovers(user).isEmpty()) << "case " << i;
        ++i;
    }
}

TEST_F(AddOnsTest, PlainFilesReplacedOnlyWhenStrictlyNewer)
{
    struct Case
    {
        // Shipped time minus installed time, in nanoseconds.
        long deltaNs;
        bool replaced;
    };
    const Case cases[] = {{-1000000000L, false}, {0, false}, {1, true}, {500000000L, true}};
    int i = 0;
    for (const Case &c : cases) {
        const QString user = work.filePath(QStringLiteral("user%1").arg(i));
        const QString shipped = work.filePath(QStringLiteral("shipped%1").arg(i));
        writeFile(user + "/Ping.aiff", "old");
        writeFile(shipped + "/Ping.aiff", "new");
        // Installed files are dated kBase + 10 s and 400000000 ns. A delta of 1 gives 400000001 ns
        // in the same second, and 500000000 gives 900000000 ns, still the same second, so
        // comparing whole seconds would miss both.
        const long long ns = (kBase + 10) * 1000000000LL + 400000000LL + c.deltaNs;
        setTime(user + "/Ping.aiff", kBase + 10, 400000000);
        setTime(shipped + "/Ping.aiff", time_t(ns / 1000000000LL), long(ns % 1000000000LL));
        ZV::updateAddOnsToPath(user, shipped);
        EXPECT_EQ(readFile(user + "/Ping.aiff"), c.replaced ? "new" : "old") << "case " << i;
        ++i;
    }

    // A bundle against a plain file goes by date as well, and the kinds may differ.
    const QString user = work.filePath("mixed-user"), shipped = work.filePath("mixed-shipped");
    // The version 9.0 must not count here: the other side is a plain file, so the ten seconds
    // between the two dates decide.
    makeBundle(user + "/Alert", "9.0", "old bundle");
    writeFile(shipped + "/Alert", "new file");
    // Dated last, because creating entries inside a folder changes the folder's own time.
    setTime(user + "/Alert", kBase);
    setTime(shipped + "/Alert", kBase + 10);
    ZV::installAddOn(user, "Alert", shipped);
    // Reading this path as a file works only if the old folder was removed as a whole.
    EXPECT_EQ(readFile(user + "/Alert"), "new file");
    EXPECT_TRUE(leftovers(user).isEmpty());
}

TEST_F(AddOnsTest, UserAddOnsUntouchedAndNewOnesAdded)
{
    const QString user = ZV::stylesFolder();
    const QString source = app + "/Styles";
    makeBundle(user + "/Mine.zvr2Style", "0.1", "mine");
    writeFile(user + "/notes.txt", "keep me");
    makeBundle(source + "/Plain.zvr2Style", "1.0", "plain");
    makeBundle(source + "/Dark.zvr2Style", "1.0", "dark");
    ZV::updateAddOnsToPath(user, source);
    EXPECT_EQ(readFile(user + "/Mine.zvr2Style/Contents/Resources/marker"), "mine");
    EXPECT_EQ(readFile(user + "/notes.txt"), "keep me");
    EXPECT_EQ(readFile(user + "/Plain.zvr2Style/Contents/Resources/marker"), "plain");
    EXPECT_EQ(readFile(user + "/Dark.zvr2Style/Contents/Resources/marker"), "dark");

    // An add-on the user opens from anywhere goes into the folder.
    const QString download = work.filePath("Downloads/Fancy.zvr2Style");
    makeBundle(download, "1.0", "fancy");
    // With the trailing slash the part after the last separator is empty; the name must still come
    // out as Fancy.zvr2Style.
    ZV::installAddOnToPath(download + "/", user);
    EXPECT_EQ(readFile(user + "/Fancy.zvr2Style/Contents/Resources/marker"), "fancy");
    ZV::installAddOnToPath(work.filePath("Downloads/.."), user); // no item name: nothing
    // The home folder contains the styles folder, so this copy would have to include its own
    // destination.
    ZV::installAddOnToPath(home.path(), user);                    // never into itself
    // The five are Mine, notes.txt, Plain, Dark and Fancy. Hidden entries are counted too, so a
    // temporary remnant would raise the number.
    EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 5);
}

TEST_F(AddOnsTest, FailedCopyKeepsInstalledAddOn)
{
    const QString user = work.filePath("user"), shipped = work.filePath("shipped");
    makeBundle(user + "/Plain.zvr2Style", "1.0", "old");
    // A newer bundle that cannot be copied whole: a FIFO inside it is refused
    // (copying it would block); as root, permissions could not stop the copy.
    makeBundle(shipped + "/Plain.zvr2Style", "2.0", "new");
    ASSERT_EQ(::mkfifo(QFile::encodeName(shipped + "/Plain.zvr2Style/Contents/Resources/pipe").constData(), 0600), 0);
    // A newer plain file that is a FIFO itself.
    writeFile(user + "/Sound.aiff", "old sound");
    // The old date makes the FIFO, created just now, the newer of the two. Otherwise the update
    // would skip it and no copy would be tried.
    setTime(user + "/Sound.aiff", kBase);
    ASSERT_EQ(::mkfifo(QFile::encodeName(shipped + "/Sound.aiff").constData(), 0600), 0);
    // Root can read a file of mode 0, so this case makes sense only for other users.
    if (::geteuid() != 0) {
        makeBundle(shipped + "/Locked.zvr2Style", "2.0", "new");
        makeBundle(user + "/Locked.zvr2Style", "1.0", "old");
        ::chmod(QFile::encodeName(shipped + "/Locked.zvr2Style/Contents/Resources/marker").constData(), 0);
    }

    ZV::updateAddOnsToPath(user, shipped);
    EXPECT_EQ(readFile(user + "/Plain.zvr2Style/Contents/Resources/marker"), "old");
    EXPECT_EQ(readFile(user + "/Sound.aiff"), "old sound");
    if (::geteuid() != 0) {
        EXPECT_EQ(readFile(user + "/Locked.zvr2Style/Contents/Resources/marker"), "old");
    }
    EXPECT_TRUE(leftovers(user).isEmpty());

    // A whole folder that cannot be copied is reported and leaves nothing behind.
    LogCapture log;
    // The destination does not exist, so the shipped folder is copied as one piece, and one entry
    // that can't be copied fails all of it.
    ZV::updateAddOnsToPath(work.filePath("fresh-user"), shipped);
    EXPECT_FALSE(QFileInfo::exists(work.filePath("fresh-user")));
    // The capture starts after the first update, so the count covers this call alone. The message
    // names the source folder, not the destination.
    EXPECT_EQ(log.count(QStringLiteral("Failed to update addons at path %1").arg(shipped)), 1);
    EXPECT_TRUE(leftovers(work.path()).isEmpty());
}

} // namespace addons_test
