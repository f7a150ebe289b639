#pragma once
// A white spinning indicator of indeterminate progress, drawn as twelve
// spokes (the brightest first) by whoever owns it (paint()); while spinning
// a timer turns it by one spoke every animationDelay seconds and repaints
// the parent control. With the default delay of 1/12 s it turns once per
// second. Stopped, it is drawn still (displayedWhenStopped) or not at all.

#include <QColor>
#include <QLineF>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QVariant>

class QPainter;

class WhiteIntermProgIndicator : public QObject
{
    Q_OBJECT
public:
    struct Spoke
    {
        QLineF line;
        QColor color;
    };

    explicit WhiteIntermProgIndicator(QObject *parent = nullptr);
    ~WhiteIntermProgIndicator() override;

    double doubleValue() const { return m_doubleValue; }
    // Clamped to 0 ... 1.
    void setDoubleValue(double value);
    double animationDelay() const { return m_animationDelay; }
    // Applies to the next start.
    void setAnimationDelay(double seconds);
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);
    bool isSpinning() const { return m_timer != nullptr; }
    void setSpinning(bool spinning);
    // Spinning follows the value's truth (text "YES"/"true"/"1", a non-zero
    // number); anything else stops it.
    void setObjectValue(const QVariant &value);

    QWidget *parentControl() const { return m_parentControl; }
    void setParentControl(QWidget *control) { m_parentControl = control; }
    QTimer *timer() const { return m_timer; }

    // One step: a twelfth of a turn, and a repaint of the parent control.
    void animate();

    // The spokes for `frame` (none when stopped and not displayed). In
    // y-down widgets pass flipped = true.
    QList<Spoke> spokes(const QRectF &frame, bool flipped = true) const;
    // Draws the spokes with round caps, 0.08 of the size wide; the
    // painter's own pen is left as it was.
    void paint(QPainter &painter, const QRectF &frame, bool flipped = true) const;

private:
    double m_doubleValue = 0;
    double m_animationDelay = 1.0 / 12;
    bool m_displayedWhenStopped = true;
    QPointer<QTimer> m_timer;
    QPointer<QWidget> m_parentControl;
};
