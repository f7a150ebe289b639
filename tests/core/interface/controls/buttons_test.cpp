// The kit's drawn buttons and their layers: flag rules, redraws, geometry
// and pixels of the flat cells, archives of the cells.
#include "core/interface/controls/RBActionPopUpButton.h"
#include "core/interface/controls/RBEmbossedTextField.h"
#include "core/interface/controls/RBGlassButton.h"
#include "core/interface/controls/RBGradientSquareButton.h"
#include "core/interface/drawing/RBButtonLayers.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBLinearAxialShading.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace buttons_test {

namespace {

// Grabs the widget without needing it on screen, and converts to plain ARGB32 so that pixel()
// returns colours not multiplied by alpha. The pixel positions in these tests equal widget
// coordinates as long as the device pixel ratio is 1.
QImage render(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Ignores alpha, so it says something about brightness where the pixel is opaque.
int grey(QRgb pixel)
{
    return qGray(pixel);
}

} // namespace

// Leaving a plain or glass layer also drops its clicked state, whereas the monochrome layer keeps
// it. The click is set while hovered, so the unhover that follows is the step that may clear it.
TEST(ButtonLayers, HoverAndPressFlags)
{
    struct Case
    {
        const char *name;
        // A unique_ptr cannot be copied, so the cases live in a plain array walked by reference; a
        // QList built from an initializer list would have to copy them.
        std::unique_ptr<RBButtonLayer> layer;
        bool clickedAfterUnhover;
    };
    Case cases[] = {
        {"plain", std::make_unique<RBButtonLayer>(), false},
        {"monochrome", std::make_unique<RBMonochromeButtonLayer>(), true},
        {"glass", std::make_unique<RBGlassButtonLayer>(), false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.layer->setIsHovered(true);
        c.layer->setIsClicked(true);
        c.layer->setIsHovered(false);
        EXPECT_FALSE(c.layer->isHovered());
        EXPECT_EQ(c.layer->isClicked(), c.clickedAfterUnhover);
    }
}

// Two opacities work together: showing the icon raises that of the layer itself, and hovering
// raises that of the accessory disc. Both start at 0, and the rendering takes them into account.
TEST(ButtonLayers, MonochromeIsInvisibleUntilShownAndHoverShowsTheDisc)
{
    RBMonochromeButtonLayer layer;
    EXPECT_EQ(layer.frame(), QRectF(0, 0, 13, 13));
    EXPECT_EQ(layer.opacity(), 0.0);
    ASSERT_NE(layer.accessoryLayer(), nullptr);
    EXPECT_EQ(layer.accessoryLayer()->opacity(), 0.0);
    EXPECT_TRUE(layer.imageRendering().isNull() == false);
    EXPECT_EQ(qAlpha(layer.imageRendering().pixel(6, 6)), 0) << "hidden until shown";

    layer.setShowIcon(true);
    EXPECT_EQ(layer.opacity(), 1.0);
    layer.setIsHovered(true);
    EXPECT_DOUBLE_EQ(layer.accessoryLayer()->opacity(), 0.35);
    const QImage hovered = layer.imageRendering();
    // The layer is at full opacity by now, so the disc's 0.35 alone decides the alpha in the
    // middle: 0.35 * 255 is about 89.
    EXPECT_NEAR(qAlpha(hovered.pixel(6, 6)), 0.35 * 255, 3);
    EXPECT_EQ(qAlpha(hovered.pixel(0, 0)), 0) << "a disc, not a square";

    // Black changes the disc and asks the disc to redraw.
    const int before = layer.accessoryLayer()->displayCount();
    // The second call changes nothing and must not ask for a redraw, so the count goes up by one,
    // not two.
    layer.setIsBlack(true);
    layer.setIsBlack(true);
    EXPECT_EQ(layer.accessoryLayer()->displayCount(), before + 1);
    // The earlier rendering is a separate image, so it still holds the disc as it was before the
    // change and can be compared with the new one.
    EXPECT_LT(qRed(layer.imageRendering().pixel(6, 6)), qRed(hovered.pixel(6, 6)));

    layer.setIsHovered(false);
    EXPECT_EQ(layer.accessoryLayer()->opacity(), 0.0);
    layer.setShowIcon(false);
    EXPECT_EQ(layer.opacity(), 0.0);
}

TEST(ButtonLayers, GlassRedrawsOncePerChangeAndRendersToWholePixels)
{
    RBGlassButtonLayer layer;
    const int start = layer.displayCount();
    // Setting the same state twice costs one redraw; going back to false is a real change and
    // costs another.
    layer.setIsClicked(true);
    layer.setIsClicked(true);
    EXPECT_EQ(layer.displayCount(), start + 1);
    layer.setIsClicked(false);
    EXPECT_EQ(layer.displayCount(), start + 2);

    // Fractions are cut off, not rounded: 100.7 by 20.2 renders as 100 by 20.
    layer.setFrame(QRectF(0, 0, 100.7, 20.2));
    const QImage image = layer.imageRendering();
    EXPECT_EQ(image.size(), QSize(100, 20));
    EXPECT_GT(qAlpha(image.pixel(50, 10)), 0) << "the glass is drawn";
}

TEST(ButtonLayers, HudPanelIsADarkTranslucentRoundedRectangle)
{
    RBHUDLayer layer;
    layer.setFrame(QRectF(0, 0, 100, 60));
    const QImage image = layer.imageRendering().convertToFormat(QImage::Format_ARGB32);
    const QRgb centre = image.pixel(50, 30);
    EXPECT_NEAR(qAlpha(centre), 128, 2);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";
    // Still on the top row but 15 pixels along, past the curve of the corner, so the panel reaches
    // its upper edge there.
    EXPECT_GT(qAlpha(image.pixel(15, 0)), 0);
}

TEST(LinearShading, BlendsAndPaintsOnlyTheBand)
{
    RBLinearAxialShading shading(Qt::white, QColor::fromRgbF(0, 0, 0, 1));
    EXPECT_EQ(shading.colorAt(0), QColor(Qt::white));
    // The blend is linear from the first colour to the second: a quarter of the way from white to
    // black leaves 0.75. Positions beyond 1 take the end colour.
    EXPECT_NEAR(shading.colorAt(0.25).redF(), 0.75, 1e-3);
    EXPECT_EQ(shading.colorAt(2), QColor(Qt::black)) << "clamped";

    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The axis runs straight down from y 10 to y 30. The colour depends on the position along
        // it, so each row of the band has one colour across the full width, and rows outside the
        // band are not painted.
        shading.drawFromPointToPoint(painter, QPointF(20, 10), QPointF(20, 30));
    }
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0) << "nothing before the first point";
    EXPECT_EQ(qAlpha(image.pixel(5, 35)), 0) << "nothing after the second";
    EXPECT_EQ(qAlpha(image.pixel(0, 20)), 255) << "the band spans the whole width";
    // Row 11 is close to the white end and row 28 close to the black one, so the order of the two
    // colours is checked as well.
    EXPECT_GT(grey(image.pixel(20, 11)), grey(image.pixel(20, 28)));
}

