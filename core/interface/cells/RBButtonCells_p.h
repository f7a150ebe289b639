#pragma once
// What the kit's flat button cells share: their face (fill, the gradient
// over the top half, the pressed overlay), their one-pixel border, and their
// archive forms (a colour as the list of its four RGB components, 0 to 1; an
// image as TIFF data).

#include "core/interface/drawing/RBLinearAxialShading.h"
#include "core/utilities/storage/RBCoder.h"

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace RBButtonCells {

QColor white(qreal level, qreal alpha = 1.0);
// The shading every flat cell paints: white to white 0.95.
RBLinearAxialShading defaultShading();
void paintFace(QPainter &painter, const QRectF &frame, const QColor &fill, const RBLinearAxialShading &shading,
               bool highlighted);
void frameRect(QPainter &painter, const QRectF &frame, const QColor &color);

void encodeColor(RBCoder &coder, const QColor &color, const QString &key);
// The colour under `key`; `fallback` when absent or malformed.
QColor decodeColor(RBCoder &coder, const QString &key, const QColor &fallback);

QByteArray tiffData(const QImage &image);
QImage imageFromTiff(const QByteArray &data);

} // namespace RBButtonCells
