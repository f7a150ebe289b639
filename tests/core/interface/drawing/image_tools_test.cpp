// Image toolbox: geometry, colour changes, shapes and shadows, contrast, and
// the rounded rectangle path.
#include "core/interface/drawing/RBColorContrast.h"
#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBRoundedRect.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace image_tools_test {

using namespace RBImageTools;

namespace {

QImage solid(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // The fill sets each pixel, which is needed because a new QImage starts with undefined
    // contents.
    image.fill(color);
    return image;
}

// Left half opaque `color`, right half transparent.
QImage halfOpaque(const QColor &color)
{
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The unnamed painter is destroyed at the end of this statement, so painting is finished
    // before the image is returned.
    QPainter(&image).fillRect(0, 0, 10, 10, color);
    return image;
}

QImage rasterized(const QPainterPath &path, const QSize &size)
{
    // Paths are compared as pixels because two outlines can cover the same area while being built
    // from different elements.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Antialiasing gives the edge pixels partial alpha, so even a shift of less than a pixel shows
    // up in a comparison.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, Qt::black);
    return image;
}

} // namespace

TEST(ImageTools, CentringAndProportionalScaling)
{
    // A size that fits is only centred: (100 - 20) / 2 = 40 and (100 - 10) / 2 = 45.
    EXPECT_EQ(centeredRectForSize(QSizeF(20, 10), QRectF(0, 0, 100, 100)), QRectF(40, 45, 20, 10));
    // A size that is too large is first scaled down with its proportions kept: 200 x 100 becomes
    // 100 x 50, which leaves 25 above and below.
    EXPECT_EQ(centeredRectForSize(QSizeF(200, 100), QRectF(0, 0, 100, 100)), QRectF(0, 25, 100, 50));
    // The height decides here: 400 to 100 is a factor of 0.25, so the width becomes 2.5 and x is 5
    // + (100 - 2.5) / 2 = 53.75.
    EXPECT_EQ(centeredRectForSize(QSizeF(10, 400), QRectF(5, 5, 100, 100)), QRectF(53.75, 5, 2.5, 100));

    // The factor is 50 / 200 = 0.25, which gives 50 x 25 and a margin of 12.5 above and below.
    EXPECT_EQ(proportionalPictureRect(QSizeF(200, 100), QSizeF(50, 50)), QRectF(0, 12.5, 50, 25));
    EXPECT_EQ(proportionalPictureRect(QSizeF(100, 200), QSizeF(50, 50)), QRectF(12.5, 0, 25, 50));
    EXPECT_EQ(proportionalPictureRect(QSizeF(50, 50), QSizeF(50, 50)), QRectF(0, 0, 50, 50));

    const QImage wide = solid(200, 100, Qt::red);
    const QImage scaled = imageByScalingProportionallyToSize(wide, QSizeF(50, 50));
    ASSERT_EQ(scaled.size(), QSize(50, 50));
    // The picture covers only the rows from 12.5 to 37.5, so rows 5 and 44 fall in the margins,
    // which stay transparent.
    EXPECT_EQ(scaled.pixelColor(25, 5).alpha(), 0);
    EXPECT_EQ(scaled.pixelColor(25, 25), QColor(Qt::red));
    EXPECT_EQ(scaled.pixelColor(25, 44).alpha(), 0);
    // A side below 1 gives the input back.
    EXPECT_EQ(imageByScalingProportionallyToSize(wide, QSizeF(0.5, 40)).cacheKey(), wide.cacheKey());
    EXPECT_EQ(proportionalThumbnail(wide, 32).size(), QSize(32, 32));
    EXPECT_EQ(thumbnailImage(wide).size(), QSize(32, 32));
    // The wide picture is stretched to fill the square; with its proportions kept, the corner
    // would be empty.
    EXPECT_EQ(thumbnailImage(wide, 16).pixelColor(0, 0), QColor(Qt::red)) << "the aspect is not kept";

    // Drawing centred scales down into the rectangle.
    QImage target = solid(100, 100, Qt::white);
    {
        QPainter painter(&target);
        drawCenteredInRect(painter, wide, QRectF(0, 0, 100, 100));
    }
    // The picture is drawn as 100 x 50 from row 25 to 75, so row 20 still shows the white target.
    EXPECT_EQ(target.pixelColor(50, 20), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(50, 50), QColor(Qt::red));
}

