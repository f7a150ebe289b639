/*
 * Loads named images, makes lightened or darkened copies of them, and paints images, rounded
 * outlines and gradients with a caller's QPainter. The name travels inside the image as text
 * metadata, and imageWithHighlight uses it as the key of a cache shared by the whole process. The
 * geometry helpers only compute points and paths. Functions that change painter settings here save
 * and restore them around their own drawing.
 */
#include "gui/windows/views/ZVImageDrawing.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBLinearAxialShading.h"
#include "core/utilities/system/RBResources.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ZVImageDrawing {

namespace {

const QString kNameKey = QStringLiteral("name");

// Darkened copies of named images, kept for the process's life.
QHash<QString, QImage> &highlightCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace

QImage imageNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    // The name is tried as given first, which serves names that already carry an extension such as
    // "gem2.tiff"; only then is "png" added.
    QString path = RBResources::pathForResource(name, QString(), QStringLiteral("images"));
    if (path.isEmpty())
        path = RBResources::pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
    QImage image;
    if (path.isEmpty() || !image.load(path))
        return {};
    return withName(image, name);
}

QString imageName(const QImage &image) { return image.text(kNameKey); }

QImage withName(QImage image, const QString &name)
{
    // The image is a by-value copy, so tagging it leaves the caller's image without the new name.
    if (!image.isNull())
        image.setText(kNameKey, name);
    return image;
}

// An image of 64 by 32 pixels with a device pixel ratio of 2 measures 32 by 16 here.
QSizeF pointSize(const QImage &image) { return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize(); }

QRectF centeredRectForSize(const QSizeF &size, const QRectF &rect)
{
    return RBImageTools::centeredRectForSize(size, rect);
}

void drawCenteredInRect(QPainter &painter, const QImage &image, const QRectF &rect)
{
    if (image.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(centeredRectForSize(pointSize(image), rect), image);
    painter.restore();
}

QImage imageWithAlpha(const QImage &image, float alpha)
{
    // Both limits are exclusive: exactly 0.05 or 0.95 still makes a lightened copy.
    if (alpha < 0.05f)
        return {};
    if (alpha > 0.95f)
        return image;
    return RBImageTools::imageWithAlpha(image, alpha);
}

QImage imageWithHighlight(const QImage &image, float fraction)
{
    // The cache looks at the name alone, not at the pixels or the fraction. Different pictures
    // given the same name through withName would therefore share one darkened copy.
    const QString name = imageName(image);
    if (!name.isEmpty()) {
        const auto found = highlightCache().constFind(name);
        if (found != highlightCache().constEnd())
            return *found;
    }
    // The copy is a new image: it does not carry the original's name.
    QImage darker = RBImageTools::imageWithHighlight(image, fraction);
    // If the name stayed, darkening this copy again would find the cache entry and return it no
    // darker than before.
    darker.setText(kNameKey, QString());
    if (!name.isEmpty())
        highlightCache().insert(name, darker);
    return darker;
}

// For x 10, y 20, width 100 and height 40 the centre is (60, 40) and the top centre (60, 60).
// QRectF::top() is the smaller y, so it matches the "bottom" points here.
QPointF centerPoint(const QRectF &r) { return {r.x() + r.width() * 0.5, r.y() + r.height() * 0.5}; }
QPointF topCenterPoint(const QRectF &r) { return {r.x() + r.width() * 0.5, r.y() + r.height()}; }
QPointF topLeftPoint(const QRectF &r) { return {r.x(), r.y() + r.height()}; }
QPointF topRightPoint(const QRectF &r) { return {r.x() + r.width(), r.y() + r.height()}; }
QPointF leftCenterPoint(const QRectF &r) { return {r.x(), r.y() + r.height() * 0.5}; }
QPointF bottomCenterPoint(const QRectF &r) { return {r.x() + r.width() * 0.5, r.y()}; }
QPointF bottomLeftPoint(const QRectF &r) { return {r.x(), r.y()}; }
QPointF bottomRightPoint(const QRectF &r) { return {r.x() + r.width(), r.y()}; }
QPointF rightCenterPoint(const QRectF &r) { return {r.x() + r.width(), r.y() + r.height() * 0.5}; }

QPainterPath roundRectInRect(const QRectF &rect, float radius, unsigned corners)
{
    const qreal r = radius;
    // The corners of this inset rectangle are the centres of the arcs. The radius should be at
    // most half the shorter side; beyond that the inner width or height turns negative and the
    // edge lines run backwards.
    const QRectF inner = rect.adjusted(r, r, -r, -r);
    QPainterPath path;
    // Angles run from +x towards +y; QPainterPath counts them the other way.
    auto arc = [&path, r](const QPointF &centre, qreal from) {
        // Each arc covers a quarter turn, from the end of one edge to the start of the next. With
        // 180 it starts at (x, y + r) and ends at (x + r, y), which is why the path begins at the
        // first of these points.
        path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -from, -90);
    };
    auto relative = [&path](qreal dx, qreal dy) { path.lineTo(path.currentPosition() + QPointF(dx, dy)); };

    // The corners must be visited in this order, because each edge starts from the point where the
    // previous corner left the path.
    if (corners & MinXMinYCorner) {
        path.moveTo(rect.x(), rect.y() + r);
        arc(inner.topLeft(), 180);
    } else {
        path.moveTo(rect.x(), rect.y());
    }
    if (corners & MaxXMinYCorner) {
        // After a square corner this line stops one radius short of the arc: with x 0, width 100
        // and radius 5 it ends at 90 and the arc begins at 95. arcTo joins the gap with a straight
        // line, so both cases give a full edge.
        relative(inner.width(), 0);
        arc(QPointF(inner.right(), inner.top()), 270);
    } else {
        path.lineTo(rect.x() + rect.width(), rect.y());
    }
    if (corners & MaxXMaxYCorner) {
        relative(0, inner.height());
        arc(inner.bottomRight(), 0);
    } else {
        path.lineTo(rect.x() + rect.width(), rect.y() + rect.height());
    }
    if (corners & MinXMaxYCorner) {
        relative(-inner.width(), 0);
        arc(QPointF(inner.left(), inner.bottom()), 90);
    } else {
        path.lineTo(rect.x(), rect.y() + rect.height());
    }
    // Closing the path draws the remaining edge at minimum x back to the starting point.
    path.closeSubpath();
    return path;
}

