// The main window without an agent: its title, its side panes and their
// stored widths, the question before it closes, and typed keys that reach
// the input line.

#include "support/ScriptedAlertPresenter.h"

#include "core/interface/controls/RBSplitView.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace main_window_test {

namespace {

RBUserDefaults *defaults()
{
    return RBUserDefaults::standardUserDefaults();
}

// Every widget shown as a window of its own while it is installed.
class ShownWindows : public QObject
{
public:
    QList<QPointer<QWidget>> shown;
    QStringList classes;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow()) {
            shown.append(static_cast<QWidget *>(object));
            classes.append(QString::fromLatin1(object->metaObject()->className()));
        }
        return false;
    }
};

class MainWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        // Widths stored by an earlier run; the user list was left open.
        defaults()->setValue(QStringLiteral("Left Sidebar Width"), 170.0);
        defaults()->setValue(QStringLiteral("Right Sidebar Width"), 160.0);
        defaults()->setValue(QStringLiteral("userlistHidden"), false);
        windowsAtLaunch = new ShownWindows; // lives as long as the suite's window
        qApp->installEventFilter(windowsAtLaunch);
        main = TQAllInOneController::shared();
        main->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main->window(), 20000));
        qApp->removeEventFilter(windowsAtLaunch);
    }

    void SetUp() override
    {
        main->window()->show();
        main->setSelectedChannel(nullptr);
    }

    // A channel on network Net where the user is `nickname`.
    ZVChannelUI *channel(const QString &name, const QString &nickname, const QVariantList &modes = {})
    {
        const QString n = QString::number(++serial);
        ZVNetworkUI::createCounterpartFromDictionary({{"description", "net-" + n}, {"name", "Net"}});
        auto *connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>("conn-" + n);
        connection->setServerDictionary({{"description", "srv-" + n}, {"address", "irc.net.test"}, {"networkUUID", "net-" + n}});
        connection->setNickname(nickname);
        ZVChannelUI *chat = ZVChannelUI::createCounterpartFromDictionary(
            {{"description", "chat-" + n}, {"name", name}, {"isChannel", true}, {"status", 2}}, connection);
        if (!modes.isEmpty())
            chat->setAttributes({{"5", modes}});
        return chat;
    }

    static inline TQAllInOneController *main = nullptr;
    static inline int serial = 0;
    static inline ShownWindows *windowsAtLaunch = nullptr;
};

TEST_F(MainWindow, BuildingAndShowingItShowsNoOtherWindow)
{
    // A part shown before it is placed in the window (the groups pop-up of
    // the bottom bar) would be a window of its own for a moment.
    ASSERT_FALSE(windowsAtLaunch->shown.isEmpty());
    for (int i = 0; i < windowsAtLaunch->shown.size(); ++i)
        EXPECT_EQ(windowsAtLaunch->shown[i].data(), main->window()) << windowsAtLaunch->classes[i].toStdString();
}

