// The popping window: its scale sequence, the snapshot's fixed top edge,
// frame, content and focus restored (also after a second popup during the
// first), placement at a point, the titled-window crossover, the delegate
// and the fade-out on close.
#include "core/interface/windows/RBPopupWindow.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Plays the popup animation in real time and checks its steps against calculated rectangles.
// popup() doubles the window about its centre, swaps the content for an animation view and scales
// a snapshot from 0.01 to 1.2, 0.8 and 1.0; then frame, content and focus return.
// RBPopupController puts a view in such a window, places it, can pass the view to a titled window
// and fades out on close. Its ok() and cancel() reach a delegate only through methods it has, so
// the classes here differ in that.
class Delegate : public QObject
{
    Q_OBJECT
public:
    int succeeded = 0;
    Q_INVOKABLE void popupDidSucceed(RBPopupController *) { ++succeeded; }
};

// Offers the controller no method to call. Both classes use Q_OBJECT inside a source file, which
// is why the moc output is included at its end.
class Silent : public QObject
{
    Q_OBJECT
};

} // namespace

TEST(PopupWindow, ScalesUpDownAndSettlesThenRestoresEverything)
{
    RBPopupWindow window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto *content = new QWidget;
    auto *field = new QLineEdit(content);
    field->setGeometry(10, 10, 100, 24);
    window.setContentView(content);
    window.setGeometry(300, 200, 200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    field->setFocus();
    const QRect frame = window.geometry();

    QList<qreal> scales;
    QList<QRectF> snapshots;
    QObject::connect(&window, &RBPopupWindow::scaleChanged, [&](qreal s) {
        // Each scale is stored with the rectangle it gives at that moment, because the enlarged
        // window these rectangles refer to is gone once the popup has finished.
        scales.append(s);
        snapshots.append(window.snapshotRectForScale(s));
    });
    QSignalSpy finished(&window, &RBPopupWindow::popupFinished);
    EXPECT_DOUBLE_EQ(window.popup(), 0.4);
    // popup() returns while the animation is still running, so the enlarged state can be checked
    // here.
    ASSERT_TRUE(window.isAnimating());
    // The centre is 300 + 100 = 400 and 200 + 60 = 260. Doubling to 400 by 240 around it puts the
    // corner at 200, 140.
    EXPECT_EQ(window.geometry(), QRect(200, 140, 400, 240)) << "twice as large, same centre";
    EXPECT_FALSE(content->isVisible()) << "the real content is set aside";
    EXPECT_EQ(window.animationView()->geometry(), QRect(0, 0, 400, 240));

    ASSERT_TRUE(finished.wait(20000) || finished.count() == 1);
    ASSERT_FALSE(scales.isEmpty());
    EXPECT_DOUBLE_EQ(scales.first(), 0.01);
    const auto peak = std::max_element(scales.begin(), scales.end());
    EXPECT_DOUBLE_EQ(*peak, 1.2);
    // The dip is looked for from the peak onwards; over the whole sequence the minimum would be
    // the starting 0.01.
    EXPECT_DOUBLE_EQ(*std::min_element(peak, scales.end()), 0.8);
    EXPECT_DOUBLE_EQ(scales.last(), 1.0);
    for (const QRectF &r : snapshots) {
        // The content is 120 high in a window of 240, so its top lies at (240 - 120) / 2 = 60.
        // Scaling keeps that edge and the middle at 400 / 2 = 200, and grows the snapshot down and
        // to both sides.
        EXPECT_DOUBLE_EQ(r.top(), 60) << "the top edge stays";
        EXPECT_DOUBLE_EQ(r.center().x(), 200) << "centred";
    }
    EXPECT_EQ(snapshots.last(), QRectF(100, 60, 200, 120)) << "the content's own place at 1.0";

    EXPECT_FALSE(window.isAnimating());
    EXPECT_EQ(window.geometry(), frame);
    EXPECT_EQ(window.contentView(), content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->geometry(), QRect(0, 0, 200, 120));
    EXPECT_EQ(window.focusWidget(), field);
}

TEST(PopupWindow, ASecondPopupDuringTheFirstRestoresFrameAndContent)
{
    RBPopupWindow window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto *content = new QWidget;
    window.setContentView(content);
    window.setGeometry(100, 100, 160, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect frame = window.geometry();
    window.popup();
    // Lets the first animation get under way, so the second popup() meets a window that is already
    // enlarged.
    QTest::qWait(20);
    window.popup();
    // The first frame has its centre at 180, 140, and doubling it gives 320 by 160 at 20, 60.
    // Starting from the enlarged frame would give 640 by 320.
    EXPECT_EQ(window.geometry(), QRect(20, 60, 320, 160)) << "grown from the first frame, not the enlarged one";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isAnimating(); }, 20000));
    EXPECT_EQ(window.geometry(), frame);
    EXPECT_EQ(window.contentView(), content);
    EXPECT_TRUE(content->isVisible());
    // The content is the one child left; an animation view from either popup would make it two.
    EXPECT_EQ(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1) << "no animation view left";
}

