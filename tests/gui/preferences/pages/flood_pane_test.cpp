// The "Flood Protection" page offscreen: the two gauges and their words for
// the chosen time and buffer (single precision, the words from the
// "FloodProtection" table), the switch, the sliders' ranges and settings,
// a drag that moves the gauges before anything is written, and gauges that
// ignore clicks.

#include "tests/gui/preferences/PaneScene.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/preferences/pages/ZVFloodPreferencePane.h"
#include "gui/preferences/window/PCLevelIndicator.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace flood_pane_test {

namespace {

RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

class FloodPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { PaneScene::install(); }

    void SetUp() override
    {
        defaults()->setValue(QStringLiteral("floodEnabled"), true);
        defaults()->setValue(QStringLiteral("floodDelay"), qint64(10));
        defaults()->setValue(QStringLiteral("bufferMax"), qint64(512));
        pane = PaneScene::open<ZVFloodPreferencePane>(QStringLiteral("Flood Protection"), window);
        ASSERT_TRUE(pane);
        ASSERT_TRUE(pane->timeSlider()->isVisible());
    }

    void TearDown() override { PaneScene::close(window); }

    QPointer<ZVPreferencesWindow> window;
    ZVFloodPreferencePane *pane = nullptr;
};

TEST_F(FloodPane, GaugesRateTheSettingsInSinglePrecision)
{
    EXPECT_EQ(pane->shortLabel(), QStringLiteral("FloodProtection"));
    struct Case
    {
        int time;
        int buffer;
        bool enabled;
        double exposure;
        double performance;
        const char *exposureWord;
        const char *performanceWord;
    };
    const Case cases[] = {
        {10, 512, true, 1.0513, 3.6329, "Low", "Good"},
        {15, 512, true, 0.5107, 2.4919, "Very Low", "Fair"},
        {1, 512, true, 4.1214, 4.8928, "Very High", "Excellent"},
        {22, 512, true, 0.0, -1.7861, "Very Low", "Poor"},
        {6, 1024, true, 3.4648, 4.2729, "High", "Excellent"},
        // Off: each gauge at its maximum, with that value's words.
        {10, 512, false, 5.0, 5.0, "Very High", "Excellent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " s, " << c.buffer << " bytes, on " << c.enabled);
        // The settings change as another control would change them; the page follows.
        defaults()->setValue(QStringLiteral("floodEnabled"), c.enabled);
        defaults()->setValue(QStringLiteral("floodDelay"), qint64(c.time));
        defaults()->setValue(QStringLiteral("bufferMax"), qint64(c.buffer));
        EXPECT_EQ(pane->timeSlider()->value(), c.time);
        EXPECT_EQ(pane->bufferSlider()->value(), c.buffer);
        EXPECT_EQ(pane->enabledButton()->isChecked(), c.enabled);
        EXPECT_NEAR(pane->levelIndicator()->doubleValue(), c.exposure, 1e-4);
        EXPECT_NEAR(pane->levelIndicator2()->doubleValue(), c.performance, 1e-4);
        EXPECT_EQ(pane->textField()->text(), QLatin1String(c.exposureWord));
        EXPECT_EQ(pane->textField2()->text(), QLatin1String(c.performanceWord));
    }
    // The formulas' own ends: single precision as computed, and a time past
    // 23.5 s has no performance, which rates highest.
    EXPECT_EQ(ZVFloodPreferencePane::exposure(10, 512), float(1.3333334f * std::log(2.2f)));
    EXPECT_TRUE(std::isnan(ZVFloodPreferencePane::performance(24)));
    EXPECT_EQ(ZVFloodPreferencePane::performanceKey(ZVFloodPreferencePane::performance(24)), QStringLiteral("EXCELLENT"));
    EXPECT_EQ(ZVFloodPreferencePane::exposureKey(NAN), QStringLiteral("VERY_HIGH"));
    // Exactly on a step's edge the lower word holds.
    EXPECT_EQ(ZVFloodPreferencePane::exposureKey(1.0f), QStringLiteral("VERY_LOW"));
    EXPECT_EQ(ZVFloodPreferencePane::performanceKey(4.0f), QStringLiteral("GOOD"));
}

TEST_F(FloodPane, ControlsEditTheAgentsFloodSettingsWithinTheirRanges)
{
    // Times where both ratings are defined; buffers the agent can send lines with.
    EXPECT_EQ(pane->timeSlider()->minimum(), 1);
    EXPECT_EQ(pane->timeSlider()->maximum(), 23);
    EXPECT_EQ(pane->bufferSlider()->minimum(), 512);
    EXPECT_EQ(pane->bufferSlider()->maximum(), 2048);

    // A step of the time slider writes floodDelay and moves the gauges.
    pane->timeSlider()->setFocus();
    QTest::keyClick(pane->timeSlider(), Qt::Key_Right);
    EXPECT_EQ(defaults()->value(QStringLiteral("floodDelay")), QVariant(qint64(11)));
    EXPECT_NEAR(pane->levelIndicator()->doubleValue(), ZVFloodPreferencePane::exposure(11, 512), 1e-6);

    // A drag moves the gauges as it goes and writes bufferMax once released.
    QSlider *buffer = pane->bufferSlider();
    buffer->setSliderDown(true);
    buffer->setSliderPosition(1024);
    EXPECT_NEAR(pane->levelIndicator()->doubleValue(), ZVFloodPreferencePane::exposure(11, 1024), 1e-6);
    EXPECT_EQ(defaults()->value(QStringLiteral("bufferMax")), QVariant(qint64(512)));
    buffer->setSliderDown(false);
    EXPECT_EQ(defaults()->value(QStringLiteral("bufferMax")), QVariant(qint64(1024)));

    // The switch writes floodEnabled and sends both gauges to their maximum.
    QAbstractButton *enabled = pane->enabledButton();
    const QPoint box(8, enabled->height() / 2);
    QTest::mouseClick(enabled, Qt::LeftButton, {}, box);
    EXPECT_EQ(defaults()->value(QStringLiteral("floodEnabled")), QVariant(false));
    EXPECT_EQ(pane->levelIndicator()->doubleValue(), 5.0);
    EXPECT_EQ(pane->levelIndicator2()->doubleValue(), 5.0);

    // The gauges show a rating: clicking one changes nothing.
    QTest::mouseClick(enabled, Qt::LeftButton, {}, box);
    const double before = pane->levelIndicator2()->doubleValue();
    QTest::mouseClick(pane->levelIndicator2(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(pane->levelIndicator2()->doubleValue(), before);
    EXPECT_EQ(pane->levelIndicator2()->maxValue(), 5.0);
}

} // namespace

} // namespace flood_pane_test
