// Badges drawn over the application icon: counts on their backgrounds, the
// progress pie, overlays and the window icon; and rating stars.
#include "core/interface/drawing/RBBadge.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBProgressBadge.h"
#include "core/interface/drawing/RBRatingBadge.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace badges_test {

namespace {

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    // Each channel is compared on its own, alpha included. With the default tolerance a red of 131
    // matches 143 but not 144, which leaves room for antialiasing and rounding.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Pixels that are nearly white.
int whitePixels(const QImage &image, const QRect &area)
{
    // QRect's bottom and right are the last row and column inside the area, so the loops run up to
    // and including them.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 240 && c.red() > 240 && c.green() > 240 && c.blue() > 240)
                ++n;
        }
    return n;
}

bool reddish(const QColor &c)
{
    // The margin between channels matters, not the exact shade: white fails because its channels
    // are equal, while (200, 100, 100) fails only on alpha or red not exceeding their limits.
    return c.alpha() > 200 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

bool greenish(const QColor &c)
{
    return c.alpha() > 200 && c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

} // namespace

TEST(Badge, LabelsChooseTheirBackgroundByLength)
{
    // Style 0 selects the red set, whose four backgrounds are listed from the shortest label to
    // the longest.
    RBBadge badge(0);
    EXPECT_EQ(badge.images(), QStringList({"R1", "R2", "R3", "R4"}));
    struct Case
    {
        quint64 value;
        QString label;
        QString background;
    };
    // One or two digits use R1, three use R2, four use R3 and five or more use R4. A value of
    // 2000000 is capped, so its label reads "1000000".
    for (const Case &c : QList<Case>{{5, "5", "R1"}, {42, "42", "R1"}, {123, "123", "R2"}, {1234, "1234", "R3"},
                                     {99999, "99999", "R4"}, {2000000, "1000000", "R4"}}) {
        SCOPED_TRACE(c.value);
        const QImage background = RBKitImages::imageNamed(c.background);
        const QImage image = badge.badgeForValue(c.value);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), background.size());
        EXPECT_TRUE(badge.dictionary().contains(c.label)) << "cached under the label shown";
        EXPECT_NE(image, background) << "the label is drawn";
        // The background is fetched again and compared with the earlier one: the label has to be
        // painted on a copy, or every later badge would start from a picture that already has a
        // number on it.
        EXPECT_EQ(RBKitImages::imageNamed(c.background), background) << "the background is left alone";
        // White text in the middle band of the red background.
        const QRect middle(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
        // The background may have nearly white pixels of its own, so the count is compared with
        // that of the bare background plus a margin of 10.
        EXPECT_GT(whitePixels(image, middle), whitePixels(background, middle) + 10);
        // The sample lies below the band that holds the text: on a background 48 high the band
        // covers rows 12 to 35, and this reads row 38.
        EXPECT_TRUE(reddish(image.pixelColor(image.width() / 2, image.height() - 10)));
    }
    // Both values end up with the capped label, so the second call must return the very image
    // cached for the first; equal cache keys mean shared pixel data.
    EXPECT_EQ(badge.badgeForValue(2000000).cacheKey(), badge.badgeForValue(1000000).cacheKey());
    // The longest label fits inside the rim instead of being cut off.
    const QImage longest = badge.badgeForValue(1000000);
    const QImage r4 = RBKitImages::imageNamed("R4");
    // The outer six columns on the left and right must match the bare background, so no part of
    // the seven digits reaches them.
    EXPECT_EQ(longest.copy(0, 0, 6, 48), r4.copy(0, 0, 6, 48));
    EXPECT_EQ(longest.copy(80, 0, 6, 48), r4.copy(80, 0, 6, 48));
    // The six cases gave six different labels, and the later calls for 1000000 and 2000000 reuse
    // the last one instead of adding entries.
    EXPECT_EQ(badge.dictionary().size(), 6);

    EXPECT_EQ(badge.labelForValue(999999).text, "999999");
    // labelForValue changes to dots at 1000000, whereas badgeForValue files the same value under
    // its digits, so the two must not be assumed to give the same text.
    EXPECT_EQ(badge.labelForValue(1000000).text, "...");
    EXPECT_EQ(badge.labelForValue(7).foreground, QColor(Qt::white));
    EXPECT_EQ(badge.labelForValue(7).runAt(0).pixelSize, 24);
    EXPECT_TRUE(badge.labelForValue(7).runAt(0).bold);
}

