// The preference pages that are forms or small lists, offscreen: each opens
// (General without an alert, even with the taskbar entry switched off), each
// control writes the setting it stands for, restoring the colours recolours
// the user lists once, the folder pop-ups keep their setting when the
// folder panel is cancelled, the script and plug-in lists follow the
// agent's announcements, the folder buttons open their folders, and the
// word, alias, shortcut and group lists edit what they show. Keeps a
// picture of every page.

#include "core/interface/shortcuts/RBShortcutEditor.h"
#include "core/interface/windows/RBAlert.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/RBDockItemButton.h"
#include "core/shell/RBLoginItem.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/preferences/pages/ZVColorsPreferencesPane.h"
#include "gui/preferences/pages/ZVDCCPreferencesPane.h"
#include "gui/preferences/pages/ZVGeneralPreferencesPane.h"
#include "gui/preferences/pages/ZVGroupsPreferencesPane.h"
#include "gui/preferences/pages/ZVPluginPreferencesPane.h"
#include "gui/preferences/pages/ZVScriptPreferencesPane.h"
#include "gui/preferences/pages/ZVShortcutsPreferencesPane.h"
#include "gui/preferences/pages/ZVStandardPanes.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "gui/windows/menus/ZVShortcut.h"
#include "gui/windows/menus/ZVShortcutController.h"
#include "gui/windows/views/ZVColorButton.h"
#include "gui/windows/views/ZVFrontEndTransformers.h"
#include "support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Answers every question the pages ask and records the alerts.
class RecordingPresenter : public RBAlertPresenter
{
public:
    // Returns at once with the same 0 for each alert, so no test waits for a user. The message
    // texts are kept in order, which lets a test compare the whole list.
    int present(const RBAlert &alert) override
    {
        alerts << alert.messageText;
        return 0;
    }
    // Hands back whatever the test put in answer; an empty list stands for a cancelled panel. The
    // call is counted either way, so a cancelled panel can be told from one that never opened.
    QStringList choosePaths(const RBFilePanel &) override
    {
        ++panels;
        return answer;
    }
    QStringList alerts;
    QStringList answer;
    int panels = 0;
};

// Records the addresses the pages open instead of starting a program.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name through the "open" string given to setUrlHandler, so renaming it would
    // still compile but no address would be recorded.
    void open(const QUrl &url) { opened << url; }
};

// Gives each test a recording presenter and address recorder of its own, while the controllers,
// the window controller and the defaults are shared. TearDown leaves the defaults alone, so a test
// sets or removes the keys it depends on itself.
class SimplePanes : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The role is set before the controller is first asked for, and the pages and window are
        // installed before a test can open them.
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        registerFrontEndTransformers();
        ZVSimplePanes::install();
        ZVPreferencesWindow::install();
    }

    void SetUp() override
    {
        // The presenter and the address recorder are members of the fixture, so both registrations
        // must be undone in TearDown before the fixture is destroyed.
        RBAlertPresenter::setCurrent(&presenter);
        for (const char *scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &urls, "open");
    }

    void TearDown() override
    {
        // The window goes first, while the recorders are still in place, so an alert or address
        // caused by closing it would still end up with them.
        if (ZVPreferencesWindowBase *window = ZVPreferencesController::shared()->prefsWindow())
            window->close();
        QTest::qWait(0);
        for (const char *scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        RBAlertPresenter::setCurrent(nullptr);
        // The controller outlives the fixture; emptied lists keep one test's scripts and plug-ins
        // off the pages of the next.
        ZCController::shared()->setAvailableScripts({});
        ZCController::shared()->setAvailablePlugins({});
    }

    static ZVPreferencesWindow *open()
    {
        ZVPreferencesController::shared()->showWindow();
        return qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    }

    // The window on the pane of that label; the pane's page is shown.
    template<class Pane = ZVPreferencesPane>
    Pane *show(const QString &label)
    {
        // Gives null when the window did not open, when no pane goes by that label, or, through
        // the cast below, when the pane is not of the class asked for. Callers check for null
        // before they use the page.
        ZVPreferencesWindow *window = open();
        if (!window || !window->selectPaneWithIdentifier(label))
            return nullptr;
        return qobject_cast<Pane *>(window->activePane());
    }

    static RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

    RecordingPresenter presenter;
    UrlRecorder urls;
};

