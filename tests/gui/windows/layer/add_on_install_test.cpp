// Add-on files opened as a new user would open them: a style is installed
// and chosen on the Styles page, the same version again changes nothing;
// plug-ins and scripts ask first and a refusal installs nothing; a bundle
// whose links lead outside it is refused; files dropped on the main window
// are opened, other files are not taken.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/pages/ZVTemplatesPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/dialogs/ZCAddOnInstall.h"
#include "gui/windows/layer/ZVWindowsLayer.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestPaths.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace add_on_install_test {

namespace {

// Relative to the source tree; the bundle is a folder that serves as a ready-made style.
const QString kTide = QStringLiteral("/tests/fixtures/addons/Tide.zvr2Style");

QString fixture() { return zvSourceDir() + kTide; }

// Creates missing parent folders and replaces old content. A failed assertion leaves only this
// helper, so the calling test goes on and fails at its own checks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives an empty string when there is no preferences window or no page is chosen, so a missing
// window shows up as a failed comparison rather than a crash.
QString activePane()
{
    auto *window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    return window && window->activePane() ? window->activePane()->label() : QString();
}

// The inode and change time: what any copy over it would change.
QPair<qint64, qint64> identity(const QString &path)
{
    struct stat st = {};
    // lstat looks at a link itself and not at its target. A path that can't be read gives {-1,
    // -1}.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {-1, -1};
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. A rewrite
    // within the same second is therefore noticed too.
    return {qint64(st.st_ino), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// The tests share the user's add-on folders, the defaults and the preferences window, so each has
// to leave the window closed for the next.
class AddOnDocuments : public ::testing::Test
{
protected:
    // Runs once for the suite. The role is set first, then the window layer is installed, and the
    // styles are loaded last.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZVWindowsLayer::install();
        ZCController::shared()->initStyles();
    }

    void TearDown() override
    {
        // Unsaved changes on the Styles page are dropped before the window is closed.
        if (auto *styles = ZVTemplatesPreferencesPane::sharedInstance())
            styles->setChanges(false);
        if (QWidget *window = ZVPreferencesController::shared()->prefsWindow())
            window->close();
        // One pass of the event loop lets the closing finish; the plug-in test relies on finding
        // no preferences window.
        QTest::qWait(0);
    }

    // A new temporary folder for each test, removed together with its files when the test ends.
    QTemporaryDir downloads;
    // No question stays open in a test.
    ScriptedAlertPresenter quiet;
};

TEST_F(AddOnDocuments, AStyleIsInstalledAndChosenOnceTheSameVersionChangesNothing)
{
    const QString installed = ZVStyleExtensions::stylesFolder() + QStringLiteral("/Tide.zvr2Style");
    // Removes a copy left by an earlier run, so that the files found below come from this
    // installation.
    QDir(installed).removeRecursively();
    // Another style is chosen beforehand, so that the switch to Tide can be seen.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("currentStyle"), QStringLiteral("Whisper"));

    // The bundle is a folder and may be named with a slash at its end; the second opening below
    // uses the path without it.
    ZCAddOnDocument::openPaths({fixture() + QLatin1Char('/')});
    ASSERT_TRUE(QFileInfo::exists(installed + QStringLiteral("/Contents/Resources/index.html")));
    EXPECT_EQ(activePane(), QStringLiteral("Styles"));
    ZVTemplatesPreferencesPane *styles = ZVTemplatesPreferencesPane::sharedInstance();
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(styles->templateList()->currentText(), QStringLiteral("Tide"));
    EXPECT_EQ(RBUserDefaults::standardUserDefaults()->stringValue(QStringLiteral("currentStyle")), QStringLiteral("Tide"));
    // The variant changes along with the style, so the stored pair fits together.
    EXPECT_EQ(RBUserDefaults::standardUserDefaults()->stringValue(QStringLiteral("currentVariant")), QStringLiteral("Night"));

    // Again, from a closed window: the same version stays as it is.
    styles->setChanges(false);
    ZVPreferencesController::shared()->prefsWindow()->close();
    QTest::qWait(0);
    // Two places are compared because each shows another kind of change: the folder's identity
    // changes when the bundle is replaced, the page's when a file inside is rewritten.
    const auto before = identity(installed);
    const auto beforePage = identity(installed + QStringLiteral("/Contents/Resources/index.html"));
    ZCAddOnDocument::openPaths({fixture()});
    EXPECT_EQ(identity(installed), before);
    EXPECT_EQ(identity(installed + QStringLiteral("/Contents/Resources/index.html")), beforePage);
    // The page is shown even when there was nothing to install.
    EXPECT_EQ(activePane(), QStringLiteral("Styles"));
}

// Each add-on is opened twice, first refused and then accepted, so the same source shows both
// outcomes.
TEST_F(AddOnDocuments, PluginsAndScriptsAskFirstAndARefusalInstallsNothing)
{
    struct Case
    {
        QString file;
        QString folder;
        QString pane;
        QString question;
    };
    const QList<Case> cases = {
        {QStringLiteral("Echo.zvr2Plugin"), ZVStyleExtensions::pluginFolder(), QStringLiteral("Plug-ins"),
         QStringLiteral("Do you want to install the plug-in \"Echo\"?")},
        {QStringLiteral("Now Playing.scpt"), ZVStyleExtensions::scriptsFolder(), QStringLiteral("AppleScript"),
         QStringLiteral("Do you want to install the script \"Now Playing\"?")},
    };
    // The plug-in is a folder and the script a single file, so both forms are installed.
    writeFile(downloads.filePath(QStringLiteral("Echo.zvr2Plugin/Echo.so")), "not really a library");
    writeFile(downloads.filePath(QStringLiteral("Now Playing.scpt")), "#!/bin/sh\necho hi\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString source = downloads.filePath(c.file);
        const QString target = c.folder + QLatin1Char('/') + c.file;
        // Made anew for each case, so its list of alerts starts empty. Answers are button
        // positions: 0 is "Install", 1 is "Cancel".
        ScriptedAlertPresenter presenter;
        presenter.answers = {1}; // "Cancel"
        ZCAddOnDocument::openPaths({source});
        // Asserted rather than expected, because the next lines read the first alert.
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts.at(0).messageText, c.question);
        EXPECT_EQ(presenter.alerts.at(0).buttons, (QStringList{QStringLiteral("Install"), QStringLiteral("Cancel")}));
        EXPECT_FALSE(QFileInfo::exists(target));
        // A refusal must not open the preferences either. This depends on the window of the case
        // before being closed and gone.
        EXPECT_EQ(ZVPreferencesController::shared()->prefsWindow(), nullptr);

        presenter.answers = {0}; // "Install"
        ZCAddOnDocument::openPaths({source});
        // The presenter keeps the first alert, so the second question makes 2.
        EXPECT_EQ(presenter.alerts.size(), 2);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(activePane(), c.pane);
        // Installed without write rights for others.
        EXPECT_FALSE(QFileInfo(target).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
        // Leaves no window behind for the next case, which checks that there is none.
        ZVPreferencesController::shared()->prefsWindow()->close();
        QTest::qWait(0);
    }
}

TEST_F(AddOnDocuments, ABundleWhoseLinksLeadOutsideIsRefused)
{
    // The bundle starts out acceptable, with one link that stays inside it; each case then adds a
    // single link that leads out.
    const QString leak = downloads.filePath(QStringLiteral("Leak.zvr2Plugin"));
    writeFile(leak + QStringLiteral("/Leak.so"), "x");
    ASSERT_TRUE(QFile::link(QStringLiteral("Leak.so"), leak + QStringLiteral("/Alias.so"))); // inside: fine
    ASSERT_TRUE(QDir().mkpath(leak + QStringLiteral("/PlugIns")));
    struct Case
    {
        QString link;
        QString target;
    };
    // Relative targets count from the link's own folder. From PlugIns the first ".." reaches the
    // bundle and the second leaves it. The last target does not exist, so the path has to decide
    // and not whether something is found there.
    const QList<Case> outside = {
        {QStringLiteral("/PlugIns/keys"), QStringLiteral("/etc/passwd")},
        {QStringLiteral("/PlugIns/up"), QStringLiteral("../../")},
        {QStringLiteral("/PlugIns/gone"), QStringLiteral("../../../nowhere")},
    };
    // An empty string means no objection. Checked first, it shows that the refusals below come
    // from the added link and not from Alias.so.
    EXPECT_EQ(ZCAddOnDocument::refusal(leak), QString());
    for (const Case &c : outside) {
        ASSERT_TRUE(QFile::link(c.target, leak + c.link));
        // The reason names the link, so the user can tell which one is meant.
        EXPECT_TRUE(ZCAddOnDocument::refusal(leak).contains(c.link)) << ZCAddOnDocument::refusal(leak).toStdString();
        ScriptedAlertPresenter presenter;
        // "Install" is ready as the answer, so a question asked by mistake would lead to an
        // installation and fail the checks below.
        presenter.answers = {0};
        ZCAddOnDocument::openPaths({leak});
        EXPECT_TRUE(presenter.alerts.isEmpty()) << "refused before asking";
        EXPECT_FALSE(QFileInfo::exists(ZVStyleExtensions::pluginFolder() + QStringLiteral("/Leak.zvr2Plugin")));
        // Removes the link and not its target, so each case has only its own bad link.
        QFile::remove(leak + c.link);
    }
    // The add-on itself a link.
    ASSERT_TRUE(QFile::link(fixture(), downloads.filePath(QStringLiteral("Linked.zvr2Style"))));
    // The target is the style that the first test installs, so here it is the link itself that is
    // refused.
    EXPECT_FALSE(ZCAddOnDocument::refusal(downloads.filePath(QStringLiteral("Linked.zvr2Style"))).isEmpty());
}

// The drag events are built by hand and sent to the window, which handles them before sendEvent
// returns.
TEST_F(AddOnDocuments, FilesDroppedOnTheMainWindowAreOpened)
{
    const QString target = ZVStyleExtensions::emoticonsFolder() + QStringLiteral("/Smiles.zvr2Emoticons");
    writeFile(downloads.filePath(QStringLiteral("Smiles.zvr2Emoticons/Contents/Resources/emoticons.css")), "x{}");
    writeFile(downloads.filePath(QStringLiteral("notes.txt")), "x");
    QWidget *window = TQAllInOneController::shared()->window();
    // Without this flag Qt would not deliver a real drag to the window, although the events sent
    // here would still arrive.
    ASSERT_TRUE(window->acceptDrops());

    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(downloads.filePath(QStringLiteral("notes.txt")))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    // Ignored beforehand, so an accepted event can only have been accepted by the window.
    refused.ignore();
    QCoreApplication::sendEvent(window, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData data;
    // One add-on among other files is enough for the drag to be taken.
    data.setUrls({QUrl::fromLocalFile(downloads.filePath(QStringLiteral("notes.txt"))),
                  QUrl::fromLocalFile(downloads.filePath(QStringLiteral("Smiles.zvr2Emoticons")))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The bundle's inner folders must be copied as well, so a file deep inside is looked for.
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Contents/Resources/emoticons.css")));
    // Emoticons have no page of their own; they are shown on the Styles page, whose list must
    // already hold the new set.
    EXPECT_EQ(activePane(), QStringLiteral("Styles"));
    // findText gives -1 for a missing entry, so any position from 0 on means it was found.
    EXPECT_GE(ZVTemplatesPreferencesPane::sharedInstance()->emoticonsList()->findText(QStringLiteral("Smiles")), 0);
}

} // namespace

} // namespace add_on_install_test
