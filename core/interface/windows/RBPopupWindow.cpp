/*
 * Shows a view in a window that springs open, and optionally moves it to a titled window
 * afterwards. RBPopupWindow hides its content, animates a snapshot of it through three scale
 * phases and then puts the real content back. RBPopupController creates the windows on first use,
 * positions them, waits out the animation before swapping and fades the shown window out on close.
 * The one view changes parent along the way, so the order of the steps decides which window holds
 * it.
 */
#include "core/interface/windows/RBPopupWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

QImage RBRender::imageRendering(QWidget *widget)
{
    return widget ? widget->grab().toImage() : QImage();
}

// Draws the snapshot at the window's present scale, with a soft shadow.
class RBPopupAnimationView : public QWidget
{
public:
    explicit RBPopupAnimationView(RBPopupWindow *window) : QWidget(window), m_window(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target = m_window->snapshotRectForScale(m_window->m_scale);
        if (target.isEmpty())
            return;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        // The shadow sits 3 lower and slightly wider than the snapshot. For a target from (100,
        // 50) to (300, 150) it spans (98, 52) to (302, 155), so it shows at the sides and below
        // but not above.
        painter.drawRect(target.translated(0, 3).adjusted(-2, -1, 2, 2));
        painter.drawImage(target, m_window->m_snapshot);
    }

private:
    RBPopupWindow *m_window;
};

RBPopupWindow::RBPopupWindow(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

RBPopupWindow::~RBPopupWindow()
{
    if (m_animation)
        m_animation->stop();
}

void RBPopupWindow::setContentView(QWidget *view)
{
    m_content = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void RBPopupWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content && !isAnimating())
        m_content->setGeometry(rect());
    if (m_animationView)
        m_animationView->setGeometry(rect());
}

// A 200 x 100 frame at (100, 50) with scale 1.2 gives a 240 x 120 rectangle at (80, 50).
QRectF RBPopupWindow::snapshotRectForScale(qreal scale) const
{
    const QRectF frame = m_originalLayerFrame;
    // Scaled about the middle of the top edge: that edge stays in place.
    const qreal width = frame.width() * scale;
    return QRectF(frame.center().x() - width / 2, frame.top(), width, frame.height() * scale);
}

void RBPopupWindow::setScale(qreal scale)
{
    m_scale = scale;
    if (m_animationView)
        m_animationView->update();
    emit scaleChanged(scale);
}

double RBPopupWindow::popup()
{
    // A popup started during another one first ends the running one. Its animation is disconnected
    // before it stops, so no further phase can start from it, and the restore below brings back
    // the real frame and content that are recorded next. That restore also emits popupFinished()
    // for the interrupted run.
    if (m_animationView) {
        if (m_animation) {
            m_animation->disconnect(this);
            m_animation->stop();
        }
        cleanupAndRestoreViews();
        if (isVisible())
            hide();
    }
    m_oldContentView = m_content;
    m_oldFocus = focusWidget();

    const QRect visible = m_content ? m_content->rect() : rect();
    // The snapshot is taken at normal size, before the content is hidden and the window enlarged.
    m_snapshot = m_content ? m_content->grab().toImage() : QImage();

    m_originalWindowFrame = geometry();
    const int w = m_originalWindowFrame.width();
    const int h = m_originalWindowFrame.height();
    setUpdatesEnabled(false);
    if (m_content)
        m_content->hide();
    auto *animationView = new RBPopupAnimationView(this);
    m_animationView = animationView;
    // Doubles the window about its centre, giving the snapshot room to overshoot. A 200 x 100
    // window becomes 400 x 200 with the snapshot at (100, 50), and at scale 1.2 it still fits.
    // Using w - w / 2 on the far side keeps odd sizes exact: 201 grows by 100 and 101.
    setGeometry(m_originalWindowFrame.adjusted(-w / 2, -h / 2, w - w / 2, h - h / 2));
    animationView->setGeometry(rect());
    animationView->show();
    m_originalLayerFrame = QRectF(visible.translated(w / 2, h / 2));
    setUpdatesEnabled(true);
    // Starts almost invisible: 200 x 100 is drawn as 2 x 1.
    setScale(0.01);

    show();
    raise();
    activateWindow();
    m_growing = true;
    m_shrinking = false;
    addAnimationToScale(1.2, 200);
    return kTotalSeconds;
}

