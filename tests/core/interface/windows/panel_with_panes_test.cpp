// The inspector panel: pane sets built on the next pass, saved expansion
// beating the set's own, the state written before the animation, the panel
// growing and shrinking with its top edge fixed, its position kept.
#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QLabel>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace panel_with_panes_test {

namespace {

// Exercises the inspector panel and its collapsible panes with a running event loop and the
// defaults file. loadPanes() only queues a set; the panes are built on a later pass, panesLoaded
// follows, and an expansion saved under "Inspector" overrides the set's own. A click on a
// disclosure bar saves the new state, then animates the pane while the panel's height follows. The
// inspector is one shared object, so the fixture removes saved states before each test and unloads
// the panes after it.
RBInspector *inspector()
{
    return sharedInstance<RBInspector>();
}

QLabel *contentView(int height)
{
    auto *label = new QLabel(QStringLiteral("content"));
    label->setFixedHeight(height);
    return label;
}

// Makes one entry of the list loadPanes() takes. The title is also the key of the saved expansion;
// the flag counts only when nothing is saved under it.
QVariantMap paneMap(QWidget *view, const QString &title, bool expanded)
{
    return {{RBInspectorViewKey, QVariant::fromValue(view)},
            {RBInspectorTitleKey, title},
            {RBInspectorExpandedKey, expanded}};
}

// Loads a set and returns once it is built, or false after 20 seconds. The spy exists before the
// call so that no signal is missed, and the count covers one that came before wait(), which sees
// only new signals.
bool loadAndWait(const QVariantList &panes)
{
    QSignalSpy loaded(inspector(), &RBInspector::panesLoaded);
    inspector()->loadPanes(panes);
    return loaded.wait(20000) || loaded.count() > 0;
}

class InspectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(inspector(), nullptr);
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("Inspector"));
    }
    void TearDown() override
    {
        // The empty set makes the inspector let go of the views, but only on the next pass. The
        // wait has to come before the deletion, or views would be deleted while panes still hold
        // them.
        inspector()->loadPanes({});
        QTest::qWait(0);
        qDeleteAll(views);
    }
    QLabel *view(int height)
    {
        QLabel *label = contentView(height);
        views.append(label);
        return label;
    }
    // A QPointer becomes null when its view dies with a parent, so TearDown() does not delete it
    // twice.
    QList<QPointer<QLabel>> views;
};

} // namespace

TEST_F(InspectorTest, SavedStateBeatsTheSetsOwnAndTwoLoadsLeaveTheSecond)
{
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("Inspector"),
                                                     QVariantMap{{QStringLiteral("Topic"), false}});
    QLabel *topic = view(80);
    QLabel *modes = view(40);
    QLabel *other = view(30);
    QSignalSpy loaded(inspector(), &RBInspector::panesLoaded);
    inspector()->loadPanes({paneMap(other, QStringLiteral("Other"), true)});
    // Both sets are queued in the same pass. The second does not cancel the first: each is built
    // and reported in turn, hence two signals, and the later one stays.
    inspector()->loadPanes({paneMap(topic, QStringLiteral("Topic"), true), paneMap(modes, QStringLiteral("Modes"), false)});
    EXPECT_EQ(loaded.count(), 0) << "built on the next pass";
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() == 2; }, 20000));

    RBCollapsibleOutline *outline = inspector()->outlineView();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(inspector()->scrollView()->widget(), outline);
    ASSERT_EQ(outline->panes().size(), 2);
    EXPECT_EQ(outline->panes()[0]->label(), QStringLiteral("Topic"));
    EXPECT_FALSE(outline->panes()[0]->isExpanded()) << "a saved NO beats the set's YES";
    EXPECT_FALSE(outline->panes()[1]->isExpanded());
    // A loaded view becomes a child of its pane. A replaced one ends up without a parent, so
    // deleting it falls to the caller, here to TearDown().
    EXPECT_EQ(topic->parentWidget(), outline->panes()[0]);
    EXPECT_EQ(other->parentWidget(), nullptr) << "the first set's view is handed back";
    EXPECT_EQ(outline->separation(), 0);
}

