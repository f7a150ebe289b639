#pragma once
// The web engine as the front end uses it: one off-the-record profile for
// every page (no downloads, no new windows), the "zvstyle" scheme that
// serves style and emoticon bundles and the program's own pages, and a reload
// of every page when a render process dies.
//
// Style pages are untrusted add-ons: the scheme has no local-file access,
// every page it serves starts with the program's content security policy
// (scripts and style sheets of the page's own bundle only, no connections,
// no forms, remote frames and images only while media are embedded), a
// request filter refuses whatever else a page asks for (remote loads but
// the media links of live lines), and no page has WebRTC or reaches a local
// address.
//
//   zvstyle://style/<Name>/<file>      Contents/Resources of <Name>.zvr2Style
//   zvstyle://emoticons/<Name>/<file>  Contents/Resources of <Name>.zvr2Emoticons
//   zvstyle://plain/<file>             the shipped plain style
//   zvstyle://app/<file>               the program's pages (welcome, splash)

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

class QWebEngineProfile;
class QWebEnginePage;

class QWidget;

namespace ZVWebEngine {

// How the graphics context that every web view and GL surface shares is made:
// while the application object is made (which then loads the GL driver), or
// by startSharedContext() on a thread of its own while the windows are built.
enum class SharedContext { WithApplication, InBackground };

// How pages and windows are drawn. Where GL would run in software only (no
// GL hardware: a virtual or remote X display, a VM), loading the software GL
// driver costs a launch a large share of its time and tens of megabytes, and
// compositing pages through it is slower than drawing them in software: the
// pages are then drawn by Qt Quick's software renderer and no GL context is made.
enum class Graphics { GL, Software };

// What the choice is made from: the user's own switches (the environment) and
// the display the program runs on.
struct GraphicsFacts
{
    QString platform;          // QGuiApplication::platformName()
    QByteArray quickBackend;   // QT_QUICK_BACKEND
    QByteArray rhiBackend;     // QSG_RHI_BACKEND
    QByteArray alwaysSoftware; // LIBGL_ALWAYS_SOFTWARE
    // X11: the server's extensions, and whether the link to it is local (GL
    // drivers share buffers with the server only over a local socket).
    QStringList x11Extensions;
    bool x11Local = true;
    // Wayland: whether a GPU render node is there.
    bool renderNode = false;
};

Graphics chooseGraphics(const GraphicsFacts &facts);

// Once QApplication exists, before any window shows: the facts of this
// process's display (one round trip to an X server), the choice made from
// them and kept for graphics().
Graphics chooseGraphicsForDisplay();

// The choice made, GL until one is made.
Graphics graphics();

// Before QApplication: the shared graphics contexts and the engine switches
// (few render processes: one per site). Part of the program, not of the web
// views' module, as are the three functions after it.
void prepareApplication(SharedContext sharedContext = SharedContext::WithApplication);

// The engine's switches: the user's (QTWEBENGINE_CHROMIUM_FLAGS) and the
// program's, each of these only where the user gave none of its own.
QByteArray engineSwitches(QByteArray flags);

// Once QApplication exists, when prepareApplication was told InBackground
// and the choice is GL: starts making the shared context. Loading the GL driver takes most of a
// second, which the program then spends building its windows.
void startSharedContext();

// Before anything draws with GL or makes a page (a GL surface, the profile):
// the shared context is there (waits for the thread, or makes it here when
// it was not started). Returns at once otherwise, and where the choice is
// software.
void waitForSharedContext();

// At the quit: a shared context still being made is waited for and set.
void finishSharedContext();

// A window that will hold web views: in GL, a hidden 1x1 GL child makes it
// GL-backed before it shows, since the first view added to a shown window
// would otherwise destroy the native window and make it again (it vanishes
// and reappears elsewhere). Nothing where pages draw in software or on the
// offscreen and minimal platforms, nor a second time.
void makeWindowGLBacked(QWidget *window);

// Before QApplication where the web views are built into the program itself
// (tests, benchmarks): prepareApplication() and the set-up the program does
// when it loads the views' module.
void prepareApplicationWithViews(SharedContext sharedContext = SharedContext::WithApplication);

// The "zvstyle" scheme, before the first page (once is enough).
void registerScheme();

// The one profile (made on first use; needs QApplication). Every frame of
// every page it shows is without WebRTC: the engine's switches keep its
// traffic off, and its interfaces are gone before a page's script runs.
QWebEngineProfile *profile();

// The file a zvstyle address names, or empty when it names nothing servable:
// unknown host or bundle, "..", a file outside its bundle (symlinks
// included), a folder.
QString fileForURL(const QUrl &url);

// The program's page `name` (for example "welcome.html").
QUrl appPageURL(const QString &name);

// The content security policy of the page at `url` (a zvstyle address), with
// remote frames, images and media allowed or not, and the page's own inline
// scripts (by their SHA-256 hashes, base64).
QString contentSecurityPolicy(const QUrl &url, bool embedMedia, const QStringList &scriptHashes = {});

// The hashes of the inline scripts of a page's markup.
QStringList inlineScriptHashes(const QByteArray &html);

// `html` with the policy as its first element (after a doctype, so that the
// page keeps its rendering mode).
QByteArray withContentSecurityPolicy(const QByteArray &html, const QString &policy);

// Whether a page may make a request of `type` (QWebEngineUrlRequestInfo's
// resource type) for `url`: its own scheme always; http(s) only while media
// are embedded, only for images, media and frames, and only for a media link
// the program itself put in a live line (allowMediaLink). Whatever else a
// page's script makes up, and where a link's server redirects to, is refused.
bool isRequestAllowed(const QUrl &url, int type, bool embedMedia);

// Whether `url` may be embedded at all: http(s) to a host that is no
// loopback, private, link-local, unique-local or unspecified address, nor a
// name such as "localhost", "*.localhost" or "*.local". A chat partner's
// link must not make the program reach the user's own machine or network.
bool isEmbeddableMediaLink(const QUrl &url);

// The media link of a line handed to a page with embedding on: pages may
// load it from now on (the last few thousand links are kept).
void allowMediaLink(const QUrl &url);

// Tests only: links to `origin` (scheme, host and port; loopback there)
// count as embeddable, so that a local listener can stand in for a server
// on the Internet. An empty list ends it.
void treatAsPublicForTesting(const QList<QUrl> &origins);

// At the end of the quit, while the application object stands: every page
// of every web view, then the profile (and a shared context still being made
// is waited for).
void releasePages();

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

class ZVPageRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
