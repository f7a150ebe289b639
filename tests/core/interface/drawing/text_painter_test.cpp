// Styled text runs and their measuring and drawing.
#include "core/interface/drawing/RBTextPainter.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace text_painter_test {

namespace {

// Tests how styled runs over a text are edited, and how the text painter measures, elides and
// paints them. Span is the expected form of a run, reduced to the four fields that expectRuns
// compares, so other styling such as pixelSize is checked separately. The drawing test paints into
// an image and counts pixels near a colour with countNear, which avoids depending on exact glyph
// shapes.
struct Span
{
    qsizetype start, length;
    bool bold;
    QColor color;
};

void expectRuns(const RBAttributedText &text, const QList<Span> &spans)
{
    // The size check is fatal, so a wrong number of runs leaves before the loop could index past
    // the end of text.runs. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(text.runs.size(), spans.size());
    for (qsizetype i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text.runs[i].start, spans[i].start);
        EXPECT_EQ(text.runs[i].length, spans[i].length);
        EXPECT_EQ(text.runs[i].bold, spans[i].bold);
        EXPECT_EQ(text.runs[i].color, spans[i].color);
    }
}

// Pixels in `area` close to `color` (alpha ignored unless the colour has one).
int countNear(const QImage &image, const QRect &area, const QColor &color, int tolerance = 40)
{
    int n = 0;
    // Clipping lets callers pass areas that reach past the image, such as the one of height 60
    // that starts at the second line.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Every channel must differ by less than the tolerance: with 40, a red of 216 matches
            // 255 and a red of 215 does not. Pixels with an alpha of 100 or less do not count.
            if (c.alpha() > 100 && std::abs(c.red() - color.red()) < tolerance
                && std::abs(c.green() - color.green()) < tolerance && std::abs(c.blue() - color.blue()) < tolerance)
                ++n;
        }
    return n;
}

} // namespace

TEST(AttributedText, EditingSplitsAndMergesRuns)
{
    RBAttributedText text = ZVColorUtilities::attributedString("abcdefgh");
    // The arguments are a start and a length, so this covers "cde". Letters outside it have no run
    // at all, which is why one run is expected and not three.
    text.editRange(2, 3, [](RBTextRun &run) { run.bold = true; });
    expectRuns(text, {{2, 3, true, {}}});

    // Overlapping edit: the bold run splits, the gap after it gets its own run.
    text.editRange(4, 3, [](RBTextRun &run) { run.color = Qt::red; });
    // The edit covers indexes 4 to 6. Index 4 was bold and becomes bold and red, 5 and 6 had no
    // run and become red only, and 2 and 3 keep their old style.
    expectRuns(text, {{2, 2, true, {}}, {4, 1, true, QColor(Qt::red)}, {5, 2, false, QColor(Qt::red)}});

    // Making the styles equal again merges the touching runs into one.
    text.editAll([](RBTextRun &run) {
        run.bold = true;
        run.color = Qt::blue;
    });
    // The merged run spans all 8 letters, so editAll also has to reach those that had no run
    // before, here 0, 1 and 7.
    expectRuns(text, {{0, 8, true, QColor(Qt::blue)}});

    // Ranges are clamped to the text.
    text.editRange(6, 100, [](RBTextRun &run) { run.bold = false; });
    expectRuns(text, {{0, 6, true, QColor(Qt::blue)}, {6, 2, false, QColor(Qt::blue)}});
    // Start -5 with length 2 ends at -3, before the text begins, so nothing is left after clamping
    // and the runs stay as they were.
    text.editRange(-5, 2, [](RBTextRun &run) { run.bold = false; });
    expectRuns(text, {{0, 6, true, QColor(Qt::blue)}, {6, 2, false, QColor(Qt::blue)}});
}

