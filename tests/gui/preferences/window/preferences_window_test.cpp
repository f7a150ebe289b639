// The preferences window offscreen: the seventeen panes in order and
// category, the toolbar's items, the page area, one window per opening,
// the pane hooks around switches and closing, opening on a pane by label,
// a page taller than the window scrolling, and the panes of plug-in
// interfaces. Keeps a picture of the overview.

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace preferences_window_test {

namespace {

// Opens the preferences window through its shared controller and checks panes, toolbar, page area
// and the order of the pane hooks. General and Keyboard are registered as recording panes that
// append each call to one list, so a test can compare whole sequences. TearDown closes the window,
// then resets the plug-in paths, the pane maker and that list. The registrations and the count of
// General panes last for the whole run.
QStringList s_hooks;
// Unlike the hook list this is not reset between tests. The first test expects exactly 1, so it
// has to run before any other test opens a window; the second one compares with a count it takes
// itself.
int s_madeGeneral = 0;

// Records the window's calls; "Keyboard" has no page.
class RecordingPane : public ZVPreferencesPane
{
public:
    RecordingPane(const QString &label, const QString &category, bool hasView)
        : ZVPreferencesPane(label, category), m_hasView(hasView)
    {
    }
    void willSelect() override { s_hooks << label() + QStringLiteral(" willSelect"); }
    void didSelect() override { s_hooks << label() + QStringLiteral(" didSelect"); }
    // Agreeing lets each switch go ahead. Recording the question still matters, because it shows
    // that a switch asks the pane while closing the window does not.
    bool shouldUnselect() override
    {
        s_hooks << label() + QStringLiteral(" shouldUnselect");
        return true;
    }
    // This hook also runs the base class's version, so whatever the base does when a page is left
    // still happens. The other hooks only record.
    void willUnselect() override
    {
        s_hooks << label() + QStringLiteral(" willUnselect");
        ZVPreferencesPane::willUnselect();
    }
    void didUnselect() override { s_hooks << label() + QStringLiteral(" didUnselect"); }

protected:
    // Without a page the window must refuse to switch to the pane, which is what Keyboard is used
    // for.
    QWidget *loadMainView() override { return m_hasView ? ZVPreferencesPane::loadMainView() : nullptr; }

private:
    bool m_hasView;
};

class PreferencesWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        ZVPreferencesWindow::install();
        // The panes are made when a window is built, so both registrations must come before the
        // first opening. The counter goes up once for each window built, not for each time it is
        // shown.
        ZVPreferencesPane::registerPane(QStringLiteral("General"), [](const QString &label, const QString &category) {
            ++s_madeGeneral;
            return new RecordingPane(label, category, true);
        });
        ZVPreferencesPane::registerPane(QStringLiteral("Keyboard"), [](const QString &label, const QString &category) {
            return new RecordingPane(label, category, false);
        });
    }

    void TearDown() override
    {
        // Null when the test has closed the window itself.
        if (ZVPreferencesWindowBase *window = hub()->prefsWindow())
            window->close();
        // Lets the closed window be deleted before the next test opens another.
        QTest::qWait(0);
        ZCController::shared()->setAvailablePluginPaths({});
        // A test's maker can hold references to that test's local variables, so it must be gone
        // before another window is built.
        ZVPreferencesPane::setPluginPaneMaker({});
        // Comes after close(), which records two more hooks when General is the active pane.
        s_hooks.clear();
    }

    static ZVPreferencesController *hub() { return ZVPreferencesController::shared(); }
    // Shows the window, building it if there is none. While it is open, a second call returns the
    // same object.
    static ZVPreferencesWindow *open()
    {
        hub()->showWindow();
        return qobject_cast<ZVPreferencesWindow *>(hub()->prefsWindow());
    }
    // Joins label, category and short label with slashes, so one comparison covers names, grouping
    // and order. "User List" in Appearance gives "User List/Appearance/UserList".
    static QStringList labels(const ZVPreferencesWindow *window)
    {
        QStringList out;
        for (const ZVPreferencesPane *pane : window->panes())
            out << pane->label() + QLatin1Char('/') + pane->category() + QLatin1Char('/') + pane->shortLabel();
        return out;
    }
};

