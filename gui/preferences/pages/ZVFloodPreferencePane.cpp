/*
 * Builds the flood protection page and rates its settings. loadMainView makes the switch, two
 * sliders and two gauges, then binds the switch and sliders to their stored keys. Slider
 * movements, the switch and changes in the settings store all lead to recalculateExposure, which
 * reads the controls afresh and sets both gauges with their words. The ratings and the choice of
 * words are pure functions of their arguments, so they can be used without a view.
 */
#include "gui/preferences/pages/ZVFloodPreferencePane.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/preferences/window/PCLevelIndicator.h"
#include "gui/windows/views/ZVBinder.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString EnabledKey = QStringLiteral("floodEnabled");
const QString DelayKey = QStringLiteral("floodDelay");
const QString BufferKey = QStringLiteral("bufferMax");
const QString Table = QStringLiteral("FloodProtection");

// The word of `value` on the gauges' five steps (not a number: the last).
QString step(float value, const char *const words[5])
{
    // Each step includes its upper bound, so 1.0 gives the first word and 1.01 the second; a
    // negative rating also gets the first.
    if (value <= 1.0f)
        return QLatin1String(words[0]);
    if (value <= 2.0f)
        return QLatin1String(words[1]);
    if (value <= 3.0f)
        return QLatin1String(words[2]);
    if (value <= 4.0f)
        return QLatin1String(words[3]);
    return QLatin1String(words[4]);
}

} // namespace

ZVFloodPreferencePane::ZVFloodPreferencePane(const QString &label, const QString &category, QObject *parent)
    : ZVPreferencesPane(label, category, parent)
{
}

ZVFloodPreferencePane::~ZVFloodPreferencePane() = default;

float ZVFloodPreferencePane::exposure(int time, int buffer)
{
    // Exposure grows in proportion to the buffer and falls with the logarithm of the time. 10 s
    // and 512 bytes give 1.333 * ln(2.2), about 1.05, which is LOW; 22 s gives 0 for any buffer,
    // and 23 s falls slightly below 0. time must not be 0, as it divides.
    const float share = float(double(buffer) / 384.0);
    const float rate = float(22.0 / double(time));
    return share * std::log(rate);
}

float ZVFloodPreferencePane::performance(int time)
{
    // The part of 23.5 s left over is measured in powers of 1.5, so each loss of a third costs one
    // step. 1 s gives about 4.89 (EXCELLENT), 10 s about 3.63 (GOOD) and 23 s about -4.5 (POOR).
    const float left = float(1.0 - double(time) / 23.5);
    return std::log(left) / std::log(1.5f) + 5.0f;
}

QString ZVFloodPreferencePane::exposureKey(float value)
{
    // The order matters: step() picks by position, lowest rating first. These are keys for the
    // string table, not the text shown.
    static const char *const words[5] = {"VERY_LOW", "LOW", "MODERATE", "HIGH", "VERY_HIGH"};
    return step(value, words);
}

QString ZVFloodPreferencePane::performanceKey(float value)
{
    static const char *const words[5] = {"POOR", "MODERATE", "FAIR", "GOOD", "EXCELLENT"};
    return step(value, words);
}

