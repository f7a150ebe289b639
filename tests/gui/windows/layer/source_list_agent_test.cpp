// ctest-labels: network
// The source list over the real agent program's connections on ngircd: the
// placeholder of an empty list, which rows may be dragged together and
// where they may land, rows dragged out of the list parted after the
// warning (kept when it is cancelled or when people land on the buddy
// window), and the offline sign reconnecting its connection.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestPaths.h"

#include "core/interface/lists/RBTreeSelection.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/windows/tables/ZNSSourceListView.h"
#include "gui/windows/layer/ZVViewsInstall.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace source_list_agent_test {

namespace {

using namespace ZVSourceListChoices;

// Searches the connection's channel list, which holds queries as well as channels, so "alice" and
// "#a" are both found here, whatever their letter case. The result is null when nothing matches
// and also when the match is not a ZVChannelUI, so callers test it before use.
ZVChannelUI *chatNamed(ZVConnectionUI *connection, const QString &name)
{
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name().compare(name, Qt::CaseInsensitive) == 0)
            return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

// Light grey placeholder pixels in each band of rows of the image.
int greyRowsBetween(const QImage &image, int top, int bottom)
{
    // The count is of rows, not pixels: the first grey pixel ends the scan of its row. The row at
    // bottom is excluded, so adjoining bands never count a row twice.
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey means red from 151 to 234 with green and blue within 7 of it: (200, 200, 200)
            // counts, while white, black and (200, 200, 190) do not.
            if (c.red() > 150 && c.red() < 235 && qAbs(c.red() - c.blue()) < 8 && qAbs(c.red() - c.green()) < 8) {
                ++rows;
                break;
            }
        }
    return rows;
}