TEST(ImageTools, ScalingWithShadowFrameAndSheen)
{
    const QImage picture = solid(50, 50, Qt::blue);
    // Of the four switches, the first flips and the third adds the shadow; the second and fourth
    // together give the frame and sheen tested below.
    const QImage plain = imageByScalingProportionallyToSize(picture, QSizeF(100, 100), false, false, false, false);
    // A 50 pixel picture reaches the last pixel of the 100 pixel result, so small pictures are
    // enlarged too.
    EXPECT_EQ(plain.pixelColor(99, 99), QColor(Qt::blue));

    // With a shadow the picture has 8 less room, sits at the top left, and
    // its shadow shows down and to the right.
    const QImage shadowed = imageByScalingProportionallyToSize(picture, QSizeF(100, 100), false, false, true, false);
    ASSERT_EQ(shadowed.size(), QSize(100, 100));
    // With 8 pixels kept free the picture covers 0 to 91, so its middle is at 46 and column 94
    // lies in the strip left for the shadow.
    EXPECT_EQ(shadowed.pixelColor(46, 46), QColor(Qt::blue));
    EXPECT_NE(shadowed.pixelColor(94, 50), QColor(Qt::blue));
    EXPECT_GT(shadowed.pixelColor(94, 50).alpha(), 60) << "shadow";
    // The shadow is shifted down and to the right, so the other two corners beside the picture
    // stay almost clear.
    EXPECT_LT(shadowed.pixelColor(0, 99).alpha(), 10);
    EXPECT_LT(shadowed.pixelColor(99, 0).alpha(), 10);
    // Flipped mirrors the result.
    const QImage flipped = imageByScalingProportionallyToSize(picture, QSizeF(100, 100), true, false, true, false);
    // The mirroring is top to bottom: row y moves to 99 - y, so the middle at 46 goes to 53, and
    // the shadow sampled at row 50 is now at row 49.
    EXPECT_EQ(flipped.pixelColor(46, 99 - 46), QColor(Qt::blue));
    EXPECT_GT(flipped.pixelColor(94, 49).alpha(), 60);

    const QImage framed = imageByScalingProportionallyToSize(picture, QSizeF(50, 50), false, true, false, true);
    // The frame is read at row 45, away from the sheen at the top: the outermost column is a grey
    // of 0.6 and the next one is white.
    const QColor edge = framed.pixelColor(0, 45);
    EXPECT_NEAR(edge.redF(), 0.6, 0.02);
    EXPECT_EQ(framed.pixelColor(1, 45), QColor(Qt::white));
    // The sheen lightens the top and leaves the bottom.
    EXPECT_GT(framed.pixelColor(25, 3).red(), 60);
    EXPECT_EQ(framed.pixelColor(25, 45), QColor(Qt::blue));

    // A null picture gives a null result even with the decorations asked for, not an empty frame.
    EXPECT_TRUE(imageByScalingProportionallyToSize(QImage(), QSizeF(10, 10), false, true, true, true).isNull());
}

