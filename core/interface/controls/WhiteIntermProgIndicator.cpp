/*
 * The timer doubles as the spinning state: isSpinning() asks just whether m_timer is set, so
 * setSpinning() creates a timer to start and deletes it to stop. Each tick, animate() moves
 * m_doubleValue on and asks the parent control to update; the picture changes when that control
 * calls paint() again. paint() draws what spokes() computes from the phase, so the geometry can be
 * had without a painter.
 */
#include "core/interface/controls/WhiteIntermProgIndicator.h"

#include "core/utilities/observing/RBNumberValue.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

WhiteIntermProgIndicator::WhiteIntermProgIndicator(QObject *parent) : QObject(parent) {}

WhiteIntermProgIndicator::~WhiteIntermProgIndicator()
{
    delete m_timer.data();
}

void WhiteIntermProgIndicator::setDoubleValue(double value)
{
    // NaN would pass through std::clamp and then survive each later step of animate(), so the old
    // value is kept.
    if (std::isnan(value))
        return;
    m_doubleValue = std::clamp(value, 0.0, 1.0);
}

void WhiteIntermProgIndicator::setAnimationDelay(double seconds)
{
    m_animationDelay = seconds;
}

void WhiteIntermProgIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
}

void WhiteIntermProgIndicator::setSpinning(bool spinning)
{
    if (spinning == isSpinning())
        return;
    if (spinning) {
        auto *timer = new QTimer(this);
        // Whole milliseconds: 1/12 s becomes 83. The floor of 1 keeps a zero or negative delay
        // from giving a timer that fires on each pass of the event loop.
        timer->setInterval(std::max(1, int(std::lround(m_animationDelay * 1000))));
        connect(timer, &QTimer::timeout, this, &WhiteIntermProgIndicator::animate);
        timer->start();
        m_timer = timer;
    } else {
        m_timer->stop();
        // Deleting the timer clears the QPointer, and that is what makes isSpinning() false.
        delete m_timer.data();
    }
    if (m_parentControl)
        m_parentControl->update();
}

void WhiteIntermProgIndicator::setObjectValue(const QVariant &value)
{
    setSpinning(RBBoolValue(value));
}

void WhiteIntermProgIndicator::animate()
{
    setDoubleValue(std::fmod(m_doubleValue + 1.0 / 12, 1.0));
    if (m_parentControl)
        m_parentControl->update();
}

QList<WhiteIntermProgIndicator::Spoke> WhiteIntermProgIndicator::spokes(const QRectF &frame, bool flipped) const
{
    if (!isSpinning() && !m_displayedWhenStopped)
        return {};
    const double flip = flipped ? 1 : -1;
    // Rounding absorbs the drift from adding 1/12 repeatedly. A phase just under 1 gives step 12,
    // a full turn and so the same angle as step 0.
    const int step = int(std::lround(m_doubleValue / (1.0 / 12)));
    const float size = float(std::min(frame.width(), frame.height()));
    // Half the smaller side is added to x, so in a 100 x 20 frame the centre is 10 from the left
    // edge.
    const QPointF centre(frame.x() + size / 2, frame.y() + frame.height() / 2);
    constexpr double kDegree = M_PI / 180;
    // Step 0 points up: 270 degrees gives (0, -1) in y-down coordinates, and the negated angle
    // gives (0, 1) in y-up ones. The constant for the stopped state is the same 270 degrees in
    // radians.
    float angle = isSpinning() ? float(flip * (step * 30 + 270) * kDegree) : float(flip * 4.712389);
    const double outer = size >= 32 ? size * 0.38 : size * 0.48;
    const double inner = size >= 32 ? size * 0.23 : size * 0.27;
    QList<Spoke> out;
    for (int i = 0; i < 12; ++i) {
        // The levels run 1.0, 0.5, 0.71 and then 0.8 from the fourth spoke on, where the root
        // passes the cap.
        const float level = i == 0 ? 1.0f : float(std::min(0.8, 0.5 * std::sqrt(double(i))));
        const QPointF direction(std::cos(angle), std::sin(angle));
        out.append({QLineF(centre + inner * direction, centre + outer * direction),
                    QColor::fromRgbF(level, level, level, 1.0f)});
        angle -= float(flip * 30 * kDegree);
    }
    return out;
}

void WhiteIntermProgIndicator::paint(QPainter &painter, const QRectF &frame, bool flipped) const
{
    const QList<Spoke> lines = spokes(frame, flipped);
    if (lines.isEmpty())
        return;
    const qreal size = std::min(frame.width(), frame.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Spoke &spoke : lines) {
        painter.setPen(QPen(spoke.color, size * 0.08, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(spoke.line);
    }
    painter.restore();
}
