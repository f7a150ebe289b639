#pragma once
// A two-colour linear shading between two points: colour 1 at the first
// point, colour 2 at the second, blended linearly. Only the band between
// the two points (perpendicular to the line joining them) is painted;
// nothing beyond either end.

#include <QColor>
#include <QPointF>

class QPainter;

class RBLinearAxialShading
{
public:
    // Colours are taken as RGB.
    RBLinearAxialShading(const QColor &color1, const QColor &color2);

    QColor color1() const { return m_color1; }
    QColor color2() const { return m_color2; }
    // Each component t * colour 2 + (1 - t) * colour 1, t clamped to 0 ... 1.
    QColor colorAt(qreal t) const;

    void drawFromPointToPoint(QPainter &painter, const QPointF &from, const QPointF &to) const;

private:
    QColor m_color1;
    QColor m_color2;
};