TEST(ImageTools, ColourChangesKeepTransparency)
{
    const QImage source = halfOpaque(QColor(200, 100, 50));

    const QImage dark = imageWithHighlight(source, 0.5);
    EXPECT_EQ(dark.pixelColor(5, 5).alpha(), 255);
    // A highlight of 0.5 halves the opaque colour, from 200 to 100, without touching its alpha.
    EXPECT_NEAR(dark.pixelColor(5, 5).red(), 100, 2);
    EXPECT_EQ(dark.pixelColor(15, 5).alpha(), 0) << "transparent parts stay transparent";

    const QImage faded = imageWithAlpha(source, 0.5);
    // The colour is mixed half and half with white, so blue goes from 50 to about 152; the picture
    // does not become translucent.
    EXPECT_NEAR(faded.pixelColor(5, 5).blue(), (50 + 255) / 2, 2) << "towards white";
    EXPECT_EQ(faded.pixelColor(15, 5).alpha(), 0);
    // Close to 0 the result is fully clear but keeps its size, while at 0.96 the input itself
    // comes back, as the equal cache keys show.
    const QImage gone = imageWithAlpha(source, 0.04);
    EXPECT_EQ(gone.size(), source.size());
    EXPECT_EQ(gone.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(imageWithAlpha(source, 0.96).cacheKey(), source.cacheKey());

    // The flag chooses black when true and white when false; the background shows only in the half
    // that was transparent.
    EXPECT_EQ(imageWithBackground(source, true).pixelColor(15, 5), QColor(Qt::black));
    EXPECT_EQ(imageWithBackground(source, false).pixelColor(15, 5), QColor(Qt::white));
    EXPECT_EQ(imageWithBackground(source, false).pixelColor(5, 5), QColor(200, 100, 50));

    // False colour and black-and-white keep each pixel's alpha.
    QImage translucent(4, 1, QImage::Format_ARGB32);
    // The four pixels cover opaque, half, clear and quarter alpha. The format is not
    // premultiplied, so each colour is stored as given, whatever its alpha.
    translucent.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    translucent.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    translucent.setPixelColor(2, 0, QColor(0, 0, 255, 0));
    translucent.setPixelColor(3, 0, QColor(255, 255, 255, 64));
    const QImage green = imageByFillingVisibleAlphaWithColor(translucent, Qt::green);
    const QImage grey = imageByConvertingToBlackAndWhite(translucent);
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        const int alpha = translucent.pixelColor(x, 0).alpha();
        // One step of difference is allowed, as converting to and from premultiplied pixels
        // rounds.
        EXPECT_NEAR(green.pixelColor(x, 0).alpha(), alpha, 1);
        EXPECT_NEAR(grey.pixelColor(x, 0).alpha(), alpha, 1);
        // A fully clear pixel has no colour that can be relied on, so only its alpha is checked.
        if (alpha > 0) {
            EXPECT_EQ(green.pixelColor(x, 0).red(), 0);
            EXPECT_GT(green.pixelColor(x, 0).green(), 250);
            EXPECT_EQ(grey.pixelColor(x, 0).red(), grey.pixelColor(x, 0).blue());
        }
    }
    // The luminance weights are about 0.2126 for red and 0.7152 for green: 0.2126 x 255 is 54 and
    // 0.7152 x 255 is 182. The green pixel has alpha 128, so it is given slightly more room for
    // rounding.
    EXPECT_NEAR(grey.pixelColor(0, 0).red(), 54, 2) << "luminance of red";
    EXPECT_NEAR(grey.pixelColor(1, 0).red(), 182, 3) << "luminance of green";
}

