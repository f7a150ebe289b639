// The login item: autostart entries written for programs whose paths need
// quoting, checked by the desktop tools (desktop-file-validate) and started by
// GLib (`gio launch`), and removed again without touching other programs'.
#include "core/shell/RBDesktopEntry.h"
#include "core/shell/RBLoginItem.h"
#include "core/utilities/secret_service_session.h" // ScopedEnv
#include "support/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace login_item_test {

namespace {

constexpr int kWait = 30000;

// A new user's configuration folder: no autostart folder yet.
class LoginItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        env.set("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        ASSERT_FALSE(QDir(RBLoginItem::autostartFolder()).exists());
    }

    // A copy of the argv probe at `relative` below the temporary folder.
    QString installProbe(const QString &relative)
    {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZV_ARGV_PROBE), path));
        return path;
    }

    // Runs setEnabled and waits for the change; isBusy is true meanwhile.
    void change(RBLoginItem &item, bool enabled)
    {
        QSignalSpy finished(&item, &RBLoginItem::changeFinished);
        item.setEnabled(enabled);
        EXPECT_TRUE(item.isBusy());
        ASSERT_TRUE(finished.wait(kWait));
        EXPECT_FALSE(item.isBusy());
        EXPECT_TRUE(finished.first().at(1).toBool());
    }

    static void writeEntry(const QString &name, const QStringList &exec)
    {
        QFile file(RBLoginItem::autostartFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Other\nExec=" + RBDesktopEntry::execValue(exec).toUtf8() + "\n");
    }

    QTemporaryDir home;
    ScopedEnv env;
};

TEST_F(LoginItem, EntryStartsProgramWhosePathNeedsQuoting)
{
    const QString program = installProbe(R"(odd "dir" $HOME \x `y`/the probe)");
    RBLoginItem item(program, "zerovan-test", "Zerovan");
    EXPECT_FALSE(item.isEnabled());
    QSignalSpy busy(&item, &RBLoginItem::isBusyChanged);
    change(item, true);
    EXPECT_EQ(busy.size(), 2);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.entryPath(), home.filePath("config/autostart/zerovan-test.desktop"));

    const ToolResult valid = runTool("desktop-file-validate", {item.entryPath()});
    EXPECT_EQ(valid.exitCode, 0) << valid.out.constData();

    QProcess gio;
    QProcessEnvironment gioEnv = QProcessEnvironment::systemEnvironment();
    const QString out = home.filePath("argv");
    gioEnv.insert("ZV_ARGV_OUT", out);
    gio.setProcessEnvironment(gioEnv);
    gio.start("gio", {"launch", item.entryPath()});
    ASSERT_TRUE(gio.waitForFinished(kWait));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, kWait));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> argv = file.readAll().split('\0');
    argv.removeLast();
    EXPECT_EQ(argv, (QList<QByteArray>{program.toUtf8(), "--autostart"}));
}

// GLib 2.74 mis-reads "%%" inside a quoted argument, so such a program cannot
// be launched by it; the entry still follows the rules and reads back.
TEST_F(LoginItem, PercentSignInPathIsDoubled)
{
    const QString program = home.filePath("100% sure/zerovan");
    RBLoginItem item(program, "zerovan-test", "Zerovan");
    change(item, true);
    const ToolResult valid = runTool("desktop-file-validate", {item.entryPath()});
    EXPECT_EQ(valid.exitCode, 0) << valid.out.constData();
    const auto entry = RBDesktopEntry::readGroup(item.entryPath(), "Desktop Entry");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->value("Exec").contains("100%% sure"));
    EXPECT_EQ(RBDesktopEntry::execArguments(entry->value("Exec")), (QStringList{program, "--autostart"}));
    EXPECT_TRUE(item.isEnabled());
}

// Disabling removes every entry that runs this very program (a stale
// duplicate too), and keeps those of programs whose paths merely begin alike.
TEST_F(LoginItem, DisablingRemovesOnlyThisProgramsEntries)
{
    const QString program = home.filePath("bin/zerovan");
    RBLoginItem item(program, "zerovan-test", "Zerovan");
    change(item, true);
    writeEntry("zerovan-old.desktop", {program});
    writeEntry("zerovan-helper.desktop", {program + "-helper", "--autostart"});
    writeEntry("other.desktop", {home.filePath("bin/other")});

    change(item, false);
    EXPECT_FALSE(item.isEnabled());
    QStringList left = QDir(RBLoginItem::autostartFolder()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"other.desktop", "zerovan-helper.desktop"}));

    // Nothing to remove: still a clean change.
    change(item, false);
}

TEST(LoginItemLaunch, AutostartArgumentAndCreatorCode)
{
    const QStringList autostarted{"/usr/bin/zerovan", "--autostart"};
    const QStringList plain{"/usr/bin/zerovan"};
    EXPECT_TRUE(RBLoginItem::wasLaunchedAsLoginItem(autostarted));
    EXPECT_FALSE(RBLoginItem::wasLaunchedAsLoginItem(plain));
    EXPECT_FALSE(RBLoginItem::wasLaunchedAsLoginItem(QStringList{"--autostart"})) << "the program's own name";
    EXPECT_TRUE(RBLoginItem::wasLaunchedByProcess("lgnw", autostarted));
    EXPECT_FALSE(RBLoginItem::wasLaunchedByProcess("lgnw", plain));
    EXPECT_FALSE(RBLoginItem::wasLaunchedByProcess("MACS", autostarted));
}

TEST(DesktopEntry, ExecQuotingRoundTrips)
{
    const QStringList cases = {
        "/usr/bin/zerovan", "/a b/c", R"(/q"uote)", "/back\\slash", "/dollar$HOME", "/tick`x`", "/100%",
        "/tab\there", "/new\nline", " leading",
    };
    for (const QString &path : cases) {
        const QString value = RBDesktopEntry::execValue({path, "--autostart"});
        EXPECT_FALSE(value.contains('\n')) << qPrintable(path);
        EXPECT_EQ(RBDesktopEntry::execArguments(value), (QStringList{path, "--autostart"})) << qPrintable(value);
    }
    EXPECT_EQ(RBDesktopEntry::execArguments(R"("/a \\"b" c)"), (QStringList{"/a \"b", "c"}));
    EXPECT_EQ(RBDesktopEntry::execArguments("/usr/bin/x %u"), (QStringList{"/usr/bin/x", "%u"}));
    EXPECT_TRUE(RBDesktopEntry::execArguments(R"("/never closed)").isEmpty());
}

} // namespace

} // namespace login_item_test
