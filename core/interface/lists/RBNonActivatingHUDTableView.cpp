/*
 * Fades the window around the table as the pointer enters and leaves it, by filtering that
 * window's events. Both awakeFromNib and showEvent lead to watchWindow, so the filter follows the
 * table if it is shown in another window. eventFilter turns enter and leave events into fadeTo
 * calls and passes them on.
 */
#include "core/interface/lists/RBNonActivatingHUDTableView.h"

#include <QEvent>

RBNonActivatingHUDTableView::RBNonActivatingHUDTableView(QWidget *parent) : QTableView(parent)
{
    // No highlight colour for selected rows: the rows draw their own state.
    QPalette colors = palette();
    colors.setColor(QPalette::Highlight, Qt::transparent);
    colors.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    setPalette(colors);
    setDefaultDropAction(Qt::CopyAction);
}

RBNonActivatingHUDTableView::~RBNonActivatingHUDTableView() = default;

void RBNonActivatingHUDTableView::awakeFromNib()
{
    watchWindow();
}

void RBNonActivatingHUDTableView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    watchWindow();
}

void RBNonActivatingHUDTableView::watchWindow()
{
    QWidget *top = window();
    // Repeated calls for the same window end here.
    if (top == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = top;
    // A table that is its own window is remembered but gets no filter, so it does not fade.
    if (top && top != this) {
        top->installEventFilter(this);
        top->setAttribute(Qt::WA_ShowWithoutActivating);
    }
}

bool RBNonActivatingHUDTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched) {
        if (event->type() == QEvent::Enter)
            fadeTo(1.0);
        else if (event->type() == QEvent::Leave)
            fadeTo(0.3);
    }
    return QTableView::eventFilter(watched, event);
}

void RBNonActivatingHUDTableView::fadeTo(qreal opacity)
{
    if (!m_watched)
        return;
    // Stopping the old fade keeps two animations from driving the same opacity. The new one starts
    // from the present value: leaving at 0.6 during a fade-in runs from 0.6 to 0.3 without a jump.
    if (m_fade)
        m_fade->stop();
    auto *fade = new QPropertyAnimation(m_watched.data(), "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(m_watched->windowOpacity());
    fade->setEndValue(opacity);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RBNonActivatingHUDTableView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions)
    QTableView::startDrag(Qt::CopyAction);
}

void RBNonActivatingHUDTableView::endDrag()
{
    // The window is hidden, not deleted; it stays its owner's to destroy.
    if (m_dragWindow)
        m_dragWindow->hide();
    m_dragWindow = nullptr;
}
