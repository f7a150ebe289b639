/*
 * Paints a two-colour gradient as a very wide polygon whose two ends pass through the given points
 * at right angles to the line joining them.
 */
#include "core/interface/drawing/RBLinearAxialShading.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

RBLinearAxialShading::RBLinearAxialShading(const QColor &color1, const QColor &color2)
    : m_color1(color1.toRgb()), m_color2(color2.toRgb())
{
}

QColor RBLinearAxialShading::colorAt(qreal t) const
{
    // For example, red 0 and red 1 at t = 0.25 give 0.25.
    t = std::clamp<qreal>(t, 0, 1);
    auto mix = [t](float a, float b) { return float(t * b + (1 - t) * a); };
    return QColor::fromRgbF(mix(m_color1.redF(), m_color2.redF()), mix(m_color1.greenF(), m_color2.greenF()),
                            mix(m_color1.blueF(), m_color2.blueF()), mix(m_color1.alphaF(), m_color2.alphaF()));
}

void RBLinearAxialShading::drawFromPointToPoint(QPainter &painter, const QPointF &from, const QPointF &to) const
{
    const QPointF axis = to - from;
    const qreal length = std::hypot(axis.x(), axis.y());
    // Two equal points have no direction, and the division by the length below would fail.
    if (length <= 0)
        return;
    // Reaches past any surface we paint on.
    constexpr qreal kReach = 1e5;
    // The axis turned by 90 degrees and stretched to kReach. From (0, 0) to (0, 10) it is
    // (-100000, 0), so the band is 200000 wide and 10 high.
    const QPointF normal = QPointF(-axis.y(), axis.x()) / length * kReach;
    const QPolygonF band({from + normal, to + normal, to - normal, from - normal});
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, m_color1);
    gradient.setColorAt(1, m_color2);
    painter.save();
    painter.setPen(Qt::NoPen);
    // A gradient brush goes on with its end colours past both points; the polygon's edges are what
    // stop the paint there.
    painter.setBrush(gradient);
    painter.drawPolygon(band);
    painter.restore();
}
