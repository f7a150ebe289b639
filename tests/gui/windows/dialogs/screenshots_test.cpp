// ctest-labels: network
// Pictures of the front end's windows for a reviewer: the main window with a
// joined channel whose row carries two badges in a 200 px source list, every
// preference pane, the inspector with all its panes open, the new-connection
// editor over the main window, the whois panel, and every other window and
// sheet. The whole front end, started as the program starts it, runs with
// the real agent program on ngircd behind it. scripts/take-screenshots.sh
// runs it under Xvfb on a large, a laptop's and a small screen, at 1x and
// 1.5x; it writes into $ZV_SCREENSHOT_DIR and lists (also failing the case)
// every control whose text or frame is cut or that lies outside its window
// ("CUT"), every label whose text is cut though its window has room for it
// ("ELIDED"), and every pane, box or page that shows nothing ("EMPTY").

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/interface/controls/RBCollapsiblePane.h"
#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/shell/RBAboutBoxController.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/dialogs/ZVBanlistController.h"
#include "gui/windows/dialogs/ZVNewChannelEditor.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/dialogs/ZVProxyEditor.h"
#include "gui/windows/dialogs/ZVWhoisController.h"
#include "gui/windows/layer/ZVWindowsLayer.h"
#include "gui/windows/logs/ZVRichLogWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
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
#include <QTextEdit>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace screenshots_test {

namespace {

QString s_folder;
QStringList s_faults;

QString describe(const QString &picture, const QWidget *w, const QString &text)
{
    return QStringLiteral("%1: %2 %3\"%4\"")
        .arg(picture, QString::fromLatin1(w->metaObject()->className()),
             w->objectName().isEmpty() ? QString() : w->objectName() + QLatin1Char(' '), text);
}

// Whether the part of `w` past `parent`'s edge can be scrolled into sight.
bool scrollsTo(const QWidget *parent, Qt::Orientation orientation)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(parent);
    // The viewport of a scroll area scrolls as the area does.
    if (!area && parent->parentWidget())
        if (const auto *outer = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()))
            if (outer->viewport() == parent)
                area = outer;
    if (!area)
        return false;
    return (orientation == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy())
           != Qt::ScrollBarAlwaysOff;
}

// Controls of `window` whose text does not fit, or whose right or bottom
// edge is cut by a parent that does not scroll that way (the window too).
void findCutControls(QWidget *window, const QString &picture)
{
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->width() <= 1 || w->height() <= 1)
            continue;
        QString text;
        bool needsWidth = false;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            needsWidth = !label->wordWrap() && !text.isEmpty() && label->pixmap().isNull();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            needsWidth = !text.isEmpty() && w->inherits("QToolButton") == false;
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            text = combo->currentText();
        } else if (!qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w)
                   && !qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QTextEdit *>(w)) {
            continue;
        }
        // A push button's style minimum is wider than its text needs.
        const int needed = qobject_cast<QPushButton *>(w)
                               ? w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 6
                               : w->minimumSizeHint().width();
        if (needsWidth && w->width() < needed) {
            // A label cut though its window has the room: its layout holds it in.
            const bool room = qobject_cast<QLabel *>(w) && window->width() - w->mapTo(window, QPoint()).x() >= needed;
            s_faults << QStringLiteral("%1 %2 px wide, needs %3")
                            .arg(QLatin1String(room ? "ELIDED" : "CUT") + QLatin1Char(' ') + describe(picture, w, text))
                            .arg(w->width())
                            .arg(needed);
        }
        // The edges against every parent up to the window itself.
        bool cutRight = false, cutBottom = false;
        for (QWidget *parent = w->parentWidget(); parent && parent != window->parentWidget();
             parent = parent->parentWidget()) {
            if (scrollsTo(parent, Qt::Horizontal))
                cutRight = true; // reachable by scrolling: no more checks that way
            if (scrollsTo(parent, Qt::Vertical))
                cutBottom = true;
            const QRect inParent(w->mapTo(parent, QPoint(0, 0)), w->size());
            const QString where = parent == window ? QStringLiteral("its window") : QStringLiteral("its parent");
            if (!cutRight && inParent.right() > parent->rect().right() + 1) {
                s_faults << QStringLiteral("CUT %1 cut on the right by %2 px (%3)")
                                .arg(describe(picture, w, text))
                                .arg(inParent.right() - parent->rect().right())
                                .arg(where);
                cutRight = true;
            }
            if (!cutBottom && inParent.bottom() > parent->rect().bottom() + 1) {
                s_faults << QStringLiteral("CUT %1 cut at the bottom by %2 px (%3)")
                                .arg(describe(picture, w, text))
                                .arg(inParent.bottom() - parent->rect().bottom())
                                .arg(where);
                cutBottom = true;
            }
            if (cutRight && cutBottom)
                break;
        }
    }
}

