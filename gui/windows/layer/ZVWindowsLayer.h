#pragma once
// The windows layer (input line, preferences window, dialogs) hooks itself
// into the front end's start-up: its value transformers, its preference
// observers and the views it puts into the main window. The program calls
// install() once, before start-up; tests that run the whole front end too.

namespace ZVWindowsLayer {
void install();
}