QWidget *ZVFloodPreferencePane::loadMainView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);

    m_enabledButton = new QCheckBox(QStringLiteral("Enable flood protection"), view);
    layout->addWidget(m_enabledButton);

    auto *form = new QFormLayout;
    auto slider = [view](int minimum, int maximum, int page) {
        auto *made = new QSlider(Qt::Horizontal, view);
        // The range has to be in place before the binding loads a value: a new QSlider ends at 99
        // and would cut a buffer of 512 down to that.
        made->setRange(minimum, maximum);
        made->setSingleStep(1);
        made->setPageStep(page);
        made->setTickPosition(QSlider::TicksBelow);
        made->setTickInterval(page);
        return made;
    };
    m_timeSlider = slider(MinimumTime, MaximumTime, 2);
    m_bufferSlider = slider(MinimumBuffer, MaximumBuffer, 128);
    m_timeValue = new QLabel(view);
    m_bufferValue = new QLabel(view);
    auto row = [view](QSlider *control, QLabel *value) {
        auto *box = new QWidget(view);
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(control, 1);
        // Room for the longest text keeps the slider from changing its length as the digits
        // change.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("2048 bytes")));
        line->addWidget(value);
        return box;
    };
    form->addRow(QStringLiteral("Time window:"), row(m_timeSlider, m_timeValue));
    form->addRow(QStringLiteral("Bytes per window:"), row(m_bufferSlider, m_bufferValue));

    // The pointers come in by reference, so the one helper fills the members of whichever gauge it
    // builds.
    auto gauge = [view, form](const QString &title, QPointer<PCLevelIndicator> &indicator, QPointer<QLabel> &word) {
        indicator = new PCLevelIndicator(view);
        indicator->setMinValue(0);
        indicator->setMaxValue(5);
        word = new QLabel(view);
        word->setTextFormat(Qt::PlainText);
        auto *box = new QWidget(view);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(indicator);
        column->addWidget(word);
        form->addRow(title, box);
    };
    gauge(QStringLiteral("Flood exposure:"), m_levelIndicator, m_textField);
    gauge(QStringLiteral("Performance:"), m_levelIndicator2, m_textField2);
    layout->addLayout(form);
    layout->addStretch(1);

    m_binder = new ZVBinder(view);
    m_binder->bind(m_enabledButton, EnabledKey);
    m_binder->bind(m_timeSlider, DelayKey);
    m_binder->bind(m_bufferSlider, BufferKey);
    // The gauges follow a drag as it goes, before the value is written.
    for (QSlider *control : {m_timeSlider.data(), m_bufferSlider.data()}) {
        connect(control, &QSlider::sliderMoved, this, &ZVFloodPreferencePane::recalculateExposure);
        connect(control, &QSlider::valueChanged, this, &ZVFloodPreferencePane::recalculateExposure);
    }
    connect(m_enabledButton, &QAbstractButton::toggled, this, &ZVFloodPreferencePane::recalculateExposure);
    // A binding loads a changed setting with the controls' signals blocked.
    connect(RBUserDefaults::standardUserDefaults(), &RBUserDefaults::valueChanged, this, [this](const QString &key) {
        // The store reports other keys through the same signal; only these three affect the
        // ratings.
        if (key == EnabledKey || key == DelayKey || key == BufferKey)
            recalculateExposure();
    });
    // Fills the gauges and labels once, without relying on a signal from the controls.
    recalculateExposure();
    return view;
}

void ZVFloodPreferencePane::recalculateExposure()
{
    // The settings connection belongs to the pane and can fire after the view and its widgets are
    // gone; the QPointers are null then.
    if (!m_timeSlider || !m_bufferSlider || !m_enabledButton || !m_levelIndicator || !m_levelIndicator2 || !m_textField
        || !m_textField2)
        return;
    // sliderPosition: where a drag is, also before the value follows it.
    const int time = m_timeSlider->sliderPosition();
    const int buffer = m_bufferSlider->sliderPosition();
    if (m_timeValue)
        m_timeValue->setText(QStringLiteral("%1 s").arg(time));
    if (m_bufferValue)
        m_bufferValue->setText(QStringLiteral("%1 bytes").arg(buffer));
    if (m_enabledButton->isChecked()) {
        m_levelIndicator->setDoubleValue(exposure(time, buffer));
        m_levelIndicator2->setDoubleValue(performance(time));
    } else {
        // With protection off both gauges stand at 5, which gives the words VERY_HIGH and
        // EXCELLENT.
        m_levelIndicator->setDoubleValue(m_levelIndicator->maxValue());
        m_levelIndicator2->setDoubleValue(m_levelIndicator2->maxValue());
    }
    // The words are chosen from what the gauges hold, so one path serves both the calculated and
    // the maximum values.
    const float first = float(m_levelIndicator->doubleValue());
    const float second = float(m_levelIndicator2->doubleValue());
    m_textField->setText(ZVStringTables::displayedString(Table, exposureKey(first)));
    m_textField2->setText(ZVStringTables::displayedString(Table, performanceKey(second)));
}
