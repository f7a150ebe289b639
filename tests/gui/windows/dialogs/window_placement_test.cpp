// Where windows open. Every window of the front end opens inside a small
// screen (1024 x 600) with its frame, whatever frame an earlier run left;
// the main window opens at a fair share of a large screen and, after a
// restart, where the user left it with its side panes as wide as they were,
// never narrower than usable. The screens are the offscreen platform's, set
// up by a configuration file, so each case runs in a child process of this
// program (the cases named DISABLED_InChild).

#include "support/FrontEndSettings.h"

#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/interface/windows/RBWindowPlacement.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/logs/ZVRichLogWindow.h"
#include "gui/windows/transfers/ZVTransferListWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace window_placement_test {

namespace {

const char *const kHomeVariable = "ZV_PLACEMENT_HOME";
const QRect kSmall(0, 0, 1024, 600);
const QRect kLarge(0, 0, 1600, 1000);
// The frame the user gave the preferences window on a large screen.
const QRect kChosen(200, 150, 1100, 680);

RBUserDefaults *defaults()
{
    return RBUserDefaults::standardUserDefaults();
}

// Runs one DISABLED_InChild case of this program on screens of the given
// geometries (frame margins on), with its data and settings under `home`.
::testing::AssertionResult runChild(const char *testCase, const QList<QRect> &screens, const QString &home)
{
    const QString config = home + QStringLiteral("/screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ::testing::AssertionFailure() << "cannot write " << config.toStdString();
    QJsonArray outputs;
    for (const QRect &screen : screens)
        outputs.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Test%1").arg(outputs.size())},
                                   {QStringLiteral("x"), screen.x()},
                                   {QStringLiteral("y"), screen.y()},
                                   {QStringLiteral("width"), screen.width()},
                                   {QStringLiteral("height"), screen.height()},
                                   {QStringLiteral("logicalDpi"), 96},
                                   {QStringLiteral("logicalBaseDpi"), 96},
                                   {QStringLiteral("dpr"), 1}});
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("windowFrameMargins"), true},
                                         {QStringLiteral("screens"), outputs}})
                   .toJson());
    file.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(kHomeVariable), home);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=WindowPlacement.DISABLED_InChild") + QString::fromLatin1(testCase)});
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        return ::testing::AssertionFailure() << "the child did not finish:\n" << child.readAll().toStdString();
    }
    const QByteArray log = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !log.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure() << log.toStdString();
    return ::testing::AssertionSuccess();
}

// In a child: the folders of the parent's run, so a second child sees what
// the first one stored. Nothing has read the settings yet.
void useParentsFolders()
{
    const QString home = qEnvironmentVariable(kHomeVariable);
    ASSERT_FALSE(home.isEmpty()) << "runs only as a child of the placement cases";
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    markFrontEndLaunchedBefore(home + QStringLiteral("/xdg_config_home"));
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
}

QVariantList frame(int x, int y, int w, int h)
{
    return {qint64(x), qint64(y), qint64(w), qint64(h)};
}

// Waits until the window is up and framed, then whether its frame lies in
// the available area of the screen.
::testing::AssertionResult opensInside(QWidget *window, const char *what)
{
    if (!window)
        return ::testing::AssertionFailure() << what << ": no window";
    if (!QTest::qWaitForWindowExposed(window, 20000))
        return ::testing::AssertionFailure() << what << ": never shown";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frameRect;
    // Placing settles on the next turns of the event loop.
    const bool inside = QTest::qWaitFor(
        [&] {
            frameRect = window->frameGeometry();
            return available.contains(frameRect);
        },
        10000);
    if (!inside)
        return ::testing::AssertionFailure()
               << what << ": frame " << frameRect.x() << "," << frameRect.y() << " " << frameRect.width() << "x"
               << frameRect.height() << " outside " << available.width() << "x" << available.height();
    if (frameRect == window->geometry())
        return ::testing::AssertionFailure() << what << ": no frame margins, the check proves nothing";
    return ::testing::AssertionSuccess();
}

