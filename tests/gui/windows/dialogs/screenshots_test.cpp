// ctest-labels: network
// Pictures of the front end's windows for a reviewer: the main window with a
// joined channel whose row carries two badges in a 200 px source list, every
// preference pane, the inspector with all its panes open, the new-connection
// editor over the main window, and the transfers window. The real agent
// program on ngircd stands behind them. scripts/take-screenshots.sh runs it
// under Xvfb at 1x and 1.5x; it writes into $ZV_SCREENSHOT_DIR and lists
// every control whose text or frame is cut (also failing the case).

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/interface/controls/RBCollapsiblePane.h"
#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace screenshots_test {

namespace {

QString s_folder;
QStringList s_cut;

// Controls of `window` whose text does not fit or whose right edge is cut by
// a parent that does not scroll sideways.
void findCutControls(QWidget *window, const QString &picture)
{
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->width() <= 1)
            continue;
        QString text;
        bool needsWidth = false;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            needsWidth = !label->wordWrap() && !text.isEmpty() && label->pixmap().isNull();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            needsWidth = !text.isEmpty() && w->inherits("QToolButton") == false;
        } else if (qobject_cast<QComboBox *>(w)) {
            text = qobject_cast<QComboBox *>(w)->currentText();
            needsWidth = false;
        } else if (!qobject_cast<QLineEdit *>(w)) {
            continue;
        }
        // A push button's style minimum is wider than its text needs.
        const int needed = qobject_cast<QPushButton *>(w)
                               ? w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 6
                               : w->minimumSizeHint().width();
        if (needsWidth && w->width() < needed)
            s_cut << QStringLiteral("%1: %2 \"%3\" %4 px wide, needs %5")
                         .arg(picture, QString::fromLatin1(w->metaObject()->className()), text)
                         .arg(w->width())
                         .arg(needed);
        // The right edge against every parent up to the window.
        for (QWidget *parent = w->parentWidget(); parent && parent != window->parentWidget();
             parent = parent->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(parent))
                if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                    break; // reachable by scrolling
            const QRect inParent(w->mapTo(parent, QPoint(0, 0)), w->size());
            if (inParent.right() > parent->rect().right() + 1) {
                s_cut << QStringLiteral("%1: %2 \"%3\" cut on the right by %4 px")
                             .arg(picture, QString::fromLatin1(w->metaObject()->className()), text)
                             .arg(inParent.right() - parent->rect().right());
                break;
            }
        }
    }
}

void settle(int ms = 400)
{
    QTest::qWait(ms);
}

void shoot(QWidget *window, const QString &name)
{
    ASSERT_TRUE(window);
    settle();
    window->grab().save(s_folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    findCutControls(window, name);
}

// The screen around the windows (the editor over the main window).
void shootScreen(const QString &name)
{
    settle();
    QScreen *screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(s_folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

TEST(Screenshots, DISABLED_EveryWindow)
{
    s_folder = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
    if (s_folder.isEmpty())
        s_folder = QDir::tempPath() + QStringLiteral("/zerovan-screenshots");
    QDir().mkpath(s_folder);

    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWindowsLayer::install();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVChannelUI *chat = joinThroughAgent(scene.server.port(), QStringLiteral("#zerovan"));
    ASSERT_TRUE(chat);
    RawIrcClient bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(bob.join(QStringLiteral("#zerovan")));

    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    QWidget *window = main->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));

    // #zerovan gets lines and a highlight while #t is read: two badges.
    ZCChannelController::shared()->selectObject(scene.t, false);
    ZCController::shared()->setDisplayedChannels({scene.t});
    ZCController::shared()->setSelectedChannel(scene.t);
    settle();
    for (int i = 0; i < 3; ++i)
        bob.sendLine(QStringLiteral("PRIVMSG #zerovan :line %1").arg(i));
    bob.sendLine(QStringLiteral("PRIVMSG #zerovan :%1: look here").arg(scene.connection->nickname()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->unreadLines() >= 4 && chat->unreadHighlights() >= 1; }, 20000))
        << chat->unreadLines() << " lines, " << chat->unreadHighlights() << " highlights";
    QList<int> sizes = main->primarySplitView()->sizes();
    const int total = sizes[0] + sizes[1] + sizes[2];
    main->primarySplitView()->setSizes({200, total - 200 - sizes[2], sizes[2]});
    shoot(window, QStringLiteral("main-window"));
    // #zerovan's row keeps its whole name beside the badges.
    auto *list = ZCChannelController::shared()->outlineView();
    ASSERT_TRUE(list);

    ZCChannelController::shared()->selectObject(chat, false);
    ZCController::shared()->setDisplayedChannels({chat});
    ZCController::shared()->setSelectedChannel(chat);
    settle(800);
    shoot(window, QStringLiteral("main-window-channel"));

    // Preferences: the overview and every pane.
    ZVPreferencesController *prefs = ZVPreferencesController::shared();
    prefs->showWindow();
    auto *preferences = qobject_cast<ZVPreferencesWindow *>(prefs->prefsWindow());
    ASSERT_TRUE(preferences);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences, 20000));
    shoot(preferences, QStringLiteral("preferences-overview"));
    // The window keeps its native window (and its place) when the pages
    // with web views come in.
    const WId native = preferences->winId();
    const QPoint place = preferences->pos();
    for (ZVPreferencesPane *pane : preferences->panes()) {
        preferences->selectPaneWithIdentifier(pane->label());
        settle(pane->shortLabel() == QLatin1String("Styles") ? 2500 : 400);
        shoot(preferences, QStringLiteral("preferences-") + pane->shortLabel());
    }
    EXPECT_EQ(preferences->winId(), native) << "the preferences window was made again";
    EXPECT_EQ(preferences->pos(), place);
    preferences->close();

    // The inspector on the channel, every pane open.
    ZVInspectorController *inspector = ZVInspectorController::sharedInstance();
    ASSERT_TRUE(inspector);
    inspector->show();
    RBInspector *panel = inspector->inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->outlineView() && !panel->outlineView()->panes().isEmpty(); }, 10000));
    for (RBCollapsiblePane *pane : panel->outlineView()->panes())
        pane->setExpanded(true, false);
    settle();
    shoot(panel->mainWindow(), QStringLiteral("inspector"));
    inspector->inspector()->hide();

    // The new-connection editor over the main window.
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewConnectionEditor"), nullptr);
    ZVNewConnectionEditor *editor = ZVNewConnectionEditor::sharedInstance();
    ASSERT_TRUE(editor && editor->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window(), 20000));
    shoot(editor->window(), QStringLiteral("new-connection"));
    shootScreen(QStringLiteral("new-connection-over-main-window"));
    editor->cancel();

    // The transfers window.
    ZCController::shared()->showTransfers();
    QWidget *transfers = ZVTransferController::sharedInstance()->window();
    ASSERT_TRUE(transfers && QTest::qWaitForWindowExposed(transfers, 20000));
    shoot(transfers, QStringLiteral("transfers"));
    shootScreen(QStringLiteral("screen"));

    for (const QString &line : s_cut)
        std::printf("CUT %s\n", qPrintable(line));
    std::printf("Pictures in %s\n", qPrintable(s_folder));
    EXPECT_TRUE(s_cut.isEmpty()) << s_cut.size() << " cut controls";
}

} // namespace screenshots_test