void RBPopupWindow::addAnimationToScale(qreal scale, int durationMs)
{
    auto *animation = new QVariantAnimation(this);
    // Each phase begins at the scale the last one reached, so the movement has no jump.
    animation->setStartValue(m_scale);
    animation->setEndValue(scale);
    animation->setDuration(durationMs);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setScale(v.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, [this] { animationDidStop(true); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RBPopupWindow::animationDidStop(bool finished)
{
    if (!finished) {
        setScale(1.0);
        cleanupAndRestoreViews();
        return;
    }
    // The two flags say which phase has just ended. Growing to 1.2 is followed by shrinking to
    // 0.8, then by the return to 1.0 with both flags clear, so the next finish lands in the last
    // branch and restores the content.
    if (m_growing) {
        m_growing = false;
        m_shrinking = true;
        addAnimationToScale(0.8, 100);
    } else if (m_shrinking) {
        m_shrinking = false;
        addAnimationToScale(1.0, 100);
    } else {
        cleanupAndRestoreViews();
    }
}

void RBPopupWindow::cleanupAndRestoreViews()
{
    // With nothing to restore, the block is skipped and popupFinished() is not emitted, so a
    // repeated call is harmless.
    if (m_animationView || m_oldContentView) {
        setUpdatesEnabled(false);
        // The frame must shrink back before the content is sized, because rect() would otherwise
        // still be the doubled area. Updates stay off so that the steps in between are not
        // painted.
        setGeometry(m_originalWindowFrame);
        if (m_oldContentView) {
            m_content = m_oldContentView;
            m_content->setGeometry(rect());
            m_content->show();
        }
        m_oldContentView = nullptr;
        delete m_animationView.data();
        if (m_oldFocus)
            m_oldFocus->setFocus();
        m_oldFocus = nullptr;
        setUpdatesEnabled(true);
        // Written directly, so this reset emits no scaleChanged().
        m_scale = 1.0;
        emit popupFinished();
    }
    m_growing = false;
    m_shrinking = false;
}

RBPopupController::RBPopupController(QWidget *view, QObject *parent) : QObject(parent), m_view(view) {}

RBPopupController::~RBPopupController()
{
    // Once the windows exist, the view is a child of one of them and is destroyed with it.
    delete m_window.data();
    delete m_titledWindow.data();
}

RBPopupWindow *RBPopupController::createPopupWindow() const
{
    return new RBPopupWindow;
}

void RBPopupController::createWindowIfNeeded()
{
    if (m_window)
        return;
    const QSize size = m_view ? m_view->size().expandedTo(QSize(1, 1)) : QSize(1, 1);
    RBPopupWindow *window = createPopupWindow();
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size);
    window->setContentView(m_view);
    m_window = window;
    if (m_drawsTitleBar) {
        auto *titled = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        titled->setAttribute(Qt::WA_ShowWithoutActivating);
        titled->resize(size);
        auto *layout = new QVBoxLayout(titled);
        layout->setContentsMargins(0, 0, 0, 0);
        titled->installEventFilter(this);
        m_titledWindow = titled;
    }
}

void RBPopupController::showAtPoint(const QPoint &point)
{
    createWindowIfNeeded();
    // The point marks the middle of the bottom edge: a 200 x 100 window shown at (500, 400) gets
    // its corner at (400, 300).
    const QPoint origin(point.x() - m_window->width() / 2, point.y() - m_window->height());
    m_window->move(origin);
    // A window faded out by an earlier close shows again.
    m_window->setWindowOpacity(1.0);
    if (m_titledWindow)
        m_titledWindow->move(origin);
    const double seconds = m_window->popup();
    // The swap takes the view away from the popup window, so it waits for the time popup()
    // returned. The timer is dropped if the controller is deleted first.
    if (m_drawsTitleBar)
        QTimer::singleShot(int(std::lround(seconds * 1000)), this, &RBPopupController::swapWindows);
}

void RBPopupController::showCentered()
{
    createWindowIfNeeded();
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect frame = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    showAtPoint(QPoint(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2));
}

void RBPopupController::tellDelegate(const char *method)
{
    if (!m_delegate)
        return;
    // The delegate is matched by name and exact signature, such as
    // "popupDidSucceed(RBPopupController*)", and must declare it as a slot or invokable method. A
    // delegate without it is passed over silently. The direct call finishes before ok() or
    // cancel() returns.
    const QByteArray signature = QByteArray(method) + "(RBPopupController*)";
    if (m_delegate->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(m_delegate, method, Qt::DirectConnection, Q_ARG(RBPopupController *, this));
}

void RBPopupController::ok()
{
    tellDelegate("popupDidSucceed");
}

void RBPopupController::cancel()
{
    tellDelegate("popupDidCancel");
}

void RBPopupController::swapWindows()
{
    if (!m_titledWindow)
        return;
    m_titledWindow->setWindowOpacity(0.0);
    m_titledWindow->show();
    auto *fade = new QPropertyAnimation(m_titledWindow.data(), "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QAbstractAnimation::finished, this, &RBPopupController::endSwapWindows);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RBPopupController::endSwapWindows()
{
    if (!m_titledWindow)
        return;
    if (m_view) {
        // Adding the view to this layout also moves it out of the popup window.
        m_titledWindow->layout()->addWidget(m_view);
        m_view->show();
    }
    // The fade-in left the focus alone; from here on showing the window should activate it.
    m_titledWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Back to the normal level (changing the flags hides the window).
    m_titledWindow->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_titledWindow->show();
    m_titledWindow->raise();
    m_titledWindow->activateWindow();
    if (m_window) {
        // The popup window must forget the view, or a later resize would set the geometry of a
        // widget that now sits in another window.
        m_window->setContentView(nullptr);
        m_window->close();
    }
    emit swapped();
}

void RBPopupController::close()
{
    QWidget *window = m_drawsTitleBar && m_titledWindow ? m_titledWindow.data() : m_window.data();
    if (!window)
        return;
    auto *fade = new QPropertyAnimation(window, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    // Starts from the present opacity, so closing halfway through a fade-in does not flash to
    // full.
    fade->setStartValue(window->windowOpacity());
    fade->setEndValue(0.0);
    // The window may be deleted during the fade. The guard is then null, and doClose() returns
    // without emitting closed().
    const QPointer<QWidget> guard(window);
    connect(fade, &QAbstractAnimation::finished, this, [this, guard] { doClose(guard); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RBPopupController::doClose(QWidget *window)
{
    if (!window)
        return;
    // Lets this close() pass eventFilter(), which would otherwise swallow it and start another
    // fade.
    m_closing = true;
    window->close();
    m_closing = false;
    window->setWindowOpacity(0.0);
    emit closed();
}

bool RBPopupController::eventFilter(QObject *watched, QEvent *event)
{
    // The titled window's close button fades it out first.
    if (watched == m_titledWindow && event->type() == QEvent::Close && !m_closing) {
        // The ignored event keeps the window open while it fades; the real close follows from
        // doClose().
        event->ignore();
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