TEST_F(MainWindow, TitleNamesNetworkNicknameChatAndModes)
{
    // No dock: the window carries the program's icon, which badges are drawn on.
    EXPECT_FALSE(RBKitImages::applicationIcon().isNull());
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

    const QVariantList nt{QStringLiteral("n"), QStringLiteral("t")};
    struct Case
    {
        const char *nickname;
        QVariantList modes;
        QString title;
    };
    const Case cases[] = {
        {"me", nt, QStringLiteral("Net (me) \u2014 #chat (+nt)")},
        {"*", nt, QStringLiteral("Net \u2014 #chat (+nt)")},
        {"", nt, QStringLiteral("Net \u2014 #chat (+nt)")},
        {"me", {}, QStringLiteral("Net (me) \u2014 #chat")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        main->setSelectedChannel(channel(QStringLiteral("#chat"), QLatin1String(c.nickname), c.modes));
        EXPECT_EQ(main->window()->windowTitle(), c.title);
    }

    // The title follows the chat: modes, nickname; a key never shows.
    ZVChannelUI *chat = channel(QStringLiteral("#chat"), QStringLiteral("me"), nt);
    main->setSelectedChannel(chat);
    chat->setPassword(QStringLiteral("secret"));
    chat->setAttributes({{"5", QVariantList{QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("k")}}});
    EXPECT_EQ(main->window()->windowTitle(), QStringLiteral("Net (me) \u2014 #chat (+ntk ***)"));
    chat->connection()->setNickname(QStringLiteral("you"));
    EXPECT_EQ(main->window()->windowTitle(), QStringLiteral("Net (you) \u2014 #chat (+ntk ***)"));
    EXPECT_FALSE(main->showsLock());
    chat->connection()->server()->setSecure(true);
    EXPECT_TRUE(main->showsLock());

    main->setSelectedChannel(nullptr);
    EXPECT_EQ(main->window()->windowTitle(), QStringLiteral("Zerovan"));
    EXPECT_FALSE(main->showsLock());
}

TEST_F(MainWindow, PanesOpenAtTheirStoredWidthsAndTheUserListFollowsTheChat)
{
    EXPECT_EQ(main->connectionListWidth(), 170);
    // Open but collapsed until a joined channel with its names is selected.
    EXPECT_EQ(main->userListWidth(), 0);
    ZVChannelUI *chat = channel(QStringLiteral("#t"), QStringLiteral("me"));
    main->setSelectedChannel(chat);
    EXPECT_EQ(main->userListWidth(), 0);
    chat->setDidValidateNames(true);
    EXPECT_EQ(main->userListWidth(), 160);
    chat->setStatus(0); // parted
    EXPECT_EQ(main->userListWidth(), 0);
    chat->setStatus(2);
    EXPECT_EQ(main->userListWidth(), 160);

    // Hidden by hand: stays hidden for joined channels, and is remembered.
    main->hideUserList();
    EXPECT_TRUE(defaults()->boolValue(QStringLiteral("userlistHidden")));
    main->channelDidChange(chat);
    EXPECT_EQ(main->userListWidth(), 0);
    main->showUserList();
    EXPECT_FALSE(defaults()->boolValue(QStringLiteral("userlistHidden")));
    EXPECT_EQ(main->userListWidth(), 160);

    main->hideConnectionList();
    EXPECT_EQ(main->connectionListWidth(), 0);
    // Nothing stored (or 0) gives the default widths.
    defaults()->setValue(QStringLiteral("Left Sidebar Width"), 0.0);
    defaults()->removeValue(QStringLiteral("Right Sidebar Width"));
    main->showConnectionList();
    EXPECT_EQ(main->connectionListWidth(), 135);
    main->hideUserList();
    main->showUserList();
    EXPECT_EQ(main->userListWidth(), 144);

}

TEST_F(MainWindow, ClosingAsksUnlessTheUserSaidNotTo)
{
    ScriptedAlertPresenter alerts;
    defaults()->setValue(QStringLiteral("warningDialog"), false);

    // "Cancel" with "do not ask again" ticked: stays open, the choice is kept.
    alerts.answers = {1};
    alerts.onPresent = [](const RBAlert &alert) { alert.suppressionChecked = true; };
    EXPECT_FALSE(main->window()->close());
    EXPECT_TRUE(main->window()->isVisible());
    ASSERT_EQ(alerts.alerts.size(), 1);
    const RBAlert &asked = alerts.alerts.first();
    EXPECT_EQ(asked.messageText, QStringLiteral("Close the main window?"));
    EXPECT_EQ(asked.informativeText,
              QStringLiteral("Zerovan stays connected. Start Zerovan again to bring the window back."));
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Close"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(asked.showsSuppressionButton);
    EXPECT_TRUE(defaults()->boolValue(QStringLiteral("warningDialog")));

    // The next close happens without a question and only hides the window.
    EXPECT_TRUE(main->window()->close());
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_FALSE(main->window()->isVisible());
    EXPECT_EQ(TQAllInOneController::existing(), main);

    // Asked again: "Close" unticked closes and keeps asking.
    main->window()->show();
    defaults()->setValue(QStringLiteral("warningDialog"), false);
    alerts.answers = {0};
    alerts.onPresent = {};
    EXPECT_TRUE(main->window()->close());
    EXPECT_EQ(alerts.alerts.size(), 2);
    EXPECT_FALSE(defaults()->boolValue(QStringLiteral("warningDialog")));
}

TEST_F(MainWindow, TypedKeysGoToTheInputLine)
{
    main->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->window(), 20000));
    auto *line = new QLineEdit;
    main->setInputView(line);
    ASSERT_EQ(main->input(), line);
    QWidget page;

    // Typed text, also beyond ASCII, lands at the end of the input line.
    line->setText(QStringLiteral("ab"));
    line->setCursorPosition(0);
    for (const QString &text : {QStringLiteral("\u00e9"), QStringLiteral("x")}) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
        EXPECT_TRUE(main->forwardEvent(&page, &key));
    }
    EXPECT_EQ(line->text(), QStringLiteral("ab\u00e9x"));

    // Keys that move or copy stay with the page.
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\u0003"));
    QKeyEvent copyText(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    EXPECT_FALSE(main->forwardEvent(&page, &pageUp));
    EXPECT_FALSE(main->forwardEvent(&page, &copy));
    EXPECT_FALSE(main->forwardEvent(&page, &copyText));
    EXPECT_EQ(line->text(), QStringLiteral("ab\u00e9x"));

    // From a chat page: the engine's input widget hands typed text over.
    ZVWebView chatPage;
    chatPage.resize(300, 200);
    chatPage.show();
    chatPage.showWelcome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatPage.focusProxy() != nullptr; }, 20000));
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00fc"));
    QApplication::sendEvent(chatPage.focusProxy(), &typed);
    EXPECT_EQ(line->text(), QStringLiteral("ab\u00e9x\u00fc"));
}