ZVChannelUI *joinedChannel()
{
    ZVNetworkUI::createCounterpartFromDictionary({{"description", "net-1"}, {"name", "Net"}});
    auto *connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>("conn-1");
    connection->setServerDictionary({{"description", "srv-1"}, {"address", "irc.net.test"}, {"networkUUID", "net-1"}});
    connection->setNickname(QStringLiteral("me"));
    ZVChannelUI *chat = ZVChannelUI::createCounterpartFromDictionary(
        {{"description", "chat-1"}, {"name", "#t"}, {"isChannel", true}, {"status", 2}}, connection);
    chat->setDidValidateNames(true);
    return chat;
}

} // namespace

TEST(WindowPlacement, FittedRectMovesAndShrinksIntoTheArea)
{
    const QRect area(0, 30, 1024, 570);
    const struct
    {
        QRect frame;
        QRect fitted;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},  // inside: kept
        {{100, 450, 400, 300}, {100, 300, 400, 300}},  // bottom hangs off: moved up
        {{900, 100, 400, 300}, {624, 100, 400, 300}},  // right hangs off: moved left
        {{-50, 0, 400, 300}, {0, 30, 400, 300}},       // above and left of it: moved in
        {{10, 10, 1200, 700}, {0, 30, 1024, 570}},     // larger: shrunk to the area
        {{3000, 2000, 300, 200}, {724, 400, 300, 200}}, // on a screen that is gone
    };
    for (const auto &c : cases)
        EXPECT_EQ(RBWindowPlacement::fittedRect(c.frame, area), c.fitted) << c.frame.x() << "," << c.frame.y();
}

TEST(WindowPlacement, EveryWindowOpensInsideASmallScreen)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EXPECT_TRUE(runChild("EveryWindowFits", {kSmall}, home.path()));
}

TEST(WindowPlacement, TheMainWindowAndItsPanesComeBackAfterARestart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(runChild("FirstRun", {kLarge}, home.path()));
    EXPECT_TRUE(runChild("SecondRun", {kLarge}, home.path()));
}

// A window fitted to a small screen keeps the frame the user chose: after a
// run on the small screen it comes back at that frame on the large one, and
// moved from a small screen to a large one it takes that size again.
TEST(WindowPlacement, AWindowFittedToASmallScreenGetsItsChosenSizeBackOnALargeOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(runChild("ChosenFrame", {kLarge}, home.path()));
    ASSERT_TRUE(runChild("OnTheSmallScreen", {kSmall}, home.path()));
    EXPECT_TRUE(runChild("BackOnTheLargeScreen", {kLarge}, home.path()));
    EXPECT_TRUE(runChild("MovedToTheLargeScreen", {kSmall, kLarge.translated(kSmall.width(), 0)}, home.path()));
}

namespace {

ZVPreferencesWindow *openPreferences()
{
    ZVPreferencesWindow::install();
    ZVPreferencesController::shared()->showWindow();
    return qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
}

QRect savedPreferencesFrame()
{
    const QVariantList saved = defaults()->listValue(RBWindowPlacement::defaultsKey(QStringLiteral("PreferencePanel")));
    if (saved.size() < 4)
        return QRect();
    return QRect(saved[0].toInt(), saved[1].toInt(), saved[2].toInt(), saved[3].toInt());
}

} // namespace

TEST(WindowPlacement, DISABLED_InChildChosenFrame)
{
    useParentsFolders();
    ZVPreferencesWindow *window = openPreferences();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    QTest::qWait(200);
    // The user sizes it.
    window->setGeometry(kChosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == kChosen; }, 5000));
    window->close();
    EXPECT_EQ(savedPreferencesFrame(), kChosen);
    EXPECT_TRUE(defaults()->synchronize());
}