TEST_F(SimplePanes, EveryPageOpensWithItsControlsAndNoAlert)
{
    // Switched off, the taskbar entry is what an opening must not act on.
    defaults()->setValue(RBHideFromDockKey, true);
    struct Page
    {
        QString label;
        // Compared with the name in the pane's meta-object, which is that of its own class; the
        // cast in show would let a subclass through as well.
        const char *className;
        // Object names of child widgets. For a control bound to a setting this is often the
        // settings key itself, as the next test relies on.
        QStringList controls;
    };
    const QList<Page> pages = {
        {"General", "ZVGeneralPreferencesPane",
         {"dockItemButton", "loginItemSwitch", "applicationSelectorButton", "enableLogs", "richLogsEnabled",
          "plainLogsEnabled", "pruneRichLogsDays", "revealInFinder"}},
        {"Transfers", "ZVDCCPreferencesPane", {"completePath", "downloadPath", "dccEnabled", "portMin", "portMax"}},
        {"Colors", "ZVColorsPreferencesPane",
         {"regularColor", "voiceColor", "halfopColor", "opColor", "ircopColor", "tildeColor", "exclamColor",
          "andColor", "textColor", "commandColor", "restore"}},
        {"Aliases & Shortcuts", "ZVShortcutsPreferencesPane", {"aliases", "shortcuts", "editShortcut"}},
        {"Groups", "ZVGroupsPreferencesPane", {"groups", "editShortcut", "showGroups"}},
        {"AppleScript", "ZVScriptPreferencesPane", {"list", "revealInFinder"}},
        {"Plug-ins", "ZVPluginPreferencesPane", {"list", "revealInFinder", "gotoSDK", "pluginsEnabled"}},
        {"Alerts", "ZVPreferencesPane",
         {"alertDesktop", "desktopHighlight", "desktopPrivate", "desktopPublic", "backOnlyDesktop", "alertConsole",
          "alertCurrent", "enableBounce", "applicationBounce", "bounceRepeat", "publicBounce", "publicRepeat",
          "highlightBounce", "highlightRepeat"}},
        {"User List", "ZVPreferencesPane",
         {"sortMode", "displayModes", "displayUser", "displayHost", "doubleClickGetsInfo", "tooltipEnabled"}},
        {"Highlights", "ZVPreferencesPane", {"globalHighlights", "highlightNick", "persistHighlights"}},
        {"Keyboard", "ZVPreferencesPane",
         {"completionEnabled", "nickCompletionEnabled", "channelCompletionEnabled", "commandCompletionEnabled",
          "escapeClearsEnabled", "lastSpokeOrder", "anyKeyCompletion", "completionDelay", "shiftEnterEnabled",
          "keyboardBrowseHistory", "autocompleteSuffix"}},
        {"Miscellaneous", "ZVPreferencesPane", {"showMOTD", "ctcp", "noticeToConsole", "buffer", "idleTime"}},
    };
    // QPixmap::save does not create folders, so without this the picture check of each page would
    // fail.
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    for (const Page &page : pages) {
        SCOPED_TRACE(page.label.toStdString());
        ZVPreferencesPane *pane = show(page.label);
        ASSERT_TRUE(pane);
        EXPECT_STREQ(pane->metaObject()->className(), page.className);
        QWidget *view = pane->mainView();
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isVisible());
        // findChild searches at any depth, so controls may move between boxes of a page without
        // breaking this.
        for (const QString &name : page.controls)
            EXPECT_TRUE(view->findChild<QWidget *>(name)) << name.toStdString();
        EXPECT_TRUE(view->window()->grab().save(zvBinaryDir() + QStringLiteral("/screenshots/preferences-") +
                                                pane->shortLabel() + QStringLiteral(".png")));
    }
    // Checked once after the loop, so it covers the opening of all twelve pages.
    EXPECT_TRUE(presenter.alerts.isEmpty()) << presenter.alerts.join(QLatin1Char('|')).toStdString();
    // Still true: showing the switch must not write the setting back.
    EXPECT_TRUE(defaults()->boolValue(RBHideFromDockKey));

    // The switch shows the stored choice; the user's change says when it applies.
    auto *dock = show(QStringLiteral("General"))->mainView()->findChild<QCheckBox *>(QStringLiteral("dockItemButton"));
    // The switch is the reverse of the setting, which hides the entry: stored true shows as
    // unchecked. The first click checks it and stores false with no alert; the second unchecks it
    // and brings the one alert.
    EXPECT_FALSE(dock->isChecked());
    dock->click();
    EXPECT_FALSE(defaults()->boolValue(RBHideFromDockKey));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    dock->click();
    EXPECT_EQ(presenter.alerts, QStringList{QStringLiteral("Restart Required")});
    defaults()->removeValue(RBHideFromDockKey);
}

