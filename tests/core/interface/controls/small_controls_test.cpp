// Windows and small controls: the main window's corner accessory, the
// self-sizing field, the HUD table's fading panel, the white spinner, the
// selectable item and the vertically centred text cell.
#include "core/interface/cells/VerticallyCenteredTextFieldCell.h"
#include "core/interface/controls/FieldEditorTestView.h"
#include "core/interface/controls/RBCenteredImageView.h"
#include "core/interface/controls/WhiteIntermProgIndicator.h"
#include "core/interface/lists/RBNonActivatingHUDTableView.h"
#include "core/interface/lists/RBSelectableCollectionViewItem.h"
#include "core/interface/windows/AVWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

// Each test builds its own widgets and checks what can be observed from outside: geometry, window
// opacity, signal counts or painted pixels. The tests share no state, so their order does not
// matter. Results that arrive through the event loop, such as a relayout, a fade, a deletion or a
// timer tick, are polled with QTest::qWaitFor instead of being read at once. Painting is checked
// by drawing into a QImage and reading single pixels after the painter has ended.
TEST(AVWindow, AccessoryStaysTopRightIsReplacedAndRemoved)
{
    // The accessory takes one of two routes: the corner widget of the menu bar if there is one,
    // otherwise a child laid over the window's top right corner.
    for (bool withMenuBar : {false, true}) {
        SCOPED_TRACE(withMenuBar ? "menu bar" : "overlay");
        AVWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("chat")));
        // Asking a main window for its menu bar creates one, so menuBar() is called only in the
        // round that wants it; a stray call would spoil the overlay round.
        if (withMenuBar)
            window.menuBar()->addMenu(QStringLiteral("File"));
        window.resize(400, 300);
        auto *first = new QLabel(QStringLiteral("away"));
        first->resize(60, 20);
        window.setAccessoryView(first);
        window.awakeFromNib();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.titlebarAccessoryView(), first);

        // The x is one past the view's last column, so a 60 wide view at x 340 gives 400, the
        // window's width.
        auto topRight = [&window](QWidget *view) {
            return view->mapTo(&window, QPoint(view->width(), 0));
        };
        // The menu bar's style may add margins, hence the slack of 12 and 4 pixels. The overlay
        // must match exactly, and childAt, 5 pixels in from the corner, shows that no other widget
        // covers it.
        auto pinned = [&](QWidget *view, int width) {
            if (withMenuBar)
                return window.menuBar()->cornerWidget(Qt::TopRightCorner) == view && view->isVisible() &&
                       std::abs(topRight(view).x() - width) <= 12 && topRight(view).y() <= 4;
            return view->isVisible() && topRight(view) == QPoint(width, 0) &&
                   window.childAt(topRight(view) + QPoint(-5, 5)) == view;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return pinned(first, 400); }, 10000));
        window.resize(520, 340);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pinned(first, 520); }, 10000)) << "pinned after a resize";

        // The window deletes the accessory it replaces, possibly later from the event loop. The
        // raw pointer must not be used after that; the QPointer turns null by itself.
        QPointer<QWidget> firstGuard(first);
        auto *second = new QLabel(QStringLiteral("2"));
        // The narrower view shows that the right edge is what stays put: in the overlay its left
        // edge lands at 520 - 30 = 490.
        second->resize(30, 20);
        window.setTitlebarAccessoryView(second);
        EXPECT_EQ(window.titlebarAccessoryView(), second);
        EXPECT_TRUE(QTest::qWaitFor([&] { return firstGuard.isNull(); }, 10000)) << "the replaced one is gone";
        EXPECT_TRUE(QTest::qWaitFor([&] { return pinned(second, 520); }, 10000));

        QPointer<QWidget> secondGuard(second);
        window.setTitlebarAccessoryView(nullptr);
        // The getter is empty at once, while the widget itself may live until the event loop runs.
        EXPECT_EQ(window.titlebarAccessoryView(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return secondGuard.isNull(); }, 10000));
        if (withMenuBar) {
            EXPECT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
        }
    }
}

