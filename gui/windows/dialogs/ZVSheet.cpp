/*
 * Turns a dialog into a sheet of the main window and places it. showOnMainWindow() fixes parent,
 * modality and position while the dialog is still hidden, then shows and raises it. A dialog
 * already on screen keeps its place.
 */
#include "gui/windows/dialogs/ZVSheet.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVWindow.h"

#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>

namespace ZVSheet {

void placeUnderMenuBar(QDialog *sheet, QWidget *parent)
{
    if (!sheet || !parent || !parent->isVisible())
        return;
    const QRect host = parent->geometry();
    int top = host.top();
    if (auto *window = qobject_cast<QMainWindow *>(parent))
        if (QWidget *bar = window->menuWidget(); bar && bar->isVisible())
            top = bar->mapToGlobal(QPoint(0, bar->height())).y();
    const QSize size = sheet->size().expandedTo(sheet->minimumSizeHint());
    // setGeometry() takes the area inside the frame, so the title bar's height is added to the
    // top. With the host's centre at x 500 and a width of 300, the left edge is 350.
    const QRect client(QPoint(host.center().x() - size.width() / 2, top + RBWindowPlacement::frameMargins(sheet).top()),
                       size);
    sheet->setGeometry(client);
    RBWindowPlacement::keepOnScreen(sheet);
}

void showOnMainWindow(QDialog *sheet)
{
    if (!sheet)
        return;
    TQAllInOneController *main = TQAllInOneController::existing();
    QWidget *parent = main ? main->window() : nullptr;
    // Reparenting hides a widget, so it is done only when the parent really changes.
    if (sheet->parentWidget() != parent)
        sheet->setParent(parent, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    RBWindowPlacement::manage(sheet);
    // Where a sheet drops from: under the menus, which stay in sight.
    if (!sheet->isVisible())
        placeUnderMenuBar(sheet, parent);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

} // namespace ZVSheet
