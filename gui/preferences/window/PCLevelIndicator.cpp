/*
 * Paints a value as a row of five cells, filled from the left in proportion to where it lies
 * between the minimum and maximum. The setters only store and ask for a repaint; the arithmetic is
 * all in paintEvent, so they can be called in any order.
 */
#include "gui/preferences/window/PCLevelIndicator.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int Segments = 5;
}

PCLevelIndicator::PCLevelIndicator(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PCLevelIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void PCLevelIndicator::setMinValue(double value)
{
    m_min = value;
    update();
}

void PCLevelIndicator::setMaxValue(double value)
{
    m_max = value;
    update();
}

QSize PCLevelIndicator::sizeHint() const { return QSize(200, 18); }

void PCLevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double span = m_max - m_min;
    // An empty or reversed range would divide by zero or flip the sign, and a NaN would pass
    // through the clamp, so both draw an empty gauge.
    double fraction = span > 0 && !std::isnan(m_value) ? (m_value - m_min) / span : 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Half a pixel inward keeps the one-pixel outline inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double gap = 2;
    const double width = (area.width() - gap * (Segments - 1)) / Segments;
    const QColor off = palette().color(QPalette::Base);
    const QColor on = palette().color(QPalette::Highlight);
    const QColor edge = palette().color(QPalette::Mid);
    // With a range of 0 to 5 and a value of 3.5 the fraction is 0.7: cells 0 to 2 are full, cell 3
    // is half covered and cell 4 stays empty.
    for (int i = 0; i < Segments; ++i) {
        const QRectF cell(area.left() + i * (width + gap), area.top(), width, area.height());
        painter.setPen(edge);
        painter.setBrush(off);
        painter.drawRoundedRect(cell, 2, 2);
        // The part of this segment the level covers.
        const double covered = std::clamp(fraction * Segments - i, 0.0, 1.0);
        if (covered > 0) {
            QRectF filled = cell.adjusted(1, 1, -1, -1);
            filled.setWidth(filled.width() * covered);
            painter.setPen(Qt::NoPen);
            painter.setBrush(on);
            painter.drawRoundedRect(filled, 1.5, 1.5);
        }
    }
}

// The gauge shows a computed rating: clicks go nowhere.
void PCLevelIndicator::mousePressEvent(QMouseEvent *event) { event->accept(); }
// An accepted event is not passed on to the parent widget.
void PCLevelIndicator::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void PCLevelIndicator::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
