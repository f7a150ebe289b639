#pragma once
// A button drawn by an RBGlassButtonLayer that fills it: it lights up (the
// clicked glass images) while the pointer is over it and while it is
// pressed.

#include "core/interface/drawing/RBButtonLayers.h"

#include <QPushButton>

class RBGlassButton : public QPushButton
{
    Q_OBJECT
public:
    explicit RBGlassButton(QWidget *parent = nullptr);

    bool isClicked() const { return m_clicked; }
    // The lit state; the layer redraws when it changes.
    void setIsClicked(bool clicked);
    RBGlassButtonLayer *layer() const { return m_layer; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RBGlassButtonLayer *m_layer;
    bool m_clicked = false;
};