TEST(FieldEditorTestView, ShrinksToItsTextNeverPastItsDesign)
{
    QWidget parent;
    parent.resize(400, 40);
    auto *field = new FieldEditorTestView(QRect(10, 5, 200, 24), &parent);
    // The right margin is measured here, against the parent's design width, so this must come
    // before the parent is resized.
    field->awakeFromNib();
    // 400 - (10 + 200) = 190.
    EXPECT_EQ(field->defaultRightMargin(), 190);

    field->setText(QStringLiteral("ab"));
    // The exact width depends on the font, so short texts are only compared with each other and
    // with the design width of 200.
    const int shortWidth = field->width();
    EXPECT_LT(shortWidth, 200);
    field->setText(QString(200, QLatin1Char('W')));
    EXPECT_EQ(field->width(), 200) << "never wider than designed";
    field->setText(QStringLiteral("abcdef"));
    EXPECT_GT(field->width(), shortWidth);
    field->clear();
    EXPECT_EQ(field->width(), 200) << "cleared, not edited: back to the design";

    // Stretching with its parent: the right margin is the limit.
    field->setWidthSizable(true);
    parent.resize(500, 40);
    field->setText(QString(300, QLatin1Char('W')));
    // The right edge stops at 500 - 190 = 310. QRect::right() is the last column inside, hence the
    // + 1.
    EXPECT_EQ(field->geometry().right() + 1, 500 - 190);
    field->clear();
    // The design width has grown with the parent: 310 less the left edge of 10 gives 300.
    EXPECT_EQ(field->width(), 500 - 190 - 10);
}

TEST(HUDTableView, FadesItsPanelWhileThePointerIsAway)
{
    QWidget panel(nullptr, Qt::Tool);
    auto *table = new RBNonActivatingHUDTableView(&panel);
    table->resize(200, 100);
    panel.resize(200, 120);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The test never sets this attribute, so it comes from the table, which changes the window it
    // is placed in.
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(table->palette().color(QPalette::Highlight).alpha(), 0) << "no highlight colour";

    struct Step
    {
        QEvent::Type event;
        qreal opacity;
    };
    // The events go to the panel, not to the table, so the table has to watch its window. The
    // second Leave shows that fading out still works after a fade in.
    for (const Step &step : {Step{QEvent::Leave, 0.3}, Step{QEvent::Enter, 1.0}, Step{QEvent::Leave, 0.3}}) {
        QEvent event(step.event);
        QApplication::sendEvent(&panel, &event);
        ASSERT_NE(table->fadeAnimation(), nullptr);
        EXPECT_EQ(table->fadeAnimation()->duration(), 200);
        // Qt keeps window opacity in steps of 1/255, so 0.3 reads back as about 0.298; an exact
        // comparison would never succeed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(panel.windowOpacity() - step.opacity) < 0.01; }, 10000))
            << panel.windowOpacity();
    }

    QWidget dragWindow;
    dragWindow.show();
    table->setDragWindow(&dragWindow);
    // Ending the drag hides the window and forgets it, but must not delete it: here it lives on
    // the stack.
    table->endDrag();
    EXPECT_FALSE(dragWindow.isVisible());
    EXPECT_EQ(table->dragWindow(), nullptr);
}

