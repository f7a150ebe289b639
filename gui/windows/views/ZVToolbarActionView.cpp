/*
 * Looks the menu up afresh on each press and accepts the event without calling QToolButton, so the
 * button's own press handling does not run.
 */
#include "gui/windows/views/ZVToolbarActionView.h"

#include "gui/core/people/ZVBuddyListUI.h"

#include <QMenu>
#include <QMouseEvent>

void ZVToolbarActionView::mousePressEvent(QMouseEvent *event)
{
    ZVBuddyListUI *buddies = ZVBuddyListUI::sharedBuddyList();
    m_lastMenu = buddies ? buddies->actionMenu() : nullptr;
    if (m_lastMenu)
        m_lastMenu->popup(event->globalPosition().toPoint());
    event->accept();
}
