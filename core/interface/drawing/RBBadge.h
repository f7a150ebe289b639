#pragma once
// Count badges for the application icon: a count in white bold 24 px on a
// red (style 0, "R1"-"R4") or green (other styles, "G1"-"G4") background
// chosen by the label's length, placed in the top-right corner of a
// 128 x 128 canvas. Finished badges are cached per label.

#include "core/utilities/text/RBAttributedText.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QStringList>

constexpr qreal RBLargeBadgeSize = 48.0;
constexpr qreal RBLargeLabelSize = 24.0;

class RBBadge
{
public:
    static constexpr quint64 kCap = 1000000;
    // Room kept free on each side of the label for the background's rim.
    static constexpr qreal kLabelMargin = 8;

    // The style picks the backgrounds once, here; setStyle() later changes
    // only the field.
    explicit RBBadge(qint16 style = 0);

    qint16 style() const { return m_style; }
    void setStyle(qint16 style) { m_style = style; }

    // The value capped at 1000000 on its background; cached per label. Null
    // when the background is missing (nothing is cached then).
    QImage badgeForValue(quint64 value);
    // The label drawn 1 px above the centre of a copy of its background (set
    // smaller when it would not fit inside the rim).
    QImage makeBadgeForLabel(const QString &label) const;
    // The background for a label of that many characters: up to 2 the
    // first, 3 the second, 4 the third, 5 and more the fourth.
    QImage badgeMaskForLength(quint64 length) const;
    // The label as text: "..." from 1000000, else the digits.
    RBAttributedText labelForValue(quint64 value) const;

    // The badge on a transparent 128 x 128 canvas, its top-right corner
    // insetX from the right and y from the top.
    QImage badgeOverlayImageForValue(quint64 value, qreal insetX, qreal y);
    // That overlay with `image` behind it; chaining calls stacks badges.
    QImage badgedImage(const QImage &image, quint64 value, qreal insetX, qreal y);

    // White bold 24 px in the application font's family.
    static QFont labelFont();
    // The four background names of the current style.
    QStringList images() const;

    QHash<QString, QImage> dictionary() const { return m_dictionary; }
    void setDictionary(const QHash<QString, QImage> &dictionary) { m_dictionary = dictionary; }

private:
    qint16 m_style;
    QStringList m_images; // chosen at construction
    QHash<QString, QImage> m_dictionary;
};
