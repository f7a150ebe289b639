#pragma once
// A borderless window that pops up with a springy scale of a snapshot of
// its content: from 0.01 to 1.2 (0.2 s), down to 0.8 (0.1 s), settling at
// 1.0 (0.1 s), the snapshot's top edge staying where the content's is.
// During the animation the window is twice as large around the same centre
// and its real content is set aside; afterwards frame, content and focus
// are those from before. A new popup() during the animation ends the old
// one first.
//
// RBPopupController shows a view in such a window at a point (or centred),
// optionally crossing over into an ordinary titled window once popped, tells
// its delegate of OK and Cancel, and fades the window out on close.

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace RBRender {
// The widget drawn into a new image.
QImage imageRendering(QWidget *widget);
} // namespace RBRender

class RBPopupWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kTotalSeconds = 0.4;

    explicit RBPopupWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~RBPopupWindow() override;

    // The window's real content; fills the window.
    QWidget *contentView() const { return m_content; }
    void setContentView(QWidget *view);

    // Plays the animation; answers its length in seconds (0.4).
    double popup();

    bool isAnimating() const { return m_animationView != nullptr; }
    qreal scale() const { return m_scale; }
    // Where the snapshot is drawn at `scale` (window coordinates while
    // animating).
    QRectF snapshotRectForScale(qreal scale) const;
    QWidget *animationView() const { return m_animationView; }

Q_SIGNALS:
    void scaleChanged(qreal scale);
    // The real content is back.
    void popupFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addAnimationToScale(qreal scale, int durationMs);
    void animationDidStop(bool finished);
    void cleanupAndRestoreViews();
    void setScale(qreal scale);

    friend class RBPopupAnimationView;
    QPointer<QWidget> m_content;
    QRect m_originalWindowFrame;
    QRectF m_originalLayerFrame;
    QPointer<QWidget> m_oldContentView;
    QPointer<QWidget> m_oldFocus;
    QPointer<QWidget> m_animationView;
    QPointer<QVariantAnimation> m_animation;
    QImage m_snapshot;
    qreal m_scale = 1.0;
    bool m_growing = false;
    bool m_shrinking = false;
};

class RBPopupController;

class RBPopupController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 250;

    explicit RBPopupController(QWidget *view = nullptr, QObject *parent = nullptr);
    ~RBPopupController() override;

    QWidget *view() const { return m_view; }
    void setView(QWidget *view) { m_view = view; }
    // Gets popupDidSucceed(RBPopupController*) / popupDidCancel(...) when it
    // has them (invokable methods or slots). Not owned.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    bool drawsTitleBar() const { return m_drawsTitleBar; }
    void setDrawsTitleBar(bool draws) { m_drawsTitleBar = draws; }

    // None before the first show.
    RBPopupWindow *popupWindow() const { return m_window; }
    QWidget *titledWindow() const { return m_titledWindow; }

    // Pops the view up centred horizontally on `point` (screen coordinates)
    // with its bottom edge at it.
    void showAtPoint(const QPoint &point);
    // At the middle of the popup window's screen.
    void showCentered();

public Q_SLOTS:
    void ok();
    void cancel();
    // Fades the visible window out and closes it.
    void close();

Q_SIGNALS:
    // The titled window has taken over the view.
    void swapped();
    // The window is closed after its fade.
    void closed();

protected:
    // The popup window's class: a subclass may give its own.
    virtual RBPopupWindow *createPopupWindow() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindowIfNeeded();
    void swapWindows();
    void endSwapWindows();
    void doClose(QWidget *window);
    void tellDelegate(const char *method);

    QPointer<QWidget> m_view;
    QPointer<QObject> m_delegate;
    QPointer<RBPopupWindow> m_window;
    QPointer<QWidget> m_titledWindow;
    bool m_drawsTitleBar = false;
    bool m_closing = false;
};
