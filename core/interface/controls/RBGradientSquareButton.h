#pragma once
// A flat square button: a light fill whose top half carries a
// white-to-0.95 gradient, a one-pixel border and, optionally, a grip
// ("thumb") of three short vertical lines at its right end. Its look is
// RBGradientSquareButtonCell (archived through RBCoder).

#include "core/interface/drawing/RBLinearAxialShading.h"
#include "core/utilities/storage/RBCoder.h"

#include <QLineF>
#include <QPushButton>

class RBGradientSquareButtonCell : public RBCoding
{
public:
    RBGradientSquareButtonCell();

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color) { m_fillColor = color; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { m_borderColor = color; }
    QColor thumbColor() const { return m_thumbColor; }
    void setThumbColor(const QColor &color) { m_thumbColor = color; }
    bool hasThumb() const { return m_hasThumb; }
    void setHasThumb(bool hasThumb) { m_hasThumb = hasThumb; }
    qreal thumbWidth() const { return m_thumbWidth; }
    void setThumbWidth(qreal width) { m_thumbWidth = width; }
    qreal thumbHeight() const { return m_thumbHeight; }
    void setThumbHeight(qreal height) { m_thumbHeight = height; }
    // The square look; other looks draw as a plain push button.
    bool isRegularSquare() const { return m_regularSquare; }
    void setRegularSquare(bool square) { m_regularSquare = square; }

    // (x + width - thumb width, y, thumb width, height) with a thumb, else
    // the null rectangle.
    QRectF thumbRectForBounds(const QRectF &bounds) const;
    // The grip's three lines in `frame` (none without a thumb).
    QList<QLineF> thumbLines(const QRectF &frame) const;

    // Face, border and grip; the owner draws the title over it.
    void drawWithFrame(QPainter &painter, const QRectF &frame) const;

    QString className() const override { return QStringLiteral("RBGradientSquareButtonCell"); }
    QStringList classHierarchy() const override;
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

private:
    RBLinearAxialShading m_shading;
    QColor m_fillColor;
    QColor m_borderColor;
    QColor m_thumbColor;
    bool m_hasThumb = true;
    qreal m_thumbWidth = 15;
    qreal m_thumbHeight = 10;
    bool m_regularSquare = true;
};

class RBGradientSquareButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool hasThumb READ hasThumb WRITE setHasThumb)
public:
    explicit RBGradientSquareButton(QWidget *parent = nullptr);

    RBGradientSquareButtonCell &cell() { return m_cell; }
    const RBGradientSquareButtonCell &cell() const { return m_cell; }

    bool hasThumb() const { return m_cell.hasThumb(); }
    void setHasThumb(bool hasThumb);
    // Whether `point` (widget coordinates) lies on the grip.
    bool mouseInThumb(const QPointF &point) const;
    static QString inspectorClassName() { return QStringLiteral("RBGradientSquareButtonInspector"); }

    // Once set up: no title, grip on.
    virtual void awakeFromNib();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RBGradientSquareButtonCell m_cell;
};
