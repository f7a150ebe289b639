// Switching keyed views on a stage: frames at the start and end of each
// slide, one visible view after every switch, change notices.
#include "core/interface/controls/RBViewAnimationController.h"

#include <QAbstractAnimation>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Switcher names three keys for the controller under test: two are declared properties, while
// setupView exists only as a dynamic property. Stage puts a box in a window, hands one view to
// each key and calls awakeFromNib, which places every view in a wrapper of its own; from then on a
// key yields the wrapper. The tests switch keys with a transition number, blocking or not, and
// check positions, visibility and the number of change notices. Each test makes its own Stage, so
// no switch carries over to another test.
class Switcher : public RBViewAnimationController
{
    Q_OBJECT
    Q_PROPERTY(QWidget *whoisView MEMBER whoisView)
    Q_PROPERTY(QWidget *pickerView MEMBER pickerView)
public:
    QStringList allViewKeys() const override
    {
        return {QStringLiteral("whoisView"), QStringLiteral("pickerView"), QStringLiteral("setupView")};
    }
    QString initialViewKey() const override { return QStringLiteral("whoisView"); }

    QWidget *whoisView = nullptr;
    QWidget *pickerView = nullptr;
};

struct Stage
{
    QWidget window;
    QWidget *box = new QWidget(&window);
    Switcher switcher;
    QWidget *views[3];

    Stage()
    {
        window.resize(400, 300);
        box->setGeometry(0, 0, 400, 300);
        switcher.setBox(box);
        // A reference to the pointer, so that the loop fills the array. The views have no parent
        // until the controller wraps them.
        for (QWidget *&view : views) {
            view = new QLineEdit;
            // Far from the stage's size, so stretching to 400 by 300 is noticed.
            view->resize(10, 10);
        }
        switcher.whoisView = views[0];
        switcher.pickerView = views[1];
        // All three keys need their views before awakeFromNib, which wraps what the keys hold at
        // that moment.
        switcher.setViewForKeyProperty(QStringLiteral("setupView"), views[2]); // a dynamic property
        switcher.awakeFromNib();
        window.show();
    }

    QWidget *wrapper(const QString &key) const { return switcher.viewForKey(key); }
    // A widget counts as visible only when its window is shown too, so this would be 0 before
    // window.show().
    int visibleWrappers() const
    {
        int count = 0;
        for (const QString &key : switcher.allViewKeys())
            count += wrapper(key)->isVisible();
        return count;
    }
};

const QString kWhois = QStringLiteral("whoisView");
const QString kPicker = QStringLiteral("pickerView");
const QString kSetup = QStringLiteral("setupView");

} // namespace

TEST(ViewSwitching, SetUpWrapsEveryViewAndShowsTheFirst)
{
    Stage stage;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
    EXPECT_EQ(stage.switcher.currentKey(), kWhois);
    EXPECT_EQ(stage.switcher.currentViewIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        QWidget *wrapper = stage.wrapper(stage.switcher.allViewKeys()[i]);
        // Stops the test here, as the parent checks below make no sense if the key still holds the
        // bare view.
        ASSERT_NE(wrapper, stage.views[i]) << "the key now holds the wrapper";
        EXPECT_EQ(stage.views[i]->parentWidget(), wrapper);
        EXPECT_EQ(wrapper->parentWidget(), stage.box);
        EXPECT_EQ(wrapper->geometry(), QRect(0, 0, 400, 300));
        EXPECT_EQ(stage.views[i]->geometry(), QRect(0, 0, 400, 300));
    }
    EXPECT_EQ(stage.visibleWrappers(), 1);
    EXPECT_TRUE(stage.wrapper(kWhois)->isVisible());

    // The shown view follows the stage's size.
    stage.box->resize(500, 320);
    // Resizing the box reaches the content through the wrapper, without another switch.
    EXPECT_EQ(stage.views[0]->size(), QSize(500, 320));
    stage.box->resize(400, 300);
}

