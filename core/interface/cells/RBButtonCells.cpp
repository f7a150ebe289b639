/*
 * Paints the fill, gradient and border of flat button cells, and turns their colours and images
 * into archive values and back. The painting helpers hand the painter back in the state they got
 * it, and the decoders answer malformed data with a fallback colour or a null image.
 */
#include "core/interface/cells/RBButtonCells_p.h"

#include <QBuffer>
#include <QPainter>
#include <cmath>

namespace RBButtonCells {

QColor white(qreal level, qreal alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

RBLinearAxialShading defaultShading()
{
    return RBLinearAxialShading(Qt::white, white(0.95));
}

void paintFace(QPainter &painter, const QRectF &frame, const QColor &fill, const RBLinearAxialShading &shading,
               bool highlighted)
{
    painter.fillRect(frame, fill);
    // The clip holds the shading inside the frame and within the caller's own clip; the save keeps
    // it from outliving this step.
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    shading.drawFromPointToPoint(painter, QPointF(frame.x() + frame.width() / 2, frame.y()),
                                 QPointF(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2));
    painter.restore();
    // Painted last so that it darkens fill and gradient alike: 0.35 * 255 = 89.25 rounds to alpha
    // 89.
    if (highlighted)
        painter.fillRect(frame, QColor(0, 0, 0, int(std::lround(0.35 * 255))));
}

void frameRect(QPainter &painter, const QRectF &frame, const QColor &color)
{
    painter.save();
    // Half-pixel lines: antialiased, they cover whole pixels exactly.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void encodeColor(RBCoder &coder, const QColor &color, const QString &key)
{
    // Converted first, so a colour held as HSV still yields red, green and blue.
    const QColor rgb = color.toRgb();
    coder.encodeValue(QVariantList{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()}, key);
}

QColor decodeColor(RBCoder &coder, const QString &key, const QColor &fallback)
{
    const QVariantList list = coder.decodeValue(key).toList();
    if (list.size() != 4)
        return fallback;
    float c[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // A number out of range is clamped (1.2 reads as 1), but one entry that is no number
        // discards the whole list.
        c[i] = std::clamp(list[i].toFloat(&ok), 0.0f, 1.0f);
        if (!ok)
            return fallback;
    }
    return QColor::fromRgbF(c[0], c[1], c[2], c[3]);
}

QByteArray tiffData(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "TIFF"))
        return {};
    return data;
}

QImage imageFromTiff(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    return QImage::fromData(data, "TIFF");
}

} // namespace RBButtonCells
