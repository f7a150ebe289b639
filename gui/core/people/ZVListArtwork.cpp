/*
 * Supplies small pictures for list rows. Two are painted on transparent canvases the first time
 * they are asked for, and the third comes from the status transformer; each is then kept in a
 * function static, and callers share its pixels through QImage's implicit sharing.
 */
#include "gui/core/people/ZVListArtwork.h"

#include "core/utilities/observing/TQImageTransformers.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QImage artworkCanvas(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the antialiased shapes would
    // blend with leftover memory.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

namespace ZVListArtwork {

QImage authenticated()
{
    static const QImage image = [] {
        QImage badge = artworkCanvas(24);
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(46, 160, 67));
        painter.drawEllipse(QRectF(2, 2, 20, 20));
        QPen tick(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(7, 12.5);
        path.lineTo(10.5, 16);
        path.lineTo(17, 8.5);
        painter.drawPath(path);
        return badge;
    }();
    return image;
}

QImage offline()
{
    // Read again until the transformers are registered.
    static QImage image;
    // Only a non-null picture ends the lookups, so an early call returns a null image and a later
    // one tries again.
    if (image.isNull())
        if (TQStatusToImageTransformer *transformer = TQStatusToImageTransformer::sharedTransformer())
            image = transformer->transformedValue(8).value<QImage>();
    return image;
}

QImage person16()
{
    static const QImage image = [] {
        QImage figure = artworkCanvas(16);
        QPainter painter(&figure);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(96, 96, 96));
        painter.drawEllipse(QRectF(5, 1.5, 6, 6));
        QPainterPath body;
        body.moveTo(2, 15);
        // Both control points lie at y = 9, so the shoulders peak at (15 + 27 + 27 + 15) / 8 =
        // 10.5, three pixels below the head, which ends at 7.5.
        body.cubicTo(2, 9, 14, 9, 14, 15);
        body.closeSubpath();
        painter.drawPath(body);
        return figure;
    }();
    return image;
}

} // namespace ZVListArtwork
