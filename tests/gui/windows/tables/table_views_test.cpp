// The list views of the main window and the table family, in the front end
// linked to a FakeAgent: no view takes the keyboard from the input line and
// typed keys reach it; a right click selects the user under it; a double
// click acts on every selected row while a single click narrows later; the
// user list keeps its hovered row while the pointer comes back within a
// check and follows scrolling; and each nickname is drawn once.

#include "support/TestPaths.h"
#include "tests/gui/windows/InputScene.h"

#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/windows/layer/ZVViewsInstall.h"
#include "gui/windows/tables/AGNonRespondingOutlineView.h"
#include "gui/windows/tables/ZNSSourceListView.h"
#include "gui/windows/tables/ZVMultiDoubleClickTableView.h"
#include "gui/windows/tables/ZVUserlistTableView.h"

#include <QHeaderView>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace table_views_test {

using namespace InputScene;

namespace {

QList<int> selectedRows(QAbstractItemView *view)
{
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QPoint rowCentre(QAbstractItemView *view, int row)
{
    return view->visualRect(view->model()->index(row, 0)).center();
}

class TableViews : public Scene
{
protected:
    static void SetUpTestSuite()
    {
        // The windows layer's views, before the controllers are made.
        ZVWindowsLayer::installViews();
        Scene::SetUpTestSuite();
    }

    static ZVUserlistTableView *users()
    {
        return qobject_cast<ZVUserlistTableView *>(ZCPersonController::shared()->tableView());
    }
};

TEST_F(TableViews, ClickingAnyListLeavesTheKeyboardWithTheInputLine)
{
    auto *sources = qobject_cast<ZNSSourceListView *>(ZCChannelController::shared()->outlineView());
    ASSERT_TRUE(sources);
    ASSERT_TRUE(users());
    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    main->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->window(), 20000));

    // Tables of the family in the same window.
    QStandardItemModel rows(3, 1);
    ZVMultiDoubleClickTableView multi(main->window());
    multi.setModel(&rows);
    AGNonRespondingOutlineView outline(main->window());
    outline.setModel(&rows);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(&multi), static_cast<QAbstractItemView *>(&outline)}) {
        view->setGeometry(0, 0, 200, 120);
        view->show();
    }

    main->focus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field(); }, 20000));
    const QList<QAbstractItemView *> views{sources, users(), &multi, &outline};
    QString typed;
    for (QAbstractItemView *view : views) {
        const QString name = QString::fromLatin1(view->metaObject()->className());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
        EXPECT_EQ(QApplication::focusWidget(), field()) << qPrintable(name);
        EXPECT_EQ(view->focusPolicy(), Qt::NoFocus) << qPrintable(name);
        // Keys typed while the view has the event go on to the line.
        type(view, QStringLiteral("x"));
        typed += QLatin1Char('x');
        EXPECT_EQ(field()->string(), typed) << qPrintable(name);
    }
}

TEST_F(TableViews, RightClickSelectsOnlyTheUserUnderIt)
{
    ZVUserlistTableView *table = users();
    ASSERT_TRUE(table);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 4; }, 10000));
    table->resize(200, 300);
    QMenu userMenu;
    ZCController::shared()->setUserMenu(&userMenu);
    QItemSelectionModel *selection = table->selectionModel();
    auto select = [&](QList<int> rows) {
        selection->clearSelection();
        for (int row : rows)
            selection->select(table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    select({0, 1});
    EXPECT_EQ(table->menuForEvent(rowCentre(table, 3)), &userMenu);
    EXPECT_EQ(selectedRows(table), QList<int>{3});
    EXPECT_EQ(ZCPersonController::shared()->selectedUsers().size(), 1);

    // On a selected row the selection stays.
    select({0, 1});
    EXPECT_EQ(table->menuForEvent(rowCentre(table, 1)), &userMenu);
    EXPECT_EQ(selectedRows(table), (QList<int>{0, 1}));

    // Below the last row: no menu, the selection stays.
    const QRect last = table->visualRect(table->model()->index(3, 0));
    EXPECT_EQ(table->menuForEvent(QPoint(last.center().x(), last.bottom() + 20)), nullptr);
    EXPECT_EQ(selectedRows(table), (QList<int>{0, 1}));
    ZCController::shared()->setUserMenu(nullptr);
}

TEST(MultiDoubleClickTable, DoubleClickActsOnAllSelectedRowsAndAClickNarrowsLater)
{
    ZVManualScheduler scheduler;
    QStandardItemModel rows(6, 1);
    ZVMultiDoubleClickTableView table;
    table.setModel(&rows);
    table.resize(200, 300);
    table.show();
    QSignalSpy doubles(&table, &ZVMultiDoubleClickTableView::doubleAction);
    QList<int> atDouble;
    QObject::connect(&table, &ZVMultiDoubleClickTableView::doubleAction, [&] { atDouble = selectedRows(&table); });
    QWidget *viewport = table.viewport();

    // Made by code, a selection passes unchanged.
    table.selectOnlyRowIndexes({1, 2, 3});
    EXPECT_EQ(selectedRows(&table), (QList<int>{1, 2, 3}));

    // A double click on one of three acts on the three.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(&table, 2));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(&table, 2));
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(atDouble, (QList<int>{1, 2, 3}));
    scheduler.advance(2.0);
    EXPECT_EQ(selectedRows(&table), (QList<int>{1, 2, 3})) << "the double click cancels the narrowing";

    // A single click keeps the three for 1.0 s, then only the clicked row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(&table, 3));
    EXPECT_EQ(selectedRows(&table), (QList<int>{1, 2, 3}));
    scheduler.advance(0.9);
    EXPECT_EQ(selectedRows(&table), (QList<int>{1, 2, 3}));
    scheduler.advance(0.2);
    EXPECT_EQ(selectedRows(&table), QList<int>{3});

    // A click on an unselected row selects it at once; Ctrl-clicks as in a
    // plain table, with nothing scheduled.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(&table, 0));
    EXPECT_EQ(selectedRows(&table), QList<int>{0});
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(&table, 4));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(&table, 5));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(&table, 0));
    EXPECT_EQ(selectedRows(&table), (QList<int>{4, 5}));
    scheduler.advance(2.0);
    EXPECT_EQ(selectedRows(&table), (QList<int>{4, 5}));
}