TEST_F(PreferencesWindow, BuildsTheFixedPanesOnceAndStartsOnTheOverview)
{
    // A frame remembered from an earlier run would replace the default size checked below.
    RBUserDefaults::standardUserDefaults()->removeValue(RBWindowPlacement::defaultsKey(QStringLiteral("PreferencePanel")));
    ZVPreferencesWindow *window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(labels(window),
              (QStringList{"Identities/Data Control/Identities", "General/Data Control/General",
                           "Status/Data Control/Status", "Alerts/Data Control/Alerts",
                           "Transfers/Data Control/Transfers", "Styles/Appearance/Styles", "Colors/Appearance/Colors",
                           "Sounds/Appearance/Sounds", "User List/Appearance/UserList", "Groups/Appearance/Groups",
                           "Aliases & Shortcuts/Automation/AliasesShortcuts", "Highlights/Automation/Highlights",
                           "AppleScript/Automation/AppleScript", "Plug-ins/Automation/Plug-ins",
                           "Flood Protection/Other/FloodProtection", "Keyboard/Other/Keyboard",
                           "Miscellaneous/Other/Miscellaneous"}));
    for (const ZVPreferencesPane *pane : window->panes())
        EXPECT_FALSE(pane->icon().isNull()) << pane->label().toStdString();

    // The toolbar: "Show All", a separator, nine panes; the overview shows.
    QStringList items;
    // A separator becomes an empty string, so the list has the same form as the identifiers it is
    // compared with.
    for (QAction *action : window->toolbar()->actions())
        items << (action->isSeparator() ? QString() : action->text());
    EXPECT_EQ(items, ZVPreferencesWindow::toolbarDefaultItemIdentifiers());
    // Skips "Show All" and the separator, which leaves the nine panes.
    EXPECT_EQ(items.mid(2), (QStringList{"General", "Styles", "Status", "Colors", "Sounds", "Alerts", "Groups",
                                         "User List", "Miscellaneous"}));
    EXPECT_TRUE(window->showsOverview());
    EXPECT_EQ(window->activePane(), nullptr);
    EXPECT_TRUE(window->toolbar()->actions().first()->isChecked());
    EXPECT_TRUE(window->isVisible());
    // The page area is the frame less 70 high.
    const QSize frame = ZVPreferencesWindow::defaultFrameSize();
    EXPECT_EQ(window->size(), QSize(frame.width(), frame.height() - 70));

    // Names true here, and icons of the desktop's theme or drawn shapes,
    // never the program's letter tiles.
    const QList<QToolButton *> buttons = window->findChildren<QToolButton *>();
    // Looks a button up by its object name, the pane's fixed label, and returns the text the user
    // sees. With no such button the result is empty and the comparison fails.
    const auto shown = [&](const QString &label) {
        for (const QToolButton *button : buttons)
            if (button->objectName() == label)
                return button->text();
        return QString();
    };
    EXPECT_EQ(shown(QStringLiteral("AppleScript")), QStringLiteral("Scripts"));
    EXPECT_EQ(shown(QStringLiteral("General")), QStringLiteral("General"));
    for (const ZVPreferencesPane *pane : window->panes()) {
        EXPECT_TRUE(ZVPreferencesPane::imageNamed(pane->shortLabel()).isNull()) << pane->label().toStdString();
        // An icon that is not null can still have nothing to draw, so a pixmap is requested.
        EXPECT_FALSE(pane->icon().pixmap(32).isNull()) << pane->label().toStdString();
        EXPECT_FALSE(pane->displayLabel().contains(QStringLiteral("Apple"))) << pane->label().toStdString();
    }
    // The fixed label still selects the pane, while the title shows its display name.
    ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("AppleScript")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scripts"));
    // Back to the overview, since the picture below is meant to show it and not the page just
    // opened.
    window->showAll();

    // A picture of the overview for review.
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(window->grab().save(zvBinaryDir() + QStringLiteral("/screenshots/preferences-overview.png")));

    // Opening again brings up the same window.
    EXPECT_EQ(open(), window);
    // Two openings, one General pane: the second call built nothing new.
    EXPECT_EQ(s_madeGeneral, 1);
}