TEST(WhiteSpinner, ValuesRadiiAndSpokes)
{
    WhiteIntermProgIndicator spinner;
    EXPECT_DOUBLE_EQ(spinner.animationDelay(), 1.0 / 12);
    EXPECT_TRUE(spinner.isDisplayedWhenStopped());
    // Values outside 0 to 1 are clamped when set, not wrapped; only animate() wraps.
    for (auto [in, stored] : {std::pair{1.7, 1.0}, std::pair{-0.2, 0.0}, std::pair{0.5, 0.5}}) {
        spinner.setDoubleValue(in);
        EXPECT_EQ(spinner.doubleValue(), stored) << in;
    }
    // The loop leaves 0.5 behind, and the direction checks below need the spinner at its starting
    // position.
    spinner.setDoubleValue(0);

    struct Radii
    {
        qreal side, outer, inner;
    };
    // The radii are shares of the side that depend on the size: 0.48 and 0.27 of 16, but only 0.38
    // and 0.23 of 40.
    for (const Radii &r : {Radii{16, 7.68, 4.32}, Radii{40, 15.2, 9.2}}) {
        const QList<WhiteIntermProgIndicator::Spoke> spokes = spinner.spokes(QRectF(0, 0, r.side, r.side));
        ASSERT_EQ(spokes.size(), 12);
        const QPointF centre(r.side / 2, r.side / 2);
        for (const auto &spoke : spokes) {
            EXPECT_NEAR(QLineF(centre, spoke.line.p1()).length(), r.inner, 1e-4) << r.side;
            EXPECT_NEAR(QLineF(centre, spoke.line.p2()).length(), r.outer, 1e-4) << r.side;
        }
        EXPECT_EQ(spokes[0].color, QColor(Qt::white));
        // Brightness drops from 1.0 at spoke 0 to 0.5 at its neighbour and is back up to 0.8 at
        // spoke 11.
        EXPECT_NEAR(spokes[1].color.redF(), 0.5, 1e-3);
        EXPECT_NEAR(spokes[11].color.redF(), 0.8, 1e-3);
        // Stopped: the first spoke points straight up; the next is 30 degrees anticlockwise.
        EXPECT_NEAR(spokes[0].line.p2().x(), centre.x(), 1e-4);
        // Widget y grows downwards, so up means a smaller y, and anticlockwise from there means a
        // smaller x.
        EXPECT_LT(spokes[0].line.p2().y(), centre.y());
        EXPECT_LT(spokes[1].line.p2().x(), centre.x());
    }

    spinner.setDisplayedWhenStopped(false);
    EXPECT_TRUE(spinner.spokes(QRectF(0, 0, 16, 16)).isEmpty());

    // The painter's pen is left alone.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // A red pen of width 3 is unlike what white spokes need, so a pen that is not restored shows
    // up.
    const QPen pen(Qt::red, 3);
    painter.setPen(pen);
    // It was switched off above, and a stopped spinner would then paint nothing.
    spinner.setDisplayedWhenStopped(true);
    spinner.paint(painter, QRectF(0, 0, 16, 16));
    EXPECT_EQ(painter.pen(), pen);
    painter.end();
    // The upright spoke runs from radius 4.32 to 7.68, about y 3.7 up to 0.3, so row 2 lies on it.
    // Its line falls between columns 7 and 8, so the limit allows for partial cover.
    EXPECT_GT(qGray(image.pixel(8, 2)), 120) << "the white spoke above the centre";
    EXPECT_EQ(qGray(image.pixel(8, 8)), 0) << "nothing at the centre";
}

TEST(WhiteSpinner, ObjectValuesStartAndStopAndTheTimerTurnsIt)
{
    WhiteIntermProgIndicator spinner;
    QLabel control;
    spinner.setParentControl(&control);
    struct Case
    {
        QVariant value;
        bool spinning;
    };
    // The expected states alternate, starting from a stopped spinner, so a value that is ignored
    // fails its row. A list has no truth value and counts as false.
    const Case cases[] = {
        {QStringLiteral("YES"), true},   {QVariant(0), false},           {QVariant(true), true},
        {QVariantList{1}, false},        {QStringLiteral("1"), true},    {QStringLiteral("no"), false},
    };
    for (const Case &c : cases) {
        spinner.setObjectValue(c.value);
        EXPECT_EQ(spinner.isSpinning(), c.spinning) << c.value.toString().toStdString();
    }

    // The second round shows that a spinner can start again after its timer has been dropped.
    for (int round = 0; round < 2; ++round) {
        // From 0, passing 0.1 takes two steps of 1/12 (0.083, then 0.167), so the timer must have
        // fired more than once.
        spinner.setDoubleValue(0);
        spinner.setSpinning(true);
        ASSERT_NE(spinner.timer(), nullptr);
        // 1000 / 12 is 83.33, cut to whole milliseconds.
        EXPECT_EQ(spinner.timer()->interval(), 83);
        EXPECT_TRUE(QTest::qWaitFor([&] { return spinner.doubleValue() > 0.1; }, 20000)) << round;
        spinner.setSpinning(false);
        EXPECT_EQ(spinner.timer(), nullptr);
    }
    spinner.setDoubleValue(11.0 / 12);
    spinner.animate();
    EXPECT_NEAR(spinner.doubleValue(), 0.0, 1e-9) << "wraps after a full turn";
}

