#pragma once
// The one policy every page of the program follows (chat pages, the welcome
// and splash pages, and the other style pages), the page settings a style
// page gets before its lines, and the chat views' context menu.

#include "core/utilities/observing/RBSharedObject.h"

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QMenu;
class ZVAbstractPerson;
class ZVBaseWebView;
class ZVWebPage;

class ZVWebViewDelegate : public RBSharedObject
{
    Q_OBJECT
public:
    ZVWebViewDelegate();
    static ZVWebViewDelegate *shared();

    // The page settings of the current preferences: variant, font size,
    // combined messages, emoticons (on/off and the set), spotlight.
    void initWebView(ZVBaseWebView *view);

    // Whether the page may make the navigation; clicked links of the
    // accepted schemes are opened here (never in the page).
    bool decideNavigation(ZVWebPage *page, const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);

    // Schemes a clicked link may be opened for.
    static bool isOpenableScheme(const QString &scheme);

    // How links are opened (tests record them): irc, ircs, zerovan and
    // zerovans go to the agent as URLs, the others to the desktop.
    using Opener = std::function<void(const QUrl &url)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // The person menu of a chat member (the menus set it; none: no menu).
    using PersonMenu = std::function<QMenu *(ZVAbstractPerson *person, QWidget *parent)>;
    void setPersonMenuProvider(PersonMenu provider) { m_personMenu = std::move(provider); }

    // The context menu of a chat view for a click on `nodeText` (the text of
    // the node under the pointer, empty for none). Null: no menu.
    QMenu *contextMenu(ZVBaseWebView *view, const QString &nodeText);

private:
    Opener m_opener;
    PersonMenu m_personMenu;
};
