/*
 * Builds a rounded rectangle path, first limiting the radius so that opposite corners cannot
 * overlap.
 */
#include "core/interface/drawing/RBRoundedRect.h"

#include <algorithm>

namespace RBRoundedRect {

qreal effectiveRadius(const QRectF &rect, qreal radius)
{
    // A 100 x 20 rectangle allows at most 10, so a radius of 30 becomes 10 and a negative one
    // becomes 0.
    const qreal half = 0.5 * std::min(std::abs(rect.width()), std::abs(rect.height()));
    return std::clamp(radius, qreal(0), half);
}

QPainterPath path(const QRectF &rect, qreal radius)
{
    const QRectF r = rect.normalized();
    const qreal radiusUsed = effectiveRadius(r, radius);
    QPainterPath path;
    if (radiusUsed <= 0) {
        path.addRect(r);
        return path;
    }
    const QRectF inner = r.adjusted(radiusUsed, radiusUsed, -radiusUsed, -radiusUsed);
    const qreal d = 2 * radiusUsed;
    // The square around a corner's circle, given the circle's centre, which is a corner of
    // `inner`.
    auto corner = [&](qreal cx, qreal cy) { return QRectF(cx - radiusUsed, cy - radiusUsed, d, d); };
    // Clockwise on screen from the top-left corner; each arc is joined to
    // the previous one by a straight line.
    path.arcMoveTo(corner(inner.left(), inner.top()), 180);
    // Angles start at 3 o'clock and grow counter-clockwise, so each sweep of -90 turns clockwise,
    // here from the left edge to the top.
    path.arcTo(corner(inner.left(), inner.top()), 180, -90);
    path.arcTo(corner(inner.right(), inner.top()), 90, -90);
    path.arcTo(corner(inner.right(), inner.bottom()), 0, -90);
    path.arcTo(corner(inner.left(), inner.bottom()), 270, -90);
    // Closing the path draws the left edge.
    path.closeSubpath();
    return path;
}

} // namespace RBRoundedRect
