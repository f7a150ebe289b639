// The caret stops blinking after a while without input and blinks again, at
// the platform's rate, at the next key or click or window activation.

#include "gui/core/base/ZVCaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace caret_rest_test {

namespace {

int flashTime() { return QGuiApplication::styleHints()->cursorFlashTime(); }

TEST(CaretRest, StopsWithoutInputAndBlinksAgainAtAKeyAClickOrAnActivationAndWhenGone)
{
    const int platform = flashTime();
    ASSERT_GT(platform, 0);
    QPlainTextEdit edit;
    edit.show();
    edit.setFocus();
    auto rest = std::make_unique<ZVCaretRest>(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rest->isResting(); }, 10000));
    EXPECT_EQ(flashTime(), 0);

    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_FALSE(rest->isResting());
    EXPECT_EQ(flashTime(), platform);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("a")); // the key still reaches the field

    ASSERT_TRUE(QTest::qWaitFor([&] { return rest->isResting(); }, 10000));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton);
    EXPECT_EQ(flashTime(), platform);

    ASSERT_TRUE(QTest::qWaitFor([&] { return rest->isResting(); }, 10000));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&edit, &activate);
    EXPECT_EQ(flashTime(), platform);

    ASSERT_TRUE(QTest::qWaitFor([&] { return rest->isResting(); }, 10000));
    rest.reset();
    EXPECT_EQ(flashTime(), platform);
}

} // namespace

} // namespace caret_rest_test
