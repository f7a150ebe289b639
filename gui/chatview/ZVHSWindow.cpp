#include "gui/chatview/ZVHSWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

ZVHSWindow::ZVHSWindow(std::function<void()> tab, QWidget *parent) : QWidget(parent, Qt::Window), m_tab(std::move(tab))
{
    // The page's own widgets get the keys: watch them all on their way in.
    qApp->installEventFilter(this);
}

ZVHSWindow::~ZVHSWindow() { qApp->removeEventFilter(this); }

bool ZVHSWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != this)
        return false;
    // A key nobody takes travels up through the parents: switch once.
    if (event == m_handled && m_handledBy && widget->isAncestorOf(m_handledBy))
        return false;
    const QString text = static_cast<QKeyEvent *>(event)->text();
    if (text.isEmpty() || text.at(0) != QLatin1Char('\t'))
        return false;
    m_handled = event;
    m_handledBy = widget;
    QTimer::singleShot(0, this, [this] { m_handled = nullptr; });
    if (m_tab)
        m_tab();
    return false;
}
