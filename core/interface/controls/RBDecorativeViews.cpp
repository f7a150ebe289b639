/*
 * Paints backgrounds and frames: three-part images, a plain fill, gradients and a rounded panel
 * with an arrow on top. The image views only choose names and a target rectangle and leave the
 * drawing to RBThreePartImage. The gradient views layer a darker band over a base gradient, so the
 * base has to be painted first. The panel builds its outline in borderPath() and fills it with
 * bgColor().
 */
#include "core/interface/controls/RBDecorativeViews.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBThreePartImage.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace {
QColor rgb(qreal r, qreal g, qreal b, qreal a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Start colour at the bottom of `rect`, end colour at its top.
QLinearGradient upward(const QRectF &rect, const QColor &start, const QColor &end)
{
    QLinearGradient gradient(rect.bottomLeft(), rect.topLeft());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}
} // namespace

RBSummaryGradientView::RBSummaryGradientView(QWidget *parent) : QWidget(parent) {}

void RBSummaryGradientView::paintEvent(QPaintEvent *)
{
    // A zero height would make the scale below collapse to nothing.
    if (height() <= 0)
        return;
    QPainter painter(this);
    // The pieces are drawn kUnitHeight tall and stretched to the widget's height, while the width
    // stays in widget units.
    painter.scale(1, height() / kUnitHeight);
    RBThreePartImage::drawNamed(painter, QRectF(0, 0, width(), kUnitHeight), QStringLiteral("summaryViewLeft"),
                                QStringLiteral("summaryViewCenter"), QStringLiteral("summaryViewRight"));
}

RBCardView::RBCardView(QWidget *parent) : QWidget(parent) {}

QString RBCardView::imagePrefixForType(qint16 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("ycard");
    case 2:
        return QStringLiteral("rcard");
    case 3:
        return QStringLiteral("scard");
    default:
        return QStringLiteral("ucard");
    }
}

void RBCardView::paintEvent(QPaintEvent *)
{
    // Type 2 gives rcard1, rcard2 and rcard3 for left, centre and right; a type outside 1 to 3
    // uses the ucard set.
    const QString prefix = imagePrefixForType(type());
    QPainter painter(this);
    RBThreePartImage::drawNamed(painter, QRectF(rect()), prefix + QLatin1Char('1'), prefix + QLatin1Char('2'),
                                prefix + QLatin1Char('3'));
}

ColoredBox::ColoredBox(QWidget *parent) : QFrame(parent) {}

void ColoredBox::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ColoredBox::paintEvent(QPaintEvent *event)
{
    // The fallback is stored, so the colour stays black after the first paint until setColor()
    // changes it.
    if (!m_color.isValid())
        m_color = Qt::black;
    {
        // The inner scope ends this painter before QFrame opens its own, since a widget can have
        // only one active painter at a time. The frame then lands on top of the fill.
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }
    QFrame::paintEvent(event);
}

void RBInspectorGradientView::paintEvent(QPaintEvent *event)
{
    static const QColor base[2] = {rgb(0.478, 0.522, 0.596, 0.8), rgb(0.365, 0.4, 0.475, 1.0)};
    static const QColor shadow[2] = {rgb(0.345, 0.384, 0.447, 0.8), rgb(0.227, 0.259, 0.302, 1.0)};
    const QRectF visible = event->rect();
    QPainter painter(this);
    painter.fillRect(visible, upward(visible, base[0], base[1]));
    // The top 7 units are darkened: opaque at the upper edge, fading to 0.8 alpha below, where the
    // base shows through.
    const QRectF strip(visible.x(), visible.y(), visible.width(), 7);
    painter.fillRect(strip, upward(strip, shadow[0], shadow[1]));
}

void RBSmallInspectorGradientView::paintEvent(QPaintEvent *event)
{
    static const QColor base[2] = {rgb(0.5, 0.53, 0.62), rgb(0.57, 0.6, 0.68)};
    static const QColor rows[3] = {rgb(0.22, 0.24, 0.28), rgb(0.29, 0.31, 0.36), rgb(0.43, 0.46, 0.53)};
    const QRectF visible = event->rect();
    QPainter painter(this);
    painter.fillRect(visible, upward(visible, base[0], base[1]));
    // One-unit rows run from the darkest at the top to the lightest, over the base gradient.
    for (int k = 0; k < 3; ++k)
        painter.fillRect(QRectF(visible.x(), visible.y() + k, visible.width(), 1), rows[k]);
}

ATBorderView::ATBorderView(QWidget *parent) : QWidget(parent)
{
    // Keeps the areas outside the outline, such as those beside the arrow, see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QPainterPath ATBorderView::borderPath(const QRectF &bounds)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The body leaves the top 15 units free for the arrow.
    path.addPath(RBImageTools::bezierPathWithRoundRectInRect(
        QRectF(bounds.x(), bounds.y() + 15, bounds.width(), bounds.height() - 15), 10));
    // For a width of 200 starting at 0, the arrow's base runs from 85 to 115 with its tip at 100.
    // Flooring puts an odd width such as 201 on 85 as well, instead of 85.5.
    const qreal start = std::floor(bounds.x() + bounds.width() / 2 - 15);
    path.moveTo(start, bounds.y() + 15);
    path.lineTo(start + 15, bounds.y());
    path.lineTo(start + 30, bounds.y() + 15);
    path.closeSubpath();
    return path;
}

QColor ATBorderView::bgColor() const
{
    return palette().color(QPalette::Window);
}

QColor ATBlackBorderView::bgColor() const
{
    return rgb(0.05, 0.05, 0.05, 0.95);
}

void ATBorderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Smooths the arrow's slanted sides and the rounded corners.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(borderPath(QRectF(rect())), bgColor());
}
