#pragma once
// The windows layer's own source list and user-list table replace the
// plain ones of the controllers made after this runs.

namespace ZVWindowsLayer {
void installViews();
}
