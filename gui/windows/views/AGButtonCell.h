#pragma once
// Image cells of list rows, painters that a row's delegate fills and draws.
//
// AGImageCell paints its image into a frame, shrinking an image larger than
// the frame proportionally to fit (never enlarging it).
// AGButtonCell keeps a normal and a darkened "over" image and shows the
// latter while the pointer is over it.

#include <QImage>
#include <QRectF>
#include <memory>

class QPainter;

class AGImageCell
{
public:
    AGImageCell() = default;
    explicit AGImageCell(const QImage &image) : m_image(image) {}
    virtual ~AGImageCell();
    AGImageCell(const AGImageCell &) = delete;
    AGImageCell &operator=(const AGImageCell &) = delete;

    QImage image() const { return m_image; }
    virtual void setImage(const QImage &image) { m_image = image; }
    // A cell of the same kind showing the same images.
    virtual std::unique_ptr<AGImageCell> copy() const;

    void paint(QPainter &painter, const QRectF &frame) const;

private:
    QImage m_image;
};

class AGButtonCell : public AGImageCell
{
public:
    // Both images start empty, whatever is shown.
    explicit AGButtonCell(const QImage &image = QImage()) : AGImageCell(image) {}

    QImage normalImage() const { return m_normalImage; }
    void setNormalImage(const QImage &image) { m_normalImage = image; }
    QImage overImage() const { return m_overImage; }
    void setOverImage(const QImage &image) { m_overImage = image; }

    // setImage(image, true).
    void setImage(const QImage &image) override;
    // With `calculateHighlight`, the image becomes the normal image and its
    // darkened copy (black at 0.5 for images wider than 20, else 0.2; kept
    // by image name) the over image. The cell then shows `image`.
    void setImage(const QImage &image, bool calculateHighlight);
    // Shows the over image (true) or the normal one, computing nothing.
    void setMouseOver(bool over);

    std::unique_ptr<AGImageCell> copy() const override;

private:
    QImage m_normalImage;
    QImage m_overImage;
};
