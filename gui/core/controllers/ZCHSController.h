#pragma once
// The front end's twin of the agent's highlights-and-stars lists and the
// owner of the Highlights & Stars window: one page that shows either list in
// the current style's highlights or stars page, two tabs to switch between
// them and a footer with both counts. The agent's pushes change the lists;
// the page asks through its bridge to open a line or to take its star away.
//
// The window is built by awakeFromNib (at start-up, once the styles are
// installed); until then the lists are kept and nothing is shown.

#include "core/model/directory/ZVAbstractHSController.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QIcon>
#include <QPointer>

#include <memory>

class QLabel;
class QTabBar;
class RBLogStore;
class ZVAbstractChannel;
class ZVChannelUI;
class ZVWebView;

class ZCHSController : public ZVAbstractHSController, public RBPreferencesObserver
{
    Q_OBJECT
    Q_PROPERTY(QString footerString READ footerString NOTIFY footerStringChanged)
    Q_PROPERTY(int selectedGlobalMode READ selectedGlobalMode NOTIFY selectedGlobalModeChanged)

public:
    explicit ZCHSController(QObject *parent = nullptr);
    ~ZCHSController() override;

    // The process-wide instance the application delegate keeps.
    static ZCHSController *sharedInstance();

    // Builds the window (once), loads the page of the selected tab and
    // brings the window to the front when it was open at the last quit.
    void awakeFromNib();
    // Whether the window was open at the last quit: only then is it built at
    // launch (its page would start the web engine before the main window
    // shows); else show() builds it.
    static bool wasOpenAtQuit();
    ZVHSWindow *window() const { return m_window; }
    // The window's page (defined with the web views; the tests ask for it).
    ZVWebView *webView() const;
    QTabBar *segmentedControl() const { return m_segments; }

    // Front and key (building the window first when needed).
    void show();
    // Hidden when visible, else show().
    Q_INVOKABLE void toggle();
    // Loads the stars page when the Stars tab is selected, else the highlights page.
    void reload();
    // The other tab, then segmentAction().
    void tab();
    // Writes "selectedGlobalMode" from the selected tab.
    void segmentAction();
    // Stores whether the window is visible under "showHS" and writes the
    // preferences (at quit).
    void saveWindowState();

    int selectedGlobalMode() const { return m_selectedGlobalMode; }
    int highlightCount() const { return int(highlights().size()); }
    int starCount() const { return int(stars().size()); }
    // "%d Highlights, %d Stars".
    QString footerString() const;

    // --- the agent's pushes ---------------------------------------------------------------
    void addStars(const QVariantList &records) override;
    // Takes out every stored star whose msgID is among the given records'.
    void removeStars(const QVariantList &records) override;
    void addHighlights(const QVariantList &records) override;
    void removeHighlights(const QVariantList &records) override;

    // --- the page's requests ---------------------------------------------------------------
    // Opens the line in the chat that holds it, else in the log viewer when
    // the rich log has it (once the agent saved it, when it was not there
    // yet); else nothing.
    void clickPost(const QString &msgID);
    // Takes the line's star away in its chat and in the agent.
    void unstarPosts(const QString &msgID);

    // --- RBPreferencesObserver ---------------------------------------------------------------
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

Q_SIGNALS:
    void footerStringChanged();
    void selectedGlobalModeChanged();

private:
    void buildWindow();
    void populate();
    void listsChanged();
    void scheduleReload();
    void applySegments();
    bool showsStars() const { return m_selectedGlobalMode != 0; }
    // The chat whose history or live lines hold the line, with the record.
    static ZVAbstractChannel *chatHolding(const QString &msgID);
    // The agent's rich log, read only.
    RBLogStore *logStore();
    // Opens the line in the log viewer when the rich log holds it.
    bool openLoggedLine(const QString &msgID);
    void scrollWhenShown(ZVChannelUI *chat, const QString &msgID, int tries);

    QPointer<ZVHSWindow> m_window;
    // The page, owned by the window: used while its widget lives.
    ZVChatPageSink *page() const { return m_pageWidget ? m_page : nullptr; }
    ZVChatPageSink *m_page = nullptr;
    QPointer<QWidget> m_pageWidget;
    std::unique_ptr<ZVChatPageListener> m_pageListener;
    QTabBar *m_segments = nullptr;
    QLabel *m_footer = nullptr;
    QIcon m_high0, m_high1, m_star0, m_star1;
    std::unique_ptr<RBLogStore> m_logStore;
    int m_selectedGlobalMode = 0;
    bool m_modeLoaded = false;
    bool m_reloadPending = false;
    bool m_populated = false;
    QString m_lastFooter;
};
