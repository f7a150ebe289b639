/*
 * Repaints the view only when setActive() really changes the flag.
 */
#include "gui/windows/views/ZVActiveChanView.h"

void ZVActiveChanView::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    update();
}
