#pragma once
// The "Flood Protection" page: the agent's flood control (floodEnabled,
// floodDelay in seconds, bufferMax in bytes) with two gauges that rate the
// chosen settings: how exposed the user is to being dropped for flooding,
// and how fast lines still go out. Each gauge shows a word from the
// "FloodProtection" table. The time runs from 1 to 23 s, where both
// ratings are defined; the buffer from 512 bytes (below that the agent
// refuses ordinary IRC lines) to 2,048.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include "gui/preferences/window/PCLevelIndicator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSlider>

class ZVBinder;

class ZVFloodPreferencePane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVFloodPreferencePane(const QString &label, const QString &category, QObject *parent = nullptr);
    ~ZVFloodPreferencePane() override;

    static constexpr int MinimumTime = 1;
    static constexpr int MaximumTime = 23;
    static constexpr int MinimumBuffer = 512;
    static constexpr int MaximumBuffer = 2048;

    // The ratings for `time` seconds and `buffer` bytes, in single precision
    // (the performance is not a number past 23.5 s).
    static float exposure(int time, int buffer);
    static float performance(int time);
    // The table's key for a gauge's value (not a number rates highest).
    static QString exposureKey(float value);
    static QString performanceKey(float value);

    // Sets both gauges (each at its maximum while protection is off) and
    // their words from the sliders and the switch.
    void recalculateExposure();

    QSlider *timeSlider() const { return m_timeSlider; }
    QSlider *bufferSlider() const { return m_bufferSlider; }
    QAbstractButton *enabledButton() const { return m_enabledButton; }
    PCLevelIndicator *levelIndicator() const { return m_levelIndicator; }
    PCLevelIndicator *levelIndicator2() const { return m_levelIndicator2; }
    QLabel *textField() const { return m_textField; }
    QLabel *textField2() const { return m_textField2; }

protected:
    QWidget *loadMainView() override;

private:
    QPointer<QSlider> m_timeSlider;
    QPointer<QSlider> m_bufferSlider;
    QPointer<QAbstractButton> m_enabledButton;
    QPointer<PCLevelIndicator> m_levelIndicator;
    QPointer<PCLevelIndicator> m_levelIndicator2;
    QPointer<QLabel> m_textField;
    QPointer<QLabel> m_textField2;
    QPointer<QLabel> m_timeValue;
    QPointer<QLabel> m_bufferValue;
    ZVBinder *m_binder = nullptr;
};
