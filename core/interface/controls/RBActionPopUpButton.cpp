/*
 * Draws a flat icon button and archives its look. The button picks an image name from type(),
 * loads the image and hands it to its cell, but only while its menu has items. On each paint it
 * copies its pressed state into the cell, which then draws face, border and icon in that order. If
 * the cell isn't set to the shadowless square look, painting falls back to QToolButton.
 */
#include "core/interface/controls/RBActionPopUpButton.h"

#include "core/interface/cells/RBButtonCells_p.h"
#include "core/interface/drawing/RBKitImages.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <cmath>

RB_CODING_CLASS(RBActionPopUpButtonCell);

using namespace RBButtonCells;

RBActionPopUpButtonCell::RBActionPopUpButtonCell()
    : m_shading(defaultShading()),
      m_fillColor(white(0.9)),
      m_borderColor(white(0.8)),
      m_highlightBorderColor(white(0.5))
{
}

void RBActionPopUpButtonCell::setPressedImage(const QImage &image)
{
    // Cache keys compare identity, not pixels: a copy sharing the same data is skipped, while an
    // equal image loaded separately replaces the old one.
    if (image.cacheKey() == m_pressedImage.cacheKey())
        return;
    m_pressedImage = image;
}

void RBActionPopUpButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame,
                                            const QRectF &controlBounds) const
{
    paintFace(painter, frame, m_fillColor, m_shading, m_highlighted);
    frameRect(painter, frame, m_highlighted ? m_highlightBorderColor : m_borderColor);
    drawInterior(painter, controlBounds);
}

void RBActionPopUpButtonCell::drawInterior(QPainter &painter, const QRectF &controlBounds) const
{
    // Without a pressed image the normal face is also used while highlighted.
    const QImage image = m_highlighted && !m_pressedImage.isNull() ? m_pressedImage : m_image;
    if (image.isNull())
        return;
    // The size is in logical units, so a 32-pixel image with a device pixel ratio of 2 takes up
    // 16.
    const QSizeF size = image.deviceIndependentSize();
    // Flooring keeps the offset whole: a 16 by 15 icon in a 32 by 22 control lands at (8, 3).
    const QPointF origin(std::floor((controlBounds.width() - size.width()) / 2),
                         std::floor((controlBounds.height() - size.height()) / 2));
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QRectF(controlBounds.topLeft() + origin, size), image);
    painter.restore();
}

QStringList RBActionPopUpButtonCell::classHierarchy() const
{
    return {className(), QStringLiteral("NSPopUpButtonCell"), QStringLiteral("NSMenuItemCell"),
            QStringLiteral("NSButtonCell"), QStringLiteral("NSActionCell"), QStringLiteral("NSCell"),
            QStringLiteral("NSObject")};
}

void RBActionPopUpButtonCell::encodeWithCoder(RBCoder &coder) const
{
    RBButtonCells::encodeColor(coder, m_fillColor, QStringLiteral("fFillColor"));
    RBButtonCells::encodeColor(coder, m_borderColor, QStringLiteral("fBorderColor"));
    RBButtonCells::encodeColor(coder, m_highlightBorderColor, QStringLiteral("fHighlightBorderColor"));
    // An image that yields no TIFF bytes gets no key in the archive.
    if (const QByteArray data = RBButtonCells::tiffData(m_pressedImage); !data.isEmpty())
        coder.encodeValue(data, QStringLiteral("PressedImageData"));
    if (const QByteArray data = RBButtonCells::tiffData(m_image); !data.isEmpty())
        coder.encodeValue(data, QStringLiteral("ButtonImageData"));
}

void RBActionPopUpButtonCell::initWithCoder(RBCoder &coder)
{
    m_fillColor = RBButtonCells::decodeColor(coder, QStringLiteral("fFillColor"), m_fillColor);
    m_borderColor = RBButtonCells::decodeColor(coder, QStringLiteral("fBorderColor"), m_borderColor);
    m_highlightBorderColor =
        RBButtonCells::decodeColor(coder, QStringLiteral("fHighlightBorderColor"), m_highlightBorderColor);
    m_pressedImage = RBButtonCells::imageFromTiff(coder.decodeValue(QStringLiteral("PressedImageData")).toByteArray());
    // The face is replaced only if the archive yields an image, whereas the pressed image above is
    // overwritten even with a null one.
    if (const QImage face =
            RBButtonCells::imageFromTiff(coder.decodeValue(QStringLiteral("ButtonImageData")).toByteArray());
        !face.isNull())
        m_image = face;
    // The shading isn't archived, so it is reset to the default here.
    m_shading = defaultShading();
}

RBActionPopUpButton::RBActionPopUpButton(QWidget *parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void RBActionPopUpButton::setType(int type)
{
    // RBMinusPopUpButton and RBPlusPopUpButton override type(), so for them this stored value
    // doesn't affect the image.
    m_type = type;
    applyImage();
}

QString RBActionPopUpButton::imageName() const
{
    switch (type()) {
    case 0:
        return QStringLiteral("Action");
    case 1:
        return QStringLiteral("Minus");
    case 2:
        return QStringLiteral("Plus");
    default:
        return QString();
    }
}

QImage RBActionPopUpButton::image() const
{
    const QString name = imageName();
    return name.isEmpty() ? QImage() : RBKitImages::imageNamed(name);
}

void RBActionPopUpButton::setMenu(QMenu *menu)
{
    // The menu has to be in place first, because applyImage() looks at its actions.
    QToolButton::setMenu(menu);
    applyImage();
}

void RBActionPopUpButton::awakeFromNib()
{
    applyImage();
}

void RBActionPopUpButton::applyImage()
{
    // With no menu, or an empty one, the cell keeps its previous face. Items added to the menu
    // later don't trigger this; setMenu(), setType() or awakeFromNib() must run again.
    if (menu() && !menu()->actions().isEmpty()) {
        m_cell.setImage(image());
        update();
    }
}

QSize RBActionPopUpButton::sizeHint() const
{
    return QSize(32, 22);
}

void RBActionPopUpButton::paintEvent(QPaintEvent *event)
{
    if (!m_cell.isShadowlessSquare()) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    m_cell.setHighlighted(isDown());
    m_cell.drawWithFrame(painter, QRectF(rect()), QRectF(rect()));
}
