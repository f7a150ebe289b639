#pragma once
// Shows a dialog as a sheet: window-modal on the main window, or
// application-modal while there is no main window. The dialog moves under
// the main window (and goes with it), opening just below its menu bar,
// centred across it and inside the screen.

class QDialog;
class QWidget;

namespace ZVSheet {
void showOnMainWindow(QDialog *sheet);
// Puts the sheet's frame under `parent`'s menu bar, centred across it.
void placeUnderMenuBar(QDialog *sheet, QWidget *parent);
}