// The text of a web view's page, once it has some (empty after `ms`).
QString pageText(QWebEngineView *view, int ms)
{
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            bool answered = false;
            view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText.trim() : ''"),
                                        [&](const QVariant &value) {
                                            text = value.toString();
                                            answered = true;
                                        });
            (void)QTest::qWaitFor([&] { return answered; }, 5000);
            return !text.isEmpty();
        },
        ms);
    return text;
}

// Panes and boxes that show nothing: a page without a control, a chooser
// with nothing chosen, a web page without text.
void findEmpty(QWidget *window, const QString &picture, QWidget *page = nullptr)
{
    if (page) {
        bool control = false;
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->isVisibleTo(window)
                && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)
                    || qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractSpinBox *>(w)
                    || qobject_cast<QWebEngineView *>(w)))
                control = true;
        if (!control)
            s_faults << QStringLiteral("EMPTY %1: the page has no control").arg(picture);
    }
    // Choosers that draw their own title (a group, an application) are left out.
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        if (combo->metaObject() == &QComboBox::staticMetaObject && combo->isVisibleTo(window) && combo->isEnabled() && !combo->isEditable() && combo->currentText().isEmpty())
            s_faults << QStringLiteral("EMPTY %1 shows nothing (%2 items)")
                            .arg(describe(picture, combo, QString()))
                            .arg(combo->count());
    for (QWebEngineView *view : window->findChildren<QWebEngineView *>())
        if (view->isVisibleTo(window) && pageText(view, 20000).isEmpty())
            s_faults << QStringLiteral("EMPTY %1 shows no page").arg(describe(picture, view, QString()));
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

// The window lies inside the screen's available area (opening places it
// there, and a page that needs more room than it has scrolls instead).
void checkOnScreen(QWidget *window, const QString &name)
{
    const QRect available = window->screen()->availableGeometry();
    if (!QTest::qWaitFor([&] { return available.contains(window->frameGeometry()); }, 3000))
        s_faults << QStringLiteral("CUT %1: the window (%2,%3 %4x%5) is outside the screen's area (%6x%7)")
                        .arg(name)
                        .arg(window->frameGeometry().x())
                        .arg(window->frameGeometry().y())
                        .arg(window->frameGeometry().width())
                        .arg(window->frameGeometry().height())
                        .arg(available.width())
                        .arg(available.height());
}

// A window that opens on its own: up, pictured and checked.
void shootWindow(QWidget *window, const QString &name)
{
    ASSERT_TRUE(window) << qPrintable(name);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000)) << qPrintable(name);
    checkOnScreen(window, name);
    shoot(window, name);
    findEmpty(window, name);
}

