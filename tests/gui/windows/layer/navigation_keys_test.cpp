// ctest-labels: network
// Moving between chats from the keyboard in the main window, linked to a
// FakeAgent: every navigation key moves the source list's selection while the
// input line has the keyboard, and each action is an item of the Go menu
// that shows its key.

#include "tests/gui/windows/InputScene.h"

#include "gui/core/controllers/ZCChannelController.h"
#include "gui/windows/layer/ZVWindowsLayer.h"
#include "gui/windows/menus/ZVMenuController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace navigation_keys_test {

using namespace InputScene;

namespace {

class NavigationKeys : public Scene
{
protected:
    static void SetUpTestSuite()
    {
        ZVWindowsLayer::install();
        Scene::SetUpTestSuite();
    }
};

TEST_F(NavigationKeys, EveryKeyMovesTheSelectionAndIsInTheGoMenu)
{
    TQAllInOneController *main = TQAllInOneController::shared();
    ASSERT_TRUE(main && main->window());
    main->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->window(), 20000));
    ZCController *hub = ZCController::shared();
    ZCChannelController *list = ZCChannelController::shared();
    const auto connections = ZVUIGlobals::connectionController()->connections();
    ASSERT_EQ(connections.size(), 2);
    // A connection's row stands for its console.
    QObject *console1 = connections.at(0);
    QObject *console2 = connections.at(1);
    // Rows: conn-1, #a, #b, bob, conn-2, #c, #d. #d has unread lines.

    struct Case
    {
        const char *what;
        QObject *from;
        QKeyCombination key;
        QObject *to;
    };
    const Case cases[] = {
        {"Ctrl+PgDown: next chat", chat("#a"), Qt::CTRL | Qt::Key_PageDown, chat("#b")},
        {"Alt+Down: next chat", chat("#b"), Qt::ALT | Qt::Key_Down, chat("bob")},
        {"Ctrl+PgUp: previous chat", chat("bob"), Qt::CTRL | Qt::Key_PageUp, chat("#b")},
        {"Alt+Up: previous chat", chat("#b"), Qt::ALT | Qt::Key_Up, chat("#a")},
        {"Alt+Up wraps to the last", console1, Qt::ALT | Qt::Key_Up, chat("#d")},
        {"Alt+Shift+Down: next unread", chat("#a"), Qt::ALT | Qt::SHIFT | Qt::Key_Down, chat("#d")},
        {"Alt+Shift+Up: previous unread", chat("#b"), Qt::ALT | Qt::SHIFT | Qt::Key_Up, chat("#d")},
        {"Alt+1: the first row", chat("#c"), Qt::ALT | Qt::Key_1, console1},
        {"Alt+3: the third row", chat("#c"), Qt::ALT | Qt::Key_3, chat("#b")},
        {"Alt+5: the fifth row", chat("#a"), Qt::ALT | Qt::Key_5, console2},
        {"Alt+7: the seventh row", chat("#a"), Qt::ALT | Qt::Key_7, chat("#d")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        list->makeTableViewSelectObject(c.from);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->selectedObjects() == QList<QObject *>{c.from}; }, 20000));
        // Showing #d read it: it is unread again for each case.
        chat("#d")->setUnreadLines(2);
        chat("#d")->setUnreadHighlights(1);
        chat("#d")->updateRepresentation();
        main->focus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field(); }, 20000));
        QTest::keyClick(field(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->selectedObjects() == QList<QObject *>{c.to}; }, 20000));
    }
    // Alt+Left goes back to the chat viewed before.
    ASSERT_FALSE(HasFailure()) << "the unread walk: " << chat("#d")->representation().primaryCount();
    list->makeTableViewSelectObject(chat("#b"));
    list->makeTableViewSelectObject(chat("#c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == chat("#c"); }, 20000));
    main->focus();
    QTest::keyClick(field(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->selectedChannel() == chat("#b"); }, 20000));
    // Nine keys are no more than the rows there are: Alt+9 changes nothing.
    QTest::keyClick(field(), Qt::Key_9, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(hub->selectedChannel(), chat("#b"));
    chat("#d")->setUnreadLines(0);
    chat("#d")->setUnreadHighlights(0);
    chat("#d")->updateRepresentation();

    // The Go menu lists each action with its key.
    QMenu *go = nullptr;
    for (QAction *action : main->window()->menuBar()->actions())
        if (action->text() == QLatin1String("Go"))
            go = action->menu();
    ASSERT_TRUE(go);
    QMap<QString, QString> keys;
    std::function<void(QMenu *)> collect = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator())
                keys.insert(action->text(), action->shortcut().toString());
        }
    };
    collect(go);
    EXPECT_EQ(keys.value("Previous Chat"), "Ctrl+PgUp");
    EXPECT_EQ(keys.value("Next Chat"), "Ctrl+PgDown");
    EXPECT_EQ(keys.value("Previous Unread Chat"), "Alt+Shift+Up");
    EXPECT_EQ(keys.value("Next Unread Chat"), "Alt+Shift+Down");
    EXPECT_EQ(keys.value("Last Viewed Chat"), "Alt+Left");
    EXPECT_EQ(keys.value("Chat 1"), "Alt+1");
    EXPECT_EQ(keys.value("Chat 9"), "Alt+9");
    for (const char *title : {"Previous Chat in Window", "Next Chat in Window", "Scroll to Bottom",
                              "Scroll to Last Unread Mark", "Previous Highlight", "Next Highlight"})
        EXPECT_FALSE(keys.value(QLatin1String(title)).isEmpty()) << title;
}

} // namespace

} // namespace navigation_keys_test