TEST_F(PreferencesWindow, SwitchesTellThePanesAndClosingDropsTheWindow)
{
    ZVPreferencesWindow *window = open();
    ASSERT_TRUE(window);
    // Other tests may have built windows already, so only the growth from here counts.
    const int made = s_madeGeneral;
    QObject *general = window->paneWithIdentifier(QStringLiteral("General"));
    EXPECT_EQ(hub()->paneWithIdentifier(QStringLiteral("General")), general);

    // A toolbar item shows its pane.
    QAction *generalItem = window->toolbar()->actions().at(2);
    // Position 2 is the first pane, behind "Show All" at 0 and the separator at 1.
    generalItem->trigger();
    EXPECT_EQ(window->activePane(), general);
    EXPECT_TRUE(generalItem->isChecked());
    // The window came from the overview, so there was no pane to leave and only the selecting
    // hooks ran.
    EXPECT_EQ(s_hooks, (QStringList{"General willSelect", "General didSelect"}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General"));

    // A pane without a page is not switched to.
    s_hooks.clear();
    EXPECT_FALSE(window->selectPaneWithIdentifier(QStringLiteral("Keyboard")));
    EXPECT_EQ(window->activePane(), general);
    // An unknown label is refused by the return value too, just like a pane without a page.
    EXPECT_FALSE(window->selectPaneWithIdentifier(QStringLiteral("No Such Pane")));

    // Opening on a pane by label, from anywhere.
    s_hooks.clear();
    ZCWindowServices::shared()->showPreferencesPane(QStringLiteral("Aliases & Shortcuts"));
    auto *aliases = qobject_cast<ZVPreferencesPane *>(window->paneWithIdentifier(QStringLiteral("Aliases & Shortcuts")));
    ASSERT_TRUE(aliases);
    EXPECT_EQ(window->activePane(), aliases);
    QWidget *shown = qobject_cast<QStackedWidget *>(window->centralWidget())->currentWidget();
    // The page may stand in the stack directly or inside a scroll area, so both arrangements are
    // accepted.
    EXPECT_TRUE(shown == aliases->mainView() || shown->isAncestorOf(aliases->mainView()));
    // Aliases is not a recording pane, so only General's side of the switch is listed: first the
    // question, then the two notices.
    EXPECT_EQ(s_hooks, (QStringList{"General shouldUnselect", "General willUnselect", "General didUnselect"}));
    // Aliases has no toolbar item. No item may stay checked, General's included.
    for (QAction *action : window->toolbar()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    // Closing tells the active pane it is left, then the window goes.
    window->selectPaneWithIdentifier(QStringLiteral("General"));
    s_hooks.clear();
    // Becomes null when the window is destroyed, so the deletion can be awaited without touching a
    // dead object.
    QPointer<ZVPreferencesWindow> closed(window);
    window->close();
    // There is no shouldUnselect here: closing tells the pane but does not ask it.
    EXPECT_EQ(s_hooks, (QStringList{"General willUnselect", "General didUnselect"}));
    // The controller lets go of the window at once. The object itself may last until the event
    // loop runs, hence the wait that follows.
    EXPECT_EQ(hub()->prefsWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 10000));

    // The next opening makes new panes, and keeps the frame the user left.
    ZVPreferencesWindow *again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(s_madeGeneral, made + 1);
    // General was active at closing, yet the new window starts on the overview.
    EXPECT_TRUE(again->showsOverview());
}

TEST_F(PreferencesWindow, APageTallerThanTheWindowScrollsToItsLastControl)
{
    // Must be registered before the pane is first selected. Thirty check boxes and a button are
    // far taller than the 300 the window gets below.
    ZVPreferencesPane::registerView(QStringLiteral("Miscellaneous"), [](ZVPreferencesPane *) -> QWidget * {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        for (int i = 0; i < 30; ++i)
            layout->addWidget(new QCheckBox(QStringLiteral("Option %1").arg(i), page));
        auto *last = new QPushButton(QStringLiteral("Last"), page);
        last->setObjectName(QStringLiteral("last"));
        layout->addWidget(last);
        return page;
    });
    ZVPreferencesWindow *window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    window->resize(500, 300);
    ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("Miscellaneous")));
    // Gives the layout time to settle, because the height and the scroll ranges read next depend
    // on it.
    QTest::qWait(50);
    // The page does not stretch the window beyond what it was given.
    EXPECT_EQ(window->height(), 300);
    auto *area = qobject_cast<QScrollArea *>(qobject_cast<QStackedWidget *>(window->centralWidget())->currentWidget());
    ASSERT_TRUE(area);
    auto *last = window->findChild<QPushButton *>(QStringLiteral("last"));
    ASSERT_TRUE(last);
    // A range above zero means that the page is taller than the visible part.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling for a page that fits across";
    area->ensureWidgetVisible(last);
    // The button's rectangle in the viewport's coordinates. It must lie inside completely, so a
    // half-hidden button fails.
    const QRect shown(last->mapTo(area->viewport(), QPoint()), last->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown));
}

TEST_F(PreferencesWindow, PluginInterfacesAddPanesAfterTheFixedOnes)
{
    QTemporaryDir plugins;
    const QString weather = plugins.filePath(QStringLiteral("Weather.zvr2Plugin"));
    const QString bare = plugins.filePath(QStringLiteral("Bare.zvr2Plugin"));
    // Creates empty folders only. Weather holds two bundles and Bare has no PlugIns folder, so
    // Bare must add no pane.
    for (const QString &folder : {weather + QStringLiteral("/PlugIns/Radar.bundle"),
                                  weather + QStringLiteral("/PlugIns/Forecast.bundle"), bare})
        ASSERT_TRUE(QDir().mkpath(folder));
    ZCController::shared()->setAvailablePluginPaths({weather, bare});
    QStringList asked;
    // Notes which bundle it was asked for and returns a plain pane named after it, so
    // "Radar.bundle" becomes Radar and no plug-in code is needed.
    ZVPreferencesPane::setPluginPaneMaker([&](const QString &path) {
        asked << QFileInfo(path).fileName();
        return new ZVPreferencesPane(QFileInfo(path).completeBaseName(), QStringLiteral("Other"));
    });

    ZVPreferencesWindow *window = open();
    ASSERT_TRUE(window);
    // Radar's folder was made first, but Forecast is asked for first: the order goes by name, not
    // by creation.
    EXPECT_EQ(asked, (QStringList{"Forecast.bundle", "Radar.bundle"}));
    const QStringList all = labels(window);
    // Seventeen fixed panes and two from bundles.
    ASSERT_EQ(all.size(), 19);
    EXPECT_EQ(all.mid(16), (QStringList{"Miscellaneous/Other/Miscellaneous", "Forecast/Other/Forecast",
                                        "Radar/Other/Radar"}));
}

} // namespace

} // namespace preferences_window_test
