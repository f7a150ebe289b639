// Split view limits, the decorative backgrounds and the callout border,
// checked on their pixels.
#include "core/interface/controls/RBDecorativeViews.h"
#include "core/interface/controls/RBSplitView.h"
#include "core/interface/drawing/RBKitImages.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTest>
#include <gtest/gtest.h>

namespace split_and_decor_test {

namespace {

// The split tests send made-up mouse events to a divider or grab view and then read the pane
// sizes; the decoration tests grab a widget into an ARGB image and compare pixels with expected
// colours, source images or other rows. SplitFixture builds a shown 600 pixel wide split with a
// given number of panes, and drag() moves things in the split's coordinates. Grabbing paints the
// widget, so it can also change state that is set while painting.
QImage render(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

struct SplitFixture
{
    QWidget window;
    // Owned by the window. It must stay declared after it, since its initialiser uses the window
    // as parent.
    RBSplitView *split = new RBSplitView(&window);

    explicit SplitFixture(int panes, int leftWidth = 150)
    {
        window.resize(600, 300);
        split->setGeometry(0, 0, 600, 300);
        for (int i = 0; i < panes; ++i)
            split->addWidget(new QLabel(QString::number(i)));
        // Runs once the panes are in, because their number decides whether the split gets a
        // delegate.
        split->awakeFromNib();
        // The other panes share what is left after the one pixel dividers: 449 for two panes, (600
        // - 150 - 2) / 2 = 224 each for three. std::max avoids a division by zero with a single
        // pane.
        QList<int> sizes(panes, (600 - leftWidth - (panes - 1)) / std::max(1, panes - 1));
        sizes[0] = leftWidth;
        split->setSizes(sizes);
        window.show();
    }
    int left() const { return split->sizes().value(0); }
};

// Both x values are in the coordinates of within. The local position is worked out again for each
// event, because a divider moves under the pointer during the drag.
void drag(QWidget *widget, QWidget *within, int fromX, int toX)
{
    const QPoint from(fromX, 5);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        const QPointF local = widget->mapFrom(within, at);
        // The buttons are those still held after the event, so a release passes none.
        QMouseEvent event(type, local, within->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(toX, 5), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(toX, 5), Qt::NoButton);
}

} // namespace

TEST(SplitView, TwoPanesKeepTheLeftBetween120And220)
{
    SplitFixture f(2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    ASSERT_NE(f.split->splitDelegate(), nullptr);
    EXPECT_EQ(f.split->handleWidth(), 1);
    EXPECT_EQ(f.left(), 150);

    struct Case
    {
        int to, left;
    };
    // Each drag starts where the last one ended: 150 towards 300 stops at 220, 220 towards 50
    // stops at 120, and 120 to 180 is within the limits.
    for (const Case &c : {Case{300, 220}, Case{50, 120}, Case{180, 180}}) {
        // By the divider itself, with the mouse.
        QSplitterHandle *handle = f.split->handle(1);
        drag(handle, f.split, f.left(), c.to);
        EXPECT_EQ(f.left(), c.left) << "divider to " << c.to;
    }

    // By the grab view.
    auto *grab = new QLabel(QStringLiteral("::"), f.split->widget(0));
    grab->setGeometry(100, 250, 20, 20);
    grab->show();
    f.split->setGrabView(grab);
    // The left pane starts at the split's origin, so the grab view's rectangle is the same in
    // both.
    EXPECT_EQ(f.split->splitDelegate()->additionalEffectiveRectOfDivider(f.split, 0), QRect(100, 250, 20, 20));
    // Only the distance counts: 180 + (400 - 110) would be 470, which is held at 220.
    drag(grab, f.split, 110, 400);
    EXPECT_EQ(f.left(), 220);
    drag(grab, f.split, 210, 140); // 70 to the left
    EXPECT_EQ(f.left(), 150);

    // Resizing with a 250-wide left pane brings it to 220.
    f.split->setSizes({250, 349});
    ASSERT_EQ(f.left(), 250);
    f.split->resize(700, 300);
    EXPECT_EQ(f.split->sizes(), (QList<int>{220, 700 - 220 - 1}));
}

TEST(SplitView, OtherSplitsKeepThePlainBehaviour)
{
    SplitFixture three(3, 150);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&three.window));
    EXPECT_EQ(three.split->splitDelegate(), nullptr);
    drag(three.split->handle(1), three.split, three.left(), 300);
    // With three panes the divider passes 220 freely.
    EXPECT_EQ(three.left(), 300);

