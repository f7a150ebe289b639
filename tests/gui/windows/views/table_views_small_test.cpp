// The small views: the placeholder of an empty table, the log list's empty
// report, the connections table's background, the tab view's two frame
// lines, the active flag's redraw and the source-list column's cell.

#include "support/TestPaths.h"

#include "core/interface/lists/RBImageAndTextDelegate.h"
#include "gui/windows/logs/ZVLogSourceList.h"
#include "gui/windows/tables/ZVConnectionsTableView.h"
#include "gui/windows/tables/ZVNonActivatingTableView.h"
#include "gui/windows/views/ZVActiveChanView.h"
#include "gui/windows/views/ZVTabView.h"
#include "gui/windows/views/ZVTableListColumn.h"

#include <QApplication>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace table_views_small_test {

namespace {

// Counts the pixels whose three channels are equal and strictly between 150 and 235: (200, 200,
// 200) counts, while white, black and a tinted colour such as (231, 237, 246) do not. Alpha is not
// looked at.
int greyPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.red() < 235 && c.red() == c.green() && c.green() == c.blue() ? 1 : 0;
        }
    return count;
}

TEST(SmallViews, AnEmptyTableShowsItsModelsPlaceholderCentred)
{
    QStandardItemModel rows(0, 1);
    rows.setProperty("placeholderString", QStringLiteral("No Transfers"));
    ZVNonActivatingTableView table;
    table.setModel(&rows);
    table.resize(300, 200);
    // grab() paints the viewport without the table being shown. Taking the viewport rather than
    // the whole table keeps the headers and the frame, which may be grey themselves, out of the
    // count.
    const QImage empty = table.viewport()->grab().toImage();
    EXPECT_GT(greyPixels(empty), 50);
    // The text sits around the centre: nothing in the outer quarters.
    EXPECT_EQ(greyPixels(empty.copy(0, 0, empty.width(), empty.height() / 4)), 0);
    EXPECT_EQ(greyPixels(empty.copy(0, 0, empty.width() / 8, empty.height())), 0);

    rows.appendRow(new QStandardItem(QStringLiteral("file.txt")));
    const QImage withRows = table.viewport()->grab().toImage();
    // The middle third is where the placeholder would be. The one row lies at the top, so the
    // smoothed edges of its own text are not counted.
    const QRect middle(0, withRows.height() / 3, withRows.width(), withRows.height() / 3);
    EXPECT_EQ(greyPixels(withRows.copy(middle)), 0) << "a list with rows shows none";

    QStandardItemModel quiet(0, 1);
    table.setModel(&quiet);
    EXPECT_EQ(greyPixels(table.viewport()->grab().toImage()), 0) << "a model without a placeholder";
}

TEST(SmallViews, TheEmptyLogListDrawsNothingAndReportsEmpty)
{
    QStandardItemModel networks;
    ZVLogSourceList list;
    list.setModel(&networks);
    list.resize(200, 200);
    // Attached before the first painting, so a report made while painting is counted too; the 2
    // below covers the empty list and then the filled one.
    QSignalSpy changes(&list, &ZNSSourceListView::isEmptyChanged);
    const QImage empty = list.viewport()->grab().toImage();
    EXPECT_EQ(greyPixels(empty), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.menuForEvent(QPoint(10, 10)), nullptr);

    networks.appendRow(new QStandardItem(QStringLiteral("Libera")));
    list.viewport()->grab();
    EXPECT_FALSE(list.isEmpty());
    EXPECT_EQ(changes.count(), 2);
}

TEST(SmallViews, ConnectionsTableTabViewAndActiveFlag)
{
    ZVConnectionsTableView connections;
    EXPECT_EQ(connections.palette().color(QPalette::Base), QColor(231, 237, 246));

    ZVTabView tabs;
    tabs.addTab(new QWidget, QStringLiteral("One"));
    tabs.resize(200, 120);
    const QImage framed = tabs.grab().toImage();
    // Left end, middle and right end of the 200 pixels; row 119 is the last of 120. This holds at
    // a device pixel ratio of 1, where a widget unit is one pixel.
    for (int x : {0, 100, 199}) {
        EXPECT_EQ(framed.pixelColor(x, 0), QColor(Qt::gray)) << x;
        EXPECT_EQ(framed.pixelColor(x, 119), QColor(Qt::gray)) << x;
    }

    // setActive draws again on a change only; setIsActive only stores.
    struct Counting : ZVActiveChanView
    {
        int paints = 0;
        // Replaces the view's own painting, so nothing is drawn and the count rises once for each
        // paint event delivered.
        void paintEvent(QPaintEvent *) override { ++paints; }
    } active;
    active.resize(20, 20);
    active.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&active));
    // Lets the paint events left from showing the view arrive first, so that they are not taken
    // for redraws below.
    QCoreApplication::processEvents();
    const int before = active.paints;
    active.setIsActive(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(active.paints, before);
    // The flag is already true from setIsActive(), which is why this call changes nothing.
    active.setActive(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(active.paints, before) << "no change, no redraw";
    active.setActive(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return active.paints > before; }, 5000));
    EXPECT_FALSE(active.isActive());
}

TEST(SmallViews, SourceListColumnGetsTheSourceListCell)
{
    QStandardItemModel rows(1, 2);
    ZVNonActivatingTableView table;
    table.setModel(&rows);
    ZVTableListColumn::install(&table, 1);
    EXPECT_TRUE(qobject_cast<RBImageAndTextDelegate *>(table.itemDelegateForColumn(1)));
    // install() was given column 1 only; for a column without its own delegate Qt returns null,
    // which the cast passes on.
    EXPECT_FALSE(qobject_cast<RBImageAndTextDelegate *>(table.itemDelegateForColumn(0)));
}

} // namespace

} // namespace table_views_small_test
