/*
 * Centres a cell's text by insetting the frame before passing it to the base cell, in both layout
 * and drawing, so the two work from the same rectangle.
 */
#include "core/interface/cells/VerticallyCenteredTextFieldCell.h"

#include <QFontMetricsF>
#include <cmath>

QRectF VerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(const QRectF &frame) const
{
    const QFontMetricsF metrics(font());
    // Height 22 with a 15-unit line gives floor(3.5) = 3.
    const int offset = int(std::floor((frame.height() - (metrics.ascent() + metrics.descent())) / 2));
    return frame.adjusted(0, offset, 0, -offset);
}

QRectF VerticallyCenteredTextFieldCell::layout(const QRectF &frame) const
{
    return RBTextCell::layout(adjustFrameToVerticallyCenterText(frame));
}

void VerticallyCenteredTextFieldCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    RBTextCell::drawInterior(painter, adjustFrameToVerticallyCenterText(frame));
}
