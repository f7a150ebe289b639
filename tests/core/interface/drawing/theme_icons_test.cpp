// Icons by freedesktop name: on a bare X session (no desktop theme) an
// installed common theme is taken; a name no theme has gives the drawn
// shape (never a null icon, although the theme is searched only when the
// icon is first drawn), and every drawn shape puts ink on its pixmap at any
// size.

#include "core/interface/drawing/RBThemeIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace theme_icons_test {

namespace {

int inkedPixels(const QIcon &icon, int side)
{
    const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    return inked;
}

bool adwaitaInstalled()
{
    for (const QString &path : QIcon::themeSearchPaths())
        if (QFileInfo::exists(QDir(path).filePath(QStringLiteral("Adwaita/index.theme"))))
            return true;
    return false;
}

} // namespace

TEST(ThemeIcons, EveryDrawnShapeHasInkAndUnknownNamesFallBackToIt)
{
    using RBThemeIcons::Shape;
    for (int shape = int(Shape::Gear); shape <= int(Shape::Application); ++shape) {
        const QIcon drawn = RBThemeIcons::drawn(Shape(shape));
        for (int side : {16, 32, 48}) {
            const int inked = inkedPixels(drawn, side);
            EXPECT_GT(inked, side * side / 40) << "shape " << shape << " at " << side;
            EXPECT_LT(inked, side * side * 3 / 4) << "shape " << shape << " at " << side << ": a filled tile";
        }
    }
    const QIcon missing = RBThemeIcons::icon(QStringLiteral("zerovan-no-such-icon"), Shape::Star);
    EXPECT_FALSE(missing.isNull());
    EXPECT_EQ(missing.pixmap(32).toImage(), RBThemeIcons::drawn(Shape::Star).pixmap(32).toImage());
}

TEST(ThemeIcons, ABareSessionGetsAnInstalledTheme)
{
    // What Qt names without a desktop session.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    RBThemeIcons::ensureIconTheme();
    if (!adwaitaInstalled())
        GTEST_SKIP() << "no Adwaita icon theme here";
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    const QIcon add = RBThemeIcons::icon(QStringLiteral("list-add"), RBThemeIcons::Shape::Plus);
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("list-add")));
    EXPECT_EQ(add.name(), QStringLiteral("list-add"));
    EXPECT_NE(add.pixmap(24).toImage(), RBThemeIcons::drawn(RBThemeIcons::Shape::Plus).pixmap(24).toImage());
}

} // namespace theme_icons_test
