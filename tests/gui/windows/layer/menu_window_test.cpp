// The menus in the main window: the bar holds the main menu alone (every
// live shortcut once), the File menu's close keys follow "closeChannel",
// the pull-down buttons, the right button group, the user list's action
// button and the source list's context menu.

#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/windows/layer/ZVWindowsLayer.h"
#include "gui/windows/menus/ZVMenuController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace menu_window_test {

namespace {

// Every action a menu shows, submenus included (an action shown twice once).
void collect(QMenu *menu, QList<QAction *> &into)
{
    for (QAction *action : menu->actions()) {
        if (!into.contains(action))
            into.append(action);
        if (QMenu *sub = action->menu())
            collect(sub, into);
    }
}

TEST(MenusInTheMainWindow, TheBarButtonsAndContextMenuAreTheMenus)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWindowsLayer::install();
    ZCController *hub = ZCController::shared();
    TQAllInOneController *main = TQAllInOneController::shared();
    ZVMenuController *menus = ZVMenuController::existing();
    ASSERT_TRUE(menus) << "made with the main window";

    // The bar: the main menu only, the window's own stand-in gone.
    QStringList titles;
    QList<QAction *> live;
    for (QAction *action : main->window()->menuBar()->actions()) {
        titles.append(action->text());
        if (QMenu *menu = action->menu())
            collect(menu, live);
    }
    EXPECT_EQ(titles, (QStringList{"File", "Connection", "Channel", "User", "Go", "Window", "Help"}));
    // Qt runs no shortcut that two live actions share.
    QMap<QString, QStringList> byKey;
    for (QAction *action : live)
        if (!action->shortcut().isEmpty())
            byKey[action->shortcut().toString()].append(action->text());
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(", ").toStdString();
    // Titles show as written: a "&" in one marks no mnemonic.
    for (QAction *action : live)
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
    EXPECT_EQ(menus->item(QStringLiteral("toggleSpecial"))->iconText(), QStringLiteral("Highlights & Stars"));
    for (const char *key : {"Ctrl+Shift+N", "Ctrl+N", "Ctrl+,", "Ctrl+Q", "Ctrl+Alt+Q", "Ctrl+/", "Ctrl+Alt+/",
                            "Ctrl+Shift+Backspace", "Ctrl+W", "Ctrl+Shift+W"})
        EXPECT_TRUE(byKey.contains(QLatin1String(key))) << key;

    // "closeChannel" on: Ctrl+W closes the chats, Ctrl+Shift+W the window; off: the other way.
    QVariantMap values = hub->defaults();
    hub->loadPreferences(values);
    EXPECT_EQ(menus->item(QStringLiteral("close"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(menus->item(QStringLiteral("closeWindow"))->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    values.insert(QStringLiteral("closeChannel"), false);
    hub->loadPreferences(values);
    EXPECT_EQ(menus->item(QStringLiteral("closeWindow"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    hub->loadPreferences(hub->defaults());

    // The pull-downs and the user list's button carry the menus.
    const QList<QPointer<QToolButton>> pulls = menus->pullDownButtons();
    ASSERT_EQ(pulls.size(), 3);
    EXPECT_EQ(pulls.at(0)->menu(), menus->plusMenu());
    EXPECT_EQ(pulls.at(1)->menu(), menus->minusMenu());
    EXPECT_EQ(pulls.at(2)->menu(), menus->smartMenu());
    for (const QPointer<QToolButton> &button : pulls)
        EXPECT_EQ(button->window(), main->window());
    ASSERT_TRUE(menus->userListActionButton());
    EXPECT_EQ(menus->userListActionButton()->menu(), hub->userMenu());
    EXPECT_EQ(menus->userListActionButton()->window(), main->window());
    QStringList plus;
    for (QAction *action : menus->plusMenu()->actions())
        plus.append(action->text() + QLatin1Char('=') + action->shortcut().toString());
    EXPECT_EQ(plus, (QStringList{"New Connection...=Ctrl+Shift+N", "New Channel...=Ctrl+N"}));

    // The right group: the whois panel for nobody in particular.
    const QList<QPointer<QToolButton>> right = menus->rightSegment();
    ASSERT_EQ(right.size(), 3);
    ZCWindowServices::shared()->clearCalls();
    right.at(1)->click();
    EXPECT_EQ(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).size(), 1);

    // The source list asks the menus for its context menu.
    RBSourceListView *list = ZCChannelController::shared()->outlineView();
    ASSERT_EQ(list->sourceListDelegate(), menus);
    QMenu *context = list->sourceListDelegate()->contextualMenuForSourceList(list);
    QStringList items;
    for (QAction *action : context->actions())
        items.append(action->text());
    EXPECT_EQ(items, (QStringList{"New Channel...", "Edit Channel...", "Delete Channel..."}));
}

} // namespace

} // namespace menu_window_test