TEST(Badge, StylesAndOverlays)
{
    RBBadge green(1);
    EXPECT_EQ(green.images(), QStringList({"G1", "G2", "G3", "G4"}));
    const QImage five = green.badgeForValue(5);
    EXPECT_EQ(five.size(), QSize(48, 48));
    // Column 24 is the middle of the 48 pixel badge and row 38 lies below the digits, so the
    // background colour is read and not the label.
    EXPECT_TRUE(greenish(five.pixelColor(24, 38)));

    // The style chosen at construction keeps its backgrounds.
    RBBadge red(0);
    // The backgrounds are picked in the constructor, so a later setStyle changes what style()
    // reports but not the colour of the badges drawn.
    red.setStyle(1);
    EXPECT_EQ(red.style(), 1);
    EXPECT_TRUE(reddish(red.badgeForValue(5).pixelColor(24, 38)));

    // Two chained overlays show two badges over the icon.
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    RBBadge first(0);
    // The last two arguments are the distances from the right and top edges. A badge 48 wide
    // placed 2 from the right covers columns 78 to 125 of the 128, with its middle at column 102.
    const QImage once = first.badgedImage(icon, 5, 2, 3);
    ASSERT_EQ(once.size(), QSize(128, 128));
    EXPECT_TRUE(reddish(once.pixelColor(128 - 2 - 24, 3 + 38)));
    EXPECT_EQ(once.pixelColor(10, 100), QColor(Qt::blue));
    // At 60 from the right this badge covers columns 20 to 67, clear of the first one at 78 to
    // 125, so both colours can be checked in the same picture.
    const QImage twice = green.badgedImage(once, 7, 60, 3);
    EXPECT_TRUE(reddish(twice.pixelColor(128 - 2 - 24, 3 + 38)));
    EXPECT_TRUE(greenish(twice.pixelColor(128 - 60 - 24, 3 + 38)));
    EXPECT_EQ(twice.pixelColor(10, 100), QColor(Qt::blue));
}

TEST(Badge, MissingBackgroundsGiveNothingAndCacheNothing)
{
    // The loader is shared by all users of RBKitImages, so it has to be put back before the test
    // ends, or later tests would find no images either.
    RBKitImages::setLoader([](const QString &) { return QImage(); });
    RBBadge badge(0);
    EXPECT_TRUE(badge.badgeForValue(5).isNull());
    // A failed load must not be remembered, otherwise the same badge object could not recover once
    // the loader works again, as the last lines of this test require.
    EXPECT_TRUE(badge.dictionary().isEmpty());
    // The overlay keeps its full size even when there is no badge to place on it; it is simply
    // transparent, so callers can still draw it.
    const QImage overlay = badge.badgeOverlayImageForValue(5, 2, 3);
    EXPECT_EQ(overlay.size(), QSize(128, 128));
    EXPECT_EQ(overlay.pixelColor(100, 20).alpha(), 0);
    RBKitImages::setLoader(nullptr);
    EXPECT_FALSE(badge.badgeForValue(5).isNull());
    EXPECT_EQ(badge.dictionary().size(), 1);
}

TEST(RatingBadge, StarsFollowTheValue)
{
    RBRatingBadge *rating = sharedInstance<RBRatingBadge>();
    ASSERT_TRUE(rating);
    const QImage full = rating->fullStar();
    const QImage half = rating->halfStar();
    const QImage empty = rating->emptyStar();
    ASSERT_EQ(full.size(), QSize(16, 16));
    // A rating badge is a row of five tiles of 16 pixels, which makes it 80 wide; position counts
    // from 0 at the left.
    auto tile = [](const QImage &badge, int position) { return badge.copy(position * 16, 0, 16, 16); };
    // Images in different pixel formats do not compare as equal, so both sides are converted to
    // one format first.
    auto same = [](const QImage &a, const QImage &b) {
        return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) == b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };

    struct Case
    {
        double value;
        QList<int> stars; // 2 full, 1 half, 0 empty
    };
    // A remainder of 0.5 or 0.7 shows as a half star, while 0.4 shows as an empty one. So 3.7
    // gives three full stars, one half and one empty.
    for (const Case &c : QList<Case>{{2.5, {2, 2, 1, 0, 0}}, {0.4, {0, 0, 0, 0, 0}}, {5, {2, 2, 2, 2, 2}},
                                     {3.7, {2, 2, 2, 1, 0}}}) {
        SCOPED_TRACE(c.value);
        const QImage badge = rating->badgeForValue(c.value);
        ASSERT_EQ(badge.size(), QSize(80, 16));
        for (int i = 0; i < 5; ++i) {
            const QImage &expected = c.stars[i] == 2 ? full : c.stars[i] == 1 ? half : empty;
            EXPECT_TRUE(same(tile(badge, i), expected)) << "star " << i;
        }
        EXPECT_EQ(rating->badgeForValue(c.value).cacheKey(), badge.cacheKey()) << "cached";
    }
    // If neighbouring kinds of star looked alike, the tile comparisons above could not tell a
    // right answer from a wrong one.
    EXPECT_FALSE(same(full, half));
    EXPECT_FALSE(same(half, empty));
}