TEST(WindowPlacement, DISABLED_InChildOnTheSmallScreen)
{
    useParentsFolders();
    ASSERT_EQ(savedPreferencesFrame(), kChosen);
    ZVPreferencesWindow *window = openPreferences();
    EXPECT_TRUE(opensInside(window, "preferences"));
    // Fitted, not the frame the user chose: that one is what stays saved.
    EXPECT_LT(window->height(), kChosen.height());
    window->close();
    EXPECT_EQ(savedPreferencesFrame(), kChosen);
    EXPECT_TRUE(defaults()->synchronize());
}

TEST(WindowPlacement, DISABLED_InChildBackOnTheLargeScreen)
{
    useParentsFolders();
    ZVPreferencesWindow *window = openPreferences();
    EXPECT_TRUE(opensInside(window, "preferences"));
    EXPECT_EQ(window->geometry(), kChosen);
}

TEST(WindowPlacement, DISABLED_InChildMovedToTheLargeScreen)
{
    useParentsFolders();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(savedPreferencesFrame(), kChosen);
    ZVPreferencesWindow *window = openPreferences();
    // Opens on the small screen, where its saved frame begins.
    EXPECT_TRUE(opensInside(window, "preferences"));
    ASSERT_LT(window->height(), kChosen.height());
    QTest::qWait(200);

    // Over to the large screen: back to the chosen size.
    const QRect large = QGuiApplication::screens().at(1)->availableGeometry();
    window->move(large.topLeft() + QPoint(100, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == kChosen.size(); }, 10000))
        << window->width() << "x" << window->height();
    EXPECT_TRUE(large.contains(window->frameGeometry()));

    // And back to the small one: fitted again.
    window->move(QPoint(50, 50));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::screens().at(0)->availableGeometry().contains(window->frameGeometry()); }, 10000))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

TEST(WindowPlacement, DISABLED_InChildEveryWindowFits)
{
    useParentsFolders();
    // Frames an earlier run left on a larger screen: each hangs off this one.
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("Main Window")), frame(300, 200, 1200, 800));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("PreferencePanel")), frame(700, 400, 668, 470));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("Logs")), frame(100, 450, 900, 600));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("File Transfers")), frame(800, 500, 420, 320));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("Buddy List")), frame(900, 380, 300, 420));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("Ignore List")), frame(-200, 420, 300, 420));
    defaults()->setValue(RBWindowPlacement::defaultsKey(QStringLiteral("Highlights & Stars")), frame(0, 300, 520, 620));
    defaults()->setValue(QStringLiteral("Inspector Position"), QVariantList{qint64(900), qint64(500)});

    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    EXPECT_TRUE(opensInside(main->window(), "main window"));

    ZVPreferencesWindow::install();
    ZVPreferencesController::shared()->showWindow();
    EXPECT_TRUE(opensInside(ZVPreferencesController::shared()->prefsWindow(), "preferences"));

    ZVLogViewer logs;
    logs.showLogViewer();
    // Shown once the agent had its say (here: at once, there is none).
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.isVisible(); }, 20000));
    EXPECT_TRUE(opensInside(logs.window(), "logs"));

    ZVTransferWindow::install();
    QWidget *transfers = ZVTransferController::sharedInstance()->window();
    ASSERT_TRUE(transfers);
    transfers->show();
    EXPECT_TRUE(opensInside(transfers, "file transfers"));

    QWidget *buddies = ZVBuddyListUI::sharedBuddyList()->window();
    buddies->show();
    EXPECT_TRUE(opensInside(buddies, "buddy list"));
    QWidget *ignores = ZVFilterListUI::sharedFilterList()->window();
    ignores->show();
    EXPECT_TRUE(opensInside(ignores, "ignore list"));

    ZCHSController::sharedInstance()->show();
    EXPECT_TRUE(opensInside(ZCHSController::sharedInstance()->window(), "highlights and stars"));

    ZVInspectorController::install();
    RBInspector *inspector = ZVInspectorController::sharedInstance()->inspector();
    ASSERT_TRUE(inspector);
    inspector->show();
    EXPECT_TRUE(opensInside(inspector->mainWindow(), "inspector"));

    // The new-connection editor drops from under the main window's menus.
    // Networks enough for the editor's list to scroll.
    QList<ZVAbstractNetwork *> many;
    for (int i = 0; i < 40; ++i)
        many.append(ZVNetworkUI::createCounterpartFromDictionary(
            {{"description", QStringLiteral("many-%1").arg(i)}, {"name", QStringLiteral("Network %1").arg(i)}}));
    ASSERT_TRUE(ZVUIGlobals::networkDirectory());
    ZVUIGlobals::networkDirectory()->setNetworks(many);
    ZVNewConnectionEditor::install();
    ZVNewConnectionEditor *editor = ZVNewConnectionEditor::sharedInstance();
    editor->open();
    EXPECT_TRUE(opensInside(editor->window(), "new connection"));
    // Its network list scrolls the usual way: thumb at the top with the
    // first network in sight, at the bottom with the last.
    auto *networks = editor->window()->findChild<QListView *>();
    ASSERT_TRUE(networks && networks->model()->rowCount() > 0);
    QScrollBar *bar = networks->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must be longer than its view";
    networks->scrollToTop();
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(networks->viewport()->rect().contains(networks->visualRect(networks->model()->index(0, 0)).topLeft()));
    networks->scrollToBottom();
    EXPECT_EQ(bar->value(), bar->maximum());
    const QModelIndex last = networks->model()->index(networks->model()->rowCount() - 1, 0);
    EXPECT_TRUE(networks->viewport()->rect().intersects(networks->visualRect(last)));
    const QWidget *menus = main->window()->menuWidget();
    ASSERT_TRUE(menus);
    EXPECT_GE(editor->window()->frameGeometry().top(), menus->mapToGlobal(QPoint(0, menus->height())).y());
}

