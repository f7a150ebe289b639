/*
 * Holds the parts of the delegate that need no page: which link schemes may be opened, and the
 * default opener. A scheme accepted here is opened through m_opener, which splits agent addresses
 * from desktop ones.
 */
#include "gui/chatview/ZVWebViewDelegate.h"

#include "gui/core/controllers/ZCController.h"

#include <QDesktopServices>

namespace {

bool isAgentScheme(const QString &scheme)
{
    return scheme == QLatin1String("irc") || scheme == QLatin1String("ircs") || scheme == QLatin1String("zerovan")
        || scheme == QLatin1String("zerovans");
}

} // namespace


ZVWebViewDelegate::ZVWebViewDelegate()
{
    m_opener = [](const QUrl &url) {
        if (isAgentScheme(url.scheme().toLower()))
            ZCController::shared()->handleStringURL(url.toString());
        else
            QDesktopServices::openUrl(url);
    };
}

ZVWebViewDelegate *ZVWebViewDelegate::shared()
{
    return sharedInstance<ZVWebViewDelegate>();
}

// Compares in lower case, so "HTTPS" passes; "file" and an empty scheme are refused.
bool ZVWebViewDelegate::isOpenableScheme(const QString &scheme)
{
    const QString s = scheme.toLower();
    // ftp addresses are made links by the pages: the desktop's handler opens them.
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp")
        || s == QLatin1String("mailto") || isAgentScheme(s);
}

