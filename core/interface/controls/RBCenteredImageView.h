#pragma once
// Image views that centre their image: RBCenteredImageView (a label, the
// image scaled as the label scales it) and RBCenteredImageCell (the image at
// its own size, never scaled, no frame).

#include "core/interface/cells/RBInterpolatingImageCell.h"

#include <QLabel>

class RBCenteredImageView : public QLabel
{
    Q_OBJECT
public:
    explicit RBCenteredImageView(QWidget *parent = nullptr);
    void awakeFromNib();
};

class RBCenteredImageCell : public RBInterpolatingImageCell
{
    Q_OBJECT
public:
    explicit RBCenteredImageCell(QWidget *parent = nullptr);

    // Shown as it is, centred (a larger image is cut at the edges).
    void setImage(const QImage &image);
    QImage image() const { return m_image; }

private:
    QImage m_image;
};
