// Badges drawn over the application icon: the progress pie and its overlay.
#include "core/interface/RBProgressBadge.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Compares channel by channel, alpha included, so a transparent pixel cannot pass for an opaque
// colour. The slack of 12 out of 255 absorbs antialiasing and rounding, yet keeps red and white
// far apart.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

TEST(ProgressBadge, PieShowsTheDonePartClockwiseFromTheTop)
{
    const QColor fg(Qt::red);
    const QColor bg(Qt::white);
    const RBProgressBadge badge = RBProgressBadge::badgeWithForeGroundColor(fg, bg);
    EXPECT_EQ(RBProgressBadge::systemBadge().foregroundColor(), QColor(131, 163, 212));
    EXPECT_EQ(RBProgressBadge::systemBadge().backgroundColor(), QColor(Qt::white));

    // Size 32: u = 2, canvas 36 x 37, disc (2, 1, 32, 32) centred at (18, 17).
    const QPoint centre(18, 17);
    // Each sample lies 6 pixels across and 6 down or up from the centre, about 8.5 away, so it is
    // well inside the radius of 16 and clear of both the quadrant borders and the ring.
    const QPoint topRight = centre + QPoint(6, -6);
    const QPoint topLeft = centre + QPoint(-6, -6);
    const QPoint bottomRight = centre + QPoint(6, 6);
    const QPoint bottomLeft = centre + QPoint(-6, 6);
    const QPoint ring(18, 3);

    struct Case
    {
        qreal progress;
        QColor atTopRight, atTopLeft, atBottomRight, atBottomLeft;
    };
    // Progress runs clockwise from twelve o'clock: 0.25 fills the top right quadrant and 0.5 the
    // whole right half. Values out of range are clamped, so -0.2 looks like 0 and 1.7 like 1.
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
        // The disc spans y from 1 to 33 on a canvas 37 high, so row 35 can hold nothing but shadow
        // and row 0 must stay empty.
        EXPECT_GT(shadow.alpha(), 20);
        EXPECT_LT(shadow.red(), 40);
        EXPECT_EQ(pie.pixelColor(18, 0).alpha(), 0);
    }
}

TEST(ProgressBadge, OverlayPlacesTheBadgeByItsTopRightCorner)
{
    const RBProgressBadge badge = RBProgressBadge::badgeWithForeGroundColor(Qt::red, Qt::white);
    const QImage pie = badge.progressBadgeOfSize(42, 1);
    const QImage overlay = badge.badgeOverlayImageWithProgress(1, 2, 3);
    ASSERT_EQ(overlay.size(), QSize(128, 128));
    // The pie's canvas spans x from 128 - 2 - width, y from 3.
    const QPoint origin(128 - 2 - pie.width(), 3);
    // Exact equality at the middle, near the top edge and at the canvas corner shows that the
    // overlay holds the size 42 pie unscaled and at this offset.
    for (const QPoint p : {QPoint(pie.width() / 2, pie.height() / 2), QPoint(pie.width() / 2, 6), QPoint(0, 0)})
        EXPECT_EQ(overlay.pixel(origin + p), pie.pixel(p)) << p.x() << "," << p.y();
    EXPECT_EQ(overlay.pixelColor(10, 100).alpha(), 0);

    // An image goes behind the overlay.
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    const QImage badged = RBBadgeCanvas::behind(overlay, icon);
    // Where the overlay is transparent the icon shows through unchanged; the opaque middle of the
    // full pie hides it.
    EXPECT_EQ(badged.pixelColor(10, 100), QColor(Qt::blue));
    EXPECT_EQ(badged.pixelColor(origin + QPoint(pie.width() / 2, pie.height() / 2)), QColor(Qt::red));
}
