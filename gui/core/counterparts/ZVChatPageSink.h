#pragma once
// What a chat (channel, query or console) may do with its page. The chat
// view implements it on top of the web engine; chats see only this, so they
// build and test without the engine. Pages are made through a factory the
// chat view registers at start-up (none is registered in programs and tests
// that do not show pages: chats then have no page and are never "loaded").

#include <QJsonArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QKeyEvent;
class QObject;
class QWidget;

// Told by the page about its life; the chat owns one and outlives its page.
class ZVChatPageListener
{
public:
    virtual ~ZVChatPageListener() = default;
    // The page passed the readiness test (a finished main-frame load with a
    // document longer than 49 characters) and is waiting to be filled:
    // page settings, lines, scroll, then notifyLoaded(). Comes once per load.
    virtual void chatPageIsReadyToPopulate() = 0;
    // A listener that fills the page from lines it keeps lets the page give
    // up its document while hidden (a new one is filled when it is shown).
    virtual bool refillsHiddenPage() const { return false; }
    // Whether a fill of the page brings the line `msgID`.
    virtual bool refillHoldsLine(const QString &msgID) const { return false; }
};

class ZVChatPageSink
{
public:
    virtual ~ZVChatPageSink() = default;

    // The widget to lay out in the chat area (owned by the sink).
    virtual QWidget *widget() = 0;

    // Page kind; set before the first load. A console wins over a query.
    virtual bool isConsole() const = 0;
    virtual void setIsConsole(bool console) = 0;
    virtual bool isQuery() const = 0;
    virtual void setIsQuery(bool query) = 0;

    // Loading: the current style's page for this kind, or the built-in plain
    // style. Every load empties the page; the listener hears when it is ready.
    virtual void loadStyle() = 0;
    virtual void loadStyleWithName(const QString &name) = 0;
    virtual void loadPlainStyle() = 0;
    // Whether the last load passed the readiness test (until the next load).
    virtual bool isPageReady() const = 0;

    // Page contents as last read from the page: the document element's outer
    // HTML and its text (both read asynchronously from the engine, so the
    // callback runs later on the main thread; never if the sink is gone).
    virtual void code(std::function<void(const QString &)> done) = 0;
    virtual void text(std::function<void(const QString &)> done) = 0;

    // Lines. A record is a dictionary of the shared msg* keys.
    virtual void appendMessage(const QVariantMap &record) = 0;
    // One page call for the batch and its scroll to the bottom: ignoring the
    // reader's position, or (false) leaving a reader who scrolled up there.
    virtual void appendMessages(const QVariantList &records, bool ignoringPosition) = 0;
    // Whether the reader is at the newest line, as far as the page last
    // said: lines a batch pushes out of the buffer at once would then never
    // be seen. False when not known.
    virtual bool isFollowingNewest() const { return false; }
    virtual void removeMessage(const QVariantMap &record) = 0;
    virtual void removeMessages(const QVariantList &records) = 0;
    virtual void deleteFirstMessage() = 0;
    // The oldest `count` messages, in one page call where the page can.
    virtual void deleteFirstMessages(int count)
    {
        for (int i = 0; i < count; ++i)
            deleteFirstMessage();
    }

    // Unread break.
    virtual void insertBreakNow() = 0;
    virtual void removeBreak() = 0;
    virtual void insertBreakNext() = 0;
    virtual void cancelInsertBreakNext() = 0;
    virtual bool isBreakPending() const = 0;
    virtual void scrollToBreak() = 0;

    // Scrolling: the first keeps a reader who scrolled up where they are.
    virtual void scrollToBottom() = 0;
    virtual void scrollToBottomIgnoringPosition() = 0;
    virtual void scrollToPost(const QString &msgID) = 0;
    virtual void markAsUnstarred(const QString &msgID) = 0;

    // Page state.
    virtual void notifyLoaded() = 0;
    virtual void focusPage() = 0;
    virtual void unfocusPage() = 0;
    // Network name, server address, nickname, realname ("" when missing).
    virtual void showHintBox(const QVariantList &values) = 0;
    virtual void hideHintBox() = 0;

    // The page settings (variant, font size, emoticons, ...) of the current
    // preferences; the chat applies them before the lines.
    virtual void initWebView() = 0;

    // The page's developer tools, in a window of their own (nothing where the
    // page has none).
    virtual void showDeveloperTools() {}

    // Pages other than a chat's: the highlights, the stars, the welcome page.
    virtual void loadH() {}
    virtual void loadS() {}
    virtual void showWelcome() {}
    // Calls the page's function `name` with `arguments`.
    virtual void callFunction(const QString &name, const QJsonArray &arguments = {}) {}

    // The object that answers the page's calls (see ZVChannelJSBridge);
    // not owned. Set before the first load; null detaches it.
    virtual void setBridge(QObject *bridge) = 0;

    // Where chat views send typed keys (the main window sets it; none: the
    // page keeps them) and swipes (true for the previous chat, false for the
    // next).
    using KeyForwarder = std::function<bool(QWidget *view, QKeyEvent *event)>;
    using SwipeHandler = std::function<void(bool up)>;
    static void setKeyForwarder(KeyForwarder forwarder) { keyForwarderRef() = std::move(forwarder); }
    static void setSwipeHandler(SwipeHandler handler) { swipeHandlerRef() = std::move(handler); }
    static const KeyForwarder &keyForwarder() { return keyForwarderRef(); }
    static const SwipeHandler &swipeHandler() { return swipeHandlerRef(); }

    // Making pages. The factory is registered once by the chat view; the
    // chat calls create() at its first display.
    using Factory = std::function<std::unique_ptr<ZVChatPageSink>(ZVChatPageListener *listener)>;
    static void setFactory(Factory factory) { factoryRef() = std::move(factory); }
    static bool hasFactory() { return bool(factoryRef()); }
    static std::unique_ptr<ZVChatPageSink> create(ZVChatPageListener *listener)
    {
        return factoryRef() ? factoryRef()(listener) : nullptr;
    }

private:
    static KeyForwarder &keyForwarderRef()
    {
        static KeyForwarder forwarder;
        return forwarder;
    }
    static SwipeHandler &swipeHandlerRef()
    {
        static SwipeHandler handler;
        return handler;
    }
    static Factory &factoryRef()
    {
        static Factory factory;
        return factory;
    }
};
