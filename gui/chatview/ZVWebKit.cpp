// The web views' module: its entry sets the web engine up for the program and
// hands over the kit through which the rest of the front end uses pages.

#include "gui/core/base/ZVWebModule.h"

#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVSplashWindow.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/preferences/pages/ZVTemplatesPreferencesPane.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "gui/windows/logs/ZVRichLogWindow.h"

#include <QQuickWindow>
#include <QWebEnginePage>

namespace {

class WebKit final : public ZVWebKit
{
public:
    std::unique_ptr<ZVChatPageSink> makeChatPage(ZVChatPageListener *listener) override
    {
        return std::make_unique<ZVWebView>(listener);
    }

    QWidget *showSplashWindow(std::function<void(bool)> continueStartUp, bool supportChatAvailable) override
    {
        auto *splash = new ZVSplashWindow(std::move(continueStartUp));
        splash->setSupportChatAvailable(supportChatAvailable);
        splash->showSplash();
        return splash;
    }

    void findText(QWidget *pageWidget, const QString &text) override
    {
        auto *view = qobject_cast<QWebEngineView *>(pageWidget);
        if (!view && pageWidget)
            view = pageWidget->findChild<QWebEngineView *>();
        // No flags: forward and case-insensitive; the engine wraps at the end.
        if (auto *ours = qobject_cast<ZVBaseWebView *>(view))
            ours->sendHeldCalls();
        if (view && view->page())
            view->page()->findText(text);
    }

    void callPageFunction(QWidget *pageWidget, const QString &name) override
    {
        if (auto *view = qobject_cast<ZVBaseWebView *>(pageWidget))
            view->callFunction(name);
    }

    void installWindowParts() override
    {
        ZVTemplatesPreferencesPane::install();
        ZVLogViewer::install(ZVWindowServices::installed());
    }

    void releasePages() override { ZVWebEngine::releasePages(); }
};

} // namespace

// With the views' classes: only the tests ask for it.
ZVWebView *ZCHSController::webView() const
{
    return qobject_cast<ZVWebView *>(page() ? page()->widget() : nullptr);
}

void ZVWebEngine::prepareApplicationWithViews(SharedContext sharedContext)
{
    prepareApplication(sharedContext);
    ZVWebModule::load();
}

extern "C" Q_DECL_EXPORT ZVWebKit *zerovan_web_module_install()
{
    static WebKit *kit = [] {
        // Before the first page: the engine composites with the scene
        // graph's renderer, and with the software one makes no GL context.
        if (ZVWebEngine::graphics() == ZVWebEngine::Graphics::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ZVWebEngine::registerScheme();
        return new WebKit;
    }();
    return kit;
}
