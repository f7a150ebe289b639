#pragma once
// The views that show style pages. ZVBaseWebView picks and loads the page of
// the current style for what it shows, turns message records into the
// page's 16-value message arrays and wraps every script function the program
// calls on a page. ZVWebView is the chat view of the main window.
//
// Every call into a page is one script that hands one JSON array to a page
// function looked up by name (a missing function is skipped), so no text of
// a record is ever read as script.

#include "gui/chatview/ZVWindow.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWebChannel;
class ZVBaseWebView;
class ZVPageReadiness;
class ZVStyle;

class ZVWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit ZVWebPage(ZVBaseWebView *view);
    ~ZVWebPage() override;

    ZVBaseWebView *view() const { return m_view; }
    // The one address the main frame may load (set by the view's loads).
    QUrl expectedURL() const { return m_expected; }
    void setExpectedURL(const QUrl &url) { m_expected = url; }
    // A mouse button went up in the view: links may open for a second. The
    // release that ends a double click opens nothing: its first click did.
    void noteMouseRelease()
    {
        if (!std::exchange(m_secondClick, false))
            m_lastRelease.start();
    }
    // A press starts a click; a double click's second press comes as a
    // press and then a double click.
    void notePress() { m_secondClick = false; }
    void noteDoubleClick() { m_secondClick = true; }
    bool hadRecentMouseRelease() const { return m_lastRelease.isValid() && m_lastRelease.elapsed() <= 1000; }
    // hadRecentMouseRelease(), after which that release opens nothing more:
    // one click opens one link, however many navigations the engine makes of it.
    bool takeRecentMouseRelease()
    {
        const bool recent = hadRecentMouseRelease();
        m_lastRelease.invalidate();
        return recent;
    }
    // The user pressed or released a mouse button, or pressed a key that the
    // page received: the page may ask its bridge to act for a second.
    void noteUserGesture() { m_lastGesture.start(); }
    bool hadRecentGesture() const { return m_lastGesture.isValid() && m_lastGesture.elapsed() <= 1000; }

    // Puts `bridge` under "zerovan" in the page's window (null removes it
    // from later loads).
    void setBridge(ZVPageBridge *bridge);
    ZVPageBridge *bridge() const { return m_bridge; }
    // The engine's render process keeps a page's scripts with the page's
    // frame and hands them to whatever frame is made in its place later (a
    // new page's, or a page's own again after a discard): that page would
    // then run two bridges, another page's first. A page takes its scripts
    // out before its frame goes (discarded or deleted) and puts them back
    // before it is made active again.
    void withdrawScripts();
    void restoreScripts();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    void insertBridgeScripts();

    ZVBaseWebView *m_view;
    QUrl m_expected;
    QElapsedTimer m_lastRelease;
    QElapsedTimer m_lastGesture;
    bool m_secondClick = false;
    QPointer<ZVPageBridge> m_bridge;
    QWebChannel *m_channel = nullptr;
};

class ZVBaseWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit ZVBaseWebView(QWidget *parent = nullptr);
    ~ZVBaseWebView() override;

    ZVWebPage *webPage() const { return m_page; }
    ZVPageReadiness *readiness() const { return m_readiness; }

    bool isConsole() const { return m_isConsole; }
    void setIsConsole(bool console) { m_isConsole = console; }
    bool isQuery() const { return m_isQuery; }
    void setIsQuery(bool query) { m_isQuery = query; }
    bool isBreakPending() const { return m_insertBreakNext; }

    // --- loading -------------------------------------------------------------------------------
    void loadStyle();
    void loadStyleWithName(const QString &name);
    void loadStyle(const ZVStyle &style);
    void loadPlainStyle();
    void loadLog();
    void loadH();
    void loadS();
    // The file at `path` of `style`'s bundle. Logs and loads nothing for an
    // empty path or one with no file behind it.
    void loadPath(const ZVStyle &style, const QString &path);
    // A page of the program ("welcome.html", "splash.html").
    void loadAppPage(const QString &name);

    // --- contents (read asynchronously; the callback runs on the main thread) --------------------
    void code(std::function<void(const QString &)> done);
    void text(std::function<void(const QString &)> done);

    // --- the message array ----------------------------------------------------------------------
    // The 16 values of `record` under the current preferences.
    static QJsonArray arrayForContent(const QVariantMap &record);
    // Element 4: the agent's markup passes; anything else is escaped whole.
    static QString checkedDescription(const QString &html);

    // --- lines and page state -------------------------------------------------------------------
    void appendMessage(const QVariantMap &record);
    // Ends with a scroll to the bottom, by default ignoring the reader's position.
    void appendMessages(const QVariantList &records, bool ignoringPosition = true);
    void removeMessage(const QVariantMap &record);
    void removeMessages(const QVariantList &records);
    void deleteFirstMessage();
    void deleteFirstMessages(int count);
    void insertBreakNow();
    void removeBreak();
    void insertBreakNext() { m_insertBreakNext = true; }
    void cancelInsertBreakNext() { m_insertBreakNext = false; }
    void scrollToBreak();
    void scrollToBottom();
    void scrollToBottomIgnoringPosition();
    void scrollToPost(const QString &msgID);
    void markAsUnstarred(const QString &msgID);
    void notifyLoaded();
    void showHintBox(const QVariantList &values);
    void hideHintBox();
    // Calls page function `name` with `arguments`.
    void callFunction(const QString &name, const QJsonArray &arguments = {});
    // Messages put in the page since its load (as far as this view knows),
    // held ones included.
    int messagesInPage() const { return m_messagesInPage; }

    // Lines that come sooner than `kLineInterval` after the last ones wait
    // (with the deletions and scrolls that go with them) until an interval
    // has passed since lines last went to the page, and then go as one
    // script, without the lines a deletion among them would take away again
    // while the reader follows the newest line. Any other call sends what
    // waits first; whoever reads or scripts the page by other means calls
    // sendHeldCalls() first, so the page is never seen without a line handed
    // to the view before.
    static constexpr int kLineInterval = 100;
    void sendHeldCalls();
    bool hasHeldCalls() const { return !m_held.empty(); }
    // The reader is at the bottom of a ready page, as of the last frame the
    // engine drew.
    bool isFollowingNewest() const;

    // The script that hands [[name, arguments], ...] to the page functions.
    static QString scriptForCalls(const QJsonArray &calls);
    // One call for scriptForCalls: the page's function `name` with `argument` alone. (A braced
    // QJsonArray{inner} of one array copies it under clang and wraps it under gcc, so the
    // argument list is built by appending.)
    static QJsonArray callWithArgument(const QString &name, const QJsonValue &argument);

    // Hidden (taken out of the window): the engine's view is first shrunk to
    // one line, so the full-size images of its last frame are given up while
    // the page keeps its lines, scroll position and state; shown again, it
    // gets its size back and draws anew. A page whose owner fills it from
    // the lines it keeps (refillsHiddenPage()) and whose reader is at the
    // newest line gives up its document too; shown again it is loaded and
    // filled anew, with its break where it was (see restoring below).
    void setVisible(bool visible) override;
    // How long a hidden page keeps its document (a chat left for a moment
    // comes back as it was).
    static constexpr int kGiveUpDelay = 1000;
    // The hidden page has given up its document.
    bool hasGivenUpPage() const { return m_discarded; }

signals:
    // The page passed the readiness test.
    void pageReady();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual bool handleKey(QKeyEvent *event) { return false; }
    virtual bool refillsHiddenPage() const { return false; }
    virtual bool refillHoldsLine(const QString &msgID) const { return false; }
    virtual void handleSwipe(float dx, float dy) {}

private:
    void loadURL(const QUrl &url, bool retry);
    void giveUpPage();
    // Before the owner fills a page that comes back: anchors whose line the
    // fill no longer brings (trimmed while hidden) move before its first line.
    void prepareRestore();
    // The calls that go before the page's ready call and after it.
    void finishRestore(QJsonArray &before, QJsonArray &after);
    void runCalls(const QJsonArray &calls);
    // A call that feeds the page its lines.
    struct FeedCall
    {
        QJsonArray call;
        bool line = false;
        bool deletion = false;
    };
    using FeedCalls = std::vector<FeedCall>;
    static FeedCall pageCall(const QString &name, const QJsonArray &arguments = {});
    static FeedCall deletion();
    enum class Feeds { Lines, Deletions, Other };
    // Sends `calls` now or holds them (see kLineInterval). Called before
    // m_messagesInPage counts them.
    void feed(FeedCalls &&calls, Feeds kind);
    static QJsonArray feedScript(FeedCalls &calls, bool pairDeletions, int messagesBefore);
    struct LinePreferences;
    static QJsonArray messageArray(const QVariantMap &record, const LinePreferences &preferences);
    void addRecordCalls(FeedCalls &calls, const QVariantMap &record, const LinePreferences &preferences);

    ZVWebPage *m_page;
    ZVPageReadiness *m_readiness;
    QUrl m_current;
    bool m_isConsole = false;
    bool m_isQuery = false;
    bool m_insertBreakNext = false;
    bool m_showsPlain = false;
    bool m_shrunk = false;
    // The page gave up its document while hidden; while it is filled again
    // (until notifyLoaded) its breaks are put back.
    bool m_discarded = false;
    bool m_restoring = false;
    // The msgID of the last line put in the page, and of the line the last
    // drawn break follows (empty: before every line).
    QString m_lastLineID;
    std::optional<QString> m_breakAfter;
    // While restoring: where the drawn break goes back, whether one goes at
    // the end (a mark while hidden), the line after which the break that was
    // pending goes (the last that was in the page: before the first line
    // that came while hidden; empty: before the next line), and the hint box
    // to show again.
    std::optional<QString> m_restoreBreakAfter;
    bool m_breakAtRestoreEnd = false;
    std::optional<QString> m_pendingAfter;
    std::optional<QVariantList> m_hintBox;
    // A line to scroll to once the page is filled (a line opened meanwhile).
    QString m_restorePost;
    int m_messagesInPage = 0;
    FeedCalls m_held;
    // m_messagesInPage before the first held call.
    int m_messagesBeforeHeld = 0;
    QTimer m_heldTimer;
    // Since lines last went to the page, and since lines last came (invalid:
    // none since the load).
    QElapsedTimer m_linesSent;
    QElapsedTimer m_linesCame;
};