TEST(AttributedText, SegmentsAppendAndRecolour)
{
    RBAttributedText text = ZVColorUtilities::attributedString("title");
    text.editRange(0, 2, [](RBTextRun &run) { run.pixelSize = 13; });

    // Segments tile the text with the foreground resolved.
    const QList<RBTextRun> segments = text.segments();
    // Only "ti" has a run, yet there are two segments: the unstyled "tle" gets one of its own,
    // from 2 with length 3.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].pixelSize, 13);
    EXPECT_EQ(segments[1].start, 2);
    EXPECT_EQ(segments[1].length, 3);
    EXPECT_EQ(segments[1].color, QColor(Qt::black));

    // An appended text keeps its own foreground; a plain joiner adds no run.
    text.append(QStringLiteral(" "));
    text.append(ZVColorUtilities::attributedStringWithColor("red", Qt::red));
    text.append(ZVColorUtilities::attributedString("black"));
    EXPECT_EQ(text.text, "title redblack");
    // The space sits at index 5, so the red run moves from 0 in its own text to 6 here. "black"
    // starts at 9 and brings no run.
    expectRuns(text, {{0, 2, false, {}}, {6, 3, false, QColor(Qt::red)}});
    // An invalid QColor means that no colour is set, which differs from black; segments() is where
    // the foreground is filled in.
    EXPECT_EQ(text.runAt(10).color, QColor());
    EXPECT_EQ(text.runAt(7).color, QColor(Qt::red));

    // A colour over the whole text replaces the runs' colours, keeps sizes.
    const RBAttributedText white = text.withColor(Qt::white);
    EXPECT_EQ(white.foreground, QColor(Qt::white));
    for (const RBTextRun &run : white.segments())
        EXPECT_EQ(run.color, QColor(Qt::white));
    EXPECT_EQ(white.runAt(0).pixelSize, 13);
    EXPECT_EQ(white.elideMode, Qt::ElideRight);
}

TEST(TextPainter, MeasuresLinesWithTheirRunsFonts)
{
    RBAttributedText text = ZVColorUtilities::attributedString("Transfer of a file\nthree seconds left");
    // The first line has 18 characters, so index 18 is the line break, which stays unstyled, and
    // the second line starts at 19.
    text.editRange(0, 18, [](RBTextRun &run) { run.pixelSize = 13; });
    text.editRange(19, 18, [](RBTextRun &run) { run.pixelSize = 11; });

    QFont big;
    big.setPixelSize(13);
    QFont small;
    small.setPixelSize(11);
    const QList<qreal> heights = RBTextPainter::lineHeights(text);
    ASSERT_EQ(heights.size(), 2);
    EXPECT_NEAR(heights[0], QFontMetricsF(big).height(), 1.0);
    EXPECT_NEAR(heights[1], QFontMetricsF(small).height(), 1.0);
    EXPECT_GT(heights[0], heights[1]);

    const QSizeF size = RBTextPainter::size(text);
    // Each line is measured in its own font; the wider one gives the width, while the heights add
    // up.
    const qreal widest = std::max(QFontMetricsF(big).horizontalAdvance("Transfer of a file"),
                                  QFontMetricsF(small).horizontalAdvance("three seconds left"));
    EXPECT_NEAR(size.width(), widest, 1.0);
    EXPECT_NEAR(size.height(), heights[0] + heights[1], 0.01);

    // Bold widens the same text.
    RBAttributedText bold = ZVColorUtilities::attributedString("Transfer of a file");
    bold.editAll([](RBTextRun &run) {
        run.pixelSize = 13;
        run.bold = true;
    });
    EXPECT_GT(RBTextPainter::size(bold).width(), QFontMetricsF(big).horizontalAdvance("Transfer of a file"));
}

