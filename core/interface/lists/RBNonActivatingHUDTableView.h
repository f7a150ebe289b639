#pragma once
// A table for a translucent floating panel: clicks act at once, selected
// rows get no highlight colour, drags offer copies, and the panel fades to
// 0.3 opacity while the pointer is away from it (and back to 1.0 when it
// returns, each over 0.2 s). The drag properties are state for the owner of
// a drag-image window; endDrag() takes that window away.

#include "core/interface/drawing/RBButtonLayers.h"

#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTableView>

class RBNonActivatingHUDTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    explicit RBNonActivatingHUDTableView(QWidget *parent = nullptr);
    ~RBNonActivatingHUDTableView() override;

    QWidget *dragWindow() const { return m_dragWindow; }
    void setDragWindow(QWidget *window) { m_dragWindow = window; }
    RBHUDLayer *dragLayer() const { return m_dragLayer; }
    void setDragLayer(RBHUDLayer *layer) { m_dragLayer = layer; }
    QImage dragImage() const { return m_dragImage; }
    void setDragImage(const QImage &image) { m_dragImage = image; }
    QPoint dragOrigin() const { return m_dragOrigin; }
    void setDragOrigin(const QPoint &origin) { m_dragOrigin = origin; }

    // Hides the drag window and forgets it.
    void endDrag();

    // Once in its window: starts watching the pointer over the window.
    void awakeFromNib();
    // The fade running now (null when none).
    QPropertyAnimation *fadeAnimation() const { return m_fade; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void watchWindow();
    void fadeTo(qreal opacity);

    QPointer<QWidget> m_watched;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QWidget> m_dragWindow;
    QPointer<RBHUDLayer> m_dragLayer;
    QImage m_dragImage;
    QPoint m_dragOrigin;
};
