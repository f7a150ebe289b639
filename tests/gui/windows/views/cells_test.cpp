// The list cells: where a text-and-two-images row puts its parts (with the
// outline indent of 18-high rows), the button cell's darkened over image,
// copies, and the transfer row with its progress bar running, finished and
// indeterminate (shared animation timer), painted in a real table.

#include "core/interface/lists/RBItemRoles.h"
#include "gui/core/counterparts/ZVTransferUI.h"
#include "gui/windows/transfers/ZVTransferCell.h"
#include "gui/windows/views/AGTextAndTwoImagesCell.h"
#include "gui/windows/views/ZVImageDrawing.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace cells_test {

namespace {

QImage solid(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The leftmost column of `image` holding a pixel of `color`, or -1.
int leftmostColumnOf(const QImage &image, const QColor &color)
{
    // Goes column by column, so the first match is the leftmost. The match is exact: a column
    // blended with the background would be passed over, so the tests need images that land on
    // whole pixels across.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == color)
                return x;
    return -1;
}

TEST(Cells, TextAndTwoImagesGeometryFollowsTheRowHeight)
{
    AGTextAndTwoImagesCell cell;
    cell.leftImageCell()->setImage(solid(16, 16, Qt::red));
    cell.rightImageCell()->setImage(solid(10, 12, Qt::blue));
    cell.textCell()->setStringValue(QStringLiteral("#zerovan"));
    // Depends on the font at hand, so the expected rectangles are computed from it instead of
    // being written as numbers.
    const qreal th = cell.textHeight();
    ASSERT_GT(th, 0);

    struct Case
    {
        qreal height;
        qreal leftX; // from the frame's left edge
    };
    // The heights on either side of 18 show that the indent belongs to exactly 18, not to
    // everything from 18 up or down.
    const Case cases[] = {{17, 3}, {18, 18}, {19, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        // An origin away from zero on both axes catches a layout that forgets to add the frame's
        // own position.
        const QRectF frame(10, 100, 200, c.height);
        const auto layout = cell.cellLayout(frame);
        // At height 18 the frame starts 15 further right and is 15 narrower: x is 25 and the width
        // 185. Its right edge stays at 210. The left image then sits at 25 + 3 = 28, which is 18
        // from the original edge.
        const qreal x = c.leftX == 18 ? 25 : 10; // the moved frame
        const qreal w = c.leftX == 18 ? 185 : 200;
        EXPECT_EQ(layout.leftImage, QRectF(10 + c.leftX, 100 + (c.height - 16) / 2, 16, 16));
        // The right image ends 1 short of the frame's right edge. Both cases give the same place:
        // 25 + 185 - 11 = 199 and 10 + 200 - 11 = 199.
        EXPECT_EQ(layout.rightImage, QRectF(x + w - 10 - 1, 100 + (c.height - 12) / 2, 10, 12));
        // The text starts 3 after the left image: at 47 in the indented row and at 32 in the
        // others. Its width is the frame's less both images and 7 of gaps, so 152 or 167.
        EXPECT_EQ(layout.text, QRectF(x + 3 + 16 + 3, 100 + (c.height - th) / 2, w - (16 + 10 + 7), th));

        // Painted: the left image's first column is where the layout says.
        QImage canvas(240, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            // Painted from x = 0, so a column in the canvas is directly the distance from the
            // row's left edge.
            cell.paint(painter, QRectF(0, 10, 220, c.height));
        }
        EXPECT_EQ(leftmostColumnOf(canvas, Qt::red), int(c.leftX));
        // 209 at every height, because the indent does not move the right edge.
        EXPECT_EQ(leftmostColumnOf(canvas, Qt::blue), int(220 - 10 - 1));
    }

    // Without images the text takes the row, 6 from the left.
    AGTextAndTwoImagesCell bare;
    bare.textCell()->setStringValue(QStringLiteral("x"));
    EXPECT_EQ(bare.cellLayout(QRectF(0, 0, 100, 20)).text.x(), 6);
    // The same sums with both image widths at zero: the text starts at 3 + 0 + 3 = 6 and is 100 -
    // 7 = 93 wide.
    EXPECT_EQ(bare.cellLayout(QRectF(0, 0, 100, 20)).text.width(), 93);
}

TEST(Cells, ButtonCellDarkensByWidthAndTogglesWithoutRecomputing)
{
    struct Case
    {
        int side;
        int red; // 255 darkened by black at 0.2 or 0.5
    };
    // Sides 20 and 21 pin the border between the two strengths. Up to 20 the red is 255 * 0.8 =
    // 204; above that it is 255 * 0.5, about 128.
    for (const Case &c : {Case{16, 204}, Case{20, 204}, Case{21, 128}, Case{32, 128}}) {
        SCOPED_TRACE(c.side);
        AGButtonCell cell;
        EXPECT_TRUE(cell.normalImage().isNull());
        EXPECT_TRUE(cell.overImage().isNull());
        const QImage image = solid(c.side, c.side, Qt::red);
        cell.setImage(image);
        // Equal cache keys mean the very same image data, so these checks also fail for a copy
        // that only looks alike.
        EXPECT_EQ(cell.image().cacheKey(), image.cacheKey());
        EXPECT_EQ(cell.normalImage().cacheKey(), image.cacheKey());
        // The tolerance of 2 allows for rounding when black is blended over the red.
        EXPECT_NEAR(cell.overImage().pixelColor(0, 0).red(), c.red, 2);

        // Kept to show later that hovering only switches between two ready images. A recomputed
        // over image would have another key even with equal pixels.
        const qint64 over = cell.overImage().cacheKey();
        cell.setMouseOver(true);
        EXPECT_EQ(cell.image().cacheKey(), over);
        cell.setMouseOver(false);
        EXPECT_EQ(cell.image().cacheKey(), image.cacheKey());
        EXPECT_EQ(cell.overImage().cacheKey(), over) << "the over image is not made again";
        // An image shown without highlight leaves both images alone.
        cell.setImage(solid(4, 4, Qt::green), false);
        EXPECT_EQ(cell.normalImage().cacheKey(), image.cacheKey());
        EXPECT_EQ(cell.overImage().cacheKey(), over);
    }
}

TEST(Cells, DelegateShowsTheOverImageWhileThePointerIsOverTheRow)
{
    // The delegate takes over the cell. It is built with the button kind of left cell, the one
    // that has an over image.
    AGTextAndTwoImagesDelegate delegate(
        std::make_unique<AGTextAndTwoImagesCell>(QString(), AGTextAndTwoImagesCell::LeftCell::Button));
    ASSERT_TRUE(delegate.cell()->agLeftImageCell());
    QStandardItemModel model(1, 1);
    const QImage icon = solid(16, 16, Qt::red);
    model.setData(model.index(0, 0), QStringLiteral("Downloads"));
    model.setData(model.index(0, 0), icon, Qt::DecorationRole);
    model.setData(model.index(0, 0), solid(8, 8, Qt::blue), AGTextAndTwoImagesDelegate::AGRightImageRole);

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.state = QStyle::State_Enabled;
    // Called directly with a hand-made option, so the filled cell can be checked without a view or
    // any painting.
    AGTextAndTwoImagesCell *cell = delegate.preparedCell(option, model.index(0, 0));
    EXPECT_EQ(cell->textCell()->stringValue(), QStringLiteral("Downloads"));
    EXPECT_EQ(cell->leftImageCell()->image().cacheKey(), icon.cacheKey());
    EXPECT_EQ(cell->rightImageCell()->image().size(), QSize(8, 8));
    option.state |= QStyle::State_MouseOver;
    cell = delegate.preparedCell(option, model.index(0, 0));
    // The icon is 16 wide, so the lighter darkening applies: 255 * 0.8 = 204.
    EXPECT_NEAR(cell->leftImageCell()->image().pixelColor(0, 0).red(), 204, 2);

    // The window's own filling replaces the default.
    int filled = 0;
    delegate.setWillDisplayCell([&filled](AGTextAndTwoImagesCell &c, const QStyleOptionViewItem &, const QModelIndex &) {
        ++filled;
        c.textCell()->setStringValue(QStringLiteral("mine"));
    });
    // The model still says "Downloads", so this text shows that the callback's filling stands and
    // the default one does not run over it.
    EXPECT_EQ(delegate.preparedCell(option, model.index(0, 0))->textCell()->stringValue(), QStringLiteral("mine"));
    // One preparation calls the callback once. The earlier ones came before it was set.
    EXPECT_EQ(filled, 1);
}

TEST(Cells, CopiesKeepTextAndImagesButNotTheLiveBar)
{
    AGTextAndTwoImagesCell plain(QString(), AGTextAndTwoImagesCell::LeftCell::Button);
    plain.textCell()->setStringValue(QStringLiteral("report.pdf"));
    plain.leftImageCell()->setImage(solid(16, 16, Qt::red));
    plain.rightImageCell()->setImage(solid(10, 10, Qt::blue));
    const auto copy = plain.copy();
    ASSERT_TRUE(copy->agLeftImageCell());
    EXPECT_EQ(copy->textCell()->stringValue(), QStringLiteral("report.pdf"));
    EXPECT_EQ(copy->leftImageCell()->image().cacheKey(), plain.leftImageCell()->image().cacheKey());
    EXPECT_EQ(copy->rightImageCell()->image().cacheKey(), plain.rightImageCell()->image().cacheKey());
    // A cell made with the default left cell must not gain a button cell when copied.
    EXPECT_FALSE(AGTextAndTwoImagesCell().copy()->agLeftImageCell());

    ZVTransferCell transfer;
    transfer.textCell()->setStringValue(QStringLiteral("report (from bob)"));
    transfer.leftImageCell()->setImage(solid(16, 16, Qt::red));
    transfer.progressCell()->setDoubleValue(0.4);
    transfer.progressCell()->setIndeterminate(true);
    const auto transferCopy = transfer.copy();
    // copy() returns the base type, so the cast checks that a transfer cell copies itself as a
    // transfer cell, with its bar, and not as a plain row.
    auto *copied = dynamic_cast<ZVTransferCell *>(transferCopy.get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->textCell()->stringValue(), QStringLiteral("report (from bob)"));
    EXPECT_EQ(copied->leftImageCell()->image().size(), QSize(16, 16));
    EXPECT_EQ(copied->progressCell()->doubleValue(), 0.4);
    // The fraction is copied but the indeterminate state is not: the copy starts with a still bar.
    EXPECT_FALSE(copied->progressCell()->isIndeterminate());
}

QVariantMap transferAttributes(const QString &path, quint64 done, quint64 size, int status)
{
    // Used both to create a transfer and to update one later, so an update replaces the same set
    // of keys.
    return {{ZVAbstractTransfer::PathKey, path},
            {ZVAbstractTransfer::DownloadKey, true},
            {ZVAbstractTransfer::StatusKey, status},
            {ZVAbstractTransfer::FinalSizeKey, size},
            {ZVAbstractTransfer::TransferredSizeKey, done},
            {ZVAbstractTransfer::SpeedKey, 1536.0},
            {ZVAbstractTransfer::PersonKey,
             QVariantMap{{QStringLiteral("identityDictionary"), QVariantMap{{QStringLiteral("nickname"), QStringLiteral("bob")}}}}}};
}

ZVTransferUI *makeTransfer(const QVariantMap &attributes)
{
    // A fresh UUID for each call keeps two transfers apart even when their attributes name the
    // same path.
    return ZVTransferUI::createCounterpartFromDictionary(
        {{QStringLiteral("description"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
         {QStringLiteral("attributes"), attributes}});
}

// A transfers table as the transfers window shows it: rows 48 high.
struct TransferTable
{
    // Declared before the view, so the view is destroyed first and never outlives its model.
    QStandardItemModel model;
    QTableView view;
    // A child of the view, which deletes it. setItemDelegate alone would not take ownership.
    ZVTransferDelegate *delegate = new ZVTransferDelegate(&view);

    TransferTable()
    {
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(48);
        // The single column fills the view's width, so a row's rectangle spans the whole viewport.
        view.horizontalHeader()->setStretchLastSection(true);
        // Grid lines would take a pixel from the cells and could get among the pixels the tests
        // sample.
        view.setShowGrid(false);
        view.resize(420, 160);
    }
    void add(ZVAbstractTransfer *transfer)
    {
        auto *item = new QStandardItem;
        // Stored as a plain QObject pointer, the type given to fromValue. The item refers to the
        // transfer and does not own it.
        item->setData(QVariant::fromValue<QObject *>(transfer), RBModelObjectRole);
        model.appendRow(item);
    }
    // In viewport coordinates, the same as those of an image grabbed from the viewport.
    QRect rowRect(int row) const { return view.visualRect(model.index(row, 0)); }
};

TEST(Cells, TransferRowRunningAndFinished)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    TransferTable table;
    // 400 of 1000 gives the fraction 0.4 that the cell and the painted bar are checked against.
    ZVTransferUI *running = makeTransfer(transferAttributes(path, 400, 1000, 1));
    ZVTransferUI *finished = makeTransfer(transferAttributes(path, 1000, 1000, 0));
    table.add(running);
    table.add(finished);
    table.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table.view));

    // The layout of each row, from the filled cell.
    QStyleOptionViewItem option;
    option.rect = table.rowRect(0);
    option.state = QStyle::State_Enabled;
    ZVTransferCell *cell = static_cast<ZVTransferCell *>(table.delegate->preparedCell(option, table.model.index(0, 0)));
    EXPECT_DOUBLE_EQ(cell->progressCell()->doubleValue(), 0.4);
    EXPECT_FALSE(cell->progressCell()->isIndeterminate());
    EXPECT_EQ(cell->textCell()->stringValue(),
              running->bigDescription() + QLatin1Char('\n') + running->smallDescription());
    const QImage icon = cell->rightImageCell()->image();
    // Icon width and text height come from the filled cell, since both depend on the machine's
    // icons and fonts.
    const qreal iw = ZVImageDrawing::pointSize(icon).width();
    const qreal th = cell->textHeight();
    const QRectF frame = option.rect;
    const auto runningLayout = cell->transferLayout(frame);
    EXPECT_TRUE(runningLayout.showsProgress);
    // With a frame 400 wide at x = 0 and an icon 32 wide, the text starts at 6 + 32 + 3 = 41 and
    // is 400 - 7 - 50 = 343 wide, ending at 384.
    EXPECT_EQ(runningLayout.text, QRectF(frame.x() + 6 + iw + 3, frame.y(), frame.width() - 7 - (iw + 18), th));
    // The bar takes what the text leaves, with 3 above and 3 below. In a 48-high row with 30 of
    // text it starts at 33 and is 12 high.
    EXPECT_EQ(runningLayout.progress,
              QRectF(runningLayout.text.x(), frame.y() + th + 3, runningLayout.text.width(), frame.height() - th - 6));

    option.rect = table.rowRect(1);
    cell = static_cast<ZVTransferCell *>(table.delegate->preparedCell(option, table.model.index(1, 0)));
    const auto finishedLayout = cell->transferLayout(option.rect);
    EXPECT_FALSE(finishedLayout.showsProgress);
    // Without a bar the text is centred in the row instead of standing at its top.
    EXPECT_EQ(finishedLayout.text.y(), option.rect.y() + (option.rect.height() - th) / 2);

    // Painted: the running bar is filled at its start and empty at its end;
    // the finished row has nothing where a bar would be.
    const QImage shot = table.view.viewport()->grab().toImage();
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(shot.save(zvBinaryDir() + QStringLiteral("/screenshots/transfer-rows.png")));
    const QRectF bar = runningLayout.progress;
    const int barY = int(bar.center().y());
    // The bar is filled to 0.4, so a sample at 0.2 of its width is in the filled part and one at
    // 0.8 in the empty part.
    const QColor filled = shot.pixelColor(int(bar.x() + bar.width() * 0.2), barY);
    const QColor empty = shot.pixelColor(int(bar.x() + bar.width() * 0.8), barY);
    EXPECT_NE(filled, empty);
    // The running row's bar moved down by one row: where the finished row would have it.
    const QRectF noBar = runningLayout.progress.translated(0, table.rowRect(1).y() - table.rowRect(0).y());
    const QColor background = shot.pixelColor(int(noBar.x() + noBar.width() * 0.2), int(noBar.center().y()));
    EXPECT_EQ(shot.pixelColor(int(noBar.x() + noBar.width() * 0.8), int(noBar.center().y())), background);
    // A completely full bar would also have one colour at both samples. Being different from the
    // filled colour rules that out.
    EXPECT_NE(background, filled);
    EXPECT_FALSE(table.delegate->isAnimating()) << "no indeterminate row";
}

TEST(Cells, IndeterminateRowsShareOneTimerThatStopsWhenNoneIsLeft)
{
    TransferTable table;
    // Nothing of nothing: not a number, an indeterminate bar.
    ZVTransferUI *offered = makeTransfer(transferAttributes(QStringLiteral("/nonexistent/song.ogg"), 0, 0, 2));
    // 0 of 500 is a real fraction, zero, so only the other row is indeterminate and keeps the
    // timer running.
    ZVTransferUI *starting = makeTransfer(transferAttributes(QStringLiteral("/nonexistent/notes.txt"), 0, 500, 1));
    table.add(offered);
    table.add(starting);
    EXPECT_TRUE(std::isnan(ZVTransferDelegate::fraction(offered)));
    table.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table.view));
    // Painting is what starts the animation: the delegate learns of an indeterminate row when it
    // draws one. The grab forces that paint now.
    table.view.viewport()->grab();
    EXPECT_TRUE(table.delegate->isAnimating());

