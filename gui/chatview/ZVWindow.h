#pragma once
// The main window: the kit's window with a corner accessory, which it hides
// in full screen. It hands its window events to a delegate (the main window
// controller): whether it may close, resizes, becoming active, closing.
// Swipes move to the previous or next chat like those on a chat page.

#include "core/interface/windows/AVWindow.h"

class ZVWindow;

class ZVWindowDelegate
{
public:
    virtual ~ZVWindowDelegate() = default;
    virtual bool windowShouldClose(ZVWindow *window) = 0;
    virtual void windowDidResize(ZVWindow *window) = 0;
    virtual void windowDidBecomeKey(ZVWindow *window) = 0;
    virtual void windowWillClose(ZVWindow *window) = 0;
    // A swipe: true for the previous chat, false for the next.
    virtual void windowDidSwipe(ZVWindow *window, bool up) = 0;
};

class ZVWindow : public AVWindow
{
    Q_OBJECT
public:
    explicit ZVWindow(QWidget *parent = nullptr);
    ~ZVWindow() override;

    // The swipe rule: +1 previous chat, -1 next, 0 nothing.
    static int swipeDirection(float dx, float dy);

    ZVWindowDelegate *windowDelegate() const { return m_delegate; }
    void setWindowDelegate(ZVWindowDelegate *delegate) { m_delegate = delegate; }

    // Sets up the accessory (see AVWindow).
    void awakeFromNib();
    void hideAccessory();
    void showAccessory();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    ZVWindowDelegate *m_delegate = nullptr;
};