TEST(ProgressBadge, PieShowsTheDonePartClockwiseFromTheTop)
{
    const QColor fg(Qt::red);
    const QColor bg(Qt::white);
    const RBProgressBadge badge = RBProgressBadge::badgeWithForeGroundColor(fg, bg);
    EXPECT_EQ(RBProgressBadge::systemBadge().foregroundColor(), QColor(131, 163, 212));
    EXPECT_EQ(RBProgressBadge::systemBadge().backgroundColor(), QColor(Qt::white));

    // Size 32: u = 2, canvas 36 x 37, disc (2, 1, 32, 32) centred at (18, 17).
    const QPoint centre(18, 17);
    // The four sample points lie diagonally 6 pixels off the centre, one in each quarter. That is
    // about 8.5 from the centre of a disc of radius 16, well away from both the rim and the edges
    // of the quarters.
    const QPoint topRight = centre + QPoint(6, -6);
    const QPoint topLeft = centre + QPoint(-6, -6);
    const QPoint bottomRight = centre + QPoint(6, 6);
    const QPoint bottomLeft = centre + QPoint(-6, 6);
    // This point is 14 above the centre and just inside the top of the disc, where the outline is
    // drawn.
    const QPoint ring(18, 3);

    struct Case
    {
        qreal progress;
        // The order is top right, top left, bottom right, bottom left, which is not the clockwise
        // order in which the pie fills.
        QColor atTopRight, atTopLeft, atBottomRight, atBottomLeft;
    };
    // A quarter fills only the top right and a half adds the bottom right. Values outside 0 to 1
    // are held to the nearest end, so -0.2 looks like 0 and 1.7 like 1.
    for (const Case &c : QList<Case>{{-0.2, bg, bg, bg, bg},
                                     {0, bg, bg, bg, bg},
                                     {0.25, fg, bg, bg, bg},
                                     {0.5, fg, bg, fg, bg},
                                     {1, fg, fg, fg, fg},
                                     {1.7, fg, fg, fg, fg}}) {
        SCOPED_TRACE(c.progress);
        const QImage pie = badge.progressBadgeOfSize(32, c.progress);
        ASSERT_EQ(pie.size(), QSize(36, 37));
        EXPECT_TRUE(near(pie.pixelColor(ring), fg)) << "the ring is always the foreground";
        EXPECT_TRUE(near(pie.pixelColor(topRight), c.atTopRight));
        EXPECT_TRUE(near(pie.pixelColor(topLeft), c.atTopLeft));
        EXPECT_TRUE(near(pie.pixelColor(bottomRight), c.atBottomRight));
        EXPECT_TRUE(near(pie.pixelColor(bottomLeft), c.atBottomLeft));
        // A soft dark shadow below the disc, none above it.
        const QColor shadow = pie.pixelColor(18, 35);
        // The disc ends at row 32, so row 35 can only hold the shadow; it must be visible, yet
        // nearly black.
        EXPECT_GT(shadow.alpha(), 20);
        EXPECT_LT(shadow.red(), 40);
        EXPECT_EQ(pie.pixelColor(18, 0).alpha(), 0);
    }
}

