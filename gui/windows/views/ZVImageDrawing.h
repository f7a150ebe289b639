#pragma once
// The front end's drawing helpers for custom views and cells: images fitted
// or centred in rectangles, washed-out and darkened copies, points of a
// rectangle, a rectangle with a chosen set of rounded corners and three
// gradient fills.
//
// An image's name is the resource name it was loaded by (imageNamed), kept in
// its text key "name"; images made in code have none.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace ZVImageDrawing {

// A resource image by name, carrying that name (null when missing).
QImage imageNamed(const QString &name);
QString imageName(const QImage &image);
QImage withName(QImage image, const QString &name);
// The image's size in drawing units (pixels over its device pixel ratio).
QSizeF pointSize(const QImage &image);

// The size reduced (never enlarged) to fit the rectangle, keeping its aspect
// ratio, and centred in it.
QRectF centeredRectForSize(const QSizeF &size, const QRectF &rect);
// The whole image into centeredRectForSize, source over, fully opaque.
void drawCenteredInRect(QPainter &painter, const QImage &image, const QRectF &rect);
// Below 0.05 an empty image (no size), above 0.95 the image itself, else a
// copy whose drawn pixels are lightened by white at 1 - alpha.
QImage imageWithAlpha(const QImage &image, float alpha);
// A copy whose drawn pixels are darkened by black at `fraction`. A named
// image's result is kept under its name for good: later requests for that
// name get it back whatever their fraction. Unnamed images are drawn anew.
QImage imageWithHighlight(const QImage &image, float fraction);

// Points of a rectangle, "top" being the larger y (drawing with y upwards).
QPointF centerPoint(const QRectF &rect);
QPointF topCenterPoint(const QRectF &rect);
QPointF topLeftPoint(const QRectF &rect);
QPointF topRightPoint(const QRectF &rect);
QPointF leftCenterPoint(const QRectF &rect);
QPointF bottomCenterPoint(const QRectF &rect);
QPointF bottomLeftPoint(const QRectF &rect);
QPointF bottomRightPoint(const QRectF &rect);
QPointF rightCenterPoint(const QRectF &rect);

// Corner bits of roundRectInRect.
enum Corner : unsigned {
    MinXMinYCorner = 0x100,
    MaxXMinYCorner = 0x1000,
    MaxXMaxYCorner = 0x10,
    MinXMaxYCorner = 0x1,
};

// A closed path around the rectangle, the corners in `corners` rounded with
// `radius` (arcs around the rectangle inset by the radius).
QPainterPath roundRectInRect(const QRectF &rect, float radius, unsigned corners);

// A linear gradient between the two colours (each component blended in
// device RGB, alpha included) from y to y + height, resp. from x to x + width,
// across the whole painting surface (not clipped to the rectangle).
void drawRectWithGradientFromTo(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to);
void drawRectWithLeftRoRightGradientFromTo(QPainter &painter, const QRectF &rect, const QColor &from,
                                           const QColor &to);
// n = the rectangle's height truncated: n bands one unit high cut from the
// minimum-y edge of the path's bounds, band k in from + k * (to - from) / n,
// so the last band stops one step short of `to`. Nothing when n < 1.
void drawRectWithSlowGradientFromTo(QPainter &painter, const QPainterPath &path, const QRectF &rect,
                                    const QColor &from, const QColor &to);

} // namespace ZVImageDrawing
