#include "gui/core/controllers/ZVFindController.h"

#include "gui/core/base/ZCMainWindowActions.h"

#include <QWebEnginePage>
#include <QWebEngineView>

ZVFindController *ZVFindController::shared() { return sharedInstance<ZVFindController>(); }

void ZVFindController::find(QObject *field)
{
    if (!field)
        field = m_searchField.data();
    ZCMainWindowActions *window = ZCMainWindowActions::shared();
    if (!window)
        return;
    window->setInSearch(true);
    const QString text = field ? field->property("text").toString() : QString();
    // The page widget may be the view itself or hold it.
    QWidget *active = window->activeWebView();
    auto *view = qobject_cast<QWebEngineView *>(active);
    if (!view && active)
        view = active->findChild<QWebEngineView *>();
    // No flags: forward and case-insensitive; the engine wraps at the end.
    if (view && view->page())
        view->page()->findText(text);
}