TEST(ImageTools, ShapesAndShadows)
{
    const QImage icon = solid(16, 16, Qt::red);
    const QImage backdrop = highlightImage(icon);
    // The backdrop extends 5 pixels beyond the icon on each side: 16 + 2 x 5 = 26.
    EXPECT_EQ(backdrop.size(), QSize(26, 26));
    EXPECT_EQ(backdrop.pixelColor(13, 13).alpha(), 255);
    EXPECT_NE(backdrop.pixelColor(13, 13), QColor(Qt::red)) << "the picture is not drawn";
    EXPECT_LT(backdrop.pixelColor(0, 0).alpha(), 128) << "rounded corner";

    const QImage rounded = roundedImage(icon);
    EXPECT_EQ(rounded.size(), icon.size());
    EXPECT_LT(rounded.pixelColor(0, 0).alpha(), 128);
    EXPECT_EQ(rounded.pixelColor(8, 8), QColor(Qt::red));
    // A radius of 8 turns the 16 pixel square into a circle around (8, 8). The middle of pixel (3,
    // 3) is about 6.4 away and inside, that of (0, 0) about 10.6 away and outside.
    EXPECT_EQ(roundedImageWithRadius(icon, 8).pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(roundedImageWithRadius(icon, 8).pixelColor(0, 0).alpha(), 0);

    // An inset crops that much from every side.
    QImage framed = solid(20, 20, Qt::blue);
    // The green square starts 4 in from each side, so a crop of 4 must leave exactly this square,
    // 20 - 2 x 4 = 12 wide, with no blue at its edges.
    QPainter(&framed).fillRect(4, 4, 12, 12, Qt::green);
    const QImage cropped = roundedImageWithInset(framed, 4);
    ASSERT_EQ(cropped.size(), QSize(12, 12));
    // The edges are read halfway down, away from the corners that the rounding cuts off.
    EXPECT_EQ(cropped.pixelColor(0, 6), QColor(Qt::green));
    EXPECT_EQ(cropped.pixelColor(11, 6), QColor(Qt::green));
    // An inset of 10 on both sides uses up all 20 pixels, and an empty remainder gives a null
    // image.
    EXPECT_TRUE(roundedImageWithInsetRadius(framed, 10, 3).isNull());

    const QImage shadowed = shadowedImage(icon);
    // Four pixels are added to each dimension and the picture stays at the top left, so (17, 17)
    // is the first sample outside it and shows shadow alone.
    ASSERT_EQ(shadowed.size(), QSize(20, 20));
    EXPECT_EQ(shadowed.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shadowed.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_GT(shadowed.pixelColor(17, 17).alpha(), 0);
    EXPECT_EQ(shadowed.pixelColor(17, 17).red(), 0) << "black shadow";
    EXPECT_LE(shadowed.pixelColor(17, 17).alpha(), 128);

    const QImage dropped = dropShadowedImage(icon);
    ASSERT_EQ(dropped.size(), QSize(21, 21));
    // The picture covers columns 1 to 16 and rows 3 to 18 of the 21 pixel canvas, and these two
    // checks read its opposite corners.
    EXPECT_EQ(dropped.pixelColor(1, 3), QColor(Qt::red));
    EXPECT_EQ(dropped.pixelColor(16, 18), QColor(Qt::red));
    // Row 1 is above the picture and row 19 below it, so the two samples compare the shadow on
    // either side.
    EXPECT_LT(dropped.pixelColor(8, 1).alpha(), dropped.pixelColor(8, 19).alpha()) << "shadow falls below";
    EXPECT_GT(dropped.pixelColor(8, 19).alpha(), 0);

    const QImage loading = loadingImage(QSize(8, 4), Qt::gray);
    EXPECT_EQ(loading.size(), QSize(8, 4));
    EXPECT_EQ(loading.pixelColor(7, 3), QColor(Qt::gray));
}

TEST(ImageTools, RoundedRectPaths)
{
    // A radius beyond half the shorter side gives the stadium of radius 10.
    const QRectF rect(0, 0, 40, 20);
    // The radius is limited to half the shorter side: 20 / 2 = 10.
    EXPECT_EQ(RBRoundedRect::effectiveRadius(rect, 50), 10);
    EXPECT_EQ(rasterized(RBRoundedRect::path(rect, 50), QSize(40, 20)),
              rasterized(RBRoundedRect::path(rect, 10), QSize(40, 20)));
    QPainterPath stadium;
    stadium.addRoundedRect(rect, 10, 10);
    const QImage ours = rasterized(RBRoundedRect::path(rect, 10), QSize(40, 20));
    const QImage reference = rasterized(stadium, QSize(40, 20));
    // Qt's own rounded rectangle is the reference. Up to 3 steps of alpha are allowed per pixel,
    // because the two may approximate the corner arcs differently.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_NEAR(ours.pixelColor(x, y).alpha(), reference.pixelColor(x, y).alpha(), 3) << x << "," << y;

    QPainterPath plain;
    plain.addRect(rect);
    // A radius of 0 must give exactly the plain rectangle.
    EXPECT_EQ(rasterized(RBRoundedRect::path(rect, 0), QSize(40, 20)), rasterized(plain, QSize(40, 20)));
    EXPECT_TRUE(RBRoundedRect::path(rect, 5).contains(QPointF(20, 10)));
    // The corner circle has its centre at (5, 5); the point is about 6.4 away from it, beyond the
    // radius of 5.
    EXPECT_FALSE(RBRoundedRect::path(rect, 5).contains(QPointF(0.5, 0.5)));

    // The platform-style path clamps each radius to half its own side: its
    // corners are elliptical where the stadium's are circular.
    const QPainterPath kit = bezierPathWithRoundRectInRect(rect, 50);
    // With radii of 20 and 10 the shape is an ellipse around (20, 10). For (5, 3) the sum is
    // 0.5625 + 0.49 = 1.05, just outside. In the stadium the corner centre is (10, 10), and the
    // point is 8.6 away, inside the radius of 10.
    EXPECT_FALSE(kit.contains(QPointF(5, 3)));
    EXPECT_TRUE(RBRoundedRect::path(rect, 50).contains(QPointF(5, 3)));
    EXPECT_TRUE(kit.contains(QPointF(20, 1)));
}

TEST(ColorContrast, BrightnessDifferencesAndImages)
{
    // Brightness is a weighted sum of the channels, in which pure red counts 0.299.
    EXPECT_NEAR(RBColorContrast::brightness(QColor::fromRgbF(1, 0, 0)), 0.299, 1e-6);
    // The difference adds up the three channels, so it runs from 0 to 3, and white against black
    // gives the maximum.
    EXPECT_NEAR(RBColorContrast::diffColor(Qt::white, Qt::black), 3.0, 1e-6);
    double bright = 0;
    double diff = 0;
    // The results come back through the last two arguments: the difference in brightness first,
    // then the sum over the channels, 3 x 0.5 = 1.5.
    RBColorContrast::testColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f), Qt::black, bright, diff);
    EXPECT_NEAR(bright, 0.5, 1e-3);
    EXPECT_NEAR(diff, 1.5, 1e-3);

    struct Case
    {
        QColor color;
        int answer;
    };
    // The answer names the colour that stands out against the given one. Yellow is light, with a
    // brightness of 0.299 + 0.587 = 0.886, and so goes with black; blue, at 0.114, goes with
    // white.
    for (const Case &c : QList<Case>{{Qt::white, RBColorContrast::BlackContrasts},
                                     {Qt::black, RBColorContrast::WhiteContrasts},
                                     {QColor::fromRgbF(0.5f, 0.5f, 0.5f), RBColorContrast::Undecided},
                                     {Qt::yellow, RBColorContrast::BlackContrasts},
                                     {Qt::blue, RBColorContrast::WhiteContrasts}}) {
        SCOPED_TRACE(c.color.name().toStdString());
        EXPECT_EQ(RBColorContrast::pixelwiseContrast(c.color), c.answer);
    }

    // The counters add up over all calls, so the test takes them before and after and compares
    // only the differences.
    const auto before = RBColorContrast::counters();
    EXPECT_TRUE(RBColorContrast::contrastingColor(solid(10, 10, Qt::black))) << "small images answer yes";
    const auto unsampled = RBColorContrast::counters();
    // Unchanged totals show that the small image was answered without looking at its pixels; the
    // larger black image below gets the opposite answer.
    EXPECT_EQ(unsampled.black + unsampled.white + unsampled.undecided,
              before.black + before.white + before.undecided);

    EXPECT_TRUE(RBColorContrast::contrastingColor(solid(100, 100, Qt::white)));
    EXPECT_FALSE(RBColorContrast::contrastingColor(solid(100, 100, Qt::black)));
    const auto after = RBColorContrast::counters();
    // Of the 10,000 pixels in each image only 100 are counted, so the image is sampled. The white
    // image adds to black and the black one to white, as each pixel counts for the colour that
    // contrasts with it.
    EXPECT_EQ(after.black - unsampled.black, 100);
    EXPECT_EQ(after.white - unsampled.white, 100);
    // Clear pixels are skipped: an all-clear image counts nothing and, with
    // no light pixels, answers no.
    EXPECT_FALSE(RBColorContrast::contrastingColor(solid(100, 100, Qt::transparent)));
    const auto clear = RBColorContrast::counters();
    EXPECT_EQ(clear.black + clear.white + clear.undecided, after.black + after.white + after.undecided);
}

} // namespace image_tools_test