namespace {
// A view that shows a selection and counts how often it is told.
class SelectableView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected)
public:
    bool selected() const { return m_selected; }
    // Counts every call, even one that changes nothing, so a needless write by the item shows up.
    void setSelected(bool selected)
    {
        m_selected = selected;
        ++writes;
    }
    int writes = 0;

private:
    bool m_selected = false;
};
} // namespace

TEST(SelectableCollectionViewItem, TellsItsViewOnlyOfChanges)
{
    SelectableView view;
    RBSelectableCollectionViewItem item;
    item.setView(&view);
    QSignalSpy spy(&item, &RBSelectableCollectionViewItem::selectedChanged);
    item.setSelected(true);
    item.setSelected(true);
    EXPECT_TRUE(item.isSelected());
    EXPECT_TRUE(view.selected());
    EXPECT_EQ(view.writes, 1);
    EXPECT_EQ(spy.count(), 1);
    view.setSelected(false); // the view changed on its own
    item.setSelected(true);
    EXPECT_TRUE(view.selected()) << "told again because it differs";
    // One write from the first selection, one from the test's own call and one from the item
    // putting the view right.
    EXPECT_EQ(view.writes, 3);

    // A view without such a property is left alone.
    QLabel plain;
    item.setView(&plain);
    item.setSelected(false);
    EXPECT_FALSE(item.isSelected());
    // QObject::setProperty would add a dynamic property under an unknown name, so an invalid value
    // shows that the item did not write to the label.
    EXPECT_FALSE(plain.property("selected").isValid());
}

TEST(VerticallyCenteredTextFieldCell, InsetsByHalfTheSpareHeight)
{
    VerticallyCenteredTextFieldCell cell;
    QFont font = VerticallyCenteredTextFieldCell::systemFont(12);
    cell.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal line = metrics.ascent() + metrics.descent();
    const QRectF frame(5, 10, 100, 40);
    // The spare height is halved and rounded down, so the inset frame never gets lower than the
    // line: a 15 high line gives an offset of 12 and a frame 16 high.
    const int offset = int(std::floor((40 - line) / 2));
    EXPECT_EQ(cell.adjustFrameToVerticallyCenterText(frame), QRectF(5, 10 + offset, 100, 40 - 2 * offset));
    // The editor opens exactly where the text is drawn, so the text does not jump when editing
    // starts.
    EXPECT_EQ(cell.editorFrame(frame), cell.adjustFrameToVerticallyCenterText(frame));

    cell.setStringValue(QStringLiteral("Topic"));
    QImage image(110, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.paint(painter, frame);
    painter.end();
    // -1 means no ink yet. Rows are scanned downwards, so the first dark pixel sets top and the
    // last one sets bottom.
    int top = -1, bottom = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 110; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    // The frame's middle is 10 + 40 / 2 = 30. The slack is for letter shapes, which do not fill
    // the line evenly.
    EXPECT_NEAR((top + bottom) / 2.0, 30, 4) << "the ink sits about the frame's middle";
}

TEST(CenteredImageViews, CentreWithoutScaling)
{
    RBCenteredImageView view;
    EXPECT_EQ(view.alignment(), Qt::AlignCenter);
    RBCenteredImageCell cell;
    // The cell is smaller than the image, so fitting the image to the cell would change the size
    // read back.
    cell.resize(10, 10);
    QImage big(40, 40, QImage::Format_ARGB32);
    big.fill(Qt::red);
    cell.setImage(big);
    EXPECT_EQ(cell.image().size(), QSize(40, 40)) << "never scaled";
    EXPECT_EQ(cell.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(cell.alignment(), Qt::AlignCenter);
}

#include "small_controls_test.moc"
