#pragma once
// The image of an unread count in the status menu: the count, grouped by the
// locale ("1,234" in English), in white bold text on a dark translucent pill.
// The image is 17 pixels high; the pill is 14 high with rounded ends of
// radius 7 and at least 20 wide, with 6 pixels of room to its left and 2 to
// its right.

#include <QFont>
#include <QImage>
#include <QLocale>
#include <QRectF>
#include <QSize>
#include <QString>

namespace ZVCountBadge {

struct Geometry
{
    QString text;
    QSize imageSize;
    QRectF badge;   // the pill's bounds, in image coordinates (y down)
    qreal radius = 7;
    QRectF textBox; // where the text is drawn: centred on the pill, a quarter pixel right, half a pixel up
};

QFont font();
Geometry geometry(quint64 count, const QLocale &locale = QLocale());
QImage render(quint64 count, const QLocale &locale = QLocale());

} // namespace ZVCountBadge
