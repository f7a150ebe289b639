/*
 * Holds one process-wide delegate pointer without owning it; destroying a delegate that was
 * already replaced leaves its successor registered.
 */
#include "core/utilities/system/RBApplicationDelegate.h"

static RBApplicationDelegate *s_current = nullptr;

RBApplicationDelegate::~RBApplicationDelegate()
{
    if (s_current == this)
        s_current = nullptr;
}

RBApplicationDelegate *RBApplicationDelegate::current() { return s_current; }
void RBApplicationDelegate::setCurrent(RBApplicationDelegate *delegate) { s_current = delegate; }
