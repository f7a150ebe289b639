#pragma once
// The Highlights & Stars window. A Tab key pressed anywhere in it switches
// the tabs (through the handler); the key then goes on as usual.

#include <QPointer>
#include <QWidget>

#include <functional>

class ZVHSWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ZVHSWindow(std::function<void()> tab, QWidget *parent = nullptr);
    ~ZVHSWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_tab;
    // The key press already handled while it travels up to its parents.
    const QEvent *m_handled = nullptr;
    QPointer<QWidget> m_handledBy;
};
