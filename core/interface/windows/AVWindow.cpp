/*
 * Keeps one accessory widget in the window's top-right corner, either inside the menu bar or as an
 * overlay child. Installing a view disposes of the previous one and records which place was used.
 * Resize, child and layout events then place the overlay again, while a menu bar corner widget is
 * left to the bar.
 */
#include "core/interface/windows/AVWindow.h"

#include <QEvent>
#include <QMenuBar>

AVWindow::AVWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

AVWindow::~AVWindow() = default;

void AVWindow::awakeFromNib()
{
    setTitlebarAccessoryView(m_accessoryView);
}

void AVWindow::setTitlebarAccessoryView(QWidget *view)
{
    // Installing the current view again must stop here, or the code below would delete the very
    // view it is about to show.
    if (view == m_installed)
        return;
    if (QWidget *old = m_installed.data()) {
        if (m_inMenuBar) {
            if (auto *bar = qobject_cast<QMenuBar *>(menuWidget()); bar && bar->cornerWidget(Qt::TopRightCorner) == old)
                bar->setCornerWidget(nullptr, Qt::TopRightCorner);
        }
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_installed = view;
    m_inMenuBar = false;
    if (!view)
        return;
    if (auto *bar = qobject_cast<QMenuBar *>(menuWidget())) {
        bar->setCornerWidget(view, Qt::TopRightCorner);
        m_inMenuBar = true;
        view->show();
        return;
    }
    view->setParent(this);
    placeAccessory();
    view->show();
    view->raise();
}

void AVWindow::placeAccessory()
{
    if (!m_installed || m_inMenuBar)
        return;
    QSize size = m_installed->size();
    // A view without a size yet takes its size hint, at least 1 x 1. A 120 wide view in a 900 wide
    // window lands at x = 780.
    if (size.isEmpty())
        size = m_installed->sizeHint().expandedTo(QSize(1, 1));
    m_installed->setGeometry(width() - size.width(), 0, size.width(), size.height());
    m_installed->raise();
}

void AVWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeAccessory();
}

bool AVWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // Children added later (the central widget, docks) must not cover it.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest)
        placeAccessory();
    return handled;
}