TEST_F(SimplePanes, ControlsWriteTheSettingsTheyStandFor)
{
    // Label, key, what the user does (a switch is clicked, a pop-up takes its
    // item of that title), the value stored.
    struct Case
    {
        QString label;
        QString key;
        // Left empty for a switch, where the click branch below does not use it.
        QString item;
        QVariant stored;
    };
    // A click only toggles, so a switch case needs the opposite value beforehand: pluginsEnabled
    // is set to true below and must end as false. sortMode comes twice because a stored 0 might
    // have been there already, while going on to 2 proves a write.
    const QList<Case> cases = {
        {"Alerts", "desktopPublic", {}, true},
        {"Alerts", "highlightBounce", {}, true},
        {"User List", "sortMode", "Nickname", 0},
        {"User List", "sortMode", "Status", 2},
        {"Keyboard", "keyboardBrowseHistory", "Ctrl-Up and Ctrl-Down", 1},
        {"Keyboard", "shiftEnterEnabled", {}, true},
        {"Miscellaneous", "noticeToConsole", "The current chat", 2},
        {"Miscellaneous", "autoInvite", {}, true},
        {"General", "plainLogsEnabled", {}, true},
        {"Transfers", "autoReceive", {}, true},
        {"Plug-ins", "pluginsEnabled", {}, false},
    };
    // Switches that others depend on are turned on before a page is shown. With alertDesktop off,
    // for example, desktopPublic is disabled, and click() on a disabled box does nothing.
    defaults()->setValue(QStringLiteral("pluginsEnabled"), true);
    defaults()->setValue(QStringLiteral("enableBounce"), true);
    defaults()->setValue(QStringLiteral("enableLogs"), true);
    defaults()->setValue(QStringLiteral("dccEnabled"), true);
    defaults()->setValue(QStringLiteral("showNotices"), true);
    defaults()->setValue(QStringLiteral("alertDesktop"), true);
    for (const Case &c : cases) {
        SCOPED_TRACE((c.label + QLatin1Char(' ') + c.key).toStdString());
        ZVPreferencesPane *pane = show(c.label);
        ASSERT_TRUE(pane);
        QWidget *control = pane->mainView()->findChild<QWidget *>(c.key);
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isEnabled());
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            box->click();
        } else if (auto *popup = qobject_cast<QComboBox *>(control)) {
            const int index = popup->findText(c.item);
            ASSERT_GE(index, 0);
            popup->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is sent by hand.
            Q_EMIT popup->activated(index);
        }
        // Read without turning the event loop, so the control has to store its value at once and
        // not later.
        EXPECT_EQ(defaults()->value(c.key), c.stored);
    }
}

TEST_F(SimplePanes, DependentControlsFollowTheirSwitchWhereverItChanges)
{
    // Set before the page is shown, so the first check is about the state a page opens with and
    // not about a change.
    defaults()->setValue(QStringLiteral("alertDesktop"), false);
    ZVPreferencesPane *pane = show(QStringLiteral("Alerts"));
    ASSERT_TRUE(pane);
    auto *master = pane->mainView()->findChild<QCheckBox *>(QStringLiteral("alertDesktop"));
    auto *dependent = pane->mainView()->findChild<QCheckBox *>(QStringLiteral("desktopPublic"));
    ASSERT_TRUE(master && dependent);
    EXPECT_FALSE(dependent->isEnabled());
    // A value that arrives later (the agent's, after the handshake).
    defaults()->setValue(QStringLiteral("alertDesktop"), true);
    // No event loop runs in between: the open page has to hear of the stored value and update both
    // boxes within setValue. The click after it goes the other way, from the box to the setting
    // and the dependent control.
    EXPECT_TRUE(master->isChecked());
    EXPECT_TRUE(dependent->isEnabled());
    master->click();
    EXPECT_FALSE(defaults()->boolValue(QStringLiteral("alertDesktop")));
    EXPECT_FALSE(dependent->isEnabled());
}

