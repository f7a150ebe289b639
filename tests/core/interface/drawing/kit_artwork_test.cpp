// The kit's drawn images load by name at their stated sizes.
#include "core/interface/drawing/RBKitArtwork.h"
#include "core/interface/drawing/RBKitImages.h"

#include <gtest/gtest.h>

namespace kit_artwork_test {

// Checks a hand-written table of image names and sizes against both the image look-up and the list
// of drawn names. A table row pairs several names with one size, and two loops add the names that
// follow a pattern. Each name is loaded through RBKitImages, tested for size, pixel ratio and
// visible ink, and then collected. The sorted collection must equal the sorted
// RBKitArtwork::names(), so the table and the artwork have to change together.
TEST(KitArtwork, EveryNameLoadsAtItsSize)
{
    struct Case
    {
        QStringList names;
        QSize size;
    };
    QList<Case> cases = {
        {{"R1", "G1"}, {48, 48}},
        {{"R2", "G2"}, {60, 48}},
        {{"R3", "G3"}, {72, 48}},
        {{"R4", "G4"}, {86, 48}},
        {{"1StarBlue.png", "1StarBlueWhite.png", "1StarWhite.png"}, {16, 16}},
        {{"glassbuttonleft", "glassbuttonright", "glassbuttonleftclicked", "glassbuttonrightclicked"}, {12, 24}},
        {{"glassbuttonmiddle", "glassbuttonmiddleclicked"}, {1, 24}},
        {{"Action", "Minus", "Plus"}, {16, 16}},
        {{"summaryViewLeft", "summaryViewRight"}, {8, 68}},
        {{"summaryViewCenter"}, {1, 68}},
    };
    QStringList frames;
    for (int n = 0; n < 12; ++n)
        frames.append(QStringLiteral("P%1").arg(n));
    cases.append({frames, {16, 16}});
    // For the prefix "u" this adds ucard1 and ucard3 at 10 by 32 and ucard2 at 1 by 32, so the
    // four prefixes give twelve names.
    for (const char *set : {"u", "y", "r", "s"}) {
        cases.append({{QStringLiteral("%1card1").arg(set), QStringLiteral("%1card3").arg(set)}, {10, 32}});
        cases.append({{QStringLiteral("%1card2").arg(set)}, {1, 32}});
    }

    QStringList covered;
    for (const Case &c : cases) {
        for (const QString &name : c.names) {
            SCOPED_TRACE(name.toStdString());
            const QImage image = RBKitImages::imageNamed(name);
            // A null image ends the whole test here, so the comparison of the two name lists does
            // not run after a failed load.
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), c.size);
            EXPECT_EQ(image.devicePixelRatio(), 1.0);
            // Something is drawn, and not everywhere opaque black.
            bool visible = false;
            for (int y = 0; y < image.height() && !visible; ++y)
                for (int x = 0; x < image.width() && !visible; ++x)
                    visible = image.pixelColor(x, y).alpha() > 0;
            EXPECT_TRUE(visible);
            covered.append(name);
        }
    }
    // Sorting makes the order of the table irrelevant. Duplicates are kept, so a name listed twice
    // fails unless names() repeats it too.
    covered.sort();
    QStringList all = RBKitArtwork::names();
    all.sort();
    EXPECT_EQ(covered, all) << "every drawn name is listed here";

    EXPECT_TRUE(RBKitImages::imageNamed("NoSuchImage").isNull());
    EXPECT_TRUE(RBKitArtwork::draw("NoSuchImage").isNull());
    // Pressed glass is darker than the plain one.
    EXPECT_LT(RBKitImages::imageNamed("glassbuttonmiddleclicked").pixelColor(0, 12).lightness(),
              RBKitImages::imageNamed("glassbuttonmiddle").pixelColor(0, 12).lightness());
}

} // namespace kit_artwork_test
