// The busy spinner: stepping, wrapping, one timer, stopping on its frame.
#include "core/interface/controls/RBProgress.h"

#include <QTest>
#include <gtest/gtest.h>

namespace spinner_test {

// The frames form one shared list of twelve images, and a view shows the one its index points at.
// Steps come from direct calls or from a timer that exists only between start and stop.
TEST(Spinner, FramesComeFromTheKit)
{
    const QList<QImage> &frames = RBProgress::progressImages();
    ASSERT_EQ(frames.size(), 12);
    for (const QImage &frame : frames)
        EXPECT_EQ(frame.size(), QSize(16, 16));
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_EQ(&RBProgress::progressImages(), &frames) << "made once";
}

TEST(Spinner, StepsWrapAndStartsKeepOneTimer)
{
    RBProgressView view;
    EXPECT_EQ(view.progressImage(), 0u);
    view.progressStep();
    EXPECT_EQ(view.progressImage(), 1u);
    EXPECT_EQ(view.image(), RBProgress::progressImages()[1]);
    // 11 is the last index, so the next step goes to 12 % 12 = 0.
    view.setProgressImage(11);
    view.progressStep();
    EXPECT_EQ(view.progressImage(), 0u);
    EXPECT_EQ(view.image(), RBProgress::progressImages()[0]);

    view.stopAnimate(); // idle: nothing happens
    EXPECT_EQ(view.timer(), nullptr);
    view.startAnimate();
    QTimer *timer = view.timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 70);
    view.startAnimate();
    EXPECT_EQ(view.timer(), timer);
    // The timer is a child of the view, so a second one from a repeated start would be found here.
    EXPECT_EQ(view.findChildren<QTimer *>().size(), 1);

    // The timer steps the frames.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.progressImage() >= 2; }, 10000));

    // Stopping keeps the frame and the index; the next start goes on.
    view.stopAnimate();
    EXPECT_EQ(view.timer(), nullptr);
    EXPECT_TRUE(view.findChildren<QTimer *>().isEmpty());
    const quint64 index = view.progressImage();
    const QImage shown = view.image();
    // Nearly three intervals of 70 ms, enough for a leftover timer to show itself.
    QTest::qWait(200);
    EXPECT_EQ(view.progressImage(), index);
    EXPECT_EQ(view.image(), shown);
    view.startAnimate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.progressImage() != index; }, 10000));
    // The wait polls more often than the timer fires, so it sees the first step after the restart.
    EXPECT_EQ(view.progressImage(), (index + 1) % 12);
    view.stopAnimate();
}

} // namespace spinner_test
