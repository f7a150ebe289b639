/*
 * Sets up two labels that centre their picture; the cell also keeps the source QImage beside the
 * pixmap given to the label, so image() returns it unconverted.
 */
#include "core/interface/controls/RBCenteredImageView.h"

#include <QPixmap>

RBCenteredImageView::RBCenteredImageView(QWidget *parent) : QLabel(parent)
{
    awakeFromNib();
}

void RBCenteredImageView::awakeFromNib()
{
    setAlignment(Qt::AlignCenter);
}

RBCenteredImageCell::RBCenteredImageCell(QWidget *parent) : RBInterpolatingImageCell(parent)
{
    setAlignment(Qt::AlignCenter);
    setScaledContents(false);
    setFrameShape(QFrame::NoFrame);
}

void RBCenteredImageCell::setImage(const QImage &image)
{
    m_image = image;
    QLabel::setPixmap(QPixmap::fromImage(image));
}