TEST(GradientSquareButton, ThumbGeometryAndPixels)
{
    RBGradientSquareButton button;
    button.awakeFromNib();
    button.setText(QStringLiteral("ignored"));
    // The text is set between the two calls to show that awakeFromNib() itself clears it, rather
    // than the button merely starting out empty.
    button.awakeFromNib();
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_TRUE(button.hasThumb());
    const QRectF bounds(0, 0, 100, 22);
    // The thumb takes the last 15 units of the width, from 100 - 15 = 85, at full height. Its
    // lines are 10 high and centred: (22 - 10) / 2 = 6, so they run from 16 to 6.
    EXPECT_EQ(button.cell().thumbRectForBounds(bounds), QRectF(85, 0, 15, 22));
    const QList<QLineF> lines = button.cell().thumbLines(bounds);
    ASSERT_EQ(lines.size(), 3);
    const qreal xs[] = {94.5, 91.5, 88.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i], QLineF(xs[i], 16, xs[i], 6));
    }

    button.resize(100, 22);
    // The whole thumb rectangle reacts, not just the lines: y 3 lies above them and still counts.
    EXPECT_TRUE(button.mouseInThumb(QPointF(90, 3)));
    EXPECT_FALSE(button.mouseInThumb(QPointF(80, 3)));
    const QImage image = render(button);
    // A line at x 94.5 covers exactly pixel column 94, because the half puts it in the middle of
    // the column. From y 6 to 16 it covers rows 6 to 15, so row 16 must already show the
    // background.
    for (int x : {94, 91, 88}) {
        EXPECT_EQ(grey(image.pixel(x, 6)), 102) << x;
        EXPECT_EQ(grey(image.pixel(x, 15)), 102) << x;
        EXPECT_NE(grey(image.pixel(x, 16)), 102) << x;
    }
    EXPECT_EQ(grey(image.pixel(0, 11)), 204) << "border";
    EXPECT_GT(grey(image.pixel(50, 1)), 245) << "the gradient starts near white at the top";
    EXPECT_EQ(grey(image.pixel(50, 18)), 230) << "the fill below the middle";

    // Without a thumb its rectangle is empty, so the point that hit it before no longer does.
    button.setHasThumb(false);
    EXPECT_EQ(button.cell().thumbRectForBounds(bounds), QRectF());
    EXPECT_FALSE(button.mouseInThumb(QPointF(90, 3)));
    EXPECT_EQ(grey(render(button).pixel(94, 18)), 230);
}

