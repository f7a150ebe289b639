/*
 * Fits an image to the label once, at the moment it is set, and keeps the result in m_image, so
 * image() returns the shrunk copy of an oversized image.
 */
#include "core/interface/cells/RBInterpolatingImageCell.h"

#include "core/interface/drawing/RBImageTools.h"

#include <QPixmap>

RBInterpolatingImageCell::RBInterpolatingImageCell(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void RBInterpolatingImageCell::setImage(const QImage &image)
{
    const QSize size = image.size();
    const QSize frame = this->size();
    // One side too long is enough: 300 by 50 shrinks for a 200 by 100 label.
    if (size.width() > 0 && size.height() > 0 && (size.width() > frame.width() || size.height() > frame.height()))
        m_image = RBImageTools::imageByScalingProportionallyToSize(image, QSizeF(frame));
    else
        m_image = image;
    // A label shows pixmaps; only the front end makes these widgets.
    setPixmap(QPixmap::fromImage(m_image));
}
