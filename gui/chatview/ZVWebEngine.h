#pragma once
// The web engine as the front end uses it: one off-the-record profile for
// every page (no downloads, no new windows), the "zvstyle" scheme that
// serves style and emoticon bundles and the program's own pages, and a reload
// of every page when a render process dies.
//
//   zvstyle://style/<Name>/<file>      Contents/Resources of <Name>.zvr2Style
//   zvstyle://emoticons/<Name>/<file>  Contents/Resources of <Name>.zvr2Emoticons
//   zvstyle://plain/<file>             the shipped plain style
//   zvstyle://app/<file>               the program's pages (welcome, splash)

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

class QWebEngineProfile;
class QWebEnginePage;

namespace ZVWebEngine {

// Before QApplication: the scheme, the shared graphics contexts and the
// engine switches (few render processes: one per site).
void prepareApplication();

// The one profile (made on first use; needs QApplication).
QWebEngineProfile *profile();

// The file a zvstyle address names, or empty when it names nothing servable:
// unknown host or bundle, "..", a file outside its bundle (symlinks
// included), a folder.
QString fileForURL(const QUrl &url);

// The program's page `name` (for example "welcome.html").
QUrl appPageURL(const QString &name);

// When a render process dies it took several pages with it: every tracked
// page's `reload` runs (once per page, while the page lives).
void trackPage(QWebEnginePage *page, std::function<void()> reload);

} // namespace ZVWebEngine

class ZVStyleSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};
