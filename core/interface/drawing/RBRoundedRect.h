#pragma once
// A rectangle with circular corners built from four arcs.

#include <QPainterPath>
#include <QRectF>

namespace RBRoundedRect {

// The radius is at most half the shorter side (a larger one gives a
// stadium); 0 gives the plain rectangle.
qreal effectiveRadius(const QRectF &rect, qreal radius);
QPainterPath path(const QRectF &rect, qreal radius);

} // namespace RBRoundedRect
