// Count pills: widths from the font, layout of one and two pills, colours and
// what painting puts where.
#include "core/interface/cells/RBObjectCounter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

namespace object_counter_test {

namespace {

// Recomputes the width rule independently of the cache: the text's advance plus 8, cut to a whole
// number, and at least 20. An advance of 23.6 gives 31, while one of 6 gives 14 and is raised to
// 20.
int expectedWidth(const QString &text)
{
    return std::max(20, int(QFontMetricsF(RBObjectCounter::font()).horizontalAdvance(text) + 8));
}

// Pins the default locale, because the expected texts use the comma as group separator. The
// default is shared by the whole process, so it is set back to the system locale after each test.
class ObjectCounter : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(ObjectCounter, WidthsAndTextsComeFromTheFont)
{
    EXPECT_EQ(RBObjectCounter::widthForCount(7), 20) << "the minimum";
    EXPECT_EQ(RBObjectCounter::textForCount(999), "999");
    EXPECT_EQ(RBObjectCounter::textForCount(1000), "1,000");
    EXPECT_EQ(RBObjectCounter::textForCount(1234567), "1,234,567");
    for (const quint32 count : {7u, 42u, 99u, 100u, 1000u, 1234567u}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(RBObjectCounter::widthForCount(count), expectedWidth(RBObjectCounter::textForCount(count)));
    }
    EXPECT_GT(RBObjectCounter::widthForCount(1234567), 20);
    EXPECT_TRUE(RBObjectCounter::font().bold());
    EXPECT_EQ(RBObjectCounter::font().pixelSize(), 11);

