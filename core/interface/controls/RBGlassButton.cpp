/*
 * Passes hover, press and size changes on to a layer, which does all the painting. Hover and press
 * share one flag, so the latest event decides the look. When the layer reports needsRepaint, the
 * widget schedules its own update.
 */
#include "core/interface/controls/RBGlassButton.h"

#include <QPainter>

RBGlassButton::RBGlassButton(QWidget *parent) : QPushButton(parent), m_layer(new RBGlassButtonLayer(this))
{
    setAttribute(Qt::WA_Hover);
    m_layer->setGlassButton(this);
    m_layer->setFrame(QRectF(rect()));
    connect(m_layer, &RBLayer::needsRepaint, this, qOverload<>(&QWidget::update));
}

void RBGlassButton::setIsClicked(bool clicked)
{
    m_clicked = clicked;
    m_layer->setIsClicked(clicked);
    update();
}

QSize RBGlassButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Leaves 30 units beside the text but never goes below 60: text 20 wide gives 60, text 50 wide
    // gives 80.
    return QSize(std::max(60, text.width() + 30), 24);
}

void RBGlassButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    setIsClicked(true);
}

void RBGlassButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setIsClicked(false);
}

void RBGlassButton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    setIsClicked(true);
}

void RBGlassButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    setIsClicked(false);
}

void RBGlassButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The layer does not follow the widget by itself, so its frame is set again after each resize.
    m_layer->setFrame(QRectF(rect()));
}

void RBGlassButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_layer->render(painter);
}
