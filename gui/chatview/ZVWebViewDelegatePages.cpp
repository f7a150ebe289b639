// The parts of the delegate that act on pages (built into the web views'
// module; the rest of the delegate is the program's).
#include "gui/chatview/ZVWebViewDelegate.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVBridgeGate.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QAction>
#include <QDesktopServices>
#include <QJsonArray>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

namespace {

QVariant delegatePreference(const char *key)
{
    return RBUserDefaults::standardUserDefaults()->value(QLatin1String(key));
}

// The fallback counts only when no value is there at all: a stored false is returned as false,
// even with a fallback of true.
bool flagPreference(const char *key, bool fallback)
{
    const QVariant v = delegatePreference(key);
    return v.isValid() ? RBBoolValue(v) : fallback;
}

} // namespace

// Reads every preference at the moment of the call and pushes the values as page function calls,
// so a page shows a later change only when it is sent again.
void ZVWebViewDelegate::initWebView(ZVBaseWebView *view)
{
    // An empty variant name counts as no choice, and the default variant takes its place.
    QString variant = ZVStyleController::variantName();
    if (variant.isEmpty())
        variant = ZVStyleController::defaultVariantName();
    // The size is kept as text, hence the parse: " 14 " gives 14, while "14px" or a missing value
    // gives 12.
    const QVariant size = delegatePreference("fontSize");
    bool ok = false;
    int fontSize = size.toString().trimmed().toInt(&ok);
    if (!size.isValid() || !ok)
        fontSize = 12;
    // Fetched once, so that the name, base URL and list sent below belong to the same set.
    const auto emoticons = ZVEmoticonsController::currentSet();

    view->callFunction(QStringLiteral("setVariant"), {variant});
    view->callFunction(QStringLiteral("setFontSize"), {fontSize});
    // The on/off settings go to the page as the numbers 1 and 0, not as booleans.
    view->callFunction(QStringLiteral("setCombinedMessagesEnabled"), {flagPreference("enableGroup", true) ? 1 : 0});
    view->callFunction(QStringLiteral("setEmoticonsEnabled"), {flagPreference("emoticonsEnabled", true) ? 1 : 0});
    // The set's list comes with it: pages make no requests of their own.
    view->callFunction(QStringLiteral("setEmoticonSet"),
                       {emoticons->name(), emoticons->baseURL().toString(), emoticons->emoticons()});
    view->callFunction(QStringLiteral("setSpotlightUserMessagesOnHoverEnabled"),
                       {flagPreference("spotlightEnabled", false) ? 1 : 0});
}

// Decides in two steps: an in-page command is run and its navigation refused; for other addresses
// the navigation type decides. True lets the page load the address, so clicked links return false
// even when they were opened.
bool ZVWebViewDelegate::decideNavigation(ZVWebPage *page, const QUrl &url, QWebEnginePage::NavigationType type,
                                         bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();

    // In-page commands of a chat page.
    if (scheme == QLatin1String("zerovan-style")) {
        auto *chat = qobject_cast<ZVChannelJSBridge *>(page->bridge());
        // As the page's object: sending and changing things only after a
        // click or key press (a script can follow such a link too).
        if (chat && page->view() && qobject_cast<ZVWebView *>(page->view())
            && ZVBridgeGate::mayRun(page, chat, url.host()))
            chat->invokeFromLink(url.host());
        // Refused whether or not the command ran, since the address names an action and there is
        // nothing to load.
        return false;
    }

    switch (type) {
    // The mouse release is asked for last, so a link with a refused scheme, or one that comes
    // while no opener is set, does not get that far.
    case QWebEnginePage::NavigationTypeLinkClicked:
        // Scripts that move the main frame arrive as clicks too: only a
        // click the user just made opens anything.
        if (isOpenableScheme(scheme) && m_opener && page->takeRecentMouseRelease())
            m_opener(url);
        return false;
    case QWebEnginePage::NavigationTypeTyped:
    case QWebEnginePage::NavigationTypeOther:
    case QWebEnginePage::NavigationTypeRedirect:
        // The main frame may load only the exact address the page expects; another zvstyle page is
        // refused too, and embedMedia plays no part.
        if (isMainFrame)
            return scheme == QLatin1String("zvstyle") && url == page->expectedURL();
        // Frames inside a page follow the opposite rule: only http and https, and only while media
        // are embedded, which is assumed when the preference is missing. A zvstyle address in such
        // a frame is refused.
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && flagPreference("embedMedia", true);
    default:
        return false; // forms, history, reloads
    }
}

