#pragma once
// An image label that shrinks images larger than itself proportionally to
// fit when they are set; images that fit, or have a zero side, are shown as
// they are.

#include <QImage>
#include <QLabel>

class RBInterpolatingImageCell : public QLabel
{
    Q_OBJECT
public:
    explicit RBInterpolatingImageCell(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

private:
    QImage m_image;
};