TEST_F(SimplePanes, RestoringTheColoursRecoloursTheUserListsOnce)
{
    TQKindToColorTransformer *colors = TQKindToColorTransformer::sharedTransformer();
    ASSERT_TRUE(colors);
    ZVPreferencesController::shared()->addObserver(colors);
    int refreshes = 0;
    // Both refreshers raise the same counter, so a restore that called each of them once would
    // count 2 and fail the check for 1.
    TQKindToColorTransformer::setRefresher([&] { ++refreshes; });
    ZVColorsPreferencesPane::setListRefresher([&] { ++refreshes; });

    const QVariantMap byDefault = colors->defaults();
    ASSERT_EQ(byDefault.size(), 8);
    // The text is alpha, red, green and blue in hex: ff 01 02 03 is the opaque QColor(1, 2, 3)
    // expected below.
    for (auto it = byDefault.cbegin(); it != byDefault.cend(); ++it)
        defaults()->setValue(it.key(), QStringLiteral("#ff010203"));
    EXPECT_EQ(refreshes, 8); // each change on its own recolours
    EXPECT_EQ(colors->opColor(), QColor(1, 2, 3));

    auto *pane = show<ZVColorsPreferencesPane>(QStringLiteral("Colors"));
    ASSERT_TRUE(pane);
    // Starts the count again, leaving out the eight changes above and whatever opening the page
    // added.
    refreshes = 0;
    pane->mainView()->findChild<QPushButton *>(QStringLiteral("restore"))->click();
    // Eight values go back to their defaults in one click, yet the lists may be refreshed only
    // once, not once per colour as above.
    EXPECT_EQ(refreshes, 1);
    for (auto it = byDefault.cbegin(); it != byDefault.cend(); ++it) {
        EXPECT_EQ(defaults()->value(it.key()), it.value()) << it.key().toStdString();
        auto *button = pane->mainView()->findChild<ZVColorButton *>(it.key());
        ASSERT_TRUE(button);
        // The button's colour is turned into its stored text form first, so text is compared with
        // text. Setting, button and transformer must all agree after the restore.
        EXPECT_EQ(ZVColorButton::storedValue(button->color()), it.value().toString()) << it.key().toStdString();
    }
    EXPECT_EQ(ZVColorButton::storedValue(colors->opColor()), byDefault.value(QStringLiteral("opColor")).toString());
    // Checked after the click, so that a restore cannot leave this flag raised.
    EXPECT_FALSE(colors->ignoreChanges());
    // The refreshers hold a reference to the local counter, so they must be gone before this
    // function returns.
    TQKindToColorTransformer::setRefresher({});
    ZVColorsPreferencesPane::setListRefresher({});
}

TEST_F(SimplePanes, FolderPopUpsKeepTheirSettingWhenThePanelIsCancelled)
{
    QTemporaryDir picked;
    const QString home = QDir::homePath();
    defaults()->setValue(QStringLiteral("completePath"), home);
    defaults()->setValue(QStringLiteral("downloadPath"), home);
    auto *pane = show<ZVDCCPreferencesPane>(QStringLiteral("Transfers"));
    ASSERT_TRUE(pane);
    for (QComboBox *button : {pane->downloadButton(), pane->completeButton()}) {
        // The object name of each pop-up is also the key of the setting it edits.
        const QString key = button->objectName();
        SCOPED_TRACE(key.toStdString());
        // The current folder is the selected item; the last asks for another.
        EXPECT_EQ(button->currentText(), QFileInfo(home).fileName());
        const int other = button->count() - 1;
        EXPECT_EQ(button->itemText(other), QStringLiteral("Other..."));

        // The round before left a picked path in answer, so it is emptied again to make the next
        // panel a cancelled one.
        presenter.answer = {};
        // Taken anew for each button, so the check looks at the growth by one and not at a total.
        const int panels = presenter.panels;
        button->setCurrentIndex(other);
        Q_EMIT button->activated(other);
        EXPECT_EQ(presenter.panels, panels + 1);
        // The pop-up stood on "Other..." when the panel was cancelled, and that entry must not
        // find its way into the setting.
        EXPECT_EQ(defaults()->stringValue(key), home);

        presenter.answer = {picked.path()};
        // The count is read again, since the items may have been rebuilt after the cancelled
        // panel.
        button->setCurrentIndex(button->count() - 1);
        Q_EMIT button->activated(button->count() - 1);
        EXPECT_EQ(defaults()->stringValue(key), picked.path());
        EXPECT_EQ(button->currentText(), QFileInfo(picked.path()).fileName());

        // A saved place is taken as it is.
        const int homeItem = button->findText(QFileInfo(home).fileName());
        // Home must still be on offer after another folder was picked. It is looked up by its
        // name, as its index may have moved.
        ASSERT_GE(homeItem, 0);
        button->setCurrentIndex(homeItem);
        Q_EMIT button->activated(homeItem);
        EXPECT_EQ(defaults()->stringValue(key), home);
    }
}

