#include "agent/services/control/ZVCountBadge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ZVCountBadge {

namespace {
constexpr qreal BadgeX = 6;
constexpr qreal BadgeBottom = 1; // above the image's bottom edge
constexpr qreal BadgeHeight = 14;
constexpr qreal MinBadgeWidth = 20;
constexpr int ImageHeight = 17;
constexpr qreal Radius = 7;
} // namespace

QFont font()
{
    // 11 points on a 72 dpi screen: 11 pixels.
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

Geometry geometry(quint64 count, const QLocale &locale)
{
    Geometry g;
    QLocale grouped(locale);
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    g.text = grouped.toString(count);
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(g.text);
    const qreal width = std::max(textWidth + 8, MinBadgeWidth);
    g.imageSize = QSize(int(std::ceil(width + 8)), ImageHeight);
    g.badge = QRectF(BadgeX, ImageHeight - BadgeBottom - BadgeHeight, width, BadgeHeight);
    g.radius = Radius;
    g.textBox = g.badge.translated(0.25, -0.5);
    return g;
}

QImage render(quint64 count, const QLocale &locale)
{
    const Geometry g = geometry(count, locale);
    QImage image(g.imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Straight edges from x + 7 to x + width - 7, half circles at both ends.
    QPainterPath pill;
    pill.addRoundedRect(g.badge, g.radius, g.radius);
    painter.fillPath(pill, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.6f));

    painter.setFont(font());
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.85f));
    painter.drawText(g.textBox, Qt::AlignCenter, g.text);
    return image;
}

} // namespace ZVCountBadge