TEST(SourceListWithTheAgent, PlaceholderChoicesDragOutAndOfflineSign)
{
    ZVWindowsLayer::installViews();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    auto *list = qobject_cast<ZNSSourceListView *>(ZCChannelController::shared()->outlineView());
    ASSERT_TRUE(list);

    // Empty: "No" over "Channels", centred (the picture is kept for review).
    list->resize(220, 320);
    const QImage empty = list->viewport()->grab().toImage();
    const QString folder = zvBinaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(empty.save(folder + QStringLiteral("/source-list-empty.png")));
    const int h = empty.height();
    // In a picture 320 high the two bands are rows 115 to 159 and 160 to 204. More than 10 grey
    // rows in each shows that both lines of text are there.
    EXPECT_GT(greyRowsBetween(empty, h / 2 - 45, h / 2), 10) << "first line above the centre";
    EXPECT_GT(greyRowsBetween(empty, h / 2, h / 2 + 45), 10) << "second line below the centre";
    // The rest of the picture must hold no grey at all. The five rows between each band and the
    // rest are left unchecked, which gives the text a little room.
    EXPECT_EQ(greyRowsBetween(empty, 0, h / 2 - 50) + greyRowsBetween(empty, h / 2 + 50, h), 0);
    EXPECT_FALSE(list->isEmpty()) << "a list with a placeholder is not reported empty";

    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVConnectionUI *one = scene.connection;
    const quint16 port = scene.server.port();
    RawIrcClient alice(QStringLiteral("alice")), bobby(QStringLiteral("bobby"));
    ASSERT_TRUE(alice.connectAndRegister(port));
    ASSERT_TRUE(bobby.connectAndRegister(port));
    // Alice is the witness for the end of the drag: a server relays a PART only to members of the
    // channel, so she has to be in #a before it is parted.
    ASSERT_TRUE(alice.join(QStringLiteral("#a")));

    // A second connection (another host name for the same server).
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://localhost:%1/%23x").arg(port)}));
    one->processOutgoingLine(QStringLiteral("JOIN #a"));
    one->processOutgoingLine(QStringLiteral("QUERY alice"));
    one->processOutgoingLine(QStringLiteral("QUERY bobby"));
    // A query with the connection's own nickname gives the row on which a dropped file must be
    // refused.
    one->processOutgoingLine(QStringLiteral("QUERY %1").arg(one->nickname()));
    ZVConnectionUI *two = nullptr;
    // The commands above only send requests; the rows appear as the server and the agent answer.
    // Waiting for both channels to be joined and for all three queries lets the pointers below be
    // used without further null checks.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto all = ZVUIGlobals::connectionController()->connections();
            // Looked up afresh at each poll, and null until there are exactly two connections. The
            // one opened by the URL is expected second in the list.
            two = all.size() == 2 ? qobject_cast<ZVConnectionUI *>(all.at(1)) : nullptr;
            return two && chatNamed(two, QStringLiteral("#x")) && chatNamed(two, QStringLiteral("#x"))->status() == ZVStatusJoined
                   && chatNamed(one, QStringLiteral("#a")) && chatNamed(one, QStringLiteral("#a"))->status() == ZVStatusJoined
                   && chatNamed(one, QStringLiteral("alice")) && chatNamed(one, QStringLiteral("bobby"))
                   && chatNamed(one, one->nickname());
        },
        30000))
        << qPrintable(scene.agent.output());
    ZVChannelUI *t = scene.t, *a = chatNamed(one, QStringLiteral("#a")), *x = chatNamed(two, QStringLiteral("#x"));
    ZVChannelUI *qa = chatNamed(one, QStringLiteral("alice")), *qb = chatNamed(one, QStringLiteral("bobby"));
    ZVChannelUI *self = chatNamed(one, one->nickname());
    ASSERT_TRUE(qa->isQuery() && qa->party() && qb->party());

    list->resize(260, 400);
    // Rows under a closed connection have no visual rectangle, so the connections are opened
    // before the centre of a chat's row is asked for.
    list->expandAll();
    QAbstractItemModel *model = list->model();
    // The index is looked up from the object at each call, so no index is held across changes to
    // the model.
    auto index = [&](QObject *object) { return RBTreeSelection::indexForObject(model, object); };
    auto centre = [&](QObject *object) { return list->visualRect(index(object)).center(); };

    // Which rows go together.
    {
        // The caller owns the returned data, hence the unique_ptr. A channel together with a query
        // is allowed, but carries only the connection and no persons; two queries carry their
        // persons in row order.
        std::unique_ptr<QMimeData> mixed(list->writeItems({index(t), index(qa)}));
        ASSERT_TRUE(mixed);
        EXPECT_FALSE(mixed->hasFormat(PersonType));
        EXPECT_EQ(mixed->data(ConnectionType), one->description().toUtf8());
        std::unique_ptr<QMimeData> queries(list->writeItems({index(qa), index(qb)}));
        ASSERT_TRUE(queries);
        EXPECT_EQ(payloadFrom(queries.get()).persons,
                  (QStringList{qa->party()->description(), qb->party()->description()}));
        // A null result means that the rows cannot be dragged together.
        EXPECT_EQ(list->writeItems({index(t), index(x)}), nullptr) << "chats of two connections";
        EXPECT_EQ(list->writeItems({index(one), index(t)}), nullptr) << "a connection with a chat";
        std::unique_ptr<QMimeData> connections(list->writeItems({index(one), index(two)}));
        EXPECT_TRUE(connections);

        // Where they may land.
        std::unique_ptr<QMimeData> chat(list->writeItems({index(t)}));
        EXPECT_EQ(list->validateDrop(chat.get(), centre(two)), Qt::IgnoreAction) << "onto another connection";
        EXPECT_EQ(list->validateDrop(chat.get(), centre(one)), Qt::MoveAction) << "onto its own connection";
        QMimeData file;
        // Only the URL matters to these checks; the test creates no such file.
        file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some-file.txt"))});
        EXPECT_EQ(list->validateDrop(&file, centre(self)), Qt::IgnoreAction) << "a file onto the self-query";
        EXPECT_EQ(list->validateDrop(&file, centre(a)), Qt::IgnoreAction) << "a file onto a channel";
        EXPECT_EQ(list->validateDrop(&file, centre(qa)), Qt::CopyAction) << "a file onto a query";
    }

    // Dropped far from the list: the warning; cancelled, #a stays.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("DismissDeleteWarning"), false);
    // With the list at 260 by 400, far is the local point (660, 800) and near is (270, 10), just
    // 10 pixels past the right edge.
    const QPoint far = list->mapToGlobal(QPoint(list->width() + 400, list->height() + 400));
    const QPoint near = list->mapToGlobal(QPoint(list->width() + 10, 10));
    {
        ScriptedAlertPresenter alerts;
        // The answer is the index of the button: 1 cancels here, and 0 confirms further down.
        alerts.answers = {1};
        // The end of a drag is given only a point, so the rows have to be written first. The same
        // drag is then ended twice, at near and at far.
        std::unique_ptr<QMimeData> drag(list->writeItems({index(a)}));
        list->draggedImageEndedAt(near);
        EXPECT_TRUE(alerts.alerts.isEmpty()) << "dropped within the grown area";
        list->draggedImageEndedAt(far);
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Do you want to delete the selection?"));
        // Comparing pointers checks that the very same chat object is still listed, not merely one
        // of the same name.
        EXPECT_EQ(chatNamed(one, QStringLiteral("#a")), a);

        // Queries dropped on the visible buddy window stay.
        QWidget *buddies = ZVBuddyListUI::sharedBuddyList()->window();
        buddies->setGeometry(300, 200, 300, 200);
        buddies->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(buddies, 20000));
        std::unique_ptr<QMimeData> people(list->writeItems({index(qa), index(qb)}));
        // The drop point is read back from the window's geometry once it is exposed, so it falls
        // on the window wherever it was really placed.
        list->draggedImageEndedAt(buddies->geometry().center());
        // The presenter keeps counting through the whole block: the one alert is that of the
        // cancelled drop, and the confirmed drop makes it two.
        EXPECT_EQ(alerts.alerts.size(), 1) << "no warning over the buddy window";
        buddies->hide();

        // Confirmed: #a is parted on the server.
        alice.clearReceived();
        alerts.answers = {0};
        std::unique_ptr<QMimeData> again(list->writeItems({index(a)}));
        list->draggedImageEndedAt(far);
        EXPECT_EQ(alerts.alerts.size(), 2);
        const QString me = one->nickname();
        // The nickname is compared too, so that somebody else's PART would not end the wait.
        const auto part = alice.waitForLine(
            [&](const RawIrcMessage &line) { return line.command == QLatin1String("PART") && line.nick() == me; }, 20000);
        ASSERT_TRUE(part) << qPrintable(alice.recentLines());
        EXPECT_EQ(part->param(0), QStringLiteral("#a"));
    }

    // The offline sign of a disconnected connection reconnects it.
    two->quit();
    // The status and the sign are both awaited, because the sign is what gets hovered and clicked
    // next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return two->status() == ZVStatusDisconnected && !two->offlineImage().isNull(); },
                                30000));
    list->show();
    const QRect row = list->visualRect(index(two));
    // The sign sits at the right end of the row, so the point is taken 8 pixels in from the
    // viewport's right edge.
    const QPoint sign(list->viewport()->width() - 8, row.center().y());
    QTest::mouseMove(list->viewport(), sign);
    QMouseEvent move(QEvent::MouseMove, QPointF(sign), QPointF(list->viewport()->mapToGlobal(sign)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move before it returns, with no button held, so the hover has been
    // handled when the next line looks at the image.
    QApplication::sendEvent(list->viewport(), &move);
    // Equal cache keys mean that both images share the same data; the pixels themselves are not
    // compared.
    EXPECT_EQ(two->offlineImage().cacheKey(), ZVConnectionUI::offlineSignRollover().cacheKey());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, sign);
    EXPECT_TRUE(QTest::qWaitFor([&] { return two->status() == ZVStatusConnected; }, 30000));
    // A connected connection has no sign, so the image must be null again.
    EXPECT_TRUE(two->offlineImage().isNull());
}

} // namespace

} // namespace source_list_agent_test
