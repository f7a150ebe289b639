#pragma once
// The text caret stops blinking after a while without a key or a click, as
// the desktop toolkits do (GNOME stops it after 10 s), and blinks again at
// the next key or click, or when a window is activated, at the platform's
// own rate. Every blink repaints the
// window, and a window that holds a web view is composed through OpenGL, in
// software on many machines: a caret blinking in an idle window kept a few
// percent of a core busy.

#include <QObject>
#include <QTimer>

class ZVCaretRest : public QObject
{
public:
    static constexpr int DefaultRestMs = 10000;

    // Watches the application's input from now on; the time runs from here.
    explicit ZVCaretRest(int restMs = DefaultRestMs, QObject *parent = nullptr);
    // Leaves the caret blinking as the platform has it.
    ~ZVCaretRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    QTimer m_timer;
    int m_flashTime = 0; // the platform's, given back at the next input
    bool m_resting = false;
};