TEST(ActionPopUpButton, TypesImagesAndPressedLook)
{
    // Types 0 to 2 each pick a named kit image. A type outside that range, such as 7, gives an
    // empty name and a null image.
    struct Case
    {
        int type;
        QString name;
    };
    for (const Case &c : {Case{0, QStringLiteral("Action")}, Case{1, QStringLiteral("Minus")},
                          Case{2, QStringLiteral("Plus")}, Case{7, QString()}}) {
        RBActionPopUpButton button;
        button.setType(c.type);
        EXPECT_EQ(button.imageName(), c.name) << c.type;
        EXPECT_EQ(button.image().isNull(), c.name.isEmpty()) << c.type;
    }

    // A minus button gets its face image once it has a menu.
    RBMinusPopUpButton minus;
    EXPECT_TRUE(minus.cell().image().isNull());
    QMenu menu;
    menu.addAction(QStringLiteral("Remove"));
    // Setting the menu is what fills in the cell's image, so both checks have to come after it.
    minus.setMenu(&menu);
    EXPECT_EQ(minus.cell().image(), RBKitImages::imageNamed(QStringLiteral("Minus")));
    EXPECT_EQ(minus.popupMode(), QToolButton::InstantPopup);

    // Pressed without a pressed image: the normal image over the dark overlay.
    minus.resize(32, 22);
    const QImage normal = render(minus);
    // setDown() changes the look alone. A real press on an InstantPopup button would open the menu
    // and hold up the test.
    minus.setDown(true);
    const QImage pressed = render(minus);
    // The point (2, 18) is inside the border and left of the icon, so it shows the bare fill,
    // which the overlay darkens.
    EXPECT_LT(grey(pressed.pixel(2, 18)), grey(normal.pixel(2, 18)));
    EXPECT_EQ(grey(pressed.pixel(0, 11)), 128) << "highlighted border";
    const QImage face = minus.cell().image().convertToFormat(QImage::Format_ARGB32);
    // A 16 by 16 icon centred in 32 by 22 starts at (8, 3).
    const QPoint origin((32 - 16) / 2, (22 - 16) / 2);
    // Looks for an opaque pixel of the face image whose place in the pressed button differs from
    // the bare fill. The first one found ends both loops.
    bool iconDrawn = false;
    for (int y = 0; y < 16 && !iconDrawn; ++y)
        for (int x = 0; x < 16 && !iconDrawn; ++x)
            if (qAlpha(face.pixel(x, y)) == 255)
                iconDrawn = pressed.pixel(origin + QPoint(x, y)) != pressed.pixel(2, 18);
    EXPECT_TRUE(iconDrawn);
}

