#pragma once
// A text cell whose text sits in the vertical middle of its frame: the
// frame is inset top and bottom by floor((height - line height) / 2), the
// line height being the font's ascent plus descent. Drawing and editing
// (editorFrame()) use the adjusted frame.

#include "core/interface/cells/RBTextCell.h"

class VerticallyCenteredTextFieldCell : public RBTextCell
{
public:
    QRectF adjustFrameToVerticallyCenterText(const QRectF &frame) const;
    // Where an editor for the cell goes in `frame`.
    QRectF editorFrame(const QRectF &frame) const { return adjustFrameToVerticallyCenterText(frame); }

    QRectF layout(const QRectF &frame) const override;

protected:
    void drawInterior(QPainter &painter, const QRectF &frame) const override;
};
