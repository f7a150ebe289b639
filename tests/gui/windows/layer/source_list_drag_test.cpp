// ctest-labels: network
// A real drag on a real display: this test program runs itself again on a
// private X server, where the source list (over the real agent on ngircd)
// shows #t; xdotool presses on the #t row, drags it far out of the list and
// lets go; the rows dragged out are deleted after the warning, so another
// client in #t sees the PART.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/XvfbFixture.h"

#include "core/interface/lists/RBTreeSelection.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/windows/layer/ZVViewsInstall.h"
#include "gui/windows/tables/ZNSSourceListView.h"

#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

namespace source_list_drag_test {

namespace {

// Set only in the environment of the child process. It tells the two roles of this program apart:
// without it, Child skips itself in an ordinary run.
const char *const ChildVariable = "ZV_SOURCE_LIST_DRAG_CHILD";

// The program on the X server: reports where to drag, then waits for the PART.
TEST(SourceListRealDrag, Child)
{
    if (qEnvironmentVariableIsEmpty(ChildVariable))
        GTEST_SKIP() << "run by the RowDraggedOutIsParted test";
    ZVWindowsLayer::installViews();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(scene.server.port()));
    // The watcher must be in #t, since the server tells only the channel's members of the PART.
    ASSERT_TRUE(watcher.join(QStringLiteral("#t")));

    auto *list = qobject_cast<ZNSSourceListView *>(ZCChannelController::shared()->outlineView());
    ASSERT_TRUE(list);
    // Without a parent the list is a window of its own, so its geometry is in screen coordinates:
    // it covers the top left 260 by 400 pixels, well clear of the release point. Changing the
    // parent hides a widget, hence the show below.
    list->setParent(nullptr);
    list->setGeometry(0, 0, 260, 400);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list, 20000));
    list->expandAll();
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("DismissDeleteWarning"), false);
    // The presenter and its answer must be in place before the DRAG line goes out, because the
    // other process starts dragging as soon as it reads it.
    ScriptedAlertPresenter alerts;
    alerts.answers = {0};

    const QModelIndex row = RBTreeSelection::indexForObject(list->model(), scene.t);
    ASSERT_TRUE(row.isValid());
    const QPoint from = list->viewport()->mapToGlobal(list->visualRect(row).center());
    std::printf("DRAG %d %d\n", from.x(), from.y());
    // Output to a pipe is buffered in blocks; unflushed, the line could stay here while the parent
    // waits for it.
    std::fflush(stdout);

    const QString me = scene.connection->nickname();
    const auto part = watcher.waitForLine(
        [&](const RawIrcMessage &line) { return line.command == QLatin1String("PART") && line.nick() == me; }, 60000);
    ASSERT_TRUE(part) << qPrintable(watcher.recentLines());
    EXPECT_EQ(part->param(0), QStringLiteral("#t"));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Do you want to delete the selection?"));
}

TEST(SourceListRealDrag, RowDraggedOutIsParted)
{
    // Declared before the child, so it is destroyed after it and the X server outlives the program
    // that uses it.
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << qPrintable(display.errorString());
    QProcess child;
    QProcessEnvironment environment = display.environment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Kept apart so that messages on standard error cannot break into the DRAG line.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SourceListRealDrag.Child")});
    ASSERT_TRUE(child.waitForStarted(20000));

    QPoint from;
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each read returns only the new bytes, so they are gathered; the whole text is needed
            // again for the checks at the end.
            output += child.readAllStandardOutput();
            for (const QByteArray &line : output.split('\n'))
                if (line.startsWith("DRAG ")) {
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() == 3) {
                        from = QPoint(parts.at(1).toInt(), parts.at(2).toInt());
                        return true;
                    }
                }
            // A child that has ended also stops the wait. The point is then still null, and the
            // assertion below fails at once with the child's output.
            return child.state() == QProcess::NotRunning;
        },
        90000));
    ASSERT_FALSE(from.isNull()) << output.constData() << child.readAllStandardError().constData();

    // Press on the row, move in steps (past the drag distance), let go far away.
    auto arg = [](int value) { return QString::number(value); };
    // One xdotool call does it all, with pauses for the child to handle each event. From the press
    // the pointer goes 20 and then 80 pixels (across plus down), then jumps to (700, 600), and
    // moves once more outside the list before the release at (720, 620).
    const QStringList steps{QStringLiteral("mousemove"), arg(from.x()), arg(from.y()), QStringLiteral("sleep"),
                            QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1"),
                            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
                            arg(from.x() + 10), arg(from.y() + 10), QStringLiteral("sleep"), QStringLiteral("0.3"),
                            QStringLiteral("mousemove"), arg(from.x() + 40), arg(from.y() + 40), QStringLiteral("sleep"),
                            QStringLiteral("0.3"), QStringLiteral("mousemove"), QStringLiteral("700"),
                            QStringLiteral("600"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                            QStringLiteral("mousemove"), QStringLiteral("720"), QStringLiteral("620"),
                            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mouseup"),
                            QStringLiteral("1")};
    EXPECT_EQ(display.runClient(QStringLiteral("xdotool"), steps), 0);

    // Longer than the child's own 60 second wait for the PART, so the child can fail first and
    // report the lines it received.
    ASSERT_TRUE(child.waitForFinished(90000)) << "the child saw no PART";
    const QByteArray rest = output + child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << rest.constData() << child.readAllStandardError().right(3000).constData();
    // The exit code is not enough, because a skipped test also ends with 0. Its summary would say
    // 0 tests passed, so this line proves that Child really ran.
    EXPECT_TRUE(rest.contains("[  PASSED  ] 1 test")) << rest.constData();
}

} // namespace

} // namespace source_list_drag_test
