/*
 * Gives both scroll bars the same fixed step for line scrolling.
 */
#include "gui/windows/views/AGScrollView.h"

#include <QScrollBar>

AGScrollView::AGScrollView(QWidget *parent) : QScrollArea(parent)
{
    verticalScrollBar()->setSingleStep(LineScroll);
    horizontalScrollBar()->setSingleStep(LineScroll);
}
