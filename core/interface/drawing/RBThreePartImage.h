#pragma once
// A horizontal three-part picture: a left cap, a middle stretched across the
// space the caps leave, and a right cap, each as tall as the target
// rectangle. Buttons, the summary strip and the cards draw with it.

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace RBThreePartImage {

// Caps keep their width scaled to the rectangle's height; when the caps are
// wider than the rectangle they share it in proportion and no middle shows.
void draw(QPainter &painter, const QRectF &rect, const QImage &left, const QImage &middle, const QImage &right,
          QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

// The kit images "<prefix>1", "<prefix>2" and "<prefix>3" (left, middle,
// right), or any three names.
void drawNamed(QPainter &painter, const QRectF &rect, const QString &left, const QString &middle,
               const QString &right, QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

} // namespace RBThreePartImage