// Both pop-ups show the folder in use (unset, downloads are written where
// finished ones go), follow changes made elsewhere, and are wide enough for
// every folder name they list.
TEST_F(SimplePanes, TheTransfersPageShowsTheFoldersInUseWhole)
{
    QTemporaryDir base;
    // A long folder name gives the width check something to catch; "Running" would fit almost
    // anywhere.
    const QString finished = base.filePath(QStringLiteral("Finished transfers of Zerovan 2"));
    const QString running = base.filePath(QStringLiteral("Running"));
    ASSERT_TRUE(QDir().mkpath(finished) && QDir().mkpath(running));
    // With downloadPath unset and completePath set, both pop-ups are expected to show the finished
    // folder.
    defaults()->removeValue(QStringLiteral("downloadPath"));
    defaults()->setValue(QStringLiteral("completePath"), finished);
    auto *pane = show<ZVDCCPreferencesPane>(QStringLiteral("Transfers"));
    ASSERT_TRUE(pane);
    for (QComboBox *button : {pane->downloadButton(), pane->completeButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->currentText(), QFileInfo(finished).fileName());
        for (int i = 0; i < button->count(); ++i) {
            // A lower bound, as the frame and arrow are not counted: a text 200 pixels wide beside
            // a 16 pixel icon asks for a button of at least 216.
            const int needed = button->fontMetrics().horizontalAdvance(button->itemText(i)) + button->iconSize().width();
            EXPECT_GE(button->width(), needed) << button->itemText(i).toStdString();
        }
    }
    EXPECT_TRUE(defaults()->stringValue(QStringLiteral("downloadPath")).isEmpty()) << "showing it sets nothing";

    // Set while the page is open, so the download pop-up has to follow by itself; the other one
    // must keep the finished folder.
    defaults()->setValue(QStringLiteral("downloadPath"), running);
    EXPECT_EQ(pane->downloadButton()->currentText(), QStringLiteral("Running"));
    EXPECT_EQ(pane->completeButton()->currentText(), QFileInfo(finished).fileName());
    // Both folders vanish with the temporary one, so no setting may go on naming them.
    defaults()->removeValue(QStringLiteral("downloadPath"));
    defaults()->removeValue(QStringLiteral("completePath"));
}

// The input line's font is chosen on the Keyboard page and stored as the
// line reads it.
TEST_F(SimplePanes, TheKeyboardPageChoosesTheInputLinesFont)
{
    defaults()->removeValue(QStringLiteral("ZVInputFont"));
    ZVPreferencesPane *pane = show(QStringLiteral("Keyboard"));
    ASSERT_TRUE(pane);
    auto *family = pane->mainView()->findChild<QFontComboBox *>(QStringLiteral("ZVInputFont"));
    auto *size = pane->mainView()->findChild<QSpinBox *>(QStringLiteral("ZVInputFontSize"));
    ASSERT_TRUE(family && size);
    // With nothing stored, the page shows a size of 11.
    EXPECT_EQ(size->value(), 11);
    size->setValue(19);
    QFont stored;
    // The setting is text that QFont::fromString can parse. Changing the size alone has to store a
    // whole font, which is why the family is compared too.
    ASSERT_TRUE(stored.fromString(defaults()->stringValue(QStringLiteral("ZVInputFont"))));
    EXPECT_EQ(stored.pointSize(), 19);
    EXPECT_EQ(stored.family(), family->currentFont().family());
    defaults()->removeValue(QStringLiteral("ZVInputFont"));
}

// "Default IRC application" lists the installed handlers of irc: links;
// with none it is hidden and a note says why.
TEST_F(SimplePanes, TheDefaultIrcApplicationListsTheInstalledHandlers)
{
    QTemporaryDir system;
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    // An empty folder takes the place of the system-wide data folders, so IRC programs installed
    // on the machine cannot appear in the list.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system.path()));
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    const QString entry = applications + QStringLiteral("/zerovan-test.desktop");
    // Clears what an interrupted run may have left, or the first half of the test would find a
    // handler.
    QFile::remove(entry);
    // Runs on every way out, a failed ASSERT included, so neither the entry nor the changed
    // variable outlasts the test.
    const auto restore = qScopeGuard([&] {
        QFile::remove(entry);
        qputenv("XDG_DATA_DIRS", dataDirs);
    });
    // The desktop entry is written between two openings, so the window is closed and its pending
    // events are run before General is shown again. Widgets found in the earlier view must be
    // looked up anew.
    const auto reopen = [this] {
        if (ZVPreferencesWindowBase *window = ZVPreferencesController::shared()->prefsWindow())
            window->close();
        QTest::qWait(0);
        return show(QStringLiteral("General"))->mainView();
    };

    QWidget *view = reopen();
    auto *selector = view->findChild<QComboBox *>(QStringLiteral("applicationSelectorButton"));
    ASSERT_TRUE(selector);
    EXPECT_FALSE(selector->isVisible());
    // The note is found by its text among the visible labels, since a label that exists but is
    // hidden would tell the user nothing.
    bool noted = false;
    for (QLabel *label : view->findChildren<QLabel *>())
        noted |= label->isVisible() && label->text().contains(QStringLiteral("No installed application opens irc: links"));
    EXPECT_TRUE(noted);
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("checkForUpdates"))) << "the package manager updates the program";

    ASSERT_TRUE(QDir().mkpath(applications));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The MimeType line is how a desktop entry declares that it opens irc: links. Its command is
    // "true", which does nothing if it is ever run.
    file.write("[Desktop Entry]\nType=Application\nName=Zerovan Test\nExec=true %u\nMimeType=x-scheme-handler/irc;\n");
    // Closing writes the buffered text to disk before the page looks for handlers.
    file.close();
    view = reopen();
    selector = view->findChild<QComboBox *>(QStringLiteral("applicationSelectorButton"));
    ASSERT_TRUE(selector);
    EXPECT_TRUE(selector->isVisible());
    // findText gives -1 when the text is missing, so 0 says both that the handler is listed and
    // that it comes first.
    EXPECT_EQ(selector->findText(QStringLiteral("Zerovan Test")), 0);
    // None of them is the default: the pop-up says so, not that there is none.
    EXPECT_EQ(selector->currentIndex(), -1);
    EXPECT_EQ(selector->placeholderText(), QStringLiteral("No default set"));
}

