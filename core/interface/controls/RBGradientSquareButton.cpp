/*
 * Draws a flat button from a cell that holds the colours, the grip's measures and the archive
 * format. The widget owns the cell by value, asks it to paint face, border and grip, and then
 * draws the title on top. The same cell geometry answers whether a point lies on the grip. When
 * the cell is not a regular square, the widget leaves the painting to QPushButton.
 */
#include "core/interface/controls/RBGradientSquareButton.h"

#include "core/interface/cells/RBButtonCells_p.h"

#include <QPainter>

RB_CODING_CLASS(RBGradientSquareButtonCell);

using namespace RBButtonCells;

RBGradientSquareButtonCell::RBGradientSquareButtonCell()
    : m_shading(defaultShading()), m_fillColor(white(0.9)), m_borderColor(white(0.8)), m_thumbColor(white(0.4))
{
}

QRectF RBGradientSquareButtonCell::thumbRectForBounds(const QRectF &bounds) const
{
    if (!m_hasThumb)
        return QRectF();
    // The strip takes the full height at the right end: bounds of 100 by 20 with the default width
    // of 15 give (85, 0, 15, 20).
    return QRectF(bounds.x() + bounds.width() - m_thumbWidth, bounds.y(), m_thumbWidth, bounds.height());
}

QList<QLineF> RBGradientSquareButtonCell::thumbLines(const QRectF &frame) const
{
    if (!m_hasThumb)
        return {};
    // Three lines one unit wide, set 3 apart, span 7. With a frame 100 wide and a thumb width of
    // 15 the offset is 4, so the lines stand at x = 94.5, 91.5 and 88.5.
    const qreal offset = (m_thumbWidth - 7) / 2;
    const qreal gx = frame.x() + frame.width() - 1.5 - offset;
    const qreal gy = frame.y() + (frame.height() - m_thumbHeight) / 2;
    QList<QLineF> lines;
    for (int i = 0; i < 3; ++i)
        lines.append(QLineF(gx - 3 * i, gy + m_thumbHeight, gx - 3 * i, gy));
    return lines;
}

void RBGradientSquareButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    // The order matters: the border goes over the edge of the face, and the grip goes over both.
    paintFace(painter, frame, m_fillColor, m_shading, false);
    frameRect(painter, frame, m_borderColor);
    painter.save();
    // Half-pixel lines: antialiased, they cover whole pixel columns exactly.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Flat caps end each line exactly at the thumb height; Qt's default square cap would lengthen
    // it by half a unit at both ends.
    painter.setPen(QPen(m_thumbColor, 1, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF &line : thumbLines(frame))
        painter.drawLine(line);
    painter.restore();
}

QStringList RBGradientSquareButtonCell::classHierarchy() const
{
    return {className(), QStringLiteral("NSButtonCell"), QStringLiteral("NSActionCell"), QStringLiteral("NSCell"),
            QStringLiteral("NSObject")};
}

void RBGradientSquareButtonCell::encodeWithCoder(RBCoder &coder) const
{
    // The key names must stay the same as in initWithCoder(), or values saved here are not found
    // on reading.
    RBButtonCells::encodeColor(coder, m_fillColor, QStringLiteral("fFillColor"));
    RBButtonCells::encodeColor(coder, m_borderColor, QStringLiteral("fBorderColor"));
    RBButtonCells::encodeColor(coder, m_thumbColor, QStringLiteral("fThumbColor"));
    coder.encodeValue(QVariant(float(m_thumbWidth)), QStringLiteral("fThumbWidth"));
    coder.encodeValue(QVariant(float(m_thumbHeight)), QStringLiteral("fThumbHeight"));
    coder.encodeBool(m_hasThumb, QStringLiteral("fHasThumb"));
}

void RBGradientSquareButtonCell::initWithCoder(RBCoder &coder)
{
    m_fillColor = RBButtonCells::decodeColor(coder, QStringLiteral("fFillColor"), m_fillColor);
    m_borderColor = RBButtonCells::decodeColor(coder, QStringLiteral("fBorderColor"), m_borderColor);
    m_thumbColor = RBButtonCells::decodeColor(coder, QStringLiteral("fThumbColor"), m_thumbColor);
    // An archive without this key leaves the width as it was instead of setting it to zero.
    if (coder.containsValue(QStringLiteral("fThumbWidth")))
        m_thumbWidth = float(coder.decodeDouble(QStringLiteral("fThumbWidth")));
    if (coder.containsValue(QStringLiteral("fThumbHeight")))
        m_thumbHeight = float(coder.decodeDouble(QStringLiteral("fThumbHeight")));
    m_hasThumb = coder.decodeBool(QStringLiteral("fHasThumb"));
    // The shading is not in the archive, so it is built anew.
    m_shading = defaultShading();
}

RBGradientSquareButton::RBGradientSquareButton(QWidget *parent) : QPushButton(parent) {}

void RBGradientSquareButton::setHasThumb(bool hasThumb)
{
    m_cell.setHasThumb(hasThumb);
    update();
}

bool RBGradientSquareButton::mouseInThumb(const QPointF &point) const
{
    return m_cell.hasThumb() && m_cell.thumbRectForBounds(QRectF(rect())).contains(point);
}

void RBGradientSquareButton::awakeFromNib()
{
    setText(QString());
    setHasThumb(true);
}

void RBGradientSquareButton::paintEvent(QPaintEvent *event)
{
    if (!m_cell.isRegularSquare()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    m_cell.drawWithFrame(painter, QRectF(rect()));
    // The title is centred in the whole widget, grip strip included.
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
