/*
 * Moves a dialog under the main window, sets its modality, then shows and activates it.
 */
#include "gui/windows/ZVSheet.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVWindow.h"

#include <QDialog>

namespace ZVSheet {

void showOnMainWindow(QDialog *sheet)
{
    if (!sheet)
        return;
    TQAllInOneController *main = TQAllInOneController::existing();
    QWidget *parent = main ? main->window() : nullptr;
    // Reparenting hides a widget and replaces its window flags, so it is skipped when the parent
    // already fits.
    if (sheet->parentWidget() != parent)
        sheet->setParent(parent, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

} // namespace ZVSheet
