/*
 * Paints the exposed part of the widget white and turns a left click into a request for the web
 * site, then a signal; without an application object the signal still comes.
 */
#include "core/shell/RBWhiteView.h"

#include "core/shell/HMApplication.h"

#include <QMouseEvent>
#include <QPainter>

RBWhiteView::RBWhiteView(QWidget *parent) : QWidget(parent) {}

void RBWhiteView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
}

void RBWhiteView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (HMApplication *app = HMApplication::shared())
        app->visitWebsite();
    emit clicked();
}