TEST(PopupController, PlacesAtAPointCrossesOverAndFadesOut)
{
    auto *view = new QWidget;
    view->resize(200, 100);
    RBPopupController controller(view);
    // The controller makes its window on the first show, so there is none to ask for before that.
    EXPECT_EQ(controller.popupWindow(), nullptr);
    controller.showAtPoint(QPoint(500, 300));
    RBPopupWindow *window = controller.popupWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isAnimating(); }, 20000));
    // The point is the middle of the bottom edge: 500 - 200 / 2 = 400 across and 300 - 100 = 200
    // down.
    EXPECT_EQ(window->geometry(), QRect(400, 200, 200, 100)) << "x 400, bottom edge at 300";
    EXPECT_EQ(view->parentWidget(), window);

    QSignalSpy closed(&controller, &RBPopupController::closed);
    controller.close();
    ASSERT_TRUE(closed.wait(20000) || closed.count() == 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 0.0);
    // The same window is used again and its opacity was left at 0, so showing it has to set 1 or
    // it would stay invisible.
    controller.showAtPoint(QPoint(300, 300));
    EXPECT_EQ(window->windowOpacity(), 1.0) << "shown again after a fade-out";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isAnimating(); }, 20000));

    // OK and Cancel reach only a delegate that has them.
    Delegate delegate;
    controller.setDelegate(&delegate);
    controller.ok();
    // The delegate has a method for success only; cancel() finds nothing to call and must not
    // count as success.
    controller.cancel();
    EXPECT_EQ(delegate.succeeded, 1);
    Silent silent;
    controller.setDelegate(&silent);
    controller.ok(); // nothing to call: nothing happens
}

TEST(PopupController, TitledWindowTakesOverTheView)
{
    auto *view = new QWidget;
    view->resize(180, 90);
    RBPopupController controller(view);
    controller.setDrawsTitleBar(true);
    QSignalSpy swapped(&controller, &RBPopupController::swapped);
    // The view starts in the popup window. With a title bar asked for it then moves to the titled
    // window, and swapped reports the change.
    controller.showCentered();
    ASSERT_TRUE(swapped.wait(20000) || swapped.count() == 1);
    QWidget *titled = controller.titledWindow();
    ASSERT_NE(titled, nullptr);
    EXPECT_EQ(view->window(), titled);
    EXPECT_TRUE(titled->isVisible());
    EXPECT_FALSE(titled->windowFlags() & Qt::WindowStaysOnTopHint) << "normal level";
    EXPECT_FALSE(controller.popupWindow()->isVisible());
    EXPECT_DOUBLE_EQ(titled->windowOpacity(), 1.0);

    // Its close button fades it out.
    QSignalSpy closed(&controller, &RBPopupController::closed);
    // The close request does not hide the window at once: it starts the fade, and closed comes
    // when the window is gone.
    titled->close();
    EXPECT_TRUE(titled->isVisible()) << "fading first";
    ASSERT_TRUE(closed.wait(20000) || closed.count() == 1);
    EXPECT_FALSE(titled->isVisible());
}

TEST(Render, WidgetImage)
{
    QWidget widget;
    widget.resize(30, 20);
    widget.setStyleSheet(QStringLiteral("background: red"));
    // Has Qt paint the style sheet's background for this bare widget, which gives the image a
    // colour to check.
    widget.setAttribute(Qt::WA_StyledBackground);
    // The widget is never shown, so rendering must work without a window on screen.
    const QImage image = RBRender::imageRendering(&widget);
    EXPECT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::red));
    EXPECT_TRUE(RBRender::imageRendering(nullptr).isNull());
}

#include "popup_window_test.moc"
