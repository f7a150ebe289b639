/*
 * Joins star pictures into five-star rating badges and caches each finished badge by its value.
 * The stars are fetched once on construction, so a later change to the named images does not reach
 * an existing object.
 */
#include "core/interface/drawing/RBRatingBadge.h"

#include "core/interface/drawing/RBKitImages.h"

#include <QPainter>

RB_SHARED_CLASS(RBRatingBadge);

RBRatingBadge::RBRatingBadge(QObject *parent)
    : RBSharedObject(parent)
    , m_fullStar(RBKitImages::imageNamed(QStringLiteral("1StarBlue.png")))
    , m_halfStar(RBKitImages::imageNamed(QStringLiteral("1StarBlueWhite.png")))
    , m_emptyStar(RBKitImages::imageNamed(QStringLiteral("1StarWhite.png")))
{
}

QImage RBRatingBadge::badgeForValue(double value)
{
    // Values that round to the same float share one picture.
    const float key = float(value);
    if (const auto found = m_badges.constFind(key); found != m_badges.cend())
        return *found;
    // This null result is not cached.
    if (m_fullStar.isNull() || m_halfStar.isNull() || m_emptyStar.isNull())
        return QImage();
    const QSizeF star = m_fullStar.deviceIndependentSize();
    const qreal ratio = m_fullStar.devicePixelRatio();
    QImage badge((QSizeF(star.width() * 5, star.height()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    badge.setDevicePixelRatio(ratio);
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    double rest = value;
    for (int position = 0; position < 5; ++position) {
        // A value of 3.5 gives three full stars, a half one at rest 0.5, and an empty one at -0.5.
        // Values of 5 or more fill all five, and negative ones leave all five empty.
        const QImage &picture = rest >= 1 ? m_fullStar : rest >= 0.5 ? m_halfStar : m_emptyStar;
        painter.drawImage(QRectF(QPointF(position * star.width(), 0), star), picture);
        rest -= 1;
    }
    painter.end();
    m_badges.insert(key, badge);
    return badge;
}
