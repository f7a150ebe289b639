// The page of a plug-in's page library in the preferences window: a real
// library copied into a plug-in of the user's Plug-ins folder gives a page
// under "Other" with its label, icon and view; one that others could have
// changed, a link, or one outside the folder gives none.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/pages/ZVPluginInstancePreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace plugin_pane_test {

namespace {

// Builds a plug-in bundle on disk for each test, announces its path to the shared ZCController,
// and checks what the preferences window and the static functions of
// ZVPluginInstancePreferencesPane make of it. The role, window and pane are set up once for the
// suite, while SetUp renews the bundle, its modes and the library, so a test may spoil them
// freely. The refusal test calls SetUp and TearDown itself around each of its cases.
QString builtLibrary() { return zvBinaryDir() + QStringLiteral("/tests/plugins/WeatherPane.so"); }

// chmod sets exactly the bits given, whatever the umask is, which creating a folder does not.
bool setMode(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

class PluginPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        ZVPreferencesWindow::install();
        ZVPluginInstancePreferencesPane::install();
    }

    void SetUp() override
    {
        plugins = ZVStyleExtensions::pluginFolder();
        bundle = plugins + QStringLiteral("/Forecast.zvr2Plugin");
        // A leftover bundle has to go first: QFile::copy does not overwrite, so an old Weather.so
        // would make the copy below fail.
        QDir(bundle).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/PlugIns")));
        // With a umask of 002, mkpath would leave the folders at 0775, the very mode one refusal
        // case uses, so the modes are set outright.
        for (const QString &folder : {plugins, bundle, bundle + QStringLiteral("/PlugIns")})
            ASSERT_TRUE(setMode(folder, 0755));
        library = bundle + QStringLiteral("/PlugIns/Weather.so");
        ASSERT_TRUE(QFile::copy(builtLibrary(), library)) << builtLibrary().toStdString();
        // QFile::copy carries the source's permissions over, so the copy would otherwise have
        // whatever mode the build gave the library.
        ASSERT_TRUE(setMode(library, 0644));
        ZCController::shared()->setAvailablePluginPaths({bundle});
    }

    void TearDown() override
    {
        if (QWidget *window = ZVPreferencesController::shared()->prefsWindow())
            window->close();
        // Lets events posted by the close, deferred deletions among them, run before the plug-in
        // path is withdrawn.
        QTest::qWait(0);
        ZCController::shared()->setAvailablePluginPaths({});
    }

    static ZVPreferencesWindow *openWindow()
    {
        ZVPreferencesController::shared()->showWindow();
        return qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    }

    QString plugins;
    QString bundle;
    QString library;
};

TEST_F(PluginPane, TheLibraryGivesAPageUnderOther)
{
    ZVPreferencesWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    auto *pane = qobject_cast<ZVPreferencesPane *>(window->paneWithIdentifier(QStringLiteral("Weather")));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(window->panes().last(), pane);
    EXPECT_EQ(pane->category(), QStringLiteral("Other"));
    // The pixel in the middle of the 16 by 16 image stands for the icon; the comparison is exact,
    // so it must be fully opaque blue.
    EXPECT_EQ(pane->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("Weather")));
    auto *view = qobject_cast<QLabel *>(pane->mainView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), QStringLiteral("Forecast settings"));

    // Each opening of the window makes a new page and view.
    window->close();
    QTest::qWait(0);
    window = openWindow();
    ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("Weather")));
}

TEST_F(PluginPane, ALibraryOthersCouldHaveChangedOrFromElsewhereGivesNone)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("Weather.so"));
    ASSERT_TRUE(QFile::copy(builtLibrary(), outside));
    // The copy outside gets the same 0644 as the accepted library, so its place is what must get
    // it refused, not its mode.
    ASSERT_TRUE(setMode(outside, 0644));
    const QString folder = bundle + QStringLiteral("/PlugIns");
    struct Case
    {
        const char *name;
        std::function<QString()> arrange; // the entry to load
        // A part of the refusal text; the text around it may change without breaking the case.
        QString reason;
    };
    // Each mode adds a single write bit to an accepted one: 0664 and 0775 add the group's, 0646
    // adds that of others. README.txt is never created, so its reason has to come without a file
    // being there.
    const QList<Case> cases = {
        {"group-writable library", [&] { setMode(library, 0664); return library; }, QStringLiteral("writable by others")},
        {"world-writable library", [&] { setMode(library, 0646); return library; }, QStringLiteral("writable by others")},
        {"group-writable folder", [&] { setMode(folder, 0775); return library; }, QStringLiteral("writable by others")},
        {"a link to a library", [&] {
             // A link cannot be made over an existing file; without the removal the real library
             // would stay in place and be accepted.
             QFile::remove(library);
             QFile::link(outside, library);
             return library;
         }, QStringLiteral("is not a file")},
        {"outside the Plug-ins folder", [&] { return outside; }, QStringLiteral("outside the Plug-ins folder")},
        {"not a library", [&] { return bundle + QStringLiteral("/PlugIns/README.txt"); }, QStringLiteral("not a page library")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so this starts again from a new bundle.
        // An ASSERT that fails inside it leaves SetUp but not this loop.
        SetUp();
        const QString entry = c.arrange();
        EXPECT_TRUE(ZVPluginInstancePreferencesPane::refusal(entry).contains(c.reason))
            << ZVPluginInstancePreferencesPane::refusal(entry).toStdString();
        EXPECT_EQ(ZVPluginInstancePreferencesPane::withBundle(entry), nullptr);
        // The window finds the entries of the plug-in's PlugIns folder itself.
        if (entry == library) {
            // Reached by the first four cases, which spoil the bundle but return the library's
            // usual path.
            EXPECT_EQ(openWindow()->paneWithIdentifier(QStringLiteral("Weather")), nullptr);
        }
        TearDown();
        setMode(folder, 0755);
    }
}

} // namespace

} // namespace plugin_pane_test
