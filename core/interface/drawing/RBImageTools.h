#pragma once
// The kit's image toolbox: operations that make new images from an image
// (scaled, faded, darkened, rounded, shadowed, recoloured) and centre images
// in rectangles. Every operation leaves its input unchanged and returns a new
// premultiplied ARGB image, or the input itself where stated. One image
// pixel is one unit of the rectangles and sizes here.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace RBImageTools {

// An image of the size filled with the colour.
QImage loadingImage(const QSize &size, const QColor &color);

// A copy resized to side x side (the aspect ratio is not kept).
QImage thumbnailImage(const QImage &image, int side = 32);
// imageByScalingProportionallyToSize with (side, side).
QImage proportionalThumbnail(const QImage &image, qreal side);

// Where a picture of `source` size goes in a `target` canvas: scaled by the
// smaller ratio and centred along the axis with room to spare.
QRectF proportionalPictureRect(const QSizeF &source, const QSizeF &target);
// A canvas of the target size with the picture scaled into it; the image
// itself when a side of either size is below 1.
QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &target);
// As above with a white-backed shadow (the picture gets 8 less room and sits
// up-left of its shadow), a frame (white inside, grey 0.6 outside) and a
// glossy sheen over its upper part. `flipped` mirrors the result vertically.
// A null image gives a null image.
QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &target, bool flipped,
                                          bool addFrame, bool addShadow, bool addSheen);

// Darkened by black at `alpha` over its visible pixels only.
QImage imageWithHighlight(const QImage &image, qreal alpha);
// Faded towards white by 1 - alpha over its visible pixels; below 0.05 a
// transparent image of the same size, above 0.95 the image itself.
QImage imageWithAlpha(const QImage &image, qreal alpha);
// Drawn over black or white.
QImage imageWithBackground(const QImage &image, bool black);
// A selection backdrop 10 wider and higher than the image: the palette's
// highlight colour in a rounded rectangle of radius 3 (the image is not
// drawn into it).
QImage highlightImage(const QImage &image);

// Clipped to a rounded rectangle (radius 3 unless given); an inset crops
// that much from every side first.
QImage roundedImage(const QImage &image);
QImage roundedImageWithInset(const QImage &image, qreal inset);
QImage roundedImageWithRadius(const QImage &image, qreal radius);
QImage roundedImageWithInsetRadius(const QImage &image, qreal inset, qreal radius);

// 4 wider and higher: the picture at (0, 0) over its shadow at (2, 2), blur 3.
QImage shadowedImage(const QImage &image);
// 5 wider and higher: the picture at (1, 3) over its shadow at (0, 1), blur 2.
QImage dropShadowedImage(const QImage &image);

// The size reduced (never enlarged) to fit the rectangle, keeping its aspect,
// and centred in it.
QRectF centeredRectForSize(const QSizeF &size, const QRectF &rect);
void drawCenteredInRect(QPainter &painter, const QImage &image, const QRectF &rect);

// Every visible pixel in the colour, its transparency kept.
QImage imageByFillingVisibleAlphaWithColor(const QImage &image, const QColor &color);
// Each pixel's luminance as grey, its transparency kept.
QImage imageByConvertingToBlackAndWhite(const QImage &image);

// The rounded rectangle with both radii equal to `radius`, each clamped to
// half its side.
QPainterPath bezierPathWithRoundRectInRect(const QRectF &rect, qreal radius);

// The picture's transparency as `color`, blurred, at `offset` on a canvas of
// `canvasSize` with the picture at `picture` above it.
QImage composeWithShadow(const QImage &image, const QSize &canvasSize, const QPointF &picture,
                         const QPointF &offset, qreal blur, const QColor &color);

} // namespace RBImageTools
