/*
 * Draws count badges and keeps the finished ones. badgeForValue() turns the count into a capped
 * label and looks that up in m_dictionary; on a miss makeBadgeForLabel() paints the label on the
 * background that badgeMaskForLength() picks. The overlay and stacking functions start from that
 * badge and leave the placing to RBBadgeCanvas.
 */
#include "core/interface/drawing/RBBadge.h"

#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBProgressBadge.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

// images() reads m_style while the members are still being initialised, so m_style has to stay
// declared before m_images.
RBBadge::RBBadge(qint16 style)
    : m_style(style)
    , m_images(images())
{
}

QFont RBBadge::labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(RBLargeLabelSize));
    font.setBold(true);
    return font;
}

QStringList RBBadge::images() const
{
    const QChar set = m_style == 0 ? QLatin1Char('R') : QLatin1Char('G');
    QStringList names;
    for (int i = 1; i <= 4; ++i)
        names.append(set + QString::number(i));
    return names;
}

QImage RBBadge::badgeForValue(quint64 value)
{
    // Counts above the cap share one label and one cache entry: 2500000 becomes "1000000", whose 7
    // characters take the fourth background.
    const QString label = QString::number(std::min(value, kCap));
    if (const auto found = m_dictionary.constFind(label); found != m_dictionary.cend())
        return *found;
    QImage badge = makeBadgeForLabel(label);
    // A null result is not stored, so a failed background is looked up again on the next call.
    if (!badge.isNull())
        m_dictionary.insert(label, badge);
    return badge;
}

QImage RBBadge::makeBadgeForLabel(const QString &label) const
{
    QImage badge = badgeMaskForLength(quint64(label.size()));
    if (badge.isNull())
        return badge;
    // Painting detaches: the shared background stays as it was.
    badge = badge.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSizeF size = badge.deviceIndependentSize();
    QFont font = labelFont();
    // A label wider than the background's inside is set smaller rather
    // than cut off at both ends.
    const qreal room = size.width() - 2 * kLabelMargin;
    const qreal natural = QFontMetricsF(font).horizontalAdvance(label);
    // On a background 48 wide the room is 32; a label 40 wide then goes from 24 px to int(19.2) =
    // 19. Without positive room the size is left alone, as the ratio would be meaningless.
    if (natural > room && room > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * room / natural)));
    // Measured again, because the font may have shrunk and the centring needs the final size.
    const QFontMetricsF metrics(font);
    const qreal tw = metrics.horizontalAdvance(label);
    const qreal th = metrics.height();
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QPointF origin((size.width() - tw) / 2, (size.height() - th) / 2 - 1);
    // drawText() takes the baseline, so the ascent is added to the top-left corner.
    painter.drawText(origin + QPointF(0, metrics.ascent()), label);
    return badge;
}

QImage RBBadge::badgeMaskForLength(quint64 length) const
{
    const int index = length <= 2 ? 0 : length == 3 ? 1 : length == 4 ? 2 : 3;
    return RBKitImages::imageNamed(m_images.value(index));
}

RBAttributedText RBBadge::labelForValue(quint64 value) const
{
    RBAttributedText text;
    // Dots appear from the cap on, whereas the painted badge shows the digits of the cap.
    text.text = value >= kCap ? QStringLiteral("...") : QString::number(value);
    text.foreground = Qt::white;
    text.editAll([](RBTextRun &run) {
        run.pixelSize = RBLargeLabelSize;
        run.bold = true;
    });
    return text;
}

QImage RBBadge::badgeOverlayImageForValue(quint64 value, qreal insetX, qreal y)
{
    return RBBadgeCanvas::overlay(badgeForValue(value), insetX, y);
}

QImage RBBadge::badgedImage(const QImage &image, quint64 value, qreal insetX, qreal y)
{
    return RBBadgeCanvas::behind(badgeOverlayImageForValue(value, insetX, y), image);
}
