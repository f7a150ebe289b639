#include "gui/chatview/ZVWebEngine.h"

#include "core/utilities/RBResources.h"
#include "gui/chatview/ZVStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

Q_LOGGING_CATEGORY(lcWebEngine, "zerovan.gui.webengine")

namespace {

const QByteArray kScheme = QByteArrayLiteral("zvstyle");

struct TrackedPage
{
    QPointer<QWebEnginePage> page;
    std::function<void()> reload;
};

QList<TrackedPage> &trackedPages()
{
    static QList<TrackedPage> pages;
    return pages;
}

// The file below `root` at `relative`, or empty when it would leave `root`
// (through "..", or a symlink pointing elsewhere) or is no plain file.
QString fileInside(const QString &root, const QString &relative)
{
    if (root.isEmpty() || relative.isEmpty())
        return QString();
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QString();
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo file(root + QLatin1Char('/') + relative);
    const QString canonical = file.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !file.isFile())
        return QString();
    if (!canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return canonical;
}

QByteArray mimeTypeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html";
    if (suffix == QLatin1String("css"))
        return "text/css";
    if (suffix == QLatin1String("js"))
        return "application/javascript";
    if (suffix == QLatin1String("plist"))
        return "application/xml";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

} // namespace

// The program's pages are linked from a static library: register them
// explicitly.
static void initPageResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(pages);
        return true;
    }();
    Q_UNUSED(done);
}

namespace ZVWebEngine {

void prepareApplication()
{
    initPageResources();
    if (!QWebEngineUrlScheme::schemeByName(kScheme).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Cross-bundle reads (a page reading its emoticon set's list) and link
    // clicks to every scheme, file: included, reach the navigation policy.
    scheme.setFlags(QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // One render process per site: all chat pages share a few processes.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site")) {
        flags += flags.isEmpty() ? "--process-per-site" : " --process-per-site";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

QWebEngineProfile *profile()
{
    static QPointer<QWebEngineProfile> shared;
    if (shared)
        return shared;
    shared = new QWebEngineProfile(qApp); // no storage name: off the record
    shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    shared->installUrlSchemeHandler(kScheme, new ZVStyleSchemeHandler(shared));
    QWebEngineSettings *settings = shared->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    QObject::connect(shared, &QWebEngineProfile::downloadRequested, shared,
                     [](QWebEngineDownloadRequest *download) {
                         // Pages never download; a page saved by the program (QWebEnginePage::save)
                         // is left to the code that asked for it.
                         if (!download->isSavePageDownload())
                             download->cancel();
                     });
    return shared;
}

QString fileForURL(const QUrl &url)
{
    initPageResources();
    if (url.scheme() != QLatin1String(kScheme) || !url.isValid())
        return QString();
    const QString host = url.host().toLower();
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (host == QLatin1String("app")) {
        if (path.isEmpty() || path.contains(QLatin1String("..")))
            return QString();
        const QString resource = QStringLiteral(":/zerovan/pages/") + path;
        return QFileInfo(resource).isFile() ? resource : QString();
    }
    if (host == QLatin1String("plain"))
        return fileInside(ZVPlainStyle().resourcesFolder(), path);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    const QString name = path.left(slash);
    const QString rest = path.mid(slash + 1);
    if (host == QLatin1String("style"))
        return fileInside(ZVStyle(name).resourcesFolder(), rest);
    if (host == QLatin1String("emoticons"))
        return fileInside(ZVEmoticonsSet(name).resourcesFolder(), rest);
    return QString();
}

QUrl appPageURL(const QString &name)
{
    return QUrl(QStringLiteral("zvstyle://app/") + name);
}

void trackPage(QWebEnginePage *page, std::function<void()> reload)
{
    auto &pages = trackedPages();
    pages.removeIf([](const TrackedPage &tracked) { return !tracked.page; });
    pages.append({page, std::move(reload)});
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         qCWarning(lcWebEngine) << "a page renderer ended" << status << code << "- reloading the pages";
                         // Every page of the process reports; reload all once.
                         static bool pending = false;
                         if (pending)
                             return;
                         pending = true;
                         QMetaObject::invokeMethod(
                             qApp,
                             [] {
                                 pending = false;
                                 const QList<TrackedPage> pages = trackedPages();
                                 for (const TrackedPage &tracked : pages)
                                     if (tracked.page)
                                         tracked.reload();
                             },
                             Qt::QueuedConnection);
                     });
}

} // namespace ZVWebEngine

void ZVStyleSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = ZVWebEngine::fileForURL(job->requestUrl());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeTypeFor(path), file);
}