    // 99 and 100 are measured alike; only counts below 100 are cached.
    EXPECT_TRUE(RBObjectCounter::isCached(99));
    // The loop above has already measured both counts, so this shows that 100 is not kept, not
    // merely that nobody has asked for it yet.
    EXPECT_FALSE(RBObjectCounter::isCached(100));
    // Asked again once the value is cached, the width must still equal a fresh measurement.
    EXPECT_EQ(RBObjectCounter::widthForCount(99), expectedWidth("99"));
}

// With the short flag, counts up to 9,999 keep their full text. From 10,000 they are cut to whole
// thousands, and from a million to millions, with one decimal for the small ones: 1,299,999 gives
// 1.2M but 12,345,678 gives 12M. Digits are dropped, never rounded up, so 999,999 stays 999k. The
// last case is the largest quint32 and still gets a group separator.
TEST_F(ObjectCounter, TheShortFormRoundsDownFromTenThousand)
{
    const struct
    {
        quint32 count;
        const char *text;
    } cases[] = {{999, "999"},       {9999, "9,999"},      {10000, "10k"},      {100000, "100k"},
                 {999999, "999k"},   {1000000, "1.0M"},    {1299999, "1.2M"},   {12345678, "12M"},
                 {4294967295u, "4,294M"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(RBObjectCounter::textForCount(c.count, true), QLatin1String(c.text));
        EXPECT_EQ(RBObjectCounter::widthForCount(c.count, true), expectedWidth(QLatin1String(c.text)));
    }
    // The full form is untouched by having measured the short one.
    EXPECT_EQ(RBObjectCounter::textForCount(100000), "100,000");
    // The loop measured 100000 in its short form first, so a width remembered by count alone would
    // come back here as that of "100k".
    EXPECT_EQ(RBObjectCounter::widthForCount(100000), expectedWidth("100,000"));
    // The last argument asks for short texts in both pills; 12 is too small to change.
    const RBObjectCounterLayout pills = RBObjectCounter::layout(QRectF(0, 0, 200, 20), 100000, 12, false, false, true);
    ASSERT_EQ(pills.pills.size(), 2);
    EXPECT_EQ(pills.pills.at(0).text, "100k");
    EXPECT_EQ(pills.pills.at(1).text, "12");
}

// Pills sit at the right end of the frame, 3 in from its edge, and the returned frame is what
// remains for the row's other content. If the pill for 5 is 20 wide, it starts at 210 - 3 - 20 =
// 187, and the frame shrinks to 200 - 20 - 5 = 175, ending at 185, which leaves a gap of 2.
TEST_F(ObjectCounter, LayoutPlacesPillsAndNarrowsTheFrame)
{
    const QRectF frame(10, 100, 200, 20);
    const int w5 = RBObjectCounter::widthForCount(5);
    const int w1234 = RBObjectCounter::widthForCount(1234);

    // The rects and shapes are in pill order, the primary count first, although the primary pill
    // is the rightmost one.
    struct Case
    {
        quint32 primary, secondary;
        qreal narrowedWidth;
        QList<QRectF> rects;
        QList<RBObjectCounterPill::Shape> shapes;
    };
    // A count of zero gets no pill, and a lone pill is Full whichever count it shows. A lone pill
    // sits at y 103, a pair at 102.5. With both counts zero the frame still loses the 5 of
    // spacing.
    const QList<Case> cases = {
        {5, 0, 200.0 - w5 - 5, {QRectF(10 + 200 - 3 - w5, 103, w5, 14)}, {RBObjectCounterPill::Full}},
        {0, 1234, 200.0 - w1234 - 5, {QRectF(10 + 200 - 3 - w1234, 103, w1234, 14)}, {RBObjectCounterPill::Full}},
        {5,
         1234,
         200.0 - w5 - w1234 - 5,
         {QRectF(10 + 200 - 3 - w5, 102.5, w5, 14), QRectF(10 + 200 - w5 - 3 - w1234, 102.5, w1234, 14)},
         {RBObjectCounterPill::RightHalf, RBObjectCounterPill::LeftHalf}},
        {0, 0, 200 - 5, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << "/" << c.secondary);
        const RBObjectCounterLayout layout = RBObjectCounter::layout(frame, c.primary, c.secondary, false, false);
        EXPECT_EQ(layout.frame, QRectF(10, 100, c.narrowedWidth, 20)) << "origin kept, width narrowed";
        // Fatal on purpose, since the loop below indexes the pills by the expected count.
        ASSERT_EQ(layout.pills.size(), c.rects.size());
        for (qsizetype i = 0; i < c.rects.size(); ++i) {
            EXPECT_EQ(layout.pills[i].rect, c.rects[i]);
            EXPECT_EQ(layout.pills[i].shape, c.shapes[i]);
        }
    }

    // The two half pills meet: the left one ends where the right one begins.
    const RBObjectCounterLayout two = RBObjectCounter::layout(frame, 5, 1234, false, false);
    // The halves must share this edge exactly: a gap or an overlap would show as a seam between
    // them.
    EXPECT_EQ(two.pills[1].rect.right(), two.pills[0].rect.left());
    EXPECT_EQ(two.pills[0].text, "5");
    EXPECT_EQ(two.pills[1].text, "1,234");
}

TEST_F(ObjectCounter, ColoursFollowSelectionAndImportance)
{
    const QColor right = RBObjectCounter::rightBackgroundColor();
    const QColor important = RBObjectCounter::importantRightBackgroundColor();
    const QColor left = RBObjectCounter::leftBackgroundColor();
    const QColor white = RBObjectCounter::textColor();
    EXPECT_NEAR(white.alphaF(), 0.85, 0.001);
    EXPECT_NEAR(important.redF(), 0.8, 0.001);
    EXPECT_NEAR(important.greenF(), 0.35, 0.001);

    // Selection swaps fill and text colour in both pills. Importance replaces the primary pill's
    // own colour, whether that is currently the fill or the text, and leaves the secondary pill
    // alone.
    struct Case
    {
        bool selected, important;
        QColor primaryFill, primaryText, secondaryFill, secondaryText;
    };
    for (const Case &c : QList<Case>{{false, false, right, white, left, white},
                                     {false, true, important, white, left, white},
                                     {true, false, white, right, white, left},
                                     {true, true, white, important, white, left}}) {
        SCOPED_TRACE(testing::Message() << c.selected << c.important);
        const RBObjectCounterLayout both = RBObjectCounter::layout(QRectF(0, 0, 100, 18), 3, 4, c.selected, c.important);
        EXPECT_EQ(both.pills[0].fill, c.primaryFill);
        EXPECT_EQ(both.pills[0].textColor, c.primaryText);
        EXPECT_EQ(both.pills[1].fill, c.secondaryFill);
        EXPECT_EQ(both.pills[1].textColor, c.secondaryText);
        // Without a primary count the secondary pill moves to index 0, but it keeps its own
        // colours, even when the row is important.
        const RBObjectCounterLayout secondaryOnly = RBObjectCounter::layout(QRectF(0, 0, 100, 18), 0, 4, c.selected, c.important);
        EXPECT_EQ(secondaryOnly.pills[0].fill, c.secondaryFill);
    }
}

TEST_F(ObjectCounter, PaintDrawsWhatTheLayoutMeasured)
{
    QImage image(120, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const RBObjectCounterLayout layout = RBObjectCounter::layout(QRectF(0, 0, 120, 20), 1234, 0, true, true);
    ASSERT_EQ(layout.pills.size(), 1);
    const RBObjectCounterPill &pill = layout.pills[0];
    {
        // The inner scope destroys the painter, which ends painting before the image is read.
        QPainter painter(&image);
        RBObjectCounter::paint(painter, layout);
    }
    // A selected important row: a white pill at 0.85 ...
    const QColor body = image.pixelColor(int(pill.rect.left()) + 4, int(pill.rect.center().y()));
    EXPECT_NEAR(body.alphaF(), 0.85, 0.02);
    // The image stores premultiplied values, but pixelColor() divides the alpha out again, so
    // white at 0.85 still reads as nearly 255 here.
    EXPECT_GT(body.red(), 245);
    EXPECT_GT(body.blue(), 245);
    // ... with red-brown text inside it.
    int textPixels = 0;
    for (int y = int(pill.rect.top()); y < int(pill.rect.bottom()); ++y)
        for (int x = int(pill.rect.left()); x < int(pill.rect.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Looks for opaque pixels whose red clearly exceeds green and blue. The white body has
            // almost equal channels, so it cannot be counted as text.
            if (c.alpha() > 200 && c.red() - c.green() > 60 && c.red() - c.blue() > 60)
                ++textPixels;
        }
    EXPECT_GT(textPixels, 5);
    // Nothing outside the pill, and the rounded ends leave the box's corners.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Tests pixel centres against the pill grown by 1 on each side, which leaves room for
            // antialiased edges.
            if (!pill.rect.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5))) {
                // Fatal, so a stray fill reports its first pixel instead of up to 2,400 failures.
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
            }
        }
    }
    EXPECT_LT(image.pixelColor(int(pill.rect.left()), int(pill.rect.top())).alpha(), 60);

    // A half pill's square end fills its corner.
    const RBObjectCounterLayout two = RBObjectCounter::layout(QRectF(0, 0, 120, 20), 7, 8, false, false);
    QImage halves(120, 20, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::transparent);
    {
        QPainter painter(&halves);
        RBObjectCounter::paint(painter, two);
    }
    const QRectF rightHalf = two.pills[0].rect;
    // In a frame 20 high the pair starts at y 2.5, so row 2 is half covered at best. One row and
    // one column further in, a square corner is fully covered, while a rounded one would not be.
    EXPECT_GT(halves.pixelColor(int(rightHalf.left()) + 1, int(rightHalf.top()) + 1).alpha(), 200);
    EXPECT_LT(halves.pixelColor(int(rightHalf.right()) - 1, int(rightHalf.top())).alpha(), 60);
    const QRectF leftHalf = two.pills[1].rect;
    // The left half is rounded at its outer end, so its top left corner stays nearly empty.
    EXPECT_LT(halves.pixelColor(int(leftHalf.left()), int(leftHalf.top())).alpha(), 60);
}

} // namespace object_counter_test