TEST_F(SimplePanes, ScriptAndPluginListsFollowTheAgentsAnnouncements)
{
    // An announcement while no window is open reaches no page.
    ZCController::shared()->setAvailableScripts({QVariant(QVariantList{"early", "1"})});

    auto *scripts = show<ZVScriptPreferencesPane>(QStringLiteral("AppleScript"));
    ASSERT_TRUE(scripts);
    // Its box is titled as the page is: the scripts are of any language here.
    QStringList boxes;
    for (QGroupBox *box : scripts->mainView()->findChildren<QGroupBox *>())
        boxes << box->title();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Scripts")});
    QTableWidget *list = scripts->list();
    // The script announced before the window opened is here all the same, so a new page has to
    // start from the controller's current list and not wait for an announcement.
    ASSERT_EQ(list->rowCount(), 1);
    // Each entry is a name and a state: "1" shows as ok, while "0" and the unknown "x" both show
    // as an error.
    ZCController::shared()->setAvailableScripts(
        {QVariantList{"weather", "1"}, QVariantList{"broken", "0"}, QVariantList{"odd", "x"}});
    ASSERT_EQ(list->rowCount(), 3);
    const QStringList expected[] = {{"ok", "weather"}, {"error", "broken"}, {"error", "odd"}};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->item(row, 0)->data(Qt::UserRole).toString(), expected[row][0]);
        EXPECT_FALSE(list->item(row, 0)->icon().isNull());
        EXPECT_EQ(list->item(row, 1)->text(), expected[row][1]);
    }
    ZCController::shared()->setAvailableScripts({});
    EXPECT_EQ(list->rowCount(), 0);

    auto *plugins = show<ZVPluginPreferencesPane>(QStringLiteral("Plug-ins"));
    ASSERT_TRUE(plugins);
    // Announced as Zed, Alpha, Quiet but expected in order of name. Commands are joined with a
    // comma, so ZA and ZB become "ZA, ZB", and a plug-in without commands keeps its row with an
    // empty second column.
    ZCController::shared()->setAvailablePlugins(
        {{"Zed", QStringList{"ZA", "ZB"}}, {"Alpha", QStringList{"HELLO"}}, {"Quiet", QStringList{}}});
    list = plugins->list();
    ASSERT_EQ(list->rowCount(), 3);
    QStringList rows;
    for (int row = 0; row < 3; ++row)
        rows << list->item(row, 0)->text() + QLatin1Char('=') + list->item(row, 1)->text();
    EXPECT_EQ(rows, (QStringList{"Alpha=HELLO", "Quiet=", "Zed=ZA, ZB"}));

    // Without an address the development kit's button stays hidden.
    EXPECT_FALSE(plugins->mainView()->findChild<QPushButton *>(QStringLiteral("gotoSDK"))->isVisible());
}

TEST_F(SimplePanes, TheDevelopmentKitButtonOpensTheProgramsAddress)
{
    // The address is added to a copy of the present dictionary, so the other entries stay while
    // the page is tested.
    QVariantMap info = HMBundleInfo::infoDictionary();
    info.insert(QStringLiteral("ZVSDKURL"), QStringLiteral("https://example.org/sdk"));
    HMBundleInfo::setInfoDictionary(info);
    // Opened after the address is in place, so the button can be shown from the start.
    auto *plugins = show<ZVPluginPreferencesPane>(QStringLiteral("Plug-ins"));
    ASSERT_TRUE(plugins);
    auto *sdk = plugins->mainView()->findChild<QPushButton *>(QStringLiteral("gotoSDK"));
    EXPECT_TRUE(sdk->isVisible());
    sdk->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/sdk"))});
    HMBundleInfo::setInfoDictionary({});
}

