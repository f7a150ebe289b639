/*
 * Paints the gradient button face and then a line of text over it, centred across the text
 * rectangle.
 */
#include "core/interface/controls/RBEmbossedTextField.h"

#include <QPainter>

RBEmbossedTextField::RBEmbossedTextField(QWidget *parent)
    : RBGradientSquareButton(parent), m_textCell(std::make_unique<RBEmbossedTextFieldCell>())
{
}

RBEmbossedTextField::~RBEmbossedTextField() = default;

QRectF RBEmbossedTextField::textRectForBounds(const QRectF &bounds)
{
    return QRectF(bounds.x() + 10, bounds.y() + 1, bounds.width() - 30, bounds.height());
}

void RBEmbossedTextField::awakeFromNib()
{
    m_textCell = std::make_unique<RBEmbossedTextFieldCell>();
    m_textCell->setStringValue(QString());
    update();
}

void RBEmbossedTextField::paintEvent(QPaintEvent *event)
{
    RBGradientSquareButton::paintEvent(event);
    if (!m_textCell)
        return;
    // The text is centred in its rectangle.
    QRectF frame = textRectForBounds(QRectF(rect()));
    // Text wider than the rectangle is cut to its width. In a button 100 wide the rectangle starts
    // at 10 and is 70 wide, so text 40 wide starts at 45 - 20 = 25.
    const qreal width = std::min(m_textCell->cellSize().width(), frame.width());
    frame = QRectF(frame.center().x() - width / 2, frame.y(), width, frame.height());
    QPainter painter(this);
    m_textCell->paint(painter, frame);
}