TEST(TextPainter, ElidesEachLineAtItsTail)
{
    RBAttributedText text = ZVColorUtilities::attributedString("a rather long first line of text\nshort");
    QFont font;
    font.setPixelSize(12);
    // Room for the first 13 characters and two pixels more. The ellipsis has to fit in as well, so
    // fewer characters may remain.
    const qreal width = QFontMetricsF(font).horizontalAdvance("a rather long") + 2;

    const QStringList lines = RBTextPainter::visibleLines(text, width, font);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();
    // chopped(1) takes the ellipsis off; what is left must be an unchanged beginning of the line.
    EXPECT_TRUE(QString("a rather long first line of text").startsWith(lines[0].chopped(1)));
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lines[0]), width + 0.5);
    EXPECT_GT(lines[0].size(), 5);
    EXPECT_EQ(lines[1], "short");

    // A width that holds nothing still shows the ellipsis alone.
    EXPECT_EQ(RBTextPainter::visibleLines(text, 1, font).first(), QString(QChar(0x2026)));

    // A paragraph without elision is shown whole; so is everything with
    // elision off for the text.
    RBAttributedText kept = text;
    // A default RBParagraphStyle on the first five characters is enough to switch elision off for
    // the whole line, although the text's own elide mode is unchanged.
    kept.editRange(0, 5, [](RBTextRun &run) { run.paragraph = RBParagraphStyle{}; });
    EXPECT_EQ(RBTextPainter::visibleLines(kept, width, font).first(), "a rather long first line of text");
    text.elideMode = Qt::ElideNone;
    EXPECT_EQ(RBTextPainter::visibleLines(text, width, font).first(), "a rather long first line of text");
}

TEST(TextPainter, DrawsRunsColoursAlignmentAndShadows)
{
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    RBAttributedText text = ZVColorUtilities::attributedString("XXXX\nWWWW");
    text.editRange(0, 4, [](RBTextRun &run) {
        run.color = Qt::red;
        run.pixelSize = 16;
        run.bold = true;
    });
    text.editRange(5, 4, [](RBTextRun &run) {
        run.color = Qt::blue;
        run.pixelSize = 16;
        run.bold = true;
        run.paragraph = RBParagraphStyle{Qt::AlignRight, Qt::ElideRight};
    });
    {
        QPainter painter(&image);
        RBTextPainter::draw(painter, QRectF(0, 0, 200, 60), text);
    }
    const int lineHeight = int(RBTextPainter::lineHeights(text).first());
    EXPECT_GT(countNear(image, QRect(0, 0, 100, lineHeight), Qt::red), 10);
    EXPECT_EQ(countNear(image, QRect(100, 0, 100, 60), Qt::red), 0);
    // The second line is right-aligned and blue.
    EXPECT_GT(countNear(image, QRect(100, lineHeight, 100, 60), Qt::blue), 10);
    EXPECT_EQ(countNear(image, QRect(0, 0, 100, 60), Qt::blue), 0);

    // A shadow is drawn at its offset under the text, blurred when asked.
    for (const qreal blur : {0.0, 2.0}) {
        SCOPED_TRACE(blur);
        QImage shadowed(200, 60, QImage::Format_ARGB32_Premultiplied);
        shadowed.fill(Qt::white);
        RBAttributedText one = ZVColorUtilities::attributedString("XXXX");
        one.editAll([blur](RBTextRun &run) {
            run.pixelSize = 16;
            run.bold = true;
            // White text on a white image leaves only the shadow visible.
            run.color = Qt::white;
            run.shadowColor = Qt::green;
            run.shadowOffset = QPointF(0, 30);
            run.shadowBlur = blur;
        });
        {
            QPainter painter(&shadowed);
            RBTextPainter::draw(painter, QRectF(0, 0, 200, 60), one);
        }
        // Blurring mixes the green with the white background, so the tolerance rises from 40 to
        // 160. Plain white still does not match, as its red and blue differ from green's by 255.
        EXPECT_GT(countNear(shadowed, QRect(0, 30, 100, 30), QColor(Qt::green), blur > 0 ? 160 : 40), 10);
        EXPECT_EQ(countNear(shadowed, QRect(0, 0, 200, 20), QColor(Qt::green), 60), 0);
    }
}

} // namespace text_painter_test