TEST_F(SimplePanes, FolderButtonsOpenTheirFolders)
{
    // Removed first, so that the last check shows the button made the folder and did not just find
    // it.
    QDir(ZVStyleExtensions::logsFolder()).removeRecursively();
    const QList<QPair<QString, QString>> cases = {
        {"General", ZVStyleExtensions::logsFolder()},
        {"AppleScript", ZVStyleExtensions::scriptsFolder()},
        {"Plug-ins", ZVStyleExtensions::pluginFolder()},
    };
    for (const auto &[label, folder] : cases) {
        SCOPED_TRACE(label.toStdString());
        ZVPreferencesPane *pane = show(label);
        ASSERT_TRUE(pane);
        // The recorder gathers addresses across the loop, and each case expects a list of exactly
        // one.
        urls.opened.clear();
        pane->mainView()->findChild<QPushButton *>(QStringLiteral("revealInFinder"))->click();
        EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    }
    // The logs folder is made when missing.
    EXPECT_TRUE(QFileInfo(ZVStyleExtensions::logsFolder()).isDir());
}

TEST_F(SimplePanes, HighlightWordsAreStoredAsTheArchiveTheAgentReads)
{
    defaults()->setValue(QStringLiteral("globalHighlights"), ZVSimplePanes::archivedHighlightWords({"zerovan"}));
    ZVPreferencesPane *pane = show(QStringLiteral("Highlights"));
    ASSERT_TRUE(pane);
    auto *words = pane->mainView()->findChild<ZVTableEditor *>(QStringLiteral("globalHighlights"));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->rows(), QList<QStringList>{QStringList{"zerovan"}});

    words->addButton()->click();
    ASSERT_EQ(words->table()->rowCount(), 2);
    // The spaces around the word are there to be trimmed: it has to be stored as "release".
    words->table()->item(1, 0)->setText(QStringLiteral(" release "));
    // Decodes the setting afresh on each call, so it reports what another reader of the archive
    // would find and not what the table shows.
    auto stored = [] {
        RBKeyedUnarchiver reader;
        EXPECT_TRUE(reader.decodeData(defaults()->dataValue(QStringLiteral("globalHighlights"))));
        QStringList out;
        // The texts are copied out before discardDecoded, after which the decoded words must not
        // be used.
        for (const ZVHighlight *word : reader.rootObjectsOfClass<ZVHighlight>())
            out << word->content();
        reader.discardDecoded();
        return out;
    };
    EXPECT_EQ(stored(), (QStringList{"zerovan", "release"}));

    words->table()->selectRow(0);
    // Removes the selected row 0, "zerovan", and has to write the shorter list back at once.
    words->removeButton()->click();
    EXPECT_EQ(stored(), QStringList{"release"});
    // A change from elsewhere (the agent's value) shows.
    defaults()->setValue(QStringLiteral("globalHighlights"), ZVSimplePanes::archivedHighlightWords({"a", "b"}));
    // The incoming value replaces the list as a whole; "release" must not survive beside "a" and
    // "b".
    EXPECT_EQ(words->rows(), (QList<QStringList>{{"a"}, {"b"}}));
    // Bytes that are no archive have to give an empty list and not a failure.
    EXPECT_TRUE(ZVSimplePanes::highlightWordsFromArchive("not an archive").isEmpty());
}

TEST_F(SimplePanes, AliasesAndShortcutsEditTheirLists)
{
    defaults()->setValue(QStringLiteral("aliases"),
                         QVariantList{QVariantMap{{"alias", "/say $1"}, {"fullCommand", "/msg $selectedchan $1"}}});
    auto *pane = show<ZVShortcutsPreferencesPane>(QStringLiteral("Aliases & Shortcuts"));
    ASSERT_TRUE(pane);
    ZVTableEditor *aliases = pane->aliasList();
    EXPECT_EQ(aliases->rows(), QList<QStringList>{(QStringList{"/say $1", "/msg $selectedchan $1"})});
    aliases->addButton()->click();
    aliases->table()->item(1, 0)->setText(QStringLiteral("/hi $1"));
    // The two cells are filled one after the other, yet they must end up in one stored entry
    // holding both texts, not in two.
    aliases->table()->item(1, 1)->setText(QStringLiteral("/msg $1 hello"));
    const QVariantList stored = defaults()->listValue(QStringLiteral("aliases"));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toMap(), (QVariantMap{{"alias", "/hi $1"}, {"fullCommand", "/msg $1 hello"}}));
    aliases->table()->selectRow(0);
    aliases->removeButton()->click();
    EXPECT_EQ(defaults()->listValue(QStringLiteral("aliases")).size(), 1);

    // Shortcuts: a new one, its line, the editor on the selected one.
    ZVShortcutController *controller = pane->objectController();
    ASSERT_EQ(controller, ZVShortcutController::shared());
    // The controller is shared and may already hold shortcuts, so the test counts from here. With
    // 2 present, the new one is row 2 and the total 3.
    const int before = int(controller->shortcuts().size());
    ZVTableEditor *shortcuts = pane->shortcutList();
    auto *edit = pane->mainView()->findChild<QPushButton *>(QStringLiteral("editShortcut"));
    edit->click(); // nothing selected: nothing opens
    EXPECT_EQ(sharedInstance<RBShortcutEditor>()->object(), nullptr);
    shortcuts->addButton()->click();
    ASSERT_EQ(controller->shortcuts().size(), before + 1);
    ASSERT_EQ(shortcuts->table()->rowCount(), before + 1);
    // A shortcut without a key yet shows "None" in the first column; its command belongs in the
    // second.
    EXPECT_EQ(shortcuts->table()->item(before, 0)->text(), QStringLiteral("None"));
    shortcuts->table()->item(before, 1)->setText(QStringLiteral("/join #zerovan"));
    // The edit in the table has to reach the controller's own object, which is also the one the
    // editor must open on below.
    ZVShortcut *made = controller->shortcuts().last();
    EXPECT_EQ(made->fullCommand(), QStringLiteral("/join #zerovan"));
    EXPECT_FALSE(defaults()->dataValue(QStringLiteral("shortcuts")).isEmpty());

    shortcuts->table()->selectRow(before);
    edit->click();
    EXPECT_EQ(sharedInstance<RBShortcutEditor>()->object(), made);
    // Ends the editor's work on the shortcut before that shortcut is removed.
    sharedInstance<RBShortcutEditor>()->cancel();

    shortcuts->table()->selectRow(before);
    shortcuts->removeButton()->click();
    EXPECT_EQ(controller->shortcuts().size(), before);
    EXPECT_EQ(shortcuts->table()->rowCount(), before);
}

