#pragma once
// Shows a dialog as a sheet: window-modal on the main window, or
// application-modal while there is no main window. The dialog moves under
// the main window (and goes with it).

class QDialog;

namespace ZVSheet {
void showOnMainWindow(QDialog *sheet);
}
