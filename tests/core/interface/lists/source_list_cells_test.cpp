// The source-list cells painted into images: geometry of icons, text and
// pills, the text styles, separators, and the delegate that feeds them.
#include "core/interface/cells/RBImageAndTextCell.h"
#include "core/interface/cells/RBInterpolatingImageCell.h"
#include "core/interface/cells/RBObjectCounter.h"
#include "core/interface/lists/RBImageAndTextDelegate.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBRepresentedObject.h"
#include "core/interface/lists/RBRepresentedObjectModel.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace source_list_cells_test {

namespace {

// The image is one flat colour, so a test can tell where an icon landed by comparing a sampled
// pixel with exact red.
QImage filled(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A new QImage holds undefined pixels until it is filled. With the transparent default, an alpha
// of 0 later means that nothing was painted there, which columnsClear() and the qAlpha checks rely
// on.
QImage canvas(int width, int height, QColor background = Qt::transparent)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// Runs the callback on a fresh canvas, so each picture holds just what that one callback drew. The
// painter is ended before the return, because it would otherwise still be active on the image
// being handed back.
template<typename Paint>
QImage painted(int width, int height, Paint paint, QColor background = Qt::transparent)
{
    QImage image = canvas(width, height, background);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// The range is half open: `from` is examined, `to` is not, and an empty range counts as clear. The
// test looks at alpha alone, so it means something on a transparent canvas but not on a coloured
// one. Callers keep `to` within the image width.
bool columnsClear(const QImage &image, int from, int to)
{
    for (int x = from; x < to; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

// Whether some pixel is within `tolerance` of the colour (per channel).
bool hasColor(const QImage &image, const QColor &color, int tolerance = 12, int *lowestRow = nullptr)
{
    bool found = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly transparent pixels are skipped, so antialiased edges on a transparent canvas
            // do not match. On an opaque background every pixel takes part, blended ones included,
            // which is what the tolerance has to absorb.
            if (pixel.alpha() == 255 && std::abs(pixel.red() - color.red()) <= tolerance
                && std::abs(pixel.green() - color.green()) <= tolerance
                && std::abs(pixel.blue() - color.blue()) <= tolerance) {
                found = true;
                // Rows are scanned from the top and the scan does not stop at a match, so the last
                // value written is the largest matching y. Without a match the variable keeps its
                // old value, which is why callers start it at -1.
                if (lowestRow)
                    *lowestRow = y;
            }
        }
    }
    return found;
}

// Builds the value the cells take through setObjectValue(). The defaults stand for a plain row: a
// null image gives no icon, and two zero counts give no pills.
RBRepresentation row(const QString &text, const QImage &icon = QImage(), quint32 primary = 0, quint32 secondary = 0)
{
    RBRepresentation representation;
    representation.setString(text);
    representation.setIcon(icon);
    representation.setPrimaryCount(primary);
    representation.setSecondaryCount(secondary);
    return representation;
}

TEST(ImageAndTextCell, TextStartsAfterTheIconByItsWidthsInset)
{
    const struct
    {
        int iconWidth; // 0: no icon
        // The inset does not simply grow with the icon: width 30 gets 9, while the wider 40 gets
        // 6. A row without an icon still gets 3.
        qreal inset;
    } cases[] = {{16, 3}, {30, 9}, {40, 6}, {0, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iconWidth);
        RBSourceListCell cell;
        cell.setObjectValue(QVariant::fromValue(row(QStringLiteral("Libera"),
                                                    c.iconWidth ? filled(c.iconWidth, 16) : QImage())));
        const QRectF frame(0, 0, 240, 22);
        const RBImageAndTextLayout layout = cell.cellLayout(frame);
        // For the 16 px icon the title starts at 16 + 3 = 19 and the text at 19 + 3 = 22; for the
        // 30 px icon it is 33 and 33 + 9 = 42. Without an icon the title starts at 0 and the text
        // at 3.
        EXPECT_EQ(layout.titleRect.x(), c.iconWidth ? c.iconWidth + 3 : 0);
        EXPECT_EQ(layout.inset, c.inset);
        EXPECT_EQ(layout.textRect.x(), layout.titleRect.x() + c.inset);
        // QRectF::right() is x plus width, so the two edges compare equal without the one-pixel
        // difference that QRect::right() has.
        EXPECT_EQ(layout.textRect.right(), frame.right()) << "no pills: the text runs to the end";

        const QImage image = painted(240, 22, [&](QPainter &p) { cell.paint(p, frame); });
        if (c.iconWidth) {
            // The 16 px tall icon is centred in the 22 px row and covers rows 3 to 18, so 3 + 8 =
            // 11 samples near its middle. Column 2, just left of it, has to stay empty.
            EXPECT_EQ(image.pixelColor(3, 3 + 8).rgb(), QColor(Qt::red).rgb()) << "icon drawn from x 3";
            EXPECT_EQ(qAlpha(image.pixel(2, 11)), 0);
        }
        // The gap between icon and text is checked on the painted image as well as in the layout.
        // With the 16 px icon, columns 19 to 21 must be empty and something must be drawn from
        // column 22 on.
        const int iconEnd = c.iconWidth ? 3 + c.iconWidth : 0;
        EXPECT_TRUE(columnsClear(image, iconEnd, int(layout.textRect.x())));
        EXPECT_FALSE(columnsClear(image, int(layout.textRect.x()), 240)) << "the text is drawn";
    }
}

// The same name and counts go through two cell types. The source-list cell gives up width at the
// right for its pills, while the other cell keeps the whole frame as title and paints no pills,
// although its value carries counts too.
TEST(ImageAndTextCell, PillsNarrowTheTextExceptInTheHudCell)
{
    const QRectF frame(0, 0, 240, 22);
    RBSourceListCell plain;
    plain.setObjectValue(QVariant::fromValue(row(QStringLiteral("#a"), QImage(), 0, 0)));
    EXPECT_FALSE(plain.cellLayout(frame).hasCounters);
    EXPECT_EQ(plain.titleRectForBounds(frame), frame);

    RBSourceListCell counted;
    counted.setObjectValue(QVariant::fromValue(row(QStringLiteral("#a"), QImage(), 12, 3)));
    const RBImageAndTextLayout layout = counted.cellLayout(frame);
    // Fatal on purpose: the pill list is read with first() further down, which needs at least one
    // element.
    ASSERT_TRUE(layout.hasCounters);
    EXPECT_EQ(layout.counters.pills.size(), 2);
    EXPECT_LT(layout.titleRect.right(), frame.right());
    // The title rectangle can be had from the full layout or from titleRectForBounds(). Both must
    // agree, so a change to the room taken by pills has to reach both.
    EXPECT_EQ(layout.titleRect, counted.titleRectForBounds(frame));
    const QImage image = painted(240, 22, [&](QPainter &p) { counted.paint(p, frame); });
    // The frame starts at 0, 0, so layout coordinates are also pixel positions in the image.
    const QPointF pill = layout.counters.pills.first().rect.center();
    EXPECT_NE(qAlpha(image.pixel(pill.toPoint())), 0) << "the pill is painted";

    RBBigHUDImageAndTextCell hud;
    hud.setObjectValue(QVariant::fromValue(row(QStringLiteral("#a"), QImage(), 12, 3)));
    EXPECT_FALSE(hud.cellLayout(frame).hasCounters);
    EXPECT_EQ(hud.titleRectForBounds(frame), frame);
    const QImage hudImage = painted(240, 22, [&](QPainter &p) { hud.paint(p, frame); });
    // The name "#a" is short and ends well before column 200, so anything painted in the last 40
    // columns would have to be a pill.
    EXPECT_TRUE(columnsClear(hudImage, 200, 240)) << "no pills at the right end";
}

// When the name and the full number do not fit side by side, the count is shortened instead of the
// name being cut. The widths are derived from measured text, so the cases do not depend on one
// particular font.
TEST(ImageAndTextCell, ANarrowRowKeepsRoomForTheNameBesideAHugeCount)
{
    // The expected texts contain a comma as group separator, so the default locale is pinned. It
    // is process-wide state and is put back at the end; the checks in between are non-fatal, so a
    // failing one does not skip that step.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QImage dot = filled(10, 10);
    RBSourceListCell measure;
    measure.setObjectValue(QVariant::fromValue(row(QStringLiteral("#big"), dot)));
    // Measured on a row without counts, with the same text and font the counted rows use later.
    const qreal nameWidth = measure.textCell()->cellSize().width();
    const qreal fullPill = RBObjectCounter::widthForCount(100000);
    // The row's width beside the icon when the full pill leaves the name
    // exactly its room.
    const qreal fits = 10 + 3 + 3 + nameWidth + fullPill + 5;
    const struct
    {
        const char *name;
        qreal width;
        quint32 primary, secondary;
        // Expected pill texts, primary count first. One pixel less than the full width turns
        // 100,000 into 100k, but 9,999 keeps its digits even at 30 px less: being short of room
        // does not abbreviate such a small count. With two pills, both are shortened.
        QStringList texts;
    } cases[] = {
        {"room for both", fits, 100000, 0, {"100,000"}},
        {"too narrow", fits - 1, 100000, 0, {"100k"}},
        {"too narrow, small counts stay", fits - 30, 9999, 0, {"9,999"}},
        {"too narrow, both pills", fits - 1, 100000, 25000, {"100k", "25k"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RBSourceListCell cell;
        cell.setObjectValue(QVariant::fromValue(row(QStringLiteral("#big"), dot, c.primary, c.secondary)));
        const QRectF frame(0, 0, c.width, 20);
        const RBImageAndTextLayout layout = cell.cellLayout(frame);
        QStringList texts;
        for (const RBObjectCounterPill &pill : layout.counters.pills)
            texts.append(pill.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(layout.titleRect, cell.titleRectForBounds(frame));
        // Left out are the row that is 30 px short, whose small count is not abbreviated, and the
        // row with two pills. For neither does the test demand that the whole name fits.
        if (c.secondary == 0 && c.width >= fits - 1) {
            EXPECT_GE(layout.textRect.width(), nameWidth) << "the name is drawn whole";
        }
    }
    QLocale::setDefault(QLocale::system());
}

// Height is what triggers the smaller copies: the 40 x 16 icon of the first test keeps its full
// width, while this 40 x 40 one is reduced.
TEST(ImageAndTextCell, TooTallIconsAreDrawnFromTheirSmallCopy)
{
    RBSourceListCell cell;
    cell.setObjectValue(QVariant::fromValue(row(QStringLiteral("big"), filled(40, 40))));
    // The cell already holds a 24 px copy once the value is set. The layout then picks by row
    // height: a 20 px row gets 16 px, a 30 px row gets 24.
    EXPECT_EQ(cell.image().size(), QSize(24, 24));
    const QRectF frame(0, 0, 200, 20);
    const RBImageAndTextLayout layout = cell.cellLayout(frame);
    EXPECT_EQ(layout.icon.size(), QSize(16, 16));
    // With these numbers, ceil(36 / 2) = 18 and 18 - 16 = 2. The icon therefore covers columns 3
    // to 18 and rows 2 to 17.
    EXPECT_EQ(layout.iconOrigin, QPointF(3, 2)) << "top = ceil((20 + 16) / 2) - 16";
    EXPECT_EQ(layout.titleRect.x(), 16 + 3);
    const QImage image = painted(200, 20, [&](QPainter &p) { cell.paint(p, frame); });
    // The two opposite corners are red and the rows directly above and below are empty, which pins
    // both the position and the size of the drawn copy.
    EXPECT_EQ(image.pixelColor(3, 2).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(18, 17).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(image.pixel(3, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(3, 18)), 0);

    // In a taller row the 24 px copy is drawn.
    EXPECT_EQ(cell.cellLayout(QRectF(0, 0, 200, 30)).icon.size(), QSize(24, 24));
}

// Setting a substring is what splits the row; without one the text takes the full height and the
// subtext rectangle is empty.
TEST(ImageAndTextCell, ASecondLineHalvesTheRow)
{
    RBSourceListCell cell;
    RBRepresentation person = row(QStringLiteral("nick"));
    cell.setObjectValue(QVariant::fromValue(person));
    // The frame starts at y 10 rather than 0, so a layout that forgot the frame's own offset would
    // be noticed. The halves are 36 / 2 = 18 high, the second starting at 10 + 18 = 28, and both
    // are 200 - 3 = 197 wide.
    const QRectF frame(0, 10, 200, 36);
    EXPECT_EQ(cell.cellLayout(frame).textRect.height(), 36);
    EXPECT_TRUE(cell.cellLayout(frame).subtextRect.isEmpty());

    person.setSubstring(QStringLiteral("user@host"));
    cell.setObjectValue(QVariant::fromValue(person));
    const RBImageAndTextLayout layout = cell.cellLayout(frame);
    EXPECT_EQ(layout.textRect, QRectF(3, 10, 197, 18));
    EXPECT_EQ(layout.subtextRect, QRectF(3, 28, 197, 18));
    EXPECT_EQ(cell.subtextCell()->stringValue(), QStringLiteral("user@host"));
}

// Selecting the outer cell has to reach both inner text cells, and white then takes the place of
// the colour the representation brought along.
TEST(ImageAndTextCell, SelectionHighlightsTheInnerCells)
{
    RBSourceListCell cell;
    RBRepresentation representation = row(QStringLiteral("#a"));
    representation.setColor(Qt::darkRed);
    representation.setSubstring(QStringLiteral("b"));
    cell.setObjectValue(QVariant::fromValue(representation));
    EXPECT_EQ(cell.textCell()->textColor(), QColor(Qt::darkRed));
    cell.setSelected(true);
    EXPECT_TRUE(cell.textCell()->isHighlighted());
    EXPECT_TRUE(cell.subtextCell()->isHighlighted());
    EXPECT_EQ(cell.textCell()->textColor(), QColor(Qt::white));
    // An invalid QVariant empties the cell. A cell is reused for many rows, so text or an image
    // left over from the previous value would show up in the wrong row.
    cell.setObjectValue(QVariant());
    EXPECT_TRUE(cell.textCell()->stringValue().isEmpty());
    EXPECT_TRUE(cell.image().isNull());
}

TEST(ImageAndTextCell, ImagesNamedWithAnotherExtensionAreFoundAsPng)
{
    // A chat row of the log viewer names its icon "2.tiff"; the image ships as "2.png".
    const QImage tiffNamed = RBImageAndTextDelegate::imageNamed(QStringLiteral("2.tiff"));
    // Checked before the comparison below, because two null images would compare equal and hide a
    // failed lookup.
    EXPECT_FALSE(tiffNamed.isNull());
    EXPECT_EQ(tiffNamed, RBImageAndTextDelegate::imageNamed(QStringLiteral("2.png")));
    // The other extension is a fallback, not a guarantee: a name with no image under either one
    // gives a null image.
    EXPECT_TRUE(RBImageAndTextDelegate::imageNamed(QStringLiteral("no-such-image.tiff")).isNull());
}

TEST(SeparatorCells, ExactColoursAndNothingInThinRows)
{
    RBSourceListSeparatorCell separator;
    // The separator spans the control width and not the rectangle it is given. Here the rectangle
    // covers columns 20 to 79, yet the line is expected from column 0 to 99.
    separator.setControlWidth(100);
    const QImage image = painted(100, 40, [&](QPainter &p) { separator.paint(p, QRectF(20, 10, 60, 20)); });
    // The rectangle ends at y 10 + 20 = 30. The darker line is the last row inside it, 29, and the
    // light line is the row right below, 30; rows 28 and 31 stay untouched.
    EXPECT_EQ(image.pixel(0, 29), QColor::fromRgbF(0.8, 0.83, 0.86).rgba()) << "from x 0 across the view";
    EXPECT_EQ(image.pixel(99, 29), QColor::fromRgbF(0.8, 0.83, 0.86).rgba());
    EXPECT_EQ(image.pixel(50, 30), QColor::fromRgbF(0.99, 0.99, 0.99).rgba());
    EXPECT_EQ(qAlpha(image.pixel(50, 28)), 0);
    EXPECT_EQ(qAlpha(image.pixel(50, 31)), 0);
    // A rectangle 1 px high draws neither of the two lines.
    const QImage thin = painted(100, 40, [&](QPainter &p) { separator.paint(p, QRectF(0, 10, 100, 1)); });
    EXPECT_TRUE(columnsClear(thin, 0, 100));

    RBSeparatorDataCell data;
    // This cell follows its rectangle: the line begins at 5 + 10 = 15 and runs to the last column,
    // 5 + 90 - 1 = 94, at half the height, row 10. It is a single pixel thick.
    const QImage line = painted(100, 40, [&](QPainter &p) { data.paint(p, QRectF(5, 0, 90, 20)); });
    EXPECT_EQ(line.pixel(15, 10), QColor(Qt::white).rgba());
    EXPECT_EQ(line.pixel(94, 10), QColor(Qt::white).rgba());
    EXPECT_EQ(qAlpha(line.pixel(14, 10)), 0) << "starts 10 px in";
    EXPECT_EQ(qAlpha(line.pixel(15, 9)), 0);
    EXPECT_EQ(qAlpha(line.pixel(15, 11)), 0);
    const QImage none = painted(100, 40, [&](QPainter &p) { data.paint(p, QRectF(5, 0, 90, 1)); });
    EXPECT_TRUE(columnsClear(none, 0, 100));
}

TEST(TextCells, Styles)
{
    const QColor greyBlue = QColor::fromRgbF(0.376, 0.427, 0.502);
    RBSourceListGroupCell group;
    group.setObjectValue(QVariant::fromValue(row(QStringLiteral("Networks"))));
    const RBTextCell *text = group.textCell();
    EXPECT_EQ(text->stringValue(), QStringLiteral("NETWORKS"));
    // Fatal, since first() below must not be called on an empty list.
    ASSERT_EQ(text->attributedStringValue().runs.size(), 1);
    // This is a copy, so it does not follow later changes of style. It is read from the cell again
    // after each change of selection or highlight.
    RBTextRun run = text->attributedStringValue().runs.first();
    EXPECT_TRUE(run.bold);
    EXPECT_EQ(run.color, greyBlue);
    EXPECT_EQ(run.shadowColor, QColor(Qt::white));
    EXPECT_EQ(run.shadowOffset, QPointF(0, 1)) << "the shadow falls 1 px below";
    // Painted on an opaque light background, so that hasColor() considers every pixel. Its wider
    // tolerance of 30 leaves room for strokes that blend with that background.
    const QImage image =
        painted(200, 22, [&](QPainter &p) { group.paint(p, QRectF(0, 0, 200, 22)); }, QColor(220, 225, 230));
    EXPECT_TRUE(hasColor(image, greyBlue, 30));
    // Selection swaps the roles: the text turns white and the grey blue moves to the shadow.
    group.setSelected(true);
    run = group.textCell()->attributedStringValue().runs.first();
    EXPECT_EQ(run.color, QColor(Qt::white));
    EXPECT_EQ(run.shadowColor, greyBlue);

    // The main line in yellow over a dark grey copy 1 px lower.
    ZVLeopardTextCell leopard;
    leopard.setMain(true);
    leopard.setStringValue(QStringLiteral("HHHH"));
    // Before highlighting, the main line may carry no colour of its own or some other colour, as
    // long as it is not yellow.
    EXPECT_TRUE(leopard.attributedStringValue().runs.first().color.isValid() == false
                || leopard.attributedStringValue().runs.first().color != QColor(Qt::yellow));
    leopard.setHighlighted(true);
    run = leopard.attributedStringValue().runs.first();
    EXPECT_EQ(run.color, QColor(Qt::yellow));
    EXPECT_TRUE(run.bold);
    // The rows are compared to find the offset of the shadow. "HHHH" suits this because its
    // strokes end flat on the baseline and no letter hangs below it.
    int lowestYellow = -1;
    int lowestGrey = -1;
    const QImage highlighted =
        painted(120, 24, [&](QPainter &p) { leopard.paint(p, QRectF(0, 0, 120, 24)); }, QColor(40, 90, 200));
    EXPECT_TRUE(hasColor(highlighted, QColor(Qt::yellow), 20, &lowestYellow));
    EXPECT_TRUE(hasColor(highlighted, QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3), 20, &lowestGrey));
    // The yellow text covers the grey copy wherever they overlap, so the grey stays visible one
    // row below the last yellow one.
    EXPECT_EQ(lowestGrey, lowestYellow + 1);

    ZVSubTextCell sub;
    sub.setStringValue(QStringLiteral("host"));
    EXPECT_EQ(sub.attributedStringValue().runs.first().color, QColor::fromRgbF(0.5, 0.5, 0.5));
    sub.setHighlighted(true);
    EXPECT_EQ(sub.attributedStringValue().runs.first().color, QColor::fromRgbF(0.85, 0.85, 0.85));

    // Centring measures the height from the fonts alone: as a layout would.
    const RBTextCell *measured[] = {&leopard, group.textCell(), &sub};
    // The cells are left in the states set above, highlighted or selected, so the two ways of
    // measuring are compared for bold and regular text alike.
    for (const RBTextCell *cell : measured)
        EXPECT_DOUBLE_EQ(cell->cellHeight(), cell->cellSize().height()) << cell->stringValue().toStdString();

    RBCenteredTextFieldCell empty;
    // A cell that was given no string must leave the canvas untouched.
    const QImage nothing =
        painted(50, 20, [&](QPainter &p) { empty.paint(p, QRectF(0, 0, 50, 20)); });
    EXPECT_TRUE(columnsClear(nothing, 0, 50));
}

// Highlight mode is set here without setMain(), and the text comes out white where the highlighted
// main line in the styles test is yellow.
TEST(TextCells, HighlightModeDrawsADarkCopyBelowTheWhiteText)
{
    ZVLeopardTextCell cell;
    cell.setStringValue(QStringLiteral("HHHH"));
    cell.setHighlightMode(true);
    cell.setHighlighted(true);
    const QRectF frame(0, 0, 120, 24);
    const QRectF text = cell.layout(frame);
    EXPECT_EQ(text.x(), 3);
    const QImage image = painted(120, 24, [&](QPainter &p) { cell.paint(p, frame); }, QColor(40, 90, 200));
    int lowestWhite = -1;
    int lowestGrey = -1;
    EXPECT_TRUE(hasColor(image, QColor(Qt::white), 20, &lowestWhite));
    EXPECT_TRUE(hasColor(image, QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3), 20, &lowestGrey));
    // The text stands on half pixels here: its lowest row blends, so the
    // copy shows one or two rows further down.
    EXPECT_GT(lowestGrey, lowestWhite);
    EXPECT_LE(lowestGrey, lowestWhite + 2);
}

TEST(TextCells, TheTsCellStylesItsMainLine)
{
    TSSourceListCell cell;
    cell.setMain(true);
    RBRepresentation representation = row(QStringLiteral("#main"), QImage(), 2, 0);
    representation.setColor(Qt::darkGreen);
    representation.setHighlightedIcon(filled(16, 16));
    cell.setObjectValue(QVariant::fromValue(representation));
    // value(0) yields a default run if the list is empty, so a missing run shows up as failed
    // expectations and not as an invalid access.
    RBTextRun run = cell.textCell()->attributedStringValue().runs.value(0);
    EXPECT_FALSE(run.bold);
    // Unselected, the representation's colour sits on the string as a whole, not on the run.
    // Selected, the colour is read from the run.
    EXPECT_EQ(cell.textCell()->attributedStringValue().foreground, QColor(Qt::darkGreen));
    EXPECT_EQ(run.paragraph, RBAttributedTextTail::tailParagraphStyle());
    EXPECT_TRUE(cell.highlightedImage().isNull()) << "the cell never takes highlighted icons";
    EXPECT_EQ(cell.primaryCount(), 2u);

    cell.setSelected(true);
    run = cell.textCell()->attributedStringValue().runs.value(0);
    EXPECT_TRUE(run.bold);
    EXPECT_EQ(run.color, QColor(Qt::yellow));
    EXPECT_EQ(run.shadowOffset, QPointF(0, 1));
    // The cell stays selected and its value is not set again, so changing the main flag alone has
    // to restyle the text from yellow to white.
    cell.setMain(false);
    EXPECT_EQ(cell.textCell()->attributedStringValue().runs.value(0).color, QColor(Qt::white));
}

// The size is measured while painting and then kept. A different string drops it, an equal one
// does not, so repainting an unchanged cell need not measure again.
TEST(TextCells, CentredCellMeasuresOnceAfterANewValue)
{
    HMVerticallyCenteredCell cell;
    cell.setStringValue(QStringLiteral("short"));
    QImage image = canvas(200, 60);
    // One painter serves both paint calls. The picture itself is not examined; painting is just
    // what makes the cell measure.
    QPainter painter(&image);
    cell.paint(painter, QRectF(0, 0, 200, 60));
    ASSERT_TRUE(cell.hasCellSize());
    const QSizeF first = cell.cachedCellSize();
    cell.setStringValue(QStringLiteral("short"));
    EXPECT_TRUE(cell.hasCellSize()) << "an equal value keeps the size";
    cell.setFont(RBTextCell::systemFont(24));
    cell.setStringValue(QStringLiteral("a longer text"));
    EXPECT_FALSE(cell.hasCellSize());
    cell.paint(painter, QRectF(0, 0, 200, 60));
    // The text is longer and its font is now 24, so both dimensions must grow. A stale size would
    // equal the first one.
    EXPECT_GT(cell.cachedCellSize().width(), first.width());
    EXPECT_GT(cell.cachedCellSize().height(), first.height());
}

// One cell is refilled for row after row, so painting a row must give the same picture whatever
// was painted in between, and data stored anew must show.
TEST(ImageAndTextDelegate, RepaintsARepresentationChangedAndSetAgain)
{
    QStandardItemModel model(2, 1);
    RBRepresentation representation = row(QStringLiteral("#zerovan"));
    model.setData(model.index(0, 0), QVariant::fromValue(representation), RBRepresentationRole);
    model.setData(model.index(1, 0), QVariant::fromValue(row(QStringLiteral("#other"))), RBRepresentationRole);
    RBImageAndTextDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    const auto paintRow = [&](int rowNumber) {
        return painted(200, 20, [&](QPainter &p) { delegate.paint(&p, option, model.index(rowNumber, 0)); });
    };
    const QImage before = paintRow(0);
    // Fills the shared cell with the other row. The repeat of row 0 below would differ if
    // something of row 1 stayed behind.
    paintRow(1);
    EXPECT_EQ(paintRow(0), before);

    representation.setPrimaryCount(7);
    model.setData(model.index(0, 0), QVariant::fromValue(representation), RBRepresentationRole);
    const QImage after = paintRow(0);
    EXPECT_NE(after, before) << "the pill shows";
    // After painting, the cell still holds the row painted last, which makes its state readable
    // here.
    EXPECT_EQ(delegate.cell()->primaryCount(), 7u);

    // A chat of the rich log names its icon.
    RBRepresentation chat = row(QStringLiteral("#room"));
    chat.setIconName(QStringLiteral("2.png"));
    model.setData(model.index(1, 0), QVariant::fromValue(chat), RBRepresentationRole);
    // Fills the cell without painting. The representation has a null image and just a name, so the
    // image must have been looked up by that name.
    delegate.preparedCell(option, model.index(1, 0));
    EXPECT_FALSE(delegate.cell()->image().isNull());
}

TEST(ImageAndTextDelegate, SourceListRowsAndGroupCells)
{
    // The group is declared before the model and the view and is therefore destroyed after them;
    // the model is given a plain pointer to it.
    std::unique_ptr<RBGroup> group(RBRepresentedObject::create<RBGroup>());
    group->setName(QStringLiteral("Networks"));
    RBLeaf *leaf = group->addLeafWithName(QStringLiteral("Libera"));
    RBRepresentedObjectModel model;
    model.setRootObjects({group.get()});
    RBSourceListView view;
    view.setModel(&model);
    view.setRowHeight(20);
    view.resize(200, 200);
    view.expandAll();
    // Row 1 is the leaf. It is 22 px high for a row height of 20, so the view adds 2 px to the
    // height set.
    EXPECT_EQ(view.visualRect(view.indexOfRow(1)).height(), 22);

    auto *delegate = qobject_cast<RBImageAndTextDelegate *>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QStyleOptionViewItem option;
    option.widget = &view;
    option.rect = QRect(0, 0, 200, 22);
    // The delegate has two cells and chooses by the kind of row: the group gets the one that
    // writes its name in capitals, the leaf the ordinary one.
    EXPECT_EQ(delegate->preparedCell(option, model.indexForObject(group.get())), delegate->groupCell());
    EXPECT_EQ(delegate->groupCell()->textCell()->stringValue(), QStringLiteral("NETWORKS"));
    EXPECT_EQ(delegate->preparedCell(option, model.indexForObject(leaf)), delegate->cell());

    // A group row whose indicator a subclass hides moves one step left.
    struct NoIndicators : RBSourceListView
    {
        bool shouldShowDisclosureIndicator(const QModelIndex &) const override { return false; }
    } bare;
    bare.setModel(&model);
    const QRect rect(30, 0, 100, 22);
    // Three cases pin the rule: a group without indicator moves left by one indentation, a leaf in
    // the same view stays, and a group whose indicator is shown stays too.
    EXPECT_EQ(bare.frameOfCell(model.indexForObject(group.get()), rect), rect.translated(-bare.indentation(), 0));
    EXPECT_EQ(bare.frameOfCell(model.indexForObject(leaf), rect), rect);
    EXPECT_EQ(view.frameOfCell(model.indexForObject(group.get()), rect), rect);

    // A renamed leaf shows in the next paint of the view.
    QImage first(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&first);
    // The test does not touch the model or the view after the renaming, so the new name has to
    // reach the next painting without help.
    leaf->setName(QStringLiteral("OFTC"));
    QImage second(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&second);
    EXPECT_NE(first, second);
}

TEST(InterpolatingImageCell, ShrinksOnlyImagesThatDoNotFit)
{
    RBInterpolatingImageCell cell;
    cell.resize(50, 50);
    cell.setImage(filled(200, 100));
    EXPECT_EQ(cell.image().size(), QSize(50, 50));
    // Scaling 200 x 100 into 50 x 50 keeps the proportions and gives 50 x 25. Centred, that leaves
    // about 12 empty rows above and below, so row 5 is clear and row 25 is inside the picture.
    EXPECT_EQ(qAlpha(cell.image().pixel(25, 5)), 0) << "the picture is centred, 50 x 25";
    EXPECT_NE(qAlpha(cell.image().pixel(25, 25)), 0);
    const QImage small = filled(20, 30);
    cell.setImage(small);
    // Equal cache keys mean the very same image data, not merely equal pixels: an image that
    // already fits is neither scaled nor redrawn.
    EXPECT_EQ(cell.image().cacheKey(), small.cacheKey());
    cell.setImage(QImage());
    EXPECT_TRUE(cell.image().isNull());
}

} // namespace

} // namespace source_list_cells_test
