#pragma once
// A read-only level gauge: holds a double between its minimum and maximum
// (0 and 5 unless set) and draws it as a row of segments. Clicks do not
// change it; only code sets the level.

#include <QWidget>

class PCLevelIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit PCLevelIndicator(QWidget *parent = nullptr);

    // The value as set (also one outside the range, or not a number); the
    // drawing clamps it.
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    double m_value = 0;
    double m_min = 0;
    double m_max = 5;
};