TEST(ButtonCells, ArchivesKeepColoursImagesAndThumb)
{
    // An action cell without images stores no image data, and reads back
    // without any.
    RBActionPopUpButtonCell plain;
    plain.setFillColor(QColor::fromRgbF(0.1f, 0.2f, 0.3f, 1));
    // The variant carries a pointer to the cell through its RBCoding base; the cell itself stays
    // on the stack.
    QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&plain));
    ASSERT_FALSE(data.isEmpty());
    {
        RBKeyedUnarchiver reader;
        ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
        const QList<RBActionPopUpButtonCell *> cells = reader.rootObjectsOfClass<RBActionPopUpButtonCell>();
        ASSERT_EQ(cells.size(), 1);
        EXPECT_TRUE(cells[0]->pressedImage().isNull());
        EXPECT_TRUE(cells[0]->image().isNull());
        EXPECT_NEAR(cells[0]->fillColor().blueF(), 0.3, 1e-3);
        EXPECT_EQ(cells[0]->borderColor(), plain.borderColor());
        // The test frees the decoded objects itself, and the cell pointers come from the same
        // reader, so this has to follow their last use.
        qDeleteAll(reader.decodedObjects());
    }
    // The key names are searched for in the archive's raw bytes: a null image leaves out its entry
    // altogether instead of storing an empty one.
    EXPECT_FALSE(data.contains("PressedImageData"));
    EXPECT_FALSE(data.contains("ButtonImageData"));

    RBActionPopUpButtonCell withImages;
    withImages.setPressedImage(RBKitImages::imageNamed(QStringLiteral("Plus")));
    withImages.setImage(RBKitImages::imageNamed(QStringLiteral("Action")));
    data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&withImages));
    {
        RBKeyedUnarchiver reader;
        ASSERT_TRUE(reader.decodeData(data));
        // value(0) gives a null pointer for an empty list, so a missing cell fails the next check
        // instead of being read out of bounds.
        RBActionPopUpButtonCell *cell = reader.rootObjectsOfClass<RBActionPopUpButtonCell>().value(0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pressedImage().size(), withImages.pressedImage().size());
        EXPECT_EQ(cell->image().size(), withImages.image().size());
        qDeleteAll(reader.decodedObjects());
    }

    // The width, the colour and the hidden thumb are changed before archiving, so they can come
    // back only through the archive. The height is left alone and returns as 10.
    RBGradientSquareButtonCell square;
    square.setHasThumb(false);
    square.setThumbWidth(21);
    square.setThumbColor(Qt::red);
    data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(&square));
    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data));
    RBGradientSquareButtonCell *cell = reader.rootObjectsOfClass<RBGradientSquareButtonCell>().value(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->hasThumb());
    EXPECT_EQ(cell->thumbWidth(), 21);
    EXPECT_EQ(cell->thumbHeight(), 10);
    EXPECT_EQ(cell->thumbColor(), QColor(Qt::red));
    qDeleteAll(reader.decodedObjects());
}

// In this button "clicked" means lit: it is set by hovering as well as by pressing. Events are
// sent straight to the widget, so the result does not depend on where the real pointer is.
TEST(GlassButton, LightsWhileThePointerIsOverItOrPressesIt)
{
    RBGlassButton button;
    button.setText(QStringLiteral("Connect"));
    button.resize(120, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.layer()->frame(), QRectF(0, 0, 120, 24)) << "the layer fills the button";
    // Wherever the pointer was when it was shown, it is away now.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(&button, &away);
    ASSERT_FALSE(button.isClicked());
    // Taken after the leave event, so it is a true unlit picture to compare the later ones with.
    const QImage idle = render(button);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), button.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isClicked());
    EXPECT_TRUE(button.layer()->isClicked());
    const QImage lit = render(button);
    EXPECT_NE(lit.pixel(3, 12), idle.pixel(3, 12)) << "the clicked caps";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isClicked());
    EXPECT_EQ(render(button).pixel(3, 12), idle.pixel(3, 12));

    // The pointer has already left, so it is the press that lights the button here, and the
    // release that puts it out.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_TRUE(button.isClicked());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_FALSE(button.isClicked());

    // The title is drawn in white in the middle.
    bool white = false;
    // Reads the middle row of the unlit picture, away from the ends; a single nearly white pixel
    // is enough.
    for (int x = 30; x < 90 && !white; ++x)
        white = grey(idle.pixel(x, 12)) > 240;
    EXPECT_TRUE(white);
}

TEST(EmbossedTextField, DrawsItsTextOverTheSquareButton)
{
    RBEmbossedTextField field;
    field.awakeFromNib();
    // The text area starts at x 10 and is 30 narrower than the field, so it ends at x 180. The
    // points sampled below follow from these limits.
    EXPECT_EQ(RBEmbossedTextField::textRectForBounds(QRectF(0, 0, 200, 22)), QRectF(10, 1, 170, 22));
    field.resize(200, 22);
    // Rendered before any text is set, so each difference from the second picture comes from the
    // text.
    const QImage empty = render(field);
    field.textCell()->setStringValue(QStringLiteral("WWWW"));
    const QImage text = render(field);
    EXPECT_NE(empty, text);
    int darkest = 255;
    // Keeps the darkest grey in the text area, so one well covered glyph pixel is enough, whatever
    // the font.
    for (int x = 10; x < 180; ++x)
        for (int y = 1; y < 21; ++y)
            darkest = std::min(darkest, grey(text.pixel(x, y)));
    EXPECT_LT(darkest, 180) << "grey text";
    EXPECT_EQ(text.pixel(5, 11), empty.pixel(5, 11)) << "nothing outside the text rectangle";
}

} // namespace buttons_test