    // The delegate is asked directly about splits it does not serve, to show that it checks the
    // split itself.
    RBSplitViewDelegate *delegate = sharedInstance<RBSplitViewDelegate>();
    EXPECT_EQ(delegate->constrainMaxCoordinate(three.split, 300, 0), 300);
    // The limit of 120 does not apply here, but a negative position is still raised to 0.
    EXPECT_EQ(delegate->constrainMinCoordinate(three.split, -5, 0), 0);
    QSplitter vertical(Qt::Vertical);
    vertical.addWidget(new QLabel);
    vertical.addWidget(new QLabel);
    // Two panes, but stacked: the orientation alone lifts the limit.
    EXPECT_EQ(delegate->constrainMinCoordinate(&vertical, 50, 0), 50);
    QSplitter two;
    two.addWidget(new QLabel);
    two.addWidget(new QLabel);
    EXPECT_EQ(delegate->constrainMaxCoordinate(&two, 300, 1), 300) << "only the first divider";
}

TEST(DecorativeViews, ColoursCardsAndGradients)
{
    ColoredBox box;
    box.resize(20, 20);
    // The colour stays unset until the first paint, which fills with black and stores it, so this
    // must be read before render().
    EXPECT_FALSE(box.color().isValid());
    EXPECT_EQ(render(box).pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(box.color(), QColor(Qt::black)) << "black afterwards";
    box.setColor(Qt::red);
    EXPECT_EQ(render(box).pixel(10, 10), qRgb(255, 0, 0));

    // Card types: their own image sets, anything else plain.
    class NinthCard : public RBCardView
    {
    public:
        qint16 type() const override { return 9; }
    };
    RBCardView plain;
    RBYellowCardView yellow;
    RBRedCardView red;
    RBGreenCardView green;
    NinthCard ninth;
    QList<RBCardView *> cards{&plain, &yellow, &red, &green, &ninth};
    QList<QImage> images;
    for (RBCardView *card : cards) {
        // All cards get the same size, as images of different sizes would never compare equal.
        card->resize(80, 32);
        images.append(render(*card));
    }
    EXPECT_EQ(images[4], images[0]) << "type 9 draws the plain card";
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(images[i], images[0]) << i;
    EXPECT_EQ(RBCardView::imagePrefixForType(3), QStringLiteral("scard"));
    const QImage centre = RBKitImages::imageNamed(QStringLiteral("ucard2")).convertToFormat(QImage::Format_ARGB32);
    // The centre piece is stretched sideways only: row 16 of the card shows row 16 of the image.
    EXPECT_EQ(images[0].pixel(40, 16), centre.pixel(0, 16)) << "the stretched centre";

    RBSummaryGradientView summary;
    summary.resize(100, 34);
    const QImage strip = render(summary);
    const QImage summaryCentre = RBKitImages::imageNamed(QStringLiteral("summaryViewCenter")).convertToFormat(QImage::Format_ARGB32);
    // 68 units drawn into 34 pixels: the whole strip, top to bottom.
    EXPECT_EQ(qAlpha(strip.pixel(50, 0)), 255);
    EXPECT_EQ(qAlpha(strip.pixel(50, 33)), 255);
    EXPECT_NE(strip.pixel(50, 0), strip.pixel(50, 33));
    // The check of the strip's ends relies on this height: 68 rows in 34 pixels means two source
    // rows for each pixel.
    EXPECT_EQ(summaryCentre.height(), 68);

    RBSmallInspectorGradientView small;
    small.resize(50, 40);
    const QImage smallImage = render(small);
    // The top three rows are fixed lines with exact colours; below them only the direction of the
    // shading is checked.
    EXPECT_EQ(smallImage.pixel(10, 0), QColor::fromRgbF(0.22f, 0.24f, 0.28f).rgb());
    EXPECT_EQ(smallImage.pixel(10, 1), QColor::fromRgbF(0.29f, 0.31f, 0.36f).rgb());
    EXPECT_EQ(smallImage.pixel(10, 2), QColor::fromRgbF(0.43f, 0.46f, 0.53f).rgb());
    EXPECT_GT(qBlue(smallImage.pixel(10, 5)), qBlue(smallImage.pixel(10, 38))) << "lighter towards the top";

    RBInspectorGradientView large;
    large.resize(50, 60);
    const QImage largeImage = render(large);
    EXPECT_LT(qBlue(largeImage.pixel(10, 1)), qBlue(largeImage.pixel(10, 10))) << "the shadow strip";
    // This gradient runs the other way from the small one: it gets lighter downwards, starting
    // below the shadow strip.
    EXPECT_LT(qBlue(largeImage.pixel(10, 12)), qBlue(largeImage.pixel(10, 58))) << "darker towards the top";
}

TEST(BorderView, RoundedCalloutWithAnArrowOnTop)
{
    const QPainterPath path = ATBorderView::borderPath(QRectF(0, 0, 200, 100));
    QList<QPointF> arrow;
    // The last path element closes the outline, so the arrow is made of the three before it. For a
    // width of 200 the tip is at x 100 and the base reaches 15 to each side, 15 below the tip.
    for (int i = path.elementCount() - 4; i < path.elementCount() - 1; ++i)
        arrow.append(path.elementAt(i));
    EXPECT_EQ(arrow, (QList<QPointF>{QPointF(85, 15), QPointF(100, 0), QPointF(115, 15)}));

    for (bool black : {false, true}) {
        SCOPED_TRACE(black ? "black" : "window colour");
        std::unique_ptr<ATBorderView> view(black ? new ATBlackBorderView : new ATBorderView);
        view->resize(200, 100);
        const QImage image = render(*view);
        const QColor fill = view->bgColor();
        // The arrow widens by one pixel to each side per row, so at y 3 it covers 97 to 103, and
        // at y 5 only 95 to 105, which leaves x 80 clear.
        EXPECT_NEAR(qAlpha(image.pixel(100, 3)), fill.alpha(), 1) << "inside the arrow's tip";
        EXPECT_EQ(qAlpha(image.pixel(80, 5)), 0) << "beside the arrow";
        EXPECT_EQ(qAlpha(image.pixel(0, 15)), 0) << "rounded corner";
        EXPECT_NEAR(qAlpha(image.pixel(100, 60)), fill.alpha(), 1);
        // Grabbing may store colours multiplied by their alpha, and converting back can be off by
        // one.
        EXPECT_NEAR(qRed(image.pixel(100, 60)), qRed(fill.rgb()), 1);
    }
    EXPECT_NEAR(ATBlackBorderView().bgColor().alphaF(), 0.95, 1e-3);
}

} // namespace split_and_decor_test