TEST(ProgressBadge, OverlayPlacesTheBadgeByItsTopRightCorner)
{
    const RBProgressBadge badge = RBProgressBadge::badgeWithForeGroundColor(Qt::red, Qt::white);
    // A pie of size 42 is the reference: the overlay has to hold the same pixels, only moved to
    // its place.
    const QImage pie = badge.progressBadgeOfSize(42, 1);
    const QImage overlay = badge.badgeOverlayImageWithProgress(1, 2, 3);
    ASSERT_EQ(overlay.size(), QSize(128, 128));
    // The pie's canvas spans x from 128 - 2 - width, y from 3.
    const QPoint origin(128 - 2 - pie.width(), 3);
    // The middle, a point near the top and the corner of the canvas are compared exactly, which
    // works because the pie is moved by whole pixels onto a clear canvas.
    for (const QPoint p : {QPoint(pie.width() / 2, pie.height() / 2), QPoint(pie.width() / 2, 6), QPoint(0, 0)})
        EXPECT_EQ(overlay.pixel(origin + p), pie.pixel(p)) << p.x() << "," << p.y();
    EXPECT_EQ(overlay.pixelColor(10, 100).alpha(), 0);

    // An image goes behind the overlay.
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    // The overlay comes first and the picture second; the picture shows only where the overlay is
    // transparent.
    const QImage badged = RBBadgeCanvas::behind(overlay, icon);
    EXPECT_EQ(badged.pixelColor(10, 100), QColor(Qt::blue));
    EXPECT_EQ(badged.pixelColor(origin + QPoint(pie.width() / 2, pie.height() / 2)), QColor(Qt::red));
}

TEST(ProgressBadge, WindowIconIsDrawnOverTheRegisteredIconEachTime)
{
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkCyan);
    // The registered icon is the base for each badge drawn below, and it outlives this test, which
    // is why it is replaced at the end.
    RBKitImages::setApplicationIcon(icon);
    EXPECT_EQ(RBKitImages::applicationIcon(), icon);

    const RBProgressBadge badge = RBProgressBadge::badgeWithForeGroundColor(Qt::red, Qt::white);
    // This reads the icon back from the application itself, so it sees what the last badge call
    // left there.
    auto shown = [] { return QGuiApplication::windowIcon().pixmap(QSize(128, 128)).toImage(); };
    badge.badgeApplicationDockIconWithProgress(0.5, 2, 3);
    const QImage first = shown();
    ASSERT_EQ(first.size(), QSize(128, 128));
    EXPECT_EQ(first.pixelColor(10, 100), QColor(Qt::darkCyan));
    // Column 103, row 6 lies on the outline at the top of the pie, which has the foreground colour
    // whatever the progress.
    EXPECT_TRUE(near(first.pixelColor(128 - 2 - 23, 3 + 3), QColor(Qt::red)));

    // A second badge replaces the first instead of stacking on it.
    badge.badgeApplicationDockIconWithProgress(0, 60, 3);
    const QImage second = shown();
    // The place of the first badge shows the plain icon again, so drawing must start from the
    // registered icon and not from the current window icon.
    EXPECT_EQ(second.pixelColor(128 - 2 - 23, 3 + 3), QColor(Qt::darkCyan));
    EXPECT_TRUE(near(second.pixelColor(128 - 60 - 23, 3 + 3), QColor(Qt::red)));
    // A null image takes the place of the test icon, so tests that run later in the same process
    // do not start from it.
    RBKitImages::setApplicationIcon(QImage());
}

// The window icon (the About box shows it) keeps an image's transparent
// corners transparent at every size, whatever the memory held before.
TEST(ProgressBadge, WindowIconKeepsTransparentCornersAtEverySize)
{
    QImage round(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the area outside the circle has to be cleared before
    // painting.
    round.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed on, since an image should
        // not be used elsewhere while it is being painted.
        QPainter painter(&round);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::darkCyan);
        painter.drawEllipse(QRectF(16, 16, 96, 96));
    }
    RBBadgeCanvas::setWindowIcon(round);
    // 256 is larger than the 128 pixel source, and the size check below wants the full size; a
    // QIcon made from one plain pixmap would return a smaller one.
    for (int side : {16, 32, 48, 64, 96, 128, 256}) {
        SCOPED_TRACE(side);
        // Garbage where the next pixmap's pixels are likely to come from.
        for (int i = 0; i < 4; ++i) {
            QImage dirt(side, side, QImage::Format_ARGB32_Premultiplied);
            // Each of these images is freed at the end of its pass, so a pixmap made next may be
            // given the same memory. If it were not cleared first, this opaque colour would show
            // in its corners.
            dirt.fill(QColor(200, 30, 90, 255));
        }
        const QImage shown = QGuiApplication::windowIcon().pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(shown.size(), QSize(side, side));
        for (const QPoint corner : {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)})
            EXPECT_EQ(shown.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
        // The middle must still be coloured, otherwise an entirely empty icon would pass the
        // corner checks.
        EXPECT_TRUE(near(shown.pixelColor(side / 2, side / 2), QColor(Qt::darkCyan)));
    }
}

} // namespace badges_test