// The chat view: keys go to the input line, a live resize keeps the chat at
// the bottom, swipes move between chats.
class ZVWebView : public ZVBaseWebView, public ZVChatPageSink
{
    Q_OBJECT
public:
    explicit ZVWebView(ZVChatPageListener *listener = nullptr, QWidget *parent = nullptr);
    ~ZVWebView() override;

    // The swipe rule: +1 previous chat, -1 next, 0 nothing.
    static int swipeDirection(float dx, float dy) { return ZVWindow::swipeDirection(dx, dy); }

    void showWelcome() override { loadAppPage(QStringLiteral("welcome.html")); }

    // --- ZVChatPageSink ------------------------------------------------------------------------
    QWidget *widget() override { return this; }
    bool isConsole() const override { return ZVBaseWebView::isConsole(); }
    void setIsConsole(bool console) override { ZVBaseWebView::setIsConsole(console); }
    bool isQuery() const override { return ZVBaseWebView::isQuery(); }
    void setIsQuery(bool query) override { ZVBaseWebView::setIsQuery(query); }
    void loadStyle() override { ZVBaseWebView::loadStyle(); }
    void loadStyleWithName(const QString &name) override { ZVBaseWebView::loadStyleWithName(name); }
    void loadPlainStyle() override { ZVBaseWebView::loadPlainStyle(); }
    bool isPageReady() const override;
    void code(std::function<void(const QString &)> done) override { ZVBaseWebView::code(std::move(done)); }
    void text(std::function<void(const QString &)> done) override { ZVBaseWebView::text(std::move(done)); }
    void appendMessage(const QVariantMap &record) override { ZVBaseWebView::appendMessage(record); }
    // The same default as the view's own, for callers that hold a ZVWebView.
    void appendMessages(const QVariantList &records, bool ignoringPosition = true) override
    {
        ZVBaseWebView::appendMessages(records, ignoringPosition);
    }
    bool isFollowingNewest() const override { return ZVBaseWebView::isFollowingNewest(); }
    void removeMessage(const QVariantMap &record) override { ZVBaseWebView::removeMessage(record); }
    void removeMessages(const QVariantList &records) override { ZVBaseWebView::removeMessages(records); }
    void deleteFirstMessage() override { ZVBaseWebView::deleteFirstMessage(); }
    void deleteFirstMessages(int count) override { ZVBaseWebView::deleteFirstMessages(count); }
    void insertBreakNow() override { ZVBaseWebView::insertBreakNow(); }
    void removeBreak() override { ZVBaseWebView::removeBreak(); }
    void insertBreakNext() override { ZVBaseWebView::insertBreakNext(); }
    void cancelInsertBreakNext() override { ZVBaseWebView::cancelInsertBreakNext(); }
    bool isBreakPending() const override { return ZVBaseWebView::isBreakPending(); }
    void scrollToBreak() override { ZVBaseWebView::scrollToBreak(); }
    void scrollToBottom() override { ZVBaseWebView::scrollToBottom(); }
    void scrollToBottomIgnoringPosition() override { ZVBaseWebView::scrollToBottomIgnoringPosition(); }
    void scrollToPost(const QString &msgID) override { ZVBaseWebView::scrollToPost(msgID); }
    void markAsUnstarred(const QString &msgID) override { ZVBaseWebView::markAsUnstarred(msgID); }
    void notifyLoaded() override { ZVBaseWebView::notifyLoaded(); }
    void focusPage() override { callFunction(QStringLiteral("focus")); }
    void unfocusPage() override { callFunction(QStringLiteral("unfocus")); }
    void showHintBox(const QVariantList &values) override { ZVBaseWebView::showHintBox(values); }
    void hideHintBox() override { ZVBaseWebView::hideHintBox(); }
    void initWebView() override;
    void setBridge(QObject *bridge) override;
    void loadH() override { ZVBaseWebView::loadH(); }
    void loadS() override { ZVBaseWebView::loadS(); }
    void callFunction(const QString &name, const QJsonArray &arguments = {}) override
    {
        ZVBaseWebView::callFunction(name, arguments);
    }
    // In-process tools (never a remote-debugging port).
    void showDeveloperTools() override;

    // Registers the factory chats use to make their pages.
    static void registerChatPageFactory();

protected:
    bool handleKey(QKeyEvent *event) override;
    void handleSwipe(float dx, float dy) override;
    void resizeEvent(QResizeEvent *event) override;
    bool refillsHiddenPage() const override { return m_listener && m_listener->refillsHiddenPage(); }
    bool refillHoldsLine(const QString &msgID) const override { return m_listener && m_listener->refillHoldsLine(msgID); }

private:
    ZVChatPageListener *m_listener;
    QPointer<QWebEngineView> m_developerTools;
};
