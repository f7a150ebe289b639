/*
 * Turns Qt's window events into delegate calls and keeps the title bar accessory in step with full
 * screen. Most handlers let the base class act first and then tell the delegate; closing asks the
 * delegate beforehand. Without a delegate the window still closes, resizes and changes state
 * normally.
 */
#include "gui/chatview/ZVWindow.h"

#include <QCloseEvent>
#include <QNativeGestureEvent>

#include <cmath>

ZVWindow::ZVWindow(QWidget *parent) : AVWindow(parent) {}

ZVWindow::~ZVWindow() = default;

void ZVWindow::awakeFromNib()
{
    // A window that is already full screen gets no state change to hide the accessory, so it is
    // checked here once.
    AVWindow::awakeFromNib();
    if (isFullScreen())
        hideAccessory();
}

void ZVWindow::hideAccessory()
{
    if (QWidget *accessory = titlebarAccessoryView())
        accessory->hide();
}

void ZVWindow::showAccessory()
{
    if (QWidget *accessory = titlebarAccessoryView())
        accessory->show();
}

void ZVWindow::closeEvent(QCloseEvent *event)
{
    // A refusal ends here: windowWillClose() is not sent and the window stays.
    if (m_delegate && !m_delegate->windowShouldClose(this)) {
        event->ignore();
        return;
    }
    if (m_delegate)
        m_delegate->windowWillClose(this);
    AVWindow::closeEvent(event);
}

void ZVWindow::resizeEvent(QResizeEvent *event)
{
    AVWindow::resizeEvent(event);
    if (m_delegate)
        m_delegate->windowDidResize(this);
}

void ZVWindow::changeEvent(QEvent *event)
{
    AVWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (isFullScreen())
            hideAccessory();
        else
            showAccessory();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_delegate) {
        // Losing activation raises the same event, hence the isActiveWindow() test.
        m_delegate->windowDidBecomeKey(this);
    }
}

int ZVWindow::swipeDirection(float dx, float dy)
{
    // The larger movement decides, and a tie goes to dy: (-3, 2) gives -1, (2, -2) gives -1.
    const float delta = std::fabs(dx) > std::fabs(dy) ? dx : dy;
    if (delta == 0.0f)
        return 0;
    return delta > 0 ? 1 : -1;
}

bool ZVWindow::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::SwipeNativeGesture) {
            const int direction =
                swipeDirection(float(gesture->delta().x()), float(gesture->delta().y()));
            if (direction != 0 && m_delegate)
                m_delegate->windowDidSwipe(this, direction > 0);
            return true;
        }
    }
    return AVWindow::event(event);
}