TEST(WindowPlacement, DISABLED_InChildFirstRun)
{
    useParentsFolders();
    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    QWidget *window = main->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    // No frame yet: a fair share of the screen, centred.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(window->width(), available.width() * 6 / 10);
    EXPECT_GE(window->height(), available.height() * 6 / 10);
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_LE(qAbs(window->frameGeometry().center().x() - available.center().x()), 2);

    // The user moves and sizes the window and the panes.
    window->setGeometry(200, 150, 1000, 700);
    main->setSelectedChannel(joinedChannel());
    ASSERT_GT(main->userListWidth(), 0);
    const QList<int> sizes = main->primarySplitView()->sizes();
    const int total = sizes[0] + sizes[1] + sizes[2];
    main->primarySplitView()->setSizes({180, total - 330, 150});
    ASSERT_EQ(main->connectionListWidth(), 180);
    ASSERT_EQ(main->userListWidth(), 150);
    main->prepareForTermination();
    EXPECT_TRUE(defaults()->synchronize());
}

TEST(WindowPlacement, DISABLED_InChildSecondRun)
{
    useParentsFolders();
    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    QWidget *window = main->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    EXPECT_EQ(window->geometry(), QRect(200, 150, 1000, 700));
    EXPECT_EQ(main->connectionListWidth(), 180);
    main->setSelectedChannel(joinedChannel());
    EXPECT_EQ(main->userListWidth(), 150);
    // Once the window has settled the panes still hold.
    QTest::qWait(200);
    EXPECT_EQ(main->connectionListWidth(), 180);
    EXPECT_EQ(main->userListWidth(), 150);

    // A width stored too narrow to use comes back at the least usable one.
    defaults()->setValue(QStringLiteral("Right Sidebar Width"), 70.0);
    main->hideUserList();
    main->showUserList();
    EXPECT_EQ(main->userListWidth(), 100);
}

} // namespace window_placement_test