void drawRectWithGradientFromTo(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to)
{
    // Both points have x 0, so the colour varies along y only and the rectangle's x and width have
    // no effect.
    RBLinearAxialShading(from, to).drawFromPointToPoint(painter, QPointF(0, rect.y()),
                                                        QPointF(0, rect.y() + rect.height()));
}

void drawRectWithLeftRoRightGradientFromTo(QPainter &painter, const QRectF &rect, const QColor &from,
                                           const QColor &to)
{
    RBLinearAxialShading(from, to).drawFromPointToPoint(painter, QPointF(rect.x(), 0),
                                                        QPointF(rect.x() + rect.width(), 0));
}

void drawRectWithSlowGradientFromTo(QPainter &painter, const QPainterPath &path, const QRectF &rect,
                                    const QColor &from, const QColor &to)
{
    const int n = int(rect.height());
    if (n < 1)
        return;
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    // The division is by n, not n - 1: red from 0 to 1 over a height of 4 gives bands of 0, 0.25,
    // 0.5 and 0.75.
    const float steps[4] = {(b.redF() - a.redF()) / n, (b.greenF() - a.greenF()) / n, (b.blueF() - a.blueF()) / n,
                            (b.alphaF() - a.alphaF()) / n};
    // The rectangle supplies only the number of bands; their position and width come from the
    // path's bounds. A path 20 high with a rectangle 10 high is filled over its first 10 units.
    // Bands span the full bounds, so a caller that wants the path's outline respected has to set
    // it as the clip.
    QRectF remaining = path.boundingRect();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < n; ++k) {
        const QRectF band(remaining.x(), remaining.y(), remaining.width(), 1);
        // setTop moves only this edge and leaves the opposite one in place, so band k starts k
        // units from the original edge.
        remaining.setTop(remaining.top() + 1);
        // Each value is computed from the start colour rather than added up, so rounding errors do
        // not accumulate; the clamp catches what rounding remains at the ends of the range.
        auto component = [k](float start, float step) { return std::clamp(start + float(k) * step, 0.0f, 1.0f); };
        painter.fillRect(band, QColor::fromRgbF(component(a.redF(), steps[0]), component(a.greenF(), steps[1]),
                                                component(a.blueF(), steps[2]), component(a.alphaF(), steps[3])));
    }
    painter.restore();
}

} // namespace ZVImageDrawing