    // Each step moves the chunk and repaints the rows, which keep it going.
    const int phase = table.delegate->animationPhase();
    // Stepped by hand instead of waiting for the timer. No events are handled between reading the
    // phase and checking it, so the timer can't slip in a step of its own.
    table.delegate->advanceAnimation();
    // The remainder covers a start at the last phase, which goes back to 0.
    EXPECT_EQ(table.delegate->animationPhase(), (phase + 1) % ZVProgressCell::PhaseCount);
    table.view.viewport()->grab();
    EXPECT_TRUE(table.delegate->isAnimating());
    const QRectF groove(0, 0, 100, 10);
    EXPECT_NE(ZVProgressCell::chunkRect(groove, 3), ZVProgressCell::chunkRect(groove, 9));
    // Even at the last phase the chunk stays inside the groove, so it never paints over the rest
    // of the row.
    EXPECT_TRUE(groove.contains(ZVProgressCell::chunkRect(groove, ZVProgressCell::PhaseCount - 1)));

    // Both finish: after the rows repaint, the next steps find none and stop.
    offered->setInfoDictionary(transferAttributes(QStringLiteral("/nonexistent/song.ogg"), 10, 10, 0));
    // Now 10 of 10 and 500 of 500: both fractions are numbers, so neither row is indeterminate any
    // more.
    starting->setInfoDictionary(transferAttributes(QStringLiteral("/nonexistent/notes.txt"), 500, 500, 0));
    table.view.viewport()->grab();
    table.delegate->advanceAnimation();
    table.view.viewport()->grab();
    // Two steps with a repaint between them, because the first may still count the indeterminate
    // row painted before the transfers finished. By the second, only finished rows have been
    // painted since.
    table.delegate->advanceAnimation();
    EXPECT_FALSE(table.delegate->isAnimating());
}

} // namespace

} // namespace cells_test
