#pragma once
// A list row of text between two images, painted by a delegate that fills
// the cell for each row and then draws it.
//
// Layout in a frame (x, y, W, H), y growing downwards: a row exactly 18 high
// first moves 15 right and gets 15 narrower (the indent of an outline);
// the left image goes 3 from the left edge, the right image 1 from the right
// edge, both centred vertically, and the text 3 after the left image,
// centred on its own height, as wide as what the images leave
// (W - (lw + rw + 7)).

#include "gui/windows/views/AGButtonCell.h"

#include "core/interface/cells/RBTextCell.h"

#include <QStyledItemDelegate>
#include <QVariant>
#include <functional>
#include <memory>

class AGTextAndTwoImagesCell
{
public:
    enum class LeftCell { Interpolating, Button };

    // The text cell starts empty whatever `text` is (as the cells it stands
    // for did); `left` chooses the left image cell's kind.
    explicit AGTextAndTwoImagesCell(const QString &text = QString(), LeftCell left = LeftCell::Interpolating);
    virtual ~AGTextAndTwoImagesCell();
    AGTextAndTwoImagesCell(const AGTextAndTwoImagesCell &) = delete;
    AGTextAndTwoImagesCell &operator=(const AGTextAndTwoImagesCell &) = delete;

    AGImageCell *leftImageCell() const { return m_leftImageCell.get(); }
    void setLeftImageCell(std::unique_ptr<AGImageCell> cell);
    // The left image cell when it is a button cell, else null.
    AGButtonCell *agLeftImageCell() const;
    AGImageCell *rightImageCell() const { return m_rightImageCell.get(); }
    void setRightImageCell(std::unique_ptr<AGImageCell> cell);
    RBTextCell *textCell() const { return m_textCell.get(); }
    void setTextCell(std::unique_ptr<RBTextCell> cell);

    // The row's object, kept as it is (a model object stays that object).
    QVariant objectValue() const { return m_objectValue; }
    void setObjectValue(const QVariant &value) { m_objectValue = value; }

    // A cell of the same kind with the text and both images.
    virtual std::unique_ptr<AGTextAndTwoImagesCell> copy() const;

    struct Layout
    {
        QRectF leftImage;
        QRectF rightImage;
        QRectF text;
    };
    Layout cellLayout(const QRectF &frame) const;
    // The text's height as laid out.
    qreal textHeight() const;

    // `widget` (may be null) gives the style and palette of the parts the
    // style draws.
    virtual void paint(QPainter &painter, const QRectF &frame, const QWidget *widget = nullptr) const;

protected:
    void copyInto(AGTextAndTwoImagesCell &cell) const;

private:
    std::unique_ptr<AGImageCell> m_leftImageCell;
    std::unique_ptr<AGImageCell> m_rightImageCell;
    std::unique_ptr<RBTextCell> m_textCell;
    QVariant m_objectValue;
};

// Paints each row with one cell. Before drawing, the cell is filled for the
// row: by `willDisplayCell` when set, else from the row's display text
// (white on a selected row), its decoration image (left) and the image under
// AGRightImageRole (right). A button cell on the left shows its over image
// while the pointer is over the row.
class AGTextAndTwoImagesDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int AGRightImageRole = Qt::UserRole + 0x4147;

    using Filler = std::function<void(AGTextAndTwoImagesCell &cell, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)>;

    explicit AGTextAndTwoImagesDelegate(std::unique_ptr<AGTextAndTwoImagesCell> cell = nullptr,
                                        QObject *parent = nullptr);
    ~AGTextAndTwoImagesDelegate() override;

    AGTextAndTwoImagesCell *cell() const { return m_cell.get(); }
    void setWillDisplayCell(Filler filler) { m_willDisplayCell = std::move(filler); }

    // The cell filled for the row (what paint() draws).
    AGTextAndTwoImagesCell *preparedCell(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    virtual void fillCell(AGTextAndTwoImagesCell &cell, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const;

private:
    std::unique_ptr<AGTextAndTwoImagesCell> m_cell;
    Filler m_willDisplayCell;
};

namespace AGCells {
// An image from a model value: an image, a pixmap or an icon (at `side`).
QImage imageFromValue(const QVariant &value, int side = 16);
} // namespace AGCells
