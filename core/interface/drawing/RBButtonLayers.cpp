/*
 * Paints a tree of layers with QPainter and keeps the states of the buttons built on them.
 * render() moves to the layer's frame, then draws its image, its own drawing and its sublayers, in
 * that order from back to front. A change emits needsRepaint, which each parent passes on, so
 * listening to the root is enough to hear of the whole tree. Button layers show their hovered and
 * clicked states through opacity or by choosing other images.
 */
#include "core/interface/drawing/RBButtonLayers.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBRoundedRect.h"
#include "core/interface/drawing/RBThreePartImage.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>

RBLayer::RBLayer(QObject *parent) : QObject(parent) {}

void RBLayer::setFrame(const QRectF &frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    emit needsRepaint();
}

void RBLayer::setOpacity(qreal opacity)
{
    // Clamped before the comparison, so 1.5 on an opaque layer counts as no change and emits
    // nothing.
    opacity = std::clamp<qreal>(opacity, 0, 1);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    emit needsRepaint();
}

void RBLayer::setContents(const QImage &image)
{
    m_contents = image;
    emit needsRepaint();
}

void RBLayer::addSublayer(RBLayer *layer)
{
    if (!layer || m_sublayers.contains(layer))
        return;
    // This layer becomes the owner and deletes the sublayer with itself.
    layer->setParent(this);
    m_sublayers.append(layer);
    connect(layer, &RBLayer::needsRepaint, this, &RBLayer::needsRepaint);
    // The pointer is merely compared here: by the time destroyed() is emitted, the RBLayer part of
    // the object is already gone. Without this, render() would follow a dangling pointer.
    connect(layer, &QObject::destroyed, this, [this, layer] { m_sublayers.removeAll(layer); });
}

void RBLayer::setNeedsDisplay()
{
    ++m_displayCount;
    emit needsRepaint();
}

// The base drawing is whatever the drawer does; a subclass that overrides this without calling it
// ignores its drawer.
void RBLayer::drawInContext(QPainter &painter) const
{
    if (m_drawer)
        m_drawer(painter, *this);
}

void RBLayer::render(QPainter &painter) const
{
    if (m_opacity <= 0)
        return;
    painter.save();
    painter.translate(m_frame.topLeft());
    // Opacities multiply down the tree: 0.5 inside 0.5 paints at 0.25.
    painter.setOpacity(painter.opacity() * m_opacity);
    // Intersecting keeps the clip of the parent layers, so a sublayer cannot paint outside any of
    // them.
    painter.setClipRect(bounds(), Qt::IntersectClip);
    if (!m_contents.isNull()) {
        const QSizeF size = m_contents.deviceIndependentSize();
        // The image keeps its own size around the centre; one larger than the layer is cut by the
        // clip, not scaled.
        const QRectF target(bounds().center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.drawImage(target, m_contents);
    }
    drawInContext(painter);
    for (const RBLayer *sub : m_sublayers)
        sub->render(painter);
    painter.restore();
}

QImage RBLayer::imageRendering() const
{
    // Fractions are dropped, so 13.7 gives 13 pixels. A zero side makes a null image, which is
    // returned before a painter is opened on it.
    const int width = int(std::max<qreal>(0, m_frame.width()));
    const int height = int(std::max<qreal>(0, m_frame.height()));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Cancels the shift render() makes, so the layer lands at the image's origin wherever its
    // frame is.
    painter.translate(-m_frame.topLeft());
    render(painter);
    return image;
}

void RBButtonLayer::setIsHovered(bool hovered)
{
    m_hovered = hovered;
    // A layer the pointer has left cannot stay pressed.
    if (!hovered)
        setIsClicked(false);
}

void RBButtonLayer::setIsClicked(bool clicked)
{
    m_clicked = clicked;
}

// Two opacities decide what is seen: the layer's own stays 0 until setShowIcon(true), the
// accessory's until hovering. The circle therefore shows when both are set, at 1.0 x 0.35.
RBMonochromeButtonLayer::RBMonochromeButtonLayer(QObject *parent) : RBButtonLayer(parent)
{
    setFrame(QRectF(0, 0, 13, 13));
    setOpacity(0.0);
    auto *accessory = new RBLayer;
    accessory->setFrame(bounds());
    accessory->setOpacity(0.0);
    // Capturing this is sound because the accessory is a child of this layer. m_black is read at
    // paint time, so setIsBlack() just has to ask for a repaint.
    accessory->setDrawer([this](QPainter &painter, const RBLayer &layer) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_black ? QColor(Qt::black) : QColor(Qt::darkGray));
        painter.drawEllipse(layer.bounds());
        painter.restore();
    });
    addSublayer(accessory);
    accessory->setNeedsDisplay();
    m_accessory = accessory;
}

void RBMonochromeButtonLayer::setIsBlack(bool black)
{
    if (black == m_black)
        return;
    m_black = black;
    if (m_accessory)
        m_accessory->setNeedsDisplay();
}

void RBMonochromeButtonLayer::setShowIcon(bool show)
{
    if (show == m_showIcon)
        return;
    m_showIcon = show;
    // Hides or shows the accessory as well, since its opacity is multiplied by this one.
    setOpacity(show ? 1.0 : 0.0);
}

void RBMonochromeButtonLayer::setIsHovered(bool hovered)
{
    if (hovered == isHovered())
        return;
    // Stored directly rather than through the base setter, so leaving does not touch the clicked
    // state here.
    storeHovered(hovered);
    if (m_accessory)
        m_accessory->setOpacity(hovered ? 0.35 : 0.0);
}

RBHUDLayer::RBHUDLayer(QObject *parent) : RBLayer(parent)
{
    setNeedsDisplay();
}

// Replaces the base drawing with a dark, half-transparent panel with corners of radius 15.
void RBHUDLayer::drawInContext(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.5f);
    painter.setBrush(fill);
    painter.drawPath(RBRoundedRect::path(bounds(), 15));
    painter.restore();
}

RBGlassButtonLayer::RBGlassButtonLayer(QObject *parent) : RBButtonLayer(parent)
{
    setNeedsDisplay();
}

void RBGlassButtonLayer::setIsClicked(bool clicked)
{
    // The early return saves a repaint when the state is the same; a real change needs one because
    // it selects other images.
    if (clicked == isClicked())
        return;
    storeClicked(clicked);
    setNeedsDisplay();
}

void RBGlassButtonLayer::drawInContext(QPainter &painter) const
{
    // The suffix is added to all three part names, as in "glassbuttonleftclicked".
    const QString suffix = isClicked() ? QStringLiteral("clicked") : QString();
    RBThreePartImage::drawNamed(painter, bounds(), QStringLiteral("glassbuttonleft") + suffix,
                                QStringLiteral("glassbuttonmiddle") + suffix,
                                QStringLiteral("glassbuttonright") + suffix, QPainter::CompositionMode_Source);
    // Without a button there is no title, and the glass alone is drawn.
    if (!m_button)
        return;
    QFont font = m_button->font();
    font.setPixelSize(12);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // Shortened with the metrics of the font it is drawn in, so the font must be complete before
    // this. A long title loses its middle and keeps both ends.
    const QString title = metrics.elidedText(m_button->text(), Qt::ElideMiddle, bounds().width());
    const QSizeF size(metrics.horizontalAdvance(title), metrics.height());
    const QRectF rect = RBImageTools::centeredRectForSize(size, bounds());
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title);
    painter.restore();
}
