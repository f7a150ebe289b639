#pragma once
// A gradient square button that shows a line of embossed text (grey with a
// white shadow) in (x + 10, y + 1, width - 30, height).

#include "core/interface/cells/RBTextCell.h"
#include "core/interface/controls/RBGradientSquareButton.h"

#include <memory>

class RBEmbossedTextField : public RBGradientSquareButton
{
    Q_OBJECT
public:
    explicit RBEmbossedTextField(QWidget *parent = nullptr);
    ~RBEmbossedTextField() override;

    RBEmbossedTextFieldCell *textCell() const { return m_textCell.get(); }
    // Where the text goes in `bounds`.
    static QRectF textRectForBounds(const QRectF &bounds);

    // Makes a new, empty text cell; the button's own set-up does not run.
    void awakeFromNib() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<RBEmbossedTextFieldCell> m_textCell;
};