TEST(ViewSwitching, SlidesStartAndEndWhereTheyShould)
{
    struct Case
    {
        int transition;
        QPoint newStart;
        QPoint oldEnd;
    };
    // Transitions 2 and 3 bring the new view in from the left and the right, 4 and 5 from above
    // and below. The old view leaves on the opposite side, and each moves by the full stage: 400
    // across or 300 down.
    const Case cases[] = {
        {2, QPoint(-400, 0), QPoint(400, 0)},
        {3, QPoint(400, 0), QPoint(-400, 0)},
        {4, QPoint(0, -300), QPoint(0, 300)},
        {5, QPoint(0, 300), QPoint(0, -300)},
    };
    for (bool blocking : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "transition " << c.transition << (blocking ? " blocking" : ""));
            // A new stage for every case, so that each slide starts from the first view with the
            // wrappers where set-up left them.
            Stage stage;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
            QWidget *oldWrapper = stage.wrapper(kWhois);
            QWidget *newWrapper = stage.wrapper(kPicker);
            QList<QPoint> newPositions, oldPositions;
            // Flush the move a hidden widget keeps pending until it is first shown.
            newWrapper->show();
            newWrapper->hide();
            QSignalSpy changed(&stage.switcher, &RBViewAnimationController::currentKeyChanged);

            // A blocking switch has finished by the time it returns, so the start position can
            // only be caught from the move events. The recorder is declared after the stage and so
            // goes before the widgets it watches.
            class MoveRecorder : public QObject
            {
            public:
                QWidget *newW, *oldW;
                QList<QPoint> *newP, *oldP;
                bool eventFilter(QObject *o, QEvent *e) override
                {
                    if (e->type() == QEvent::Move) {
                        if (o == newW)
                            newP->append(newW->pos());
                        if (o == oldW)
                            oldP->append(oldW->pos());
                    }
                    // False lets the event go on to the widget; true would swallow the move.
                    return false;
                }
            } moves;
            moves.newW = newWrapper;
            moves.oldW = oldWrapper;
            moves.newP = &newPositions;
            moves.oldP = &oldPositions;
            newWrapper->installEventFilter(&moves);
            oldWrapper->installEventFilter(&moves);

            stage.switcher.setViewForKey(kPicker, c.transition, blocking);
            if (blocking) {
                EXPECT_EQ(stage.switcher.runningAnimation(), nullptr) << "finished before returning";
                EXPECT_EQ(changed.count(), 1);
            } else {
                EXPECT_EQ(changed.count(), 1) << "told at once";
                EXPECT_FALSE(oldWrapper->isVisible()) << "the old view goes at once";
                // The slide needs the event loop, and the end positions below hold only once it is
                // over.
                EXPECT_TRUE(QTest::qWaitFor([&] { return stage.switcher.runningAnimation() == nullptr; }, 20000));
            }
            // Calling first() on an empty list is not allowed, so the test has to stop here if no
            // move was seen.
            ASSERT_FALSE(newPositions.isEmpty());
            EXPECT_EQ(newPositions.first(), c.newStart);
            EXPECT_EQ(newWrapper->geometry(), QRect(0, 0, 400, 300));
            // Holds in both modes: even when the old view is hidden at once, it ends up off the
            // stage.
            EXPECT_EQ(oldWrapper->pos(), c.oldEnd);
            EXPECT_EQ(oldWrapper->size(), QSize(400, 300));
            EXPECT_EQ(stage.visibleWrappers(), 1);
            EXPECT_TRUE(newWrapper->isVisible());
            EXPECT_EQ(stage.views[1]->geometry(), QRect(0, 0, 400, 300)) << "content back at the origin";
            EXPECT_EQ(stage.switcher.currentKey(), kPicker);
            EXPECT_EQ(stage.switcher.currentViewIndex(), 1);
            // Counted again after the slide, because its end must not send a second notice.
            EXPECT_EQ(changed.count(), 1);
        }
    }
}

TEST(ViewSwitching, AtOnceCrossFadeAndTheCurrentKey)
{
    Stage stage;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
    QSignalSpy changed(&stage.switcher, &RBViewAnimationController::currentKeyChanged);

    stage.switcher.setViewForKey(kWhois, 2, true);
    EXPECT_EQ(changed.count(), 0) << "no notice for the current key";

    // A view slid out, then shown at once, appears on the stage.
    stage.switcher.setViewForKey(kPicker, 2, true);
    // The slide above left this wrapper at (400, 0), outside the box. A switch without a
    // transition has to move it back as well as show it.
    stage.switcher.setViewForKey(kWhois);
    EXPECT_EQ(stage.wrapper(kWhois)->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(stage.visibleWrappers(), 1);
    // One notice for going to the picker and one for coming back; the switch to the current key
    // added none.
    EXPECT_EQ(changed.count(), 2);

    // Focus leaves the stage on a switch.
    stage.window.activateWindow();
    // The views are line edits because those accept keyboard focus, which the switch must then
    // take away.
    stage.views[0]->setFocus();
    stage.switcher.setViewForKey(kSetup, 1, true);
    EXPECT_FALSE(stage.views[0]->hasFocus());
    EXPECT_EQ(stage.visibleWrappers(), 1);
    EXPECT_TRUE(stage.wrapper(kSetup)->isVisible());
    // A graphics effect left on the wrapper after the fade would go on changing how it is painted.
    EXPECT_EQ(stage.wrapper(kSetup)->graphicsEffect(), nullptr);
    EXPECT_EQ(stage.switcher.currentViewIndex(), 2);

    // Setting the key directly changes only the key.
    stage.switcher.setCurrentKey(QStringLiteral("elsewhere"));
    // No view belongs to this key, so there is no index for it, and the view shown before stays.
    EXPECT_EQ(stage.switcher.currentViewIndex(), RBViewAnimationController::kNotFound);
    EXPECT_TRUE(stage.wrapper(kSetup)->isVisible());
}

TEST(ViewSwitching, ControllerWithItsOwnStageOrNoViews)
{
    class Empty : public RBAnimatedViewController
    {
    };
    Empty empty;
    empty.view()->resize(100, 100);
    empty.awakeFromNib();
    // With no keys to serve, set-up adds no wrappers to the controller's own view.
    EXPECT_TRUE(empty.view()->findChildren<QWidget *>().isEmpty());
    empty.setViewForKey(QStringLiteral("any"), 3, true);
    // The key is taken over even though there is no view to slide in, and the blocking call still
    // returns.
    EXPECT_EQ(empty.currentKey(), QStringLiteral("any"));
}

#include "view_switching_test.moc"
