#pragma once
// What the application delegate asks of the main window: showing it and its
// panes, the keyboard focus, the find mode and the chat page in front. The
// main window installs itself (setShared); until then there is none and the
// callers do nothing.

class QWidget;

class ZCMainWindowActions
{
public:
    virtual ~ZCMainWindowActions()
    {
        if (s_shared == this)
            s_shared = nullptr;
    }

    // The installed main window, or null.
    static ZCMainWindowActions *shared() { return s_shared; }
    // Not owned; null uninstalls.
    static void setShared(ZCMainWindowActions *actions) { s_shared = actions; }

    virtual void showMainWindow() = 0;
    virtual void showConnectionList() = 0;
    virtual void hideConnectionList() = 0;
    virtual void showUserList() = 0;
    virtual void hideUserList() = 0;
    // The keyboard focus goes to the input line.
    virtual void focus() = 0;
    virtual void setInSearch(bool inSearch) = 0;
    // The page widget of the selected chat, or null.
    virtual QWidget *activeWebView() const = 0;

private:
    static inline ZCMainWindowActions *s_shared = nullptr;
};
