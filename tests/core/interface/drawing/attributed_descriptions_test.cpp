// Two-part descriptions: title and subtext or accessory text, and the white
// variant of a selected row.
#include "core/interface/drawing/IRCAttributedExtensions.h"
#include "core/interface/drawing/RBTextPainter.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <gtest/gtest.h>

namespace attributed_descriptions_test {

using namespace IRCAttributedExtensions;

namespace {

// The style of a stretch of the text (which must share one style).
RBTextRun styleOf(const RBAttributedText &text, const QString &part)
{
    // Only the first occurrence is looked up, so the part passed in must not also appear earlier
    // in the text, or the style of that earlier spot is read.
    const qsizetype at = text.text.indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString();
    const RBTextRun run = text.runAt(at);
    // A run of length 0 means that no attributes are set at that position, so there is no end to
    // check. Otherwise the run already contains the start of the part, and reaching the part's end
    // proves that one style covers it all.
    if (run.length > 0) {
        EXPECT_GE(run.end(), at + part.size()) << part.toStdString() << " spans several styles";
    }
    return run;
}

QColor colorOf(const RBAttributedText &text, const QString &part)
{
    // A run without a valid colour falls back to the foreground of the whole text, so the tests
    // compare the colour that applies and not where it was stored.
    const RBTextRun run = styleOf(text, part);
    return run.color.isValid() ? run.color : text.foreground;
}

} // namespace

TEST(AttributedDescriptions, SubtextGoesOnASecondSmallerGreyLine)
{
    // The title has 10 characters, so the line break that joins the two parts sits at index 10 and
    // the subtext starts at 11.
    const RBAttributedText d = defaultAttributedDescription("report.pdf", "12 KB of 40 KB");
    EXPECT_EQ(d.text, "report.pdf\n12 KB of 40 KB");
    EXPECT_EQ(styleOf(d, "report.pdf").pixelSize, 13);
    EXPECT_EQ(styleOf(d, "report.pdf").paragraph, tailingParagraphStyle());
    EXPECT_EQ(colorOf(d, "report.pdf"), QColor(Qt::black));
    EXPECT_EQ(styleOf(d, "12 KB of 40 KB").pixelSize, 11);
    EXPECT_EQ(colorOf(d, "12 KB of 40 KB"), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    // The joiner carries no attributes of its own.
    EXPECT_EQ(d.runAt(10).length, 0);
    // One height is returned for each line, which makes the size of the list a count of the lines
    // laid out.
    EXPECT_EQ(RBTextPainter::lineHeights(d).size(), 2);

    // A second subtext leaves the first at 11 px and goes on a third line;
    // the title's size stays on the first line only.
    const RBAttributedText three = attributedStringByAddingSubtext(d, "done", Qt::red);
    EXPECT_EQ(three.text, "report.pdf\n12 KB of 40 KB\ndone");
    EXPECT_EQ(styleOf(three, "12 KB of 40 KB").pixelSize, 11);
    // The first subtext must keep its own grey, although the new one is added in red.
    EXPECT_EQ(colorOf(three, "12 KB of 40 KB"), grey());
    EXPECT_EQ(styleOf(three, "done").pixelSize, 11);
    EXPECT_EQ(colorOf(three, "done"), QColor(Qt::red));
    EXPECT_EQ(styleOf(three, "report.pdf").pixelSize, 13);
}

TEST(AttributedDescriptions, AccessoryTextStaysOnOneLine)
{
    const RBAttributedText title = ZVColorUtilities::attributedStringWithColor("#zerovan", Qt::blue);
    const RBAttributedText d = attributedStringByAddingAcctext(title, "3 new");
    // The joiner is a space here and not a line break, which is why a single line height is
    // expected below.
    EXPECT_EQ(d.text, "#zerovan 3 new");
    EXPECT_EQ(styleOf(d, "#zerovan").pixelSize, 13);
    EXPECT_EQ(colorOf(d, "#zerovan"), QColor(Qt::blue));
    EXPECT_EQ(styleOf(d, "3 new").pixelSize, 11);
    EXPECT_EQ(colorOf(d, "3 new"), grey());
    EXPECT_EQ(RBTextPainter::lineHeights(d).size(), 1);
}

TEST(AttributedDescriptions, SelectedVariantIsWhiteForOneToThreeLines)
{
    // This is an opaque light grey, not white with 80 percent alpha: fromRgbF leaves alpha at 1
    // when it is not given.
    const QColor white80 = QColor::fromRgbF(0.8f, 0.8f, 0.8f);

    const auto one = selectedAttributedString(ZVColorUtilities::attributedString("alone"));
    // The result can be empty and is dereferenced next, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text, "alone");
    EXPECT_EQ(colorOf(*one, "alone"), QColor(Qt::white));
    // With a single line only the colour is set; a pixel size of 0 means that the run names no
    // size.
    EXPECT_EQ(styleOf(*one, "alone").pixelSize, 0) << "no font set";

    const auto two = selectedAttributedString(defaultAttributedDescription("file", "sent"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, "file\nsent");
    EXPECT_EQ(colorOf(*two, "file"), QColor(Qt::white));
    EXPECT_EQ(styleOf(*two, "file").pixelSize, 13);
    EXPECT_EQ(colorOf(*two, "sent"), white80);
    EXPECT_EQ(styleOf(*two, "sent").pixelSize, 11);

    // This text comes in without sizes, as the single line above shows, so the 13 px of the first
    // line and the 11 px of the third are set while the selected variant is made.
    const auto three = selectedAttributedString(ZVColorUtilities::attributedString("a\nb\nc"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->text, "a\nb\nc");
    EXPECT_EQ(styleOf(*three, "a").pixelSize, 13);
    EXPECT_EQ(colorOf(*three, "b"), white80);
    EXPECT_EQ(colorOf(*three, "c"), white80);
    EXPECT_EQ(styleOf(*three, "c").pixelSize, 11);

    // Four lines are beyond what the function handles and give an empty result, so callers must
    // test it before use.
    EXPECT_FALSE(selectedAttributedString(ZVColorUtilities::attributedString("a\nb\nc\nd")));
}

TEST(AttributedDescriptions, SharedValuesAndColourOverTheWholeText)
{
    EXPECT_EQ(newline().text, "\n");
    EXPECT_EQ(newline().foreground, QColor(Qt::black));
    // Equal addresses show that each call hands out the same shared object and not a fresh copy.
    EXPECT_EQ(&newline(), &newline());
    EXPECT_EQ(tailingParagraphStyle().elideMode, Qt::ElideRight);

    const RBAttributedText d = defaultAttributedDescription("a", "b");
    const RBAttributedText red = attributedStringWithColor(d, Qt::red);
    // The loop takes in the joiner too, which had no attributes before, so the colour and
    // paragraph style must be laid over the whole text and not just over the existing runs.
    for (const RBTextRun &run : red.segments()) {
        EXPECT_EQ(run.color, QColor(Qt::red));
        EXPECT_EQ(run.paragraph, tailingParagraphStyle());
    }
    // In "a\nb" index 2 is the subtext letter, which must still have its 11 px after the
    // recolouring.
    EXPECT_EQ(red.runAt(2).pixelSize, 11) << "sizes are kept";
    // No colour: only the paragraph style changes.
    const RBAttributedText same = attributedStringWithColor(d, QColor());
    EXPECT_EQ(colorOf(same, "b"), grey());
}

} // namespace attributed_descriptions_test
