/*
 * Draws the bar by filling in a style option from the widget, or from the application when there
 * is no widget. A known value reaches the style as 0 to 1000; otherwise the style draws an empty
 * groove and chunkRect says which part to highlight. Nothing here advances the phase, so the
 * caller sets it before painting.
 */
#include "gui/windows/views/ZVProgressCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

QRectF ZVProgressCell::chunkRect(const QRectF &groove, int phase)
{
    // A quarter of the groove, entering at the left and leaving at the right.
    const qreal chunk = groove.width() / 4;
    // A sweep covers the groove plus one chunk: at a width of 240 the chunk is 60 and the step
    // 12.5, so phase 0 starts at -60, still out of sight, and phase 23 shows the last 12.5.
    const qreal step = (groove.width() + chunk) / PhaseCount;
    // The second modulo brings negative phases into range: -1 becomes 23.
    const int p = ((phase % PhaseCount) + PhaseCount) % PhaseCount;
    const QRectF moving(groove.x() - chunk + p * step, groove.y(), chunk, groove.height());
    return moving.intersected(groove);
}

void ZVProgressCell::paint(QPainter &painter, const QRectF &frame, const QWidget *widget) const
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    QStyleOptionProgressBar option;
    option.rect = frame.toAlignedRect();
    option.palette = widget ? widget->palette() : QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.direction = widget ? widget->layoutDirection() : QApplication::layoutDirection();
    option.fontMetrics = widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
    option.textVisible = false;
    option.minimum = 0;
    option.maximum = 1000;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (m_indeterminate) {
        // The style animates busy bars of its own widgets only: the groove
        // comes from the style, the chunk from the phase.
        option.progress = 0;
        style->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, widget);
        const QRectF groove = QRectF(option.rect).adjusted(1, 1, -1, -1);
        painter.fillRect(chunkRect(groove, m_phase), option.palette.brush(QPalette::Highlight));
        return;
    }
    // Clamp would let a NaN through to lround and turn infinity into a full bar; both draw as
    // empty here.
    const double value = std::isfinite(m_value) ? std::clamp(m_value, 0.0, 1.0) : 0.0;
    option.progress = int(std::lround(value * option.maximum));
    style->drawControl(QStyle::CE_ProgressBar, &option, &painter, widget);
}