TEST_F(SimplePanes, GroupsShowTheirNamesAndRenameInPlace)
{
    ZVGroupController *controller = ZVGroupController::shared();
    auto *group = new ZVGroup;
    group->setIdentifier(QStringLiteral("Work"));
    // Replaces whatever groups there were, so the page has exactly one row.
    controller->setGroups({group});

    auto *pane = show<ZVGroupsPreferencesPane>(QStringLiteral("Groups"));
    ASSERT_TRUE(pane);
    ZVTableEditor *groups = pane->groupList();
    ASSERT_EQ(groups->table()->rowCount(), 1);
    EXPECT_EQ(groups->table()->item(0, 0)->text(), QStringLiteral("Work"));

    // No chat on screen: no new group.
    groups->addButton()->click();
    EXPECT_EQ(controller->groups().size(), 1);

    groups->table()->item(0, 0)->setText(QStringLiteral("Home"));
    EXPECT_EQ(group->identifier(), QStringLiteral("Home"));
    // A name of nothing but spaces is refused: the group keeps "Home", and the cell must go back
    // to it so that the table does not show a name the group lacks.
    groups->table()->item(0, 0)->setText(QStringLiteral("  "));
    EXPECT_EQ(group->identifier(), QStringLiteral("Home"));
    EXPECT_EQ(groups->table()->item(0, 0)->text(), QStringLiteral("Home"));

    groups->table()->selectRow(0);
    // Called directly instead of through the button; it works on the selected row, so the
    // selection has to come first.
    pane->editShortcut();
    EXPECT_EQ(sharedInstance<RBShortcutEditor>()->object(), group);
    sharedInstance<RBShortcutEditor>()->cancel();

    // Relies on row 0 still being selected from before the editor was opened.
    groups->removeButton()->click();
    EXPECT_TRUE(controller->groups().isEmpty());
    EXPECT_EQ(groups->table()->rowCount(), 0);
}

TEST_F(SimplePanes, TheLoginSwitchWritesAndRemovesTheAutostartEntry)
{
    auto *pane = show<ZVGeneralPreferencesPane>(QStringLiteral("General"));
    ASSERT_TRUE(pane);
    auto *login = pane->mainView()->findChild<QCheckBox *>(QStringLiteral("loginItemSwitch"));
    RBLoginItem *item = pane->loginItem();
    ASSERT_TRUE(login && item);
    EXPECT_FALSE(login->isChecked());
    // The test needs a start without an autostart entry, since the clicks below only toggle.
    EXPECT_FALSE(QFile::exists(item->entryPath()));
    for (const bool on : {true, false}) {
        login->click();
        // The entry is written and removed in the background with the switch disabled meanwhile,
        // so both signs of the end are awaited, for up to 20 seconds. Clicking again too early
        // would hit a disabled switch and do nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !item->isBusy() && login->isEnabled(); }, 20000));
        // The file on disk is checked besides the switch, as the switch alone could show a state
        // that was never written.
        EXPECT_EQ(QFile::exists(item->entryPath()), on);
        EXPECT_EQ(login->isChecked(), on);
    }
}

} // namespace

#include "standard_panes_test.moc"
