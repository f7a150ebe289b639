/*
 * Takes the search text from a given or remembered field and passes it to the web kit for the
 * active page.
 */
#include "gui/core/controllers/ZVFindController.h"

#include "gui/core/base/ZCMainWindowActions.h"

#include "gui/core/base/ZVWebModule.h"

#include <QWidget>

ZVFindController *ZVFindController::shared() { return sharedInstance<ZVFindController>(); }

void ZVFindController::find(QObject *field)
{
    // m_searchField is a QPointer, so a field deleted meanwhile reads as null here.
    if (!field)
        field = m_searchField.data();
    ZCMainWindowActions *window = ZCMainWindowActions::shared();
    if (!window)
        return;
    window->setInSearch(true);
    const QString text = field ? field->property("text").toString() : QString();
    // The page widget may be the view itself or hold it.
    if (QWidget *active = window->activeWebView())
        if (ZVWebKit *kit = ZVWebModule::kit())
            kit->findText(active, text);
}
