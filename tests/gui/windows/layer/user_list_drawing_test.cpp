// ctest-labels: network
// The user list as the program shows it: the whole front end started as the
// program starts it, on the real agent joined to #t of a test ngircd with a
// second person in the channel. Each row shows its status dot and its
// nickname once: the pixels of the list in the main window carry no more
// ink than the dot and the nickname drawn once each.

#include "gui/AgentInChannel.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"
#include "support/TestPaths.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace user_list_drawing_test {

namespace {

// Pixels of `rect` in `image` that stand out from `background`.
int ink(const QImage &image, const QRect &rect, const QColor &background)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                                 + qAbs(c.blue() - background.blue());
            count += distance > 90 ? 1 : 0;
        }
    return count;
}

TEST(UserListDrawing, EachRowShowsItsDotAndNicknameOnceInTheMainWindow)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("userlistHidden"), false);
    ZVWebView::registerChatPageFactory();
    ZVWindowsLayer::install();
    NgircdFixture server;
    AgentProgram agent;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();
    const QString linked = linkWholeFrontEnd(agent);
    ASSERT_TRUE(linked.isEmpty()) << linked.toStdString();
    ZCController *hub = ZCController::shared();

    ZVChannelUI *t = joinThroughAgent(server.port());
    ASSERT_TRUE(t) << agent.output().toStdString();
    RawIrcClient peer(QStringLiteral("bob"));
    ASSERT_TRUE(peer.connectAndRegister(server.port()));
    ASSERT_TRUE(peer.join(QStringLiteral("#t")));
    hub->setSelectedChannel(t);

    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    main->showMainWindow();
    ZVUserListView *table = ZCPersonController::shared()->tableView();
    ASSERT_EQ(table->window(), main->window());
    QAbstractItemModel *rows = table->model();
    // Both people listed, each with its status dot, in the open pane.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (rows->rowCount() != 2 || main->userListWidth() == 0 || !table->isVisible())
                return false;
            for (int row = 0; row < 2; ++row)
                if (rows->index(row, 0).data(Qt::DecorationRole).value<QImage>().isNull())
                    return false;
            return true;
        },
        15000));
    table->clearSelection();
    ASSERT_GT(table->viewport()->width(), 100);

    // The list as the window draws it.
    QWidget *window = main->window();
    const QRect onWindow(table->viewport()->mapTo(window, QPoint()), table->viewport()->size());
    const QImage shot = window->grab(onWindow).toImage();
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(shot.save(zvBinaryDir() + QStringLiteral("/screenshots/user-list-in-window.png")));
    const QColor background = table->viewport()->palette().color(QPalette::Base);

    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = rows->index(row, 0);
        const QString nickname = index.data().toString();
        const QImage dot = index.data(Qt::DecorationRole).value<QImage>();
        const QRect cell = table->visualRect(index);
        // The same dot and nickname drawn once each, on the same background.
        QImage once(cell.size(), QImage::Format_ARGB32);
        once.fill(background);
        {
            QPainter painter(&once);
            painter.drawImage(QRect(3, (cell.height() - 12) / 2, 12, 12), dot);
            painter.setFont(table->font());
            painter.setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
            painter.drawText(QRect(19, 0, cell.width() - 22, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             nickname);
        }
        const int expected = ink(once, once.rect(), background), drawn = ink(shot, cell, background);
        EXPECT_GT(expected, 20) << qPrintable(nickname);
        EXPECT_GT(drawn, expected * 8 / 10) << qPrintable(nickname) << " is missing from its row";
        EXPECT_LT(drawn, expected * 12 / 10) << qPrintable(nickname) << " carries more ink than one dot and one nickname";
    }
}

} // namespace

} // namespace user_list_drawing_test
