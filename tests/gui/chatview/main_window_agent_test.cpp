// ctest-labels: network
// The main window on the real agent joined to #a, #b and #c of a test
// ngircd: the source list's rows, the pane widths stored by an earlier run,
// the title (a channel key never shows), three chats sharing the chat area
// without a rebuild on reorder, and a key typed into a chat page reaching
// the input line.

#include "gui/AimClient.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/RBRepresentation.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace main_window_agent_test {

namespace {

TEST(MainWindowOnTheAgent, ShowsTheJoinedChannelsAndKeepsTheKeyOutOfTheTitle)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(QStringLiteral("Left Sidebar Width"), 180.0);
    defaults->setValue(QStringLiteral("Right Sidebar Width"), 150.0);
    defaults->setValue(QStringLiteral("userlistHidden"), false);
    // Chats make their pages through the chat view's factory, as in the program.
    ZVWebView::registerChatPageFactory();
    ZCController *hub = ZCController::shared();

    NgircdFixture server;
    AgentProgram agent;
    ZVClientController client;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();
    aimClientAt(client, agent.port());
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && hub->hasRestored(); }, 30000)) << agent.output().toStdString();
    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->window(), 20000));
    EXPECT_EQ(main->connectionListWidth(), 180);

    // The agent connects and joins the three channels one after the other.
    QHash<QString, ZVChannelUI *> chats;
    ZVConnectionUI *connection = nullptr;
    for (const char *name : {"a", "b", "c"}) {
        ASSERT_TRUE(ZVUIGlobals::sendToAgent(
            "handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23%2").arg(server.port()).arg(QLatin1String(name))}));
        const QString channel = QStringLiteral("#") + QLatin1String(name);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto all = ZVUIGlobals::connectionController()->connections();
                connection = all.isEmpty() ? nullptr : qobject_cast<ZVConnectionUI *>(all.first());
                if (!connection)
                    return false;
                for (ZVAbstractChannel *chat : connection->channels())
                    if (chat->name() == channel && chat->status() == ZVStatusJoined && chat->didValidateNames())
                        chats.insert(channel, qobject_cast<ZVChannelUI *>(chat));
                return chats.contains(channel);
            },
            30000))
            << channel.toStdString() << agent.output().toStdString();
    }
    ZVChannelUI *a = chats.value(QStringLiteral("#a"));
    ZVChannelUI *b = chats.value(QStringLiteral("#b"));
    ZVChannelUI *c = chats.value(QStringLiteral("#c"));

    // The source list sits in the window: the connection and its three channels.
    RBSourceListView *outline = ZCChannelController::shared()->outlineView();
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->window(), main->window());
    QAbstractItemModel *rows = outline->model();
    const auto rowNames = [&] {
        QStringList names;
        if (!rows || rows->rowCount() != 1)
            return names;
        const QModelIndex top = rows->index(0, 0);
        names << QStringLiteral("connection");
        for (int i = 0; i < rows->rowCount(top); ++i)
            names << rows->index(i, 0, top).data(RBRepresentationRole).value<RBRepresentation>().string();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowNames().size() == 4; }, 20000));
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("connection"), QStringLiteral("#a"), QStringLiteral("#b"), QStringLiteral("#c")}));

    // #a selected: the user list opens at its stored width; the title names
    // network, nickname, channel and modes.
    QStringList titles;
    QObject::connect(main->window(), &QWidget::windowTitleChanged, main->window(), [&](const QString &title) { titles << title; });
    a->setHasN(true);
    hub->setSelectedChannel(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->modes().contains(QLatin1Char('n')); }, 20000));
    EXPECT_EQ(main->userListWidth(), 150);
    EXPECT_EQ(main->window()->windowTitle(), QStringLiteral("%1 (%2) \u2014 #a (%3)")
                                                 .arg(connection->mainName(), connection->nickname(), a->modes()));

    a->setKey(QStringLiteral("secret"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->modes().contains(QLatin1Char('k')); }, 20000)) << agent.output().toStdString();
    EXPECT_TRUE(main->window()->windowTitle().contains(QStringLiteral("***")));
    for (const QString &title : titles)
        EXPECT_FALSE(title.contains(QStringLiteral("secret"))) << title.toStdString();

    // Three displayed chats share the chat area; reordered, nothing rebuilds.
    hub->setDisplayedChannels({a, b, c});
    ZVMagicSplitView *area = main->chatArea();
    ASSERT_EQ(area->count(), 3);
    QList<QWidget *> pages;
    for (ZVChannelUI *chat : {a, b, c}) {
        ASSERT_TRUE(chat->webView());
        EXPECT_EQ(chat->webView()->parentWidget(), area);
        pages << chat->webView();
    }
    for (QWidget *page : pages)
        EXPECT_NEAR(page->height(), (area->height() - 2) / 3, 1);
    EXPECT_FALSE(main->welcomeWebView()->isVisibleTo(area));
    const int builds = area->buildCount();
    hub->setDisplayedChannels({c, a, b});
    EXPECT_EQ(area->buildCount(), builds);
    for (QWidget *page : pages)
        EXPECT_EQ(page->parentWidget(), area);

    // A key typed into #a's page (beyond ASCII) lands in the input line.
    auto *line = new QLineEdit;
    main->setInputView(line);
    QWidget *page = a->webView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->focusProxy() != nullptr; }, 20000));
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(page->focusProxy(), &key);
    EXPECT_EQ(line->text(), QStringLiteral("\u00e9"));
}

} // namespace

} // namespace main_window_agent_test
