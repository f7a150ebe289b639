// The front end's drawing helpers: fitting and centring images, the faded
// and darkened copies (the latter kept by image name), points of a
// rectangle, rounded corners chosen by bit and the three gradient fills.

#include "gui/windows/views/ZVImageDrawing.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace image_drawing_test {

namespace {

using namespace ZVImageDrawing;

// A 4 x 4 image: opaque red on its left half, transparent on the right.
QImage halfRed()
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 2, 4, Qt::red);
    return image;
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(ImageDrawing, CentredRectsShrinkToFitAndNeverGrow)
{
    struct Case
    {
        QSizeF size;
        QRectF rect;
        QRectF expected;
    };
    const Case cases[] = {
        {{200, 100}, {0, 0, 100, 100}, {0, 25, 100, 50}},
        {{100, 400}, {0, 0, 100, 100}, {37.5, 0, 25, 100}},
        {{50, 20}, {10, 10, 100, 100}, {35, 50, 50, 20}},
        // Both sides too large: width first, then height.
        {{400, 300}, {0, 0, 100, 50}, {100.0 / 6, 0, 200.0 / 3, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(centeredRectForSize(c.size, c.rect), c.expected) << c.size.width() << "x" << c.size.height();

    // Drawn: an 8 x 4 image shrinks into the middle band of a 4 x 4 canvas.
    QImage wide(8, 4, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::blue);
    QImage target = canvas(4, 4);
    {
        QPainter painter(&target);
        drawCenteredInRect(painter, wide, QRectF(0, 0, 4, 4));
    }
    EXPECT_EQ(target.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(target.pixelColor(0, 1), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(3, 2), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(3, 3).alpha(), 0);
}

TEST(ImageDrawing, FadedCopiesEmptyBelowAndUnchangedAboveTheLimits)
{
    const QImage image = halfRed();
    const QImage gone = imageWithAlpha(image, 0.04f);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(gone.size().isEmpty());
    EXPECT_EQ(imageWithAlpha(image, 0.96f).cacheKey(), image.cacheKey());

    // Between them: white at 1 - alpha over the drawn pixels only.
    const QImage faded = imageWithAlpha(image, 0.5f);
    ASSERT_EQ(faded.size(), image.size());
    const QColor left = faded.pixelColor(0, 0);
    EXPECT_EQ(left.alpha(), 255);
    EXPECT_EQ(left.red(), 255);
    EXPECT_NEAR(left.green(), 128, 2);
    EXPECT_EQ(faded.pixelColor(3, 0).alpha(), 0);
}

TEST(ImageDrawing, HighlightsOfNamedImagesAreKeptByNameUnnamedOnesDrawnEachTime)
{
    const QImage named = withName(halfRed(), QStringLiteral("cells-test-red"));
    ASSERT_EQ(imageName(named), QStringLiteral("cells-test-red"));
    const QImage first = imageWithHighlight(named, 0.2f);
    // Black at 0.2 over red: 255 * 0.8; the transparent half stays so.
    EXPECT_NEAR(first.pixelColor(0, 0).red(), 204, 2);
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(first.pixelColor(3, 3).alpha(), 0);
    // The second fraction is not used: the first image comes back.
    const QImage second = imageWithHighlight(named, 0.5f);
    EXPECT_EQ(second.cacheKey(), first.cacheKey());
    // Even for another image of the same name.
    QImage other = canvas(4, 4);
    other.fill(Qt::green);
    EXPECT_EQ(imageWithHighlight(withName(other, QStringLiteral("cells-test-red")), 0.9f).cacheKey(),
              first.cacheKey());

    const QImage plain = halfRed();
    const QImage a = imageWithHighlight(plain, 0.5f);
    const QImage b = imageWithHighlight(plain, 0.5f);
    EXPECT_NE(a.cacheKey(), b.cacheKey());
    EXPECT_NEAR(a.pixelColor(1, 1).red(), 128, 2);
    EXPECT_NEAR(imageWithHighlight(plain, 0.2f).pixelColor(1, 1).red(), 204, 2);
}

TEST(ImageDrawing, ResourceImagesCarryTheNameTheyWereLoadedBy)
{
    const QImage gem = imageNamed(QStringLiteral("2.png"));
    ASSERT_FALSE(gem.isNull());
    EXPECT_EQ(imageName(gem), QStringLiteral("2.png"));
    EXPECT_TRUE(imageNamed(QStringLiteral("no-such-image.png")).isNull());
    EXPECT_EQ(imageWithHighlight(gem, 0.3f).cacheKey(), imageWithHighlight(imageNamed(QStringLiteral("2.png")), 0.7f).cacheKey());
}

TEST(ImageDrawing, PointsOfARectangle)
{
    const QRectF r(10, 20, 100, 50);
    struct Case
    {
        QPointF (*point)(const QRectF &);
        QPointF expected;
        const char *name;
    };
    const Case cases[] = {
        {centerPoint, {60, 45}, "centre"},           {topCenterPoint, {60, 70}, "top centre"},
        {topLeftPoint, {10, 70}, "top left"},        {topRightPoint, {110, 70}, "top right"},
        {leftCenterPoint, {10, 45}, "left centre"},  {bottomCenterPoint, {60, 20}, "bottom centre"},
        {bottomLeftPoint, {10, 20}, "bottom left"},  {bottomRightPoint, {110, 20}, "bottom right"},
        {rightCenterPoint, {110, 45}, "right centre"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.point(r), c.expected) << c.name;
}

TEST(ImageDrawing, EachCornerBitRoundsItsOwnCorner)
{
    const QRectF rect(0, 0, 100, 60);
    // Points just inside each corner, in the order of the bits below.
    const QPointF near[] = {{1, 1}, {99, 1}, {99, 59}, {1, 59}};
    const unsigned bits[] = {MinXMinYCorner, MaxXMinYCorner, MaxXMaxYCorner, MinXMaxYCorner};
    const unsigned masks[] = {0, 0x100, 0x1000, 0x10, 0x1, 0x1111, 0x0101};
    for (unsigned mask : masks) {
        const QPainterPath path = roundRectInRect(rect, 20, mask);
        EXPECT_EQ(path.boundingRect(), rect) << std::hex << mask;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(path.contains(near[i]), !(mask & bits[i])) << std::hex << mask << " corner " << i;
        // The middles of the edges are always on the outline's inside.
        EXPECT_TRUE(path.contains(QPointF(50, 1))) << std::hex << mask;
        EXPECT_TRUE(path.contains(QPointF(1, 30))) << std::hex << mask;
    }
    // A radius of 0: the plain rectangle, every corner inside.
    const QPainterPath sharp = roundRectInRect(rect, 0, 0x1111);
    EXPECT_EQ(sharp.boundingRect(), rect);
    for (const QPointF &p : near)
        EXPECT_TRUE(sharp.contains(p));
}

TEST(ImageDrawing, LinearGradientsSpanTheRectangleAndAreNotClippedToIt)
{
    QImage vertical = canvas(20, 40);
    {
        QPainter painter(&vertical);
        drawRectWithGradientFromTo(painter, QRectF(5, 10, 5, 20), Qt::white, Qt::black);
    }
    EXPECT_GE(vertical.pixelColor(7, 10).red(), 245);
    EXPECT_LE(vertical.pixelColor(7, 29).red(), 12);
    EXPECT_NEAR(vertical.pixelColor(7, 20).red(), 128, 10);
    // Across the whole width, nothing beyond its ends.
    EXPECT_GE(vertical.pixelColor(19, 10).red(), 245);
    EXPECT_EQ(vertical.pixelColor(7, 5).alpha(), 0);
    EXPECT_EQ(vertical.pixelColor(7, 35).alpha(), 0);

    QImage horizontal = canvas(40, 10);
    {
        QPainter painter(&horizontal);
        drawRectWithLeftRoRightGradientFromTo(painter, QRectF(10, 2, 20, 2), QColor(255, 0, 0),
                                              QColor(0, 0, 255, 0));
    }
    EXPECT_GE(horizontal.pixelColor(10, 8).red(), 240);
    EXPECT_GE(horizontal.pixelColor(10, 8).alpha(), 240);
    // The alpha is blended too.
    EXPECT_LE(horizontal.pixelColor(29, 0).alpha(), 20);
    EXPECT_EQ(horizontal.pixelColor(5, 5).alpha(), 0);
}

TEST(ImageDrawing, SteppedGradientStopsOneStepShortAndNeedsAWholeBand)
{
    QImage image = canvas(10, 10);
    QPainterPath path;
    path.addRect(QRectF(2, 3, 4, 6));
    {
        QPainter painter(&image);
        // Four bands (the rectangle's height), cut from the path's bounds.
        drawRectWithSlowGradientFromTo(painter, path, QRectF(0, 0, 1, 4.9), Qt::black, Qt::white);
    }
    const int expected[] = {0, 64, 128, 191};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(image.pixelColor(3, 3 + k).red(), expected[k], 1) << k;
        EXPECT_EQ(image.pixelColor(3, 3 + k).alpha(), 255) << k;
    }
    EXPECT_EQ(image.pixelColor(3, 7).alpha(), 0);
    EXPECT_EQ(image.pixelColor(1, 3).alpha(), 0);

    QImage untouched = canvas(10, 10);
    {
        QPainter painter(&untouched);
        drawRectWithSlowGradientFromTo(painter, path, QRectF(0, 0, 10, 0.5), Qt::black, Qt::white);
    }
    EXPECT_EQ(untouched, canvas(10, 10));
}

} // namespace

} // namespace image_drawing_test
