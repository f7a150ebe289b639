/*
 * Holds the images of list-row cells; a button cell swaps between a stored pair, so following the
 * pointer costs no image work.
 */
#include "gui/windows/views/AGButtonCell.h"

#include "gui/windows/views/ZVImageDrawing.h"

AGImageCell::~AGImageCell() = default;

std::unique_ptr<AGImageCell> AGImageCell::copy() const { return std::make_unique<AGImageCell>(m_image); }

void AGImageCell::paint(QPainter &painter, const QRectF &frame) const
{
    ZVImageDrawing::drawCenteredInRect(painter, m_image, frame);
}

void AGButtonCell::setImage(const QImage &image) { setImage(image, true); }

void AGButtonCell::setImage(const QImage &image, bool calculateHighlight)
{
    if (calculateHighlight) {
        m_normalImage = image;
        // A 16-point-wide image is darkened at 0.2 and a 32-point one at 0.5; exactly 20 still
        // gets 0.2.
        m_overImage = ZVImageDrawing::imageWithHighlight(image, ZVImageDrawing::pointSize(image).width() > 20 ? 0.5f : 0.2f);
    }
    AGImageCell::setImage(image);
}

// Passes false because true would make the over image the new normal image.
void AGButtonCell::setMouseOver(bool over) { setImage(over ? m_overImage : m_normalImage, false); }

std::unique_ptr<AGImageCell> AGButtonCell::copy() const
{
    auto cell = std::make_unique<AGButtonCell>(image());
    cell->m_normalImage = m_normalImage;
    cell->m_overImage = m_overImage;
    return cell;
}