// Last: the program ends from here on.
TEST_F(MainWindow, QuittingStoresTheWidthsAndClosesWithoutAsking)
{
    ScriptedAlertPresenter alerts;
    defaults()->setValue(QStringLiteral("warningDialog"), false);
    main->showUserList();
    const QList<int> sizes = main->primarySplitView()->sizes();
    const int total = sizes[0] + sizes[1] + sizes[2];
    main->primarySplitView()->setSizes({150, total - 270, 120});
    main->prepareForTermination();
    EXPECT_EQ(defaults()->doubleValue(QStringLiteral("Left Sidebar Width")), 150.0);
    EXPECT_EQ(defaults()->doubleValue(QStringLiteral("Right Sidebar Width")), 120.0);
    EXPECT_FALSE(defaults()->boolValue(QStringLiteral("Full Screen Window")));

    // With the user list closed the width stored before stays.
    main->hideUserList();
    main->prepareForTermination();
    EXPECT_EQ(defaults()->doubleValue(QStringLiteral("Right Sidebar Width")), 120.0);

    // The application closes its windows as it quits: no question then.
    EXPECT_TRUE(main->window()->close());
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

// Kept last: from here on the welcome page is allowed.
TEST_F(MainWindow, TheWelcomePageWaitsForTheAgentsDataWhenNoChatIsShown)
{
    ZVMagicSplitView *area = main->chatArea();
    main->setDisplayedChannels({});
    EXPECT_EQ(area->count(), 0) << "no web page before the agent's data is in";

    main->allowWelcomePage();
    ASSERT_EQ(area->count(), 1);
    EXPECT_EQ(area->widget(0), main->welcomeWebView());

    // Shown again for no chat, the same page stays.
    QPointer<QWidget> welcome = main->welcomeWebView();
    main->setDisplayedChannels({});
    QTest::qWait(50);
    ASSERT_FALSE(welcome.isNull());
    EXPECT_EQ(area->widget(0), welcome.data());

    // Once a chat takes its place the page goes; with no chat again a new one shows.
    QWidget chatPage;
    area->setPageProvider([&chatPage](ZVChannelUI *) { return &chatPage; });
    main->setDisplayedChannels({channel(QStringLiteral("#after"), QStringLiteral("me"))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return welcome.isNull(); }, 5000));
    ASSERT_EQ(area->count(), 1);
    EXPECT_EQ(area->widget(0), &chatPage);
    main->setDisplayedChannels({});
    area->setPageProvider(nullptr);
    ASSERT_EQ(area->count(), 1);
    EXPECT_NE(main->welcomeWebView(), nullptr);
    EXPECT_EQ(area->widget(0), main->welcomeWebView());
}

} // namespace

} // namespace main_window_test
