// ctest-labels: threads
#include "core/utilities/operations/NSOQWindowController.h"
#include "core/utilities/operations/NSTrackableOperation.h"

#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs until released; reports from its pool thread on the way.
class GateOperation : public NSTrackableOperation
{
    Q_OBJECT
public:
    // entered tells the test that main() has made its settings; gate then holds the pool thread
    // until the test lets it go.
    QSemaphore entered;
    QSemaphore gate;

protected:
    void main() override
    {
        setText(QStringLiteral("<b>Fetching</b> logs"));
        setSubtext(QStringLiteral("3 of 4"));
        setIndeterminate(false);
        setProgress(0.75);
        // Released after the setters, so a test that has acquired it knows all four values are
        // set.
        entered.release();
        gate.acquire();
    }
};

TEST(Operations, TheWindowListsEachQueueOnceAndFollowsItsOperations)
{
    // The controller is shared by the tests of this process, so each test has to leave its queue
    // list empty again.
    NSOQWindowController *controller = NSOQWindowController::sharedWindowController();
    EXPECT_EQ(controller, NSOQWindowController::sharedWindowController());
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("Operation Progress"));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Operation Progress"));

    RBOperationQueue queue;
    controller->addQueue(&queue);
    controller->addQueue(&queue);
    EXPECT_EQ(controller->operationQueues(), QList<RBOperationQueue *>{&queue});

    auto operation = NSTrackableOperation::create<GateOperation>();
    EXPECT_TRUE(operation->isIndeterminate());
    EXPECT_TRUE(operation->text().isEmpty());
    queue.addOperation(operation);
    queue.addOperation(operation); // listed once
    // Blocks the main thread without running its event loop, so main() has to get this far without
    // help from the main thread.
    ASSERT_TRUE(operation->entered.tryAcquire(1, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->operations().size() == 1; }, 10000));
    EXPECT_EQ(controller->operations().first(), operation);

    // The item shows what the pool thread set, as plain text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The bar runs to 1000, so a progress of 0.75 shows as 0.75 * 1000 = 750. The
            // emptiness check comes first because first() must not be called on an empty list.
            return !controller->items().isEmpty() && controller->items().first()->progressIndicator()->value() == 750;
        },
        10000));
    NSOQCollectionViewItem *item = controller->items().first();
    EXPECT_EQ(item->text(), QStringLiteral("<b>Fetching</b> logs"));
    EXPECT_EQ(item->subtext(), QStringLiteral("3 of 4"));
    // The text contains a <b> tag, which a label left on automatic format detection would render
    // as bold instead of showing it literally.
    for (QLabel *label : item->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(item->progressIndicator()->maximum(), 1000);

    operation->gate.release();
    // The list empties through the event loop, hence the wait instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->operations().isEmpty(); }, 10000));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(controller->items().isEmpty());

    // A finished operation is not run again.
    queue.addOperation(operation);
    EXPECT_TRUE(queue.operations().isEmpty());

    // The queue is a local object while the controller lives on, so it is taken off the list by
    // hand here. The next test leaves that to the queue's destruction.
    controller->removeQueue(&queue);
    EXPECT_TRUE(controller->operationQueues().isEmpty());
}

TEST(Operations, ADestroyedQueueLeavesTheList)
{
    NSOQWindowController *controller = NSOQWindowController::sharedWindowController();
    auto operation = NSTrackableOperation::create<GateOperation>();
    {
        RBOperationQueue queue;
        controller->addQueue(&queue);
        queue.addOperation(operation);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->operations().size() == 1; }, 10000));
        // Opened before the queue goes out of scope: main() could not return otherwise, and
        // anything waiting for the operation would wait with it.
        operation->gate.release();
    }
    // Checked without running the event loop, so the queue must be off the list as soon as it is
    // destroyed. The operation list may take longer.
    EXPECT_TRUE(controller->operationQueues().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->operations().isEmpty(); }, 10000));
}

TEST(Operations, SleepOperationStepsByATenthOfASecondAndTurnsIndeterminateAtTheEnd)
{
    // Each update stands for 0.1 s, so with a duration of 0.5 s progress grows by 0.1 / 0.5 = 0.2.
    // The steps are called directly, with no queue and no real sleeping.
    auto sleeper = NSSleepOperation::operationWithDuration(0.5);
    QList<double> steps;
    QList<bool> indeterminate;
    for (int i = 0; i < 6; ++i) {
        sleeper->updateProgress();
        steps << sleeper->progress();
        indeterminate << sleeper->isIndeterminate();
    }
    // Progress is not capped: the sixth step gives 1.2. The indeterminate flag turns on at the
    // fifth, when progress reaches 1.0.
    const double expected[] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.2};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(steps[i], expected[i], 1e-9) << i;
    EXPECT_EQ(indeterminate, (QList<bool>{false, false, false, false, true, true}));
}

TEST(Operations, ASleepOperationRunsOnTheSharedQueueAndCancellingEndsItEarly)
{
    RBOperationController *shared = sharedInstance<RBOperationController>();
    EXPECT_TRUE(shared->windowController()->window()->isVisible());
    EXPECT_TRUE(shared->windowController()->operationQueues().contains(shared->queue()));

    // With 0.25 s one step is 0.1 / 0.25 = 0.4, so a few progress signals are enough for the
    // comparison below.
    auto quick = NSSleepOperation::operationWithDuration(0.25);
    QSignalSpy progress(quick.data(), &NSTrackableOperation::progressChanged);
    shared->addOperation(quick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick->isFinished(); }, 10000));
    QCoreApplication::processEvents(); // the first step, posted when it began
    ASSERT_GE(progress.count(), 1);
    // Starts at 1 because each value is compared with the one before it. With a single signal
    // there is nothing to compare.
    for (int i = 1; i < progress.count(); ++i)
        EXPECT_GT(progress.at(i).at(0).toDouble(), progress.at(i - 1).at(0).toDouble());

    // An hour-long sleep cancelled while it runs.
    auto slow = NSSleepOperation::operationWithDuration(3600);
    QSignalSpy started(slow.data(), &NSTrackableOperation::started);
    shared->addOperation(slow);
    // Cancelling before the operation runs would take the other path, the one tested below with an
    // operation that never starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow->isExecuting(); }, 10000));
    shared->queue()->cancelAllOperations();
    // Ten seconds against an hour's sleep: this succeeds only if cancelling interrupts the sleep.
    ASSERT_TRUE(shared->queue()->waitForDone(10000));
    EXPECT_TRUE(slow->isFinished());
    EXPECT_TRUE(slow->isCancelled());

    // A cancelled operation that has not started finishes without running.
    auto never = NSSleepOperation::operationWithDuration(3600);
    QSignalSpy neverStarted(never.data(), &NSTrackableOperation::started);
    // Cancelled before it is added, so the queue receives it already cancelled and must still
    // bring it to the finished state, or a waiter would never be released.
    never->cancel();
    shared->addOperation(never);
    ASSERT_TRUE(shared->queue()->waitForDone(10000));
    EXPECT_TRUE(never->isFinished());
    EXPECT_EQ(neverStarted.count(), 0);
}

} // namespace

#include "operations_test.moc"