// A window that runs an event loop of its own (a modal prompt), opened by
// `open`: pictured, checked and dismissed from within that loop.
void shootModal(const QString &name, const std::function<void()> &open)
{
    bool shot = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || shot)
            return;
        shot = true;
        poll.stop();
        shootWindow(modal, name);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    if (!QTest::qWaitFor([&] { return shot; }, 20000))
        s_faults << QStringLiteral("EMPTY %1: the window never opened").arg(name);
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

    // The whole front end as the program starts it, with its settings,
    // styles and windows.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVChatPageSink::setFactory(ZVWebModule::makeChatPage);
    ZVWindowsLayer::install();
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    const QString linked = linkWholeFrontEnd(agent);
    ASSERT_TRUE(linked.isEmpty()) << qPrintable(linked);
    ZVChannelUI *t = joinThroughAgent(server.port(), QStringLiteral("#t"));
    ASSERT_TRUE(t);
    ZVChannelUI *chat = joinThroughAgent(server.port(), QStringLiteral("#zerovan"));
    ASSERT_TRUE(chat);
    auto *connection = qobject_cast<ZVConnectionUI *>(chat->connection());
    ASSERT_TRUE(connection);
    RawIrcClient bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connectAndRegister(server.port()));
    ASSERT_TRUE(bob.join(QStringLiteral("#zerovan")));

    TQAllInOneController *main = TQAllInOneController::shared();
    main->showMainWindow();
    QWidget *window = main->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));

    // #zerovan gets lines and a highlight while #t is read: two badges.
    ZCChannelController::shared()->selectObject(t, false);
    ZCController::shared()->setDisplayedChannels({t});
    ZCController::shared()->setSelectedChannel(t);
    settle();
    for (int i = 0; i < 3; ++i)
        bob.sendLine(QStringLiteral("PRIVMSG #zerovan :line %1").arg(i));
    bob.sendLine(QStringLiteral("PRIVMSG #zerovan :%1: look here").arg(connection->nickname()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->unreadLines() >= 4 && chat->unreadHighlights() >= 1; }, 20000))
        << chat->unreadLines() << " lines, " << chat->unreadHighlights() << " highlights";
    QList<int> sizes = main->primarySplitView()->sizes();
    const int total = sizes[0] + sizes[1] + sizes[2];
    main->primarySplitView()->setSizes({200, total - 200 - sizes[2], sizes[2]});
    shootWindow(window, QStringLiteral("main-window"));
    auto *list = ZCChannelController::shared()->outlineView();
    ASSERT_TRUE(list);

    // The chat shows its page with bob's lines once selected.
    ZCChannelController::shared()->selectObject(chat, false);
    ZCController::shared()->setDisplayedChannels({chat});
    ZCController::shared()->setSelectedChannel(chat);
    QWidget *pageWidget = chat->webView();
    ASSERT_TRUE(pageWidget);
    auto *page = qobject_cast<QWebEngineView *>(pageWidget);
    if (!page)
        page = pageWidget->findChild<QWebEngineView *>();
    ASSERT_TRUE(page) << pageWidget->metaObject()->className();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 20000)) << "the chat's page is not shown";
    EXPECT_TRUE(pageText(page, 20000).contains(QStringLiteral("look here")));
    shootWindow(window, QStringLiteral("main-window-channel"));

    // Preferences: the overview and every pane.
    ZVPreferencesController *prefs = ZVPreferencesController::shared();
    prefs->showWindow();
    auto *preferences = qobject_cast<ZVPreferencesWindow *>(prefs->prefsWindow());
    ASSERT_TRUE(preferences);
    shootWindow(preferences, QStringLiteral("preferences-overview"));
    // The window keeps its native window (and its place) when the pages
    // with web views come in.
    const WId native = preferences->winId();
    const QPoint place = preferences->pos();
    for (ZVPreferencesPane *pane : preferences->panes()) {
        preferences->selectPaneWithIdentifier(pane->label());
        const QString name = QStringLiteral("preferences-") + pane->shortLabel();
        // The web pages come before the picture.
        for (QWebEngineView *view : pane->mainView()->findChildren<QWebEngineView *>())
            pageText(view, 20000);
        shoot(preferences, name);
        checkOnScreen(preferences, name);
        findEmpty(preferences, name, pane->mainView());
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
    shootWindow(panel->mainWindow(), QStringLiteral("inspector"));
    inspector->inspector()->hide();

    // The new-connection editor over the main window.
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewConnectionEditor"), nullptr);
    ZVNewConnectionEditor *editor = ZVNewConnectionEditor::sharedInstance();
    ASSERT_TRUE(editor);
    shootWindow(editor->window(), QStringLiteral("new-connection"));
    shootScreen(QStringLiteral("new-connection-over-main-window"));
    editor->cancel();

    // The sheets of a connection and a channel: the names to join, the
    // server's list of channels, the proxy, the bans.
    shootModal(QStringLiteral("join-channel"), [&] {
        ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewChannelEditor"), connection);
    });
    ZVNewChannelEditor *channels = ZVNewChannelEditor::shared();
    connection->fetchConnectionList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return channels->window() && channels->window()->isVisible() && !channels->listing(); }, 30000));
    shootWindow(channels->window(), QStringLiteral("channel-list"));
    channels->cancel();
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVProxyEditor"), connection);
    shootWindow(ZVProxyEditor::shared()->window(), QStringLiteral("proxy"));
    ZVProxyEditor::shared()->cancel();
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), chat);
    shootWindow(ZVBanlistController::shared()->window(), QStringLiteral("ban-list"));
    ZVBanlistController::shared()->window()->close();
    // The whois panel on bob.
    auto *bobInChat = qobject_cast<ZVPersonUI *>(chat->personWithName(QStringLiteral("bob")));
    ASSERT_TRUE(bobInChat);
    ZCWindowServices::shared()->startWhois(bobInChat);
    ZVWhoisController *whois = ZVWhoisController::sharedInstance();
    ASSERT_TRUE(whois && whois->isOpen());
    shootWindow(whois->parentWindow(), QStringLiteral("whois"));
    whois->close();

    // The other windows.
    ZCController::shared()->showTransfers();
    shootWindow(ZVTransferController::sharedInstance()->window(), QStringLiteral("transfers"));
    ZCController::shared()->showLogViewer();
    ASSERT_TRUE(QTest::qWaitFor([] { return ZVLogViewer::shared()->window() && ZVLogViewer::shared()->window()->isVisible(); }, 20000));
    shootWindow(ZVLogViewer::shared()->window(), QStringLiteral("logs"));
    ZCHSController::sharedInstance()->show();
    shootWindow(ZCHSController::sharedInstance()->window(), QStringLiteral("highlights-and-stars"));
    ZVBuddyListUI::sharedBuddyList()->window()->show();
    shootWindow(ZVBuddyListUI::sharedBuddyList()->window(), QStringLiteral("buddy-list"));
    ZVFilterListUI::sharedFilterList()->window()->show();
    shootWindow(ZVFilterListUI::sharedFilterList()->window(), QStringLiteral("ignore-list"));
    RBAboutBoxController::sharedController()->showBox();
    shootWindow(RBAboutBoxController::sharedController(), QStringLiteral("about"));
    shootScreen(QStringLiteral("screen"));

    for (const QString &line : s_faults)
        std::printf("%s\n", qPrintable(line));
    std::printf("Pictures in %s\n", qPrintable(s_folder));
    EXPECT_TRUE(s_faults.isEmpty()) << s_faults.size() << " cut, elided or empty";
}

} // namespace screenshots_test
