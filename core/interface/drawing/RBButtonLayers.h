#pragma once
// Painter objects ("layers") that draw the kit's buttons and panels. A
// widget owns its layer, tells it whether the pointer hovers and whether the
// button is pressed, and paints it in its paintEvent (render()); a layer asks
// its owner for a repaint through needsRepaint().
//
// - RBLayer: frame, opacity, a contents image drawn centred, sublayers, an
//   optional drawer, and a count of the redraws asked for (setNeedsDisplay).
// - RBButtonLayer: hovered and pressed flags; leaving the hover also ends
//   the press.
// - RBMonochromeButtonLayer: a 13 x 13 icon button, invisible until
//   setShowIcon(true); hovering shows a dark disc (its accessory layer) at
//   35 % opacity; un-hovering keeps the pressed flag.
// - RBHUDLayer: a dark translucent rounded panel (radius 15).
// - RBGlassButtonLayer: the glass images as a three-part picture (the
//   clicked set while pressed) with its button's title in white bold 12 px,
//   elided in the middle.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>

#include <QAbstractButton>
class QPainter;

class RBLayer : public QObject
{
    Q_OBJECT
public:
    using Drawer = std::function<void(QPainter &, const RBLayer &)>;

    explicit RBLayer(QObject *parent = nullptr);

    // Where the layer sits in its owner (or superlayer); drawing happens in
    // bounds() = (0, 0, frame size).
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    void setBounds(const QRectF &bounds) { setFrame(QRectF(m_frame.topLeft(), bounds.size())); }

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    // Drawn centred in the bounds at its own size, under the layer's drawing.
    QImage contents() const { return m_contents; }
    void setContents(const QImage &image);

    void setDrawer(Drawer drawer) { m_drawer = std::move(drawer); }

    // The layer takes ownership.
    void addSublayer(RBLayer *layer);
    QList<RBLayer *> sublayers() const { return m_sublayers; }

    // Asks for a redraw; displayCount() counts the requests.
    void setNeedsDisplay();
    int displayCount() const { return m_displayCount; }

    // Draws the layer and its sublayers at their frames, with opacity.
    void render(QPainter &painter) const;
    // The layer drawn into a new premultiplied ARGB image of its frame's
    // size, each side truncated to whole pixels.
    QImage imageRendering() const;

Q_SIGNALS:
    void needsRepaint();

protected:
    // The layer's own drawing in bounds(); the base runs the drawer.
    virtual void drawInContext(QPainter &painter) const;

private:
    QRectF m_frame;
    qreal m_opacity = 1.0;
    QImage m_contents;
    Drawer m_drawer;
    QList<RBLayer *> m_sublayers;
    int m_displayCount = 0;
};

class RBButtonLayer : public RBLayer
{
    Q_OBJECT
public:
    using RBLayer::RBLayer;

    bool isHovered() const { return m_hovered; }
    // Not hovered also means not pressed.
    virtual void setIsHovered(bool hovered);
    bool isClicked() const { return m_clicked; }
    virtual void setIsClicked(bool clicked);

protected:
    void storeHovered(bool hovered) { m_hovered = hovered; }
    void storeClicked(bool clicked) { m_clicked = clicked; }

private:
    bool m_hovered = false;
    bool m_clicked = false;
};

class RBMonochromeButtonLayer : public RBButtonLayer
{
    Q_OBJECT
public:
    explicit RBMonochromeButtonLayer(QObject *parent = nullptr);

    bool isBlack() const { return m_black; }
    void setIsBlack(bool black);
    bool showIcon() const { return m_showIcon; }
    void setShowIcon(bool show);
    // Shows the disc at 0.35 while hovered; the pressed flag stays.
    void setIsHovered(bool hovered) override;

    RBLayer *accessoryLayer() const { return m_accessory; }

    // Hooks for a subclass: the icon and its alternate; none here.
    virtual QImage defaultImage() const { return {}; }
    virtual QImage alternateImage() const { return {}; }

    // A subclass that gives an image calls this after construction.
    void reloadContents() { setContents(defaultImage()); }

private:
    QPointer<RBLayer> m_accessory;
    bool m_black = false;
    bool m_showIcon = false;
};

class RBHUDLayer : public RBLayer
{
    Q_OBJECT
public:
    explicit RBHUDLayer(QObject *parent = nullptr);

protected:
    void drawInContext(QPainter &painter) const override;
};

class RBGlassButtonLayer : public RBButtonLayer
{
    Q_OBJECT
public:
    explicit RBGlassButtonLayer(QObject *parent = nullptr);

    // Redraws only when the flag changes.
    void setIsClicked(bool clicked) override;

    QAbstractButton *glassButton() const { return m_button; }
    void setGlassButton(QAbstractButton *button) { m_button = button; }

protected:
    void drawInContext(QPainter &painter) const override;

private:
    QPointer<QAbstractButton> m_button;
};
