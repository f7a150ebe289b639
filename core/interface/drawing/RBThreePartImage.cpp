/*
 * Draws a bar from three images: the caps are sized from the rectangle's height and the middle
 * gets the width that is left. drawNamed() only fetches the images by name and passes them to
 * draw().
 */
#include "core/interface/drawing/RBThreePartImage.h"

#include "core/interface/drawing/RBKitImages.h"

namespace RBThreePartImage {

namespace {

// Uses the size in logical units, so a high-density image is not taken for a wider one. A 10 x 20
// cap at height 30 comes out 15 wide; a null image counts as 0.
qreal widthAtHeight(const QImage &image, qreal height)
{
    if (image.isNull())
        return 0;
    const QSizeF size = image.deviceIndependentSize();
    return size.height() > 0 ? size.width() * height / size.height() : 0;
}

} // namespace

void draw(QPainter &painter, const QRectF &rect, const QImage &left, const QImage &middle, const QImage &right,
          QPainter::CompositionMode mode)
{
    if (rect.isEmpty())
        return;
    qreal leftWidth = widthAtHeight(left, rect.height());
    qreal rightWidth = widthAtHeight(right, rect.height());
    // Caps of 30 and 10 in a rectangle 20 wide are scaled by 0.5 to 15 and 5, leaving nothing for
    // the middle.
    if (leftWidth + rightWidth > rect.width() && leftWidth + rightWidth > 0) {
        const qreal factor = rect.width() / (leftWidth + rightWidth);
        leftWidth *= factor;
        rightWidth *= factor;
    }
    painter.save();
    painter.setCompositionMode(mode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!left.isNull())
        painter.drawImage(QRectF(rect.left(), rect.top(), leftWidth, rect.height()), left);
    const qreal middleWidth = rect.width() - leftWidth - rightWidth;
    if (!middle.isNull() && middleWidth > 0)
        painter.drawImage(QRectF(rect.left() + leftWidth, rect.top(), middleWidth, rect.height()), middle);
    if (!right.isNull())
        painter.drawImage(QRectF(rect.right() - rightWidth, rect.top(), rightWidth, rect.height()), right);
    painter.restore();
}

void drawNamed(QPainter &painter, const QRectF &rect, const QString &left, const QString &middle,
               const QString &right, QPainter::CompositionMode mode)
{
    draw(painter, rect, RBKitImages::imageNamed(left), RBKitImages::imageNamed(middle),
         RBKitImages::imageNamed(right), mode);
}

} // namespace RBThreePartImage