TEST_F(InspectorTest, CollapsingRecordsFirstThenThePanelFollowsWithItsTopFixed)
{
    QLabel *topic = view(120);
    ASSERT_TRUE(loadAndWait({paneMap(topic, QStringLiteral("Topic"), true)}));
    QWidget *panel = inspector()->mainWindow();
    inspector()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    panel->move(100, 150);
    panel->resize(260, 400);
    const QRect start = panel->geometry();
    RBCollapsiblePane *pane = inspector()->outlineView()->panes().value(0);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isExpanded());

    QList<QRect> frames;
    bool recordedBeforeAnimation = false;
    QTest::mouseClick(pane->disclosureBar(), Qt::LeftButton);
    // The click is handled before mouseClick() returns, so the animation must exist already,
    // without a pass of the event loop.
    ASSERT_NE(pane->animation(), nullptr);
    {
        // Synchronized: a fresh reader of the file sees it.
        RBUserDefaults reader(RBUserDefaults::standardPath());
        const QVariantMap states = reader.mapValue(QStringLiteral("Inspector"));
        // contains() is needed because a missing entry would also read as false and pass for a
        // recorded collapse.
        recordedBeforeAnimation = states.contains(QStringLiteral("Topic")) && !states.value(QStringLiteral("Topic")).toBool();
        // Finding the state in the file proves the order only while the animation is still in its
        // first half.
        EXPECT_LE(pane->animation()->currentTime(), RBCollapsiblePane::kDurationMs / 2);
    }
    EXPECT_TRUE(recordedBeforeAnimation);
    // The frame is noted at each step, since a top edge that moved and came back would not show in
    // the final geometry.
    QObject::connect(pane->animation(), &QVariantAnimation::valueChanged, [&] { frames.append(panel->geometry()); });
    // The pane gives up its animation when it ends, so a null pointer marks the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->animation() == nullptr; }, 20000));
    ASSERT_FALSE(frames.isEmpty());
    for (const QRect &frame : frames)
        EXPECT_EQ(frame.top(), start.top());
    EXPECT_EQ(panel->geometry().top(), start.top());
    // The content is 120 high, so 400 becomes 280; the disclosure bar stays and is not subtracted.
    EXPECT_EQ(panel->height(), 400 - 120) << "shrunk by the content's height";
    EXPECT_FALSE(pane->isFollowed());

    // And open again: back to the first height.
    frames.clear();
    pane->setExpanded(true);
    // The former animation is gone, and this run needs a connection of its own.
    QObject::connect(pane->animation(), &QVariantAnimation::valueChanged, [&] { frames.append(panel->geometry()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->animation() == nullptr; }, 20000));
    EXPECT_EQ(panel->geometry(), start);
    for (const QRect &frame : frames)
        EXPECT_EQ(frame.top(), start.top());
    EXPECT_TRUE(RBUserDefaults::standardUserDefaults()->mapValue(QStringLiteral("Inspector")).value(QStringLiteral("Topic")).toBool());
}

TEST_F(InspectorTest, ToggleAndPositionAcrossARestart)
{
    QWidget *panel = inspector()->mainWindow();
    // An earlier test may have left the shared panel open, and toggle() has to start from hidden.
    inspector()->hide();
    inspector()->toggle();
    EXPECT_TRUE(panel->isVisible());
    // The panel must appear without taking the focus from the window in use.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    inspector()->toggle();
    EXPECT_FALSE(panel->isVisible());

    panel->move(321, 234);
    inspector()->willTerminate();
    // A new reader gets its values from the file, so the position must have been written out by
    // willTerminate() and not just kept in memory.
    RBUserDefaults reader(RBUserDefaults::standardPath());
    EXPECT_EQ(reader.listValue(QStringLiteral("Inspector Position")), (QVariantList{qint64(321), qint64(234)}));

    // The next run builds the panel at the saved corner.
    RBInspector next;
    // A second inspector beside the shared one plays the restarted program; it builds a panel of
    // its own from the saved values.
    ASSERT_TRUE(next.loadInterface());
    ASSERT_NE(next.mainWindow(), nullptr);
    EXPECT_NE(next.mainWindow(), panel);
    EXPECT_EQ(next.mainWindow()->pos(), QPoint(321, 234));
}

// viewWillCollapse() needs a pane around the view. Here the parent is a plain QWidget, so it logs
// that class name and saves no expansion state.
TEST(CollapseSupport, AViewOutsideAPaneOnlyLogs)
{
    // Static because a message handler is a plain function pointer and its lambda cannot capture.
    // The mutex is there because Qt may call the handler from other threads.
    static QStringList messages;
    static QMutex mutex;
    RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("Inspector"));
    QWidget parent;
    QLabel *loose = new QLabel(&parent);
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        QMutexLocker lock(&mutex);
        messages << m;
    });
    RBCollapseSupport::viewWillCollapse(loose);
    // Put back before the checks, so that later output goes its usual way again.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("QWidget"))) << messages.join('\n').toStdString();
    EXPECT_FALSE(RBUserDefaults::standardUserDefaults()->value(QStringLiteral("Inspector")).isValid());
}

} // namespace panel_with_panes_test