// Tries the member's menu first and falls back to a menu built from the engine's items. That
// second menu is a child of the view, so it goes with the view at the latest.
QMenu *ZVWebViewDelegate::contextMenu(ZVBaseWebView *view, const QString &nodeText)
{
    auto *chatView = qobject_cast<ZVWebView *>(view);
    // Each cast may give null and passes it on, so a view that is no chat view, or whose bridge
    // has no channel, ends at the check below without a menu.
    auto *bridge = chatView ? qobject_cast<ZVChannelJSBridge *>(chatView->webPage()->bridge()) : nullptr;
    ZVChannelUI *chat = bridge ? bridge->channel() : nullptr;
    if (!chat)
        return nullptr;

    // A nickname: the member's own menu.
    const QString nickname = IRCStringExtensions::stringByRemovingPrivileges(nodeText);
    // Text that names nobody in this chat is not an error: it goes on to the general menu.
    if (!nickname.isEmpty() && m_personMenu) {
        if (ZVAbstractPerson *person = chat->personWithName(nickname))
            return m_personMenu(person, view);
    }

    // The engine's items, less those that would navigate, download or open
    // windows.
    static const QList<QWebEnginePage::WebAction> dropped = {
        QWebEnginePage::Back,
        QWebEnginePage::Forward,
        QWebEnginePage::Reload,
        QWebEnginePage::ReloadAndBypassCache,
        QWebEnginePage::OpenLinkInThisWindow,
        QWebEnginePage::OpenLinkInNewWindow,
        QWebEnginePage::OpenLinkInNewTab,
        QWebEnginePage::OpenLinkInNewBackgroundTab,
        QWebEnginePage::DownloadLinkToDisk,
        QWebEnginePage::DownloadImageToDisk,
        QWebEnginePage::DownloadMediaToDisk,
        QWebEnginePage::SavePage,
        QWebEnginePage::ViewSource,
    };
    auto *menu = new QMenu(view);
    if (QMenu *standard = view->createStandardContextMenu()) {
        // A separator is only remembered here and added before the next kept item, so dropped
        // items leave no leading, doubled or trailing lines. With Back, line, Copy, line, Save,
        // line, Inspect, the first line is forgotten because the menu is still empty, Save is
        // dropped, and the result is Copy, line, Inspect.
        bool pendingSeparator = false;
        for (QAction *action : standard->actions()) {
            if (action->isSeparator()) {
                pendingSeparator = !menu->actions().isEmpty();
                continue;
            }
            // Items are matched by the identity of the page's own action objects, not by their
            // text, so the wording or language of the menu does not matter.
            bool drop = false;
            for (QWebEnginePage::WebAction webAction : dropped)
                drop = drop || view->pageAction(webAction) == action;
            if (drop)
                continue;
            if (pendingSeparator)
                menu->addSeparator();
            pendingSeparator = false;
            menu->addAction(action);
        }
        standard->deleteLater();
    }
    // Added whatever the engine offered, so the menu returned is never empty.
    QAction *selectAll = menu->addAction(QStringLiteral("Select All"));
    // The view is the connection's context: when it is destroyed the connection ends, and the
    // captured pointer is not used afterwards.
    QObject::connect(selectAll, &QAction::triggered, view,
                     [view] {
                         // Held calls go to the page before the selection is triggered, so that it
                         // is not made ahead of them.
                         view->sendHeldCalls();
                         view->page()->triggerAction(QWebEnginePage::SelectAll);
                     });
    return menu;
}
