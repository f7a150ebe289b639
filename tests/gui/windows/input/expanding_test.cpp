// The input line's growth: its height follows the laid-out text (plus 5,
// never below its first height, 0 when collapsed), the frame follows it,
// the growth stops short of the limit where the frame takes 5 points once,
// and the frame art in both application states (screenshots).

#include "support/TestPaths.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/HMVerticallyExpandingView.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace expanding_test {

namespace {

QStringList s_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
}

struct Frame
{
    HMVerticallyExpandingView view;
    HMVerticallyExpandingField *field = new HMVerticallyExpandingField;
    double room = 1000;

    Frame()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        auto *row = new QHBoxLayout(&view);
        row->setContentsMargins(4, 3, 4, 3);
        row->addWidget(field, 1, Qt::AlignTop);
        field->setFixedHeight(22);
        field->awakeFromNib();
        field->setRoomProvider([this] { return room; });
        view.resize(300, 28);
    }
    int frameHeight() const { return view.layout()->sizeHint().height(); }
};

TEST(ExpandingField, HeightFollowsTheTextWithinItsLimits)
{
    Frame frame;
    ASSERT_EQ(frame.field->minHeight(), 22);
    struct Step
    {
        double layout;  // the text's laid-out height
        double room;    // room left before the limit
        int height;     // the field's height afterwards
        bool offset;    // the frame carries its 5 points
    };
    const Step steps[] = {
        {30, 1000, 35, false},  // 30 + 5
        {10, 1000, 22, false},  // never below the first height
        {30, 1000, 35, false},
        {17, 1000, 22, false},
        {60, 20, 38, true},     // 65 wanted, 43 growth over a room of 20: stops 4 short
        {80, -1, 38, true},     // at the limit (the 5 points do not count): stays
        {90, 10, 49, true},     // more room: grows to 4 short again, the 5 points not again
        {17, 1000, 22, false},  // away from the limit: the 5 points go back
    };
    int at = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(at++);
        frame.room = step.room;
        frame.field->autosizeHeight(step.layout);
        EXPECT_EQ(frame.field->height(), step.height);
        EXPECT_EQ(frame.view.isOffsetForBottom(), step.offset);
        EXPECT_EQ(frame.frameHeight(), step.height + 6 + (step.offset ? 5 : 0));
    }

    // Collapsed: height 0 and hidden; back: the measured height.
    frame.view.show();
    frame.field->setCollapsed(true);
    EXPECT_EQ(frame.field->height(), 0);
    EXPECT_FALSE(frame.field->isVisible());
    frame.field->setCollapsed(false);
    EXPECT_TRUE(frame.field->isVisible());
    EXPECT_EQ(frame.field->height(), qMax(22, int(frame.field->layoutHeight() + 5)));
}

TEST(ExpandingField, TypedLinesGrowTheFieldAndDeletingShrinksIt)
{
    Frame frame;
    frame.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame.view));
    frame.field->setString(QStringLiteral("one"));
    const int oneLine = frame.field->height();
    EXPECT_EQ(oneLine, qMax(22, int(frame.field->layoutHeight() + 5)));
    frame.field->setString(QString());
    for (const char *line : {"first line", "second line", "third line"}) {
        if (frame.field->string().size() > 0)
            frame.field->insertPlainText(QStringLiteral("\n"));
        frame.field->insertPlainText(QString::fromUtf8(line));
    }
    EXPECT_EQ(frame.field->height(), int(frame.field->layoutHeight() + 5));
    EXPECT_GT(frame.field->height(), oneLine);
    frame.field->setString(QStringLiteral("one"));
    EXPECT_EQ(frame.field->height(), oneLine);
}

TEST(ExpandingField, AHeightFlexibleFieldLosesTheFlagWithAWarning)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    HMVerticallyExpandingField field;
    field.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    s_warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    field.awakeFromNib();
    field.awakeFromNib();
    qInstallMessageHandler(previous);
    EXPECT_EQ(field.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(s_warnings, QStringList{HMVerticallyExpandingField::flexibleHeightWarning()});
}

TEST(ExpandingField, FrameArtOfBothStatesAroundAThreeLineInput)
{
    Frame frame;
    frame.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame.view));
    frame.field->setString(QStringLiteral("one\ntwo\nthree"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.view.height() == frame.frameHeight(); }, 5000));
    const QString folder = zvBinaryDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(folder);
    QList<QImage> shots;
    for (const bool active : {true, false}) {
        frame.view.applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
        EXPECT_EQ(frame.view.drawsActive(), active);
        const QImage shot = frame.view.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        shot.save(folder + (active ? QStringLiteral("/input-active.png") : QStringLiteral("/input-inactive.png")));
        shots << shot;
    }
    // The left edge: blue while active, grey while not.
    const int y = shots[0].height() / 2;
    EXPECT_EQ(shots[0].pixelColor(1, y), QColor(74, 144, 226));
    EXPECT_EQ(shots[1].pixelColor(1, y), QColor(170, 170, 170));
    EXPECT_GE(frame.field->height(), 3 * frame.field->fontMetrics().lineSpacing());
}

} // namespace

} // namespace expanding_test
