#pragma once
// Decorative views of the kit:
// - RBSummaryGradientView: the summary strip ("summaryView" images), drawn
//   at a height of 68 units scaled to the view.
// - RBCardView and its yellow, red and green kinds: a card drawn from the
//   three images of its type (0 plain, 1 yellow, 2 red, 3 green; any other
//   type plain).
// - ColoredBox: a frame filled with one colour (black when none is set).
// - RBInspectorGradientView, RBSmallInspectorGradientView: the blue-grey
//   inspector backgrounds, darker towards the top, with a shadow strip
//   (7 px) or three dark rows along the top edge.
// - ATBorderView, ATBlackBorderView: a rounded callout (radius 10) with an
//   arrow 30 wide and 15 high in the middle of its top edge.

#include <QColor>
#include <QFrame>
#include <QPainterPath>
#include <QWidget>

class RBSummaryGradientView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kUnitHeight = 68;
    explicit RBSummaryGradientView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RBCardView : public QWidget
{
    Q_OBJECT
public:
    explicit RBCardView(QWidget *parent = nullptr);
    virtual qint16 type() const { return 0; }
    // "ucard", "ycard", "rcard" or "scard".
    static QString imagePrefixForType(qint16 type);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RBYellowCardView : public RBCardView
{
    Q_OBJECT
public:
    using RBCardView::RBCardView;
    qint16 type() const override { return 1; }
};

class RBRedCardView : public RBCardView
{
    Q_OBJECT
public:
    using RBCardView::RBCardView;
    qint16 type() const override { return 2; }
};

class RBGreenCardView : public RBCardView
{
    Q_OBJECT
public:
    using RBCardView::RBCardView;
    qint16 type() const override { return 3; }
};

class ColoredBox : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit ColoredBox(QWidget *parent = nullptr);
    // Invalid until set or first painted (then black).
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

class RBInspectorGradientView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RBSmallInspectorGradientView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ATBorderView : public QWidget
{
    Q_OBJECT
public:
    explicit ATBorderView(QWidget *parent = nullptr);
    // The callout over `bounds`.
    static QPainterPath borderPath(const QRectF &bounds);
    virtual QColor bgColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ATBlackBorderView : public ATBorderView
{
    Q_OBJECT
public:
    using ATBorderView::ATBorderView;
    QColor bgColor() const override;
};
