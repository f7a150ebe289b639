/*
 * Lets the tab widget paint itself first, then fills the two one-pixel rows over the result.
 */
#include "gui/windows/views/ZVTabView.h"

#include <QPainter>

void ZVTabView::paintEvent(QPaintEvent *event)
{
    QTabWidget::paintEvent(event);
    QPainter painter(this);
    const QRect bounds = rect();
    painter.fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), QColor(Qt::gray));
    painter.fillRect(QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), QColor(Qt::gray));
}
