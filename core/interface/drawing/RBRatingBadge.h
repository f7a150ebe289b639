#pragma once
// Five-star rating pictures ("1StarBlue.png" full, "1StarBlueWhite.png" half,
// "1StarWhite.png" empty), one shared renderer caching a picture per value.

#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QImage>

class RBRatingBadge : public RBSharedObject
{
    Q_OBJECT
public:
    explicit RBRatingBadge(QObject *parent = nullptr);

    // Five stars side by side: full while the rest of the value is at least
    // 1, half while at least 0.5, else empty. Null when a star is missing.
    QImage badgeForValue(double value);

    QImage fullStar() const { return m_fullStar; }
    QImage halfStar() const { return m_halfStar; }
    QImage emptyStar() const { return m_emptyStar; }

private:
    QImage m_fullStar;
    QImage m_halfStar;
    QImage m_emptyStar;
    QHash<float, QImage> m_badges;
};
