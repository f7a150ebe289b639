#pragma once
// The web views (chat pages, the welcome and splash pages, the highlights,
// the log viewer, the styles pane) and the web engine under them are a
// module of their own: the program shows its first window before it loads
// them, since loading the engine's libraries takes a large share of a launch.
// The rest of the front end reaches them only through this.

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class ZVChatPageListener;
class ZVChatPageSink;

// What the module does for the rest of the front end.
class ZVWebKit
{
public:
    virtual ~ZVWebKit() = default;

    // A chat view (see ZVChatPageSink::create).
    virtual std::unique_ptr<ZVChatPageSink> makeChatPage(ZVChatPageListener *listener) = 0;
    // The first-launch page, shown; `continueStartUp` as ZVSplashWindow takes it.
    virtual QWidget *showSplashWindow(std::function<void(bool goToChat)> continueStartUp, bool supportChatAvailable) = 0;
    // Finds `text` in the page of a page widget (a chat view or a widget holding one).
    virtual void findText(QWidget *pageWidget, const QString &text) = 0;
    // Calls the page function `name` of a chat view (nothing for other widgets).
    virtual void callPageFunction(QWidget *pageWidget, const QString &name) = 0;
    // The windows layer's parts that show pages (the styles pane, the log viewer).
    virtual void installWindowParts() = 0;
    // At the end of the quit, while the application object stands.
    virtual void releasePages() = 0;
};

namespace ZVWebModule {

// Loads the module once (at once, on this thread) and runs the steps that
// waited for it. False, with one warning, when it cannot be loaded: the
// program then goes on without pages.
bool load();

// The module's kit once loaded, else null (nothing is loaded by asking).
ZVWebKit *loaded();

// The kit, loading the module first when it is not loaded yet (null when it
// cannot be).
ZVWebKit *kit();

// Runs `step` with the module loaded: now when it is, else once it is.
void whenLoaded(std::function<void()> step);

// Loads the module once `window` has been drawn on the screen for the first
// time (at once when it already is), so that the window shows first.
void loadAfterShowing(QWidget *window);

// A chat page, the module loaded first when needed (the program's chat page
// factory).
std::unique_ptr<ZVChatPageSink> makeChatPage(ZVChatPageListener *listener);

} // namespace ZVWebModule
