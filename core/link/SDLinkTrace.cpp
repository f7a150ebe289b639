/*
 * Holds the process-wide trace hook, null until one is installed.
 */
#include "core/link/SDLinkTrace.h"

std::atomic<SDLinkTrace::Hook> &SDLinkTrace::hookSlot()
{
    static std::atomic<Hook> slot{nullptr};
    return slot;
}
