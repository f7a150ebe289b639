/*
 * Runs a spinner on a timer: each tick moves the frame index on and sets that frame as the image,
 * which is painted centred. The timer exists just while the spinner runs, so the pointer to it
 * also serves as the running state.
 */
#include "core/interface/controls/RBProgress.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBKitImages.h"

#include <QPainter>

namespace RBProgress {

const QList<QImage> &progressImages()
{
    // Built once on the first call and then shared by all views.
    static const QList<QImage> frames = [] {
        QList<QImage> out;
        for (int n = 0; n < 12; ++n)
            out.append(RBKitImages::imageNamed(QStringLiteral("P%1").arg(n)));
        return out;
    }();
    return frames;
}

} // namespace RBProgress

RBProgressView::RBProgressView(QWidget *parent)
    : QLabel(parent)
{
}

void RBProgressView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void RBProgressView::startAnimate()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kInterval);
    connect(m_timer, &QTimer::timeout, this, &RBProgressView::progressStep);
    m_timer->start();
}

void RBProgressView::stopAnimate()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // The QPointer turns null on deletion, which lets startAnimate() make a new timer.
    delete m_timer;
}

void RBProgressView::progressStep()
{
    m_progressImage += 1;
    // From 11 the index goes to 12 and back to 0.
    if (m_progressImage >= 12)
        m_progressImage -= 12;
    setImage(RBProgress::progressImages().value(qsizetype(m_progressImage)));
}

QSize RBProgressView::sizeHint() const
{
    return QSize(16, 16);
}

void RBProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    RBImageTools::drawCenteredInRect(painter, m_image, QRectF(contentsRect()));
}