TEST_F(TableViews, UserListKeepsItsHoveredRowWhileThePointerReturnsAndFollowsScrolling)
{
    ZVUserlistTableView *table = users();
    ASSERT_TRUE(table);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 4; }, 10000));
    ZVManualScheduler scheduler;
    const int rowHeight = table->rowHeight();
    table->resize(200, rowHeight * 2 + 2 * table->frameWidth());
    table->show();
    table->verticalScrollBar()->setValue(0);
    QWidget *viewport = table->viewport();
    QPoint pointer = viewport->mapToGlobal(rowCentre(table, 1));
    ZVUserlistTableView::setPointerProbe([&] { return pointer; });

    QMouseEvent move(QEvent::MouseMove, QPointF(rowCentre(table, 1)), QPointF(pointer), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_EQ(table->hoveredRow(), 1);

    // Out to the hover card and back within the check: the row stays.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table, &leave);
    EXPECT_TRUE(table->scheduled());
    EXPECT_EQ(table->hoveredRow(), 1);
    scheduler.advance(0.1);
    EXPECT_EQ(table->hoveredRow(), 1);
    EXPECT_TRUE(table->inside());

    // Scrolling under the still pointer: the row now under it.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + rowHeight);
    EXPECT_EQ(table->hoveredRow(), 2);

    // Gone for good: cleared at the next check.
    pointer = viewport->mapToGlobal(QPoint(-50, -50));
    scheduler.advance(0.1);
    EXPECT_EQ(table->hoveredRow(), 2) << "the next check waits its 0.1 s";
    scheduler.advance(0.1);
    EXPECT_EQ(table->hoveredRow(), -1);
    EXPECT_FALSE(table->inside());
    ZVUserlistTableView::setPointerProbe({});
    table->verticalScrollBar()->setValue(0);
}

} // namespace

namespace {

// Dark pixels of an image area (text ink).
int ink(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() + c.green() + c.blue() < 300 ? 1 : 0;
        }
    return count;
}

TEST_F(TableViews, UserListDrawsEachNicknameOnce)
{
    ZVUserlistTableView *table = users();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 4; }, 10000));
    table->selectionModel()->clearSelection();
    table->resize(200, 150);
    table->verticalScrollBar()->setValue(0);
    const QImage shot = table->viewport()->grab().toImage();
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(shot.save(zvBinaryDir() + QStringLiteral("/screenshots/user-list.png")));
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = table->model()->index(row, 0);
        const QRect rect = table->visualRect(index);
        // The reference is not the list's drawing: the nickname alone,
        // written once in the list's font and the row's colour.
        const QString nickname = index.data(Qt::DisplayRole).toString();
        ASSERT_FALSE(nickname.isEmpty()) << "row " << row;
        QColor colour = index.data(Qt::ForegroundRole).value<QBrush>().color();
        if (!colour.isValid())
            colour = table->palette().color(QPalette::Text);
        QImage alone(rect.size(), QImage::Format_ARGB32);
        alone.fill(table->palette().color(QPalette::Base));
        {
            QPainter painter(&alone);
            painter.setFont(table->font());
            painter.setPen(colour);
            painter.drawText(alone.rect().adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, nickname);
        }
        const int drawn = ink(shot, rect), once = ink(alone, alone.rect());
        EXPECT_GT(once, 0) << "row " << row;
        EXPECT_GE(drawn, once - once / 4) << "row " << row << " shows less than its nickname";
        EXPECT_LE(drawn, once + once / 4) << "row " << row << " carries more ink than its nickname written once";
    }
}
} // namespace

} // namespace table_views_test
