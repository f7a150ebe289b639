#pragma once
// A small pull-down button that shows only an icon: the action gear
// (type 0), a minus (1) or a plus (2). Its look is RBActionPopUpButtonCell:
// a light fill whose top half carries a white-to-0.95 gradient, a dark
// overlay while pressed, a one-pixel border, and the icon (the pressed image
// while pressed, when there is one) centred in the whole control.

#include "core/interface/drawing/RBLinearAxialShading.h"
#include "core/utilities/storage/RBCoder.h"

#include <QImage>
#include <QToolButton>

class RBActionPopUpButtonCell : public RBCoding
{
public:
    RBActionPopUpButtonCell();

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color) { m_fillColor = color; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { m_borderColor = color; }
    QColor highlightBorderColor() const { return m_highlightBorderColor; }
    void setHighlightBorderColor(const QColor &color) { m_highlightBorderColor = color; }

    QImage pressedImage() const { return m_pressedImage; }
    void setPressedImage(const QImage &image);
    // The button's face: the image of the first item of its menu.
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // The flat square look; other looks draw as a plain tool button.
    bool isShadowlessSquare() const { return m_shadowlessSquare; }
    void setShadowlessSquare(bool square) { m_shadowlessSquare = square; }

    void drawWithFrame(QPainter &painter, const QRectF &frame, const QRectF &controlBounds) const;
    void drawInterior(QPainter &painter, const QRectF &controlBounds) const;

    QString className() const override { return QStringLiteral("RBActionPopUpButtonCell"); }
    QStringList classHierarchy() const override;
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

private:
    RBLinearAxialShading m_shading;
    QColor m_fillColor;
    QColor m_borderColor;
    QColor m_highlightBorderColor;
    QImage m_pressedImage;
    QImage m_image;
    bool m_highlighted = false;
    bool m_shadowlessSquare = true;
};

class RBActionPopUpButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int type READ type WRITE setType)
public:
    explicit RBActionPopUpButton(QWidget *parent = nullptr);

    // 0 action, 1 minus, 2 plus.
    virtual int type() const { return m_type; }
    void setType(int type);
    // "Action", "Minus", "Plus"; empty for any other type.
    QString imageName() const;
    // The kit image of that name (null for the empty name).
    QImage image() const;

    RBActionPopUpButtonCell &cell() { return m_cell; }
    const RBActionPopUpButtonCell &cell() const { return m_cell; }

    // Sets the menu, then the face image.
    void setMenu(QMenu *menu);
    // Once the button is set up: the face gets image() when the menu has items.
    void awakeFromNib();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyImage();

    RBActionPopUpButtonCell m_cell;
    int m_type = 0;
};

class RBMinusPopUpButton : public RBActionPopUpButton
{
    Q_OBJECT
public:
    using RBActionPopUpButton::RBActionPopUpButton;
    int type() const override { return 1; }
};

class RBPlusPopUpButton : public RBActionPopUpButton
{
    Q_OBJECT
public:
    using RBActionPopUpButton::RBActionPopUpButton;
    int type() const override { return 2; }
};
