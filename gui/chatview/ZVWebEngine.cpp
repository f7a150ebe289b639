#include "gui/chatview/ZVWebEngine.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBResources.h"
#include "gui/chatview/ZVStyle.h"

#include <QApplication>
#include <QBuffer>
#include <QHostAddress>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <arpa/inet.h>
#include <deque>

Q_LOGGING_CATEGORY(lcWebEngine, "zerovan.gui.webengine")

namespace {

const QByteArray kScheme = QByteArrayLiteral("zvstyle");
// Marks the policy's element, which leaves the document once it has been
// read (a policy stays in force when its element goes): pages and their
// readiness see their own markup only.
const char kPolicyMark[] = "data-zerovan-policy";

// A style's page is read whole to put the policy in front; no real page
// comes near this.
constexpr qint64 kMaxPageSize = 8 * 1024 * 1024;

bool embedMediaPreference()
{
    const QVariant v = RBUserDefaults::standardUserDefaults()->value(QStringLiteral("embedMedia"));
    return v.isValid() ? RBBoolValue(v) : true;
}

// The served folder a page belongs to ("zvstyle://style/Name/"), as a policy
// source: every character but the unreserved ones percent-encoded, so that a
// bundle name cannot add to the policy.
QString bundleSource(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("app") || host == QLatin1String("plain"))
        return QStringLiteral("zvstyle://%1/").arg(host);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if ((host != QLatin1String("style") && host != QLatin1String("emoticons")) || slash <= 0)
        return QString();
    const QByteArray name = path.left(slash).toUtf8().toPercentEncoding();
    return QStringLiteral("zvstyle://%1/%2/").arg(host, QString::fromLatin1(name));
}

// Removes WebRTC from a frame before its own scripts run: in the page's
// world, at the creation of each document, in every frame. A frame that a
// script makes gets an empty document of the page's origin, where this never
// runs and which the script may use at once. So each such frame is cleared
// before the script can reach it: as frames enter a document (by any
// insertion, shadow trees' included, and after each document.write), and on
// each way to a frame's window or document. What is taken away cannot be put
// back under the same names; the engine's own functions are kept from the
// start, so a page that replaces them changes nothing here.
const char kNoPeerConnections[] = R"((function () {
  var O = Object, apply = Reflect.apply, names0 = O.getOwnPropertyNames, define = O.defineProperty,
      describe = O.getOwnPropertyDescriptor, test = RegExp.prototype.test, push = Array.prototype.push,
      indexOf = Array.prototype.indexOf, listen = EventTarget.prototype.addEventListener,
      WS = WeakSet, has = WS.prototype.has, add = WS.prototype.add, hasOwn = O.prototype.hasOwnProperty,
      targetOf = describe(Event.prototype, 'target').get, typeOf = describe(Node.prototype, 'nodeType').get,
      lengthOf = describe(window, 'length').get, viewOf = describe(Document.prototype, 'defaultView').get,
      documentOf = describe(Node.prototype, 'ownerDocument').get,
      rtc = /^(webkit)?RTC/,
      known = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCSessionDescription',
               'RTCIceCandidate', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver', 'RTCDtlsTransport',
               'RTCIceTransport', 'RTCSctpTransport', 'RTCCertificate', 'RTCDTMFSender', 'RTCStatsReport',
               'RTCTrackEvent', 'RTCPeerConnectionIceEvent', 'RTCPeerConnectionIceErrorEvent', 'RTCDataChannelEvent',
               'RTCDTMFToneChangeEvent', 'RTCError', 'RTCErrorEvent', 'RTCEncodedAudioFrame', 'RTCEncodedVideoFrame'],
      frameElements = ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement', 'HTMLEmbedElement'],
      guarded = new WS();
  function strip(w) {
    var names = [], own;
    for (var k = 0; k < known.length; k++) apply(push, names, [known[k]]);
    try { own = names0(w); } catch (e) { return; }
    for (var i = 0; i < own.length; i++)
      if (apply(test, rtc, [own[i]]) && apply(indexOf, names, [own[i]]) < 0) apply(push, names, [own[i]]);
    for (var j = 0; j < names.length; j++) {
      try { delete w[names[j]]; } catch (e) {}
      try { define(w, names[j], {__proto__: null, value: undefined, writable: false, enumerable: false, configurable: false}); } catch (e) {}
    }
  }
  // The frames of a window, wherever their elements are (shadow trees too).
  function guardFrames(w) {
    var n = 0;
    try { n = apply(lengthOf, w, []); } catch (e) { return; }
    for (var i = 0; i < n; i++) {
      var child = null;
      try { child = w[i]; } catch (e) {}
      if (child) guard(child);
    }
  }
  function guardDocument(d) {
    var w = null;
    try { w = d ? apply(viewOf, d, []) : null; } catch (e) {}
    if (w) { guard(w); guardFrames(w); }
  }
  function onInsert(event) {
    try {
      var target = apply(targetOf, event, []);
      guardDocument(apply(typeOf, target, []) === 9 ? target : apply(documentOf, target, []));
    } catch (e) {}
  }
  function wrap(proto, name, after) {
    var d = proto && describe(proto, name);
    if (!d) return;
    var getter = apply(hasOwn, d, ['get']), inner = getter ? d.get : apply(hasOwn, d, ['value']) ? d.value : null;
    if (typeof inner !== 'function') return;
    var outer = function () {
      var result = apply(inner, this, arguments);
      try { after(this, result); } catch (e) {}
      return result;
    };
    if (getter) define(proto, name, {__proto__: null, get: outer, enumerable: d.enumerable, configurable: false});
    else define(proto, name, {__proto__: null, value: outer, writable: false, enumerable: d.enumerable, configurable: false});
  }
  // The ways a realm's scripts reach frames, each clearing them first.
  function guardRealm(w) {
    var afterWindow = function (element, child) { if (child) guard(child); };
    var afterDocument = function (element, d) { guardDocument(d); };
    var afterWrite = function (d) { guardDocument(d); };
    var afterShadow = function (host, root) { if (root) apply(listen, root, ['DOMNodeInserted', onInsert, true]); };
    for (var i = 0; i < frameElements.length; i++) {
      var proto = null;
      try { proto = w[frameElements[i]].prototype; } catch (e) { continue; }
      try { wrap(proto, 'contentWindow', afterWindow); } catch (e) {}
      try { wrap(proto, 'contentDocument', afterDocument); } catch (e) {}
      try { wrap(proto, 'getSVGDocument', afterDocument); } catch (e) {}
    }
    try {
      wrap(w.Document.prototype, 'write', afterWrite);
      wrap(w.Document.prototype, 'writeln', afterWrite);
      wrap(w.Document.prototype, 'open', afterWrite);
      wrap(w.Element.prototype, 'attachShadow', afterShadow);
    } catch (e) {}
  }
  function guard(w) {
    var d;
    try {
      d = w.document; // a new document has a new realm, in the same window
      if (apply(has, guarded, [d])) return;
      apply(add, guarded, [d]);
    } catch (e) { return; } // another origin's: not ours to reach
    strip(w);
    guardRealm(w);
    try {
      apply(listen, d, ['DOMNodeInserted', onInsert, true]); // the parser's insertions too
      apply(listen, w, ['load', onInsert, true]);
    } catch (e) {}
    guardFrames(w);
  }
  guard(window);
})();)";

// The media links pages may load (see isRequestAllowed), compared by what
// they name (scheme, host, port, path and query as decoded): the engine
// writes an address its own way.
QString mediaLinkKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':')
        + QString::number(port) + path + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyDecoded) : QString());
}

struct MediaLinks
{
    static constexpr size_t kKept = 4096;
    QSet<QString> allowed;
    std::deque<QString> order;
    QList<QUrl> publicForTesting;
};

MediaLinks &mediaLinks()
{
    static MediaLinks links;
    return links;
}

// An IPv4 address (host order) that leads to this machine or a network of
// its own: this network, loopback, private, shared, link-local, multicast,
// reserved and broadcast.
bool isLocalIPv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16)
        || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xE0000000, 4) || in(0xF0000000, 4);
}

bool isLocalAddress(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4); // IPv4-mapped IPv6 addresses too
    if (v4)
        return isLocalIPv4(ipv4);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // NAT64 and IPv4-compatible forms carry an IPv4 address at their end.
    static const quint8 nat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    static const quint8 zeros[12] = {};
    if (std::equal(v6.c, v6.c + 12, nat64) || std::equal(v6.c, v6.c + 12, zeros))
        return isLocalIPv4(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]);
    return address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal()
        || address.isMulticast() || v6[0] == 0xff;
}

// Whether an address's host leads to this machine or its networks (or cannot
// be told). Hosts the engine reads as IPv4 addresses (their last label a
// number: "2130706433", "0x7f.1") are read as it reads them.
bool isLocalHost(QString host)
{
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    host = host.toLower();
    if (host.isEmpty())
        return true;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (host.contains(QLatin1Char(':')))
        return !address.setAddress(host) || isLocalAddress(address);
    const QString last = host.section(QLatin1Char('.'), -1);
    static const QRegularExpression number(QStringLiteral("^(?:0x[0-9a-f]*|[0-9]+)$"));
    if (number.match(last).hasMatch()) {
        in_addr parsed{};
        if (::inet_aton(host.toLatin1().constData(), &parsed) == 0)
            return true;
        return isLocalIPv4(ntohl(parsed.s_addr));
    }
    return host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
        || host.endsWith(QLatin1String(".local"));
}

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

// The file of bundle `bundle` at Contents/Resources/`relative`, or empty when
// it would leave the bundle (through "..", or a link pointing elsewhere, the
// Resources folder included) or is no plain file. A user's bundle that is
// itself a link serves nothing.
QString fileInside(const QString &bundle, const QString &relative, bool userBundle = true)
{
    if (bundle.isEmpty() || relative.isEmpty() || (userBundle && QFileInfo(bundle).isSymLink()))
        return QString();
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QString();
    }
    const QString canonicalRoot = QFileInfo(bundle).canonicalFilePath();
    const QFileInfo file(bundle + QStringLiteral("/Contents/Resources/") + relative);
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

void registerScheme()
{
    initPageResources();
    if (!QWebEngineUrlScheme::schemeByName(kScheme).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No flags: the pages of a style are no local content (no file: access)
    // and are not readable from other origins.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

QPointer<QWebEngineProfile> &sharedProfile()
{
    static QPointer<QWebEngineProfile> shared;
    return shared;
}

QWebEngineProfile *profile()
{
    QPointer<QWebEngineProfile> &shared = sharedProfile();
    if (shared)
        return shared;
    // The engine reads the shared context as it starts.
    waitForSharedContext();
    shared = new QWebEngineProfile(qApp); // no storage name: off the record
    shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    shared->installUrlSchemeHandler(kScheme, new ZVStyleSchemeHandler(shared));
    shared->setUrlRequestInterceptor(new ZVPageRequestFilter(shared));
    QWebEngineScript dropPolicyElement;
    dropPolicyElement.setName(QStringLiteral("zerovan-policy"));
    dropPolicyElement.setWorldId(QWebEngineScript::ApplicationWorld);
    dropPolicyElement.setInjectionPoint(QWebEngineScript::DocumentReady);
    dropPolicyElement.setRunsOnSubFrames(false);
    dropPolicyElement.setSourceCode(
        QStringLiteral("(function(){var m=document.querySelector('meta[%1]');if(m)m.remove();})();").arg(QLatin1String(kPolicyMark)));
    shared->scripts()->insert(dropPolicyElement);
    QWebEngineScript noPeerConnections;
    noPeerConnections.setName(QStringLiteral("zerovan-no-peer-connections"));
    noPeerConnections.setWorldId(QWebEngineScript::MainWorld);
    noPeerConnections.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noPeerConnections.setRunsOnSubFrames(true);
    noPeerConnections.setSourceCode(QString::fromLatin1(kNoPeerConnections));
    shared->scripts()->insert(noPeerConnections);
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
        return fileInside(ZVPlainStyle().servedFolder(), path, false);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    const QString name = path.left(slash);
    const QString rest = path.mid(slash + 1);
    if (host == QLatin1String("style"))
        return fileInside(ZVStyle(name).servedFolder(), rest);
    if (host == QLatin1String("emoticons"))
        return fileInside(ZVEmoticonsSet(name).servedFolder(), rest);
    return QString();
}

QUrl appPageURL(const QString &name)
{
    return QUrl(QStringLiteral("zvstyle://app/") + name);
}

QString contentSecurityPolicy(const QUrl &url, bool embedMedia, const QStringList &scriptHashes)
{
    // An address that names no bundle gets no source at all.
    const QString own = bundleSource(url);
    const QString bundle = own.isEmpty() ? QStringLiteral("'none'") : own;
    const QString remote = embedMedia ? QStringLiteral("http: https:") : QStringLiteral("'none'");
    QString scripts = bundle;
    for (const QString &hash : scriptHashes)
        scripts += QStringLiteral(" 'sha256-%1'").arg(hash);
    // Inline style: the agent's line markup styles its spans.
    return QStringLiteral("default-src 'none'; script-src %1; style-src %2 'unsafe-inline'; font-src %2; "
                          "img-src %2 zvstyle://emoticons/ data:%3; media-src %4; frame-src %4; "
                          "connect-src 'none'; worker-src 'none'; object-src 'none'; manifest-src 'none'; "
                          "form-action 'none'; base-uri 'none'")
        .arg(scripts, bundle, embedMedia ? QStringLiteral(" http: https:") : QString(), remote);
}

QStringList inlineScriptHashes(const QByteArray &html)
{
    // The parser reads line ends as LF: the hashes are of what it reads.
    QByteArray text = html;
    text.replace("\r\n", "\n").replace('\r', '\n');
    const QByteArray lower = text.toLower();
    static const QRegularExpression source(QStringLiteral("\\ssrc\\s*="));
    QStringList hashes;
    for (qsizetype at = lower.indexOf("<script"); at >= 0 && hashes.size() < 64; at = lower.indexOf("<script", at + 1)) {
        const qsizetype open = lower.indexOf('>', at);
        const qsizetype close = open < 0 ? -1 : lower.indexOf("</script", open);
        if (close < 0)
            break;
        if (source.match(QString::fromLatin1(lower.mid(at, open - at))).hasMatch())
            continue;
        const QByteArray body = text.mid(open + 1, close - open - 1);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64());
        if (!hashes.contains(hash))
            hashes.append(hash);
        at = close;
    }
    return hashes;
}

QByteArray withContentSecurityPolicy(const QByteArray &html, const QString &policy)
{
    QByteArray meta = "<meta " + QByteArray(kPolicyMark) + " http-equiv=\"Content-Security-Policy\" content=\"";
    meta += policy.toHtmlEscaped().toUtf8();
    meta += "\">";
    qsizetype at = html.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // After a doctype that comes first (blanks and comments may precede it).
    qsizetype i = at;
    while (true) {
        while (i < html.size() && QChar::isSpace(uchar(html.at(i))))
            ++i;
        if (html.mid(i, 4) == "<!--") {
            const qsizetype end = html.indexOf("-->", i + 4);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        if (html.mid(i, 9).toLower() == "<!doctype") {
            const qsizetype end = html.indexOf('>', i);
            if (end >= 0)
                at = end + 1;
        }
        break;
    }
    QByteArray out = html;
    out.insert(at, meta);
    return out;
}

bool isRequestAllowed(const QUrl &url, int type, bool embedMedia)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kScheme) || scheme == QLatin1String("devtools"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false; // file:, ws:, and anything else
    if (!embedMedia)
        return false;
    if (type != QWebEngineUrlRequestInfo::ResourceTypeImage && type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame
        && type != QWebEngineUrlRequestInfo::ResourceTypeMedia)
        return false;
    return isEmbeddableMediaLink(url) && mediaLinks().allowed.contains(mediaLinkKey(url));
}

bool isEmbeddableMediaLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    for (const QUrl &origin : std::as_const(mediaLinks().publicForTesting))
        if (origin.scheme() == scheme && origin.host() == url.host() && origin.port() == url.port())
            return true;
    return !isLocalHost(url.host(QUrl::FullyEncoded));
}

void allowMediaLink(const QUrl &url)
{
    if (!isEmbeddableMediaLink(url))
        return;
    MediaLinks &links = mediaLinks();
    const QString key = mediaLinkKey(url);
    if (links.allowed.contains(key))
        return;
    links.allowed.insert(key);
    links.order.push_back(key);
    if (links.order.size() > MediaLinks::kKept) {
        links.allowed.remove(links.order.front());
        links.order.pop_front();
    }
}

void treatAsPublicForTesting(const QList<QUrl> &origins)
{
    mediaLinks().publicForTesting = origins;
}

void releasePages()
{
    // Chat pages live as long as their chats, which outlive the application
    // object: the engine would release their profile under them, with a
    // warning, and leave half-deleted pages behind. Each view's pages go
    // first (a view lets go of a page that is deleted), the profile last.
    QList<QPointer<QWebEnginePage>> pages;
    for (QWidget *widget : QApplication::allWidgets())
        if (qobject_cast<QWebEngineView *>(widget))
            for (QWebEnginePage *page : widget->findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly))
                pages.append(page);
    for (const TrackedPage &tracked : trackedPages())
        pages.append(tracked.page);
    for (const QPointer<QWebEnginePage> &page : pages)
        delete page.data();
    trackedPages().clear();
    delete sharedProfile().data();
    finishSharedContext();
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
    const QByteArray type = mimeTypeFor(path);
    if (type != "text/html") {
        job->reply(type, file);
        return;
    }
    // A page: the program's policy goes first, whatever the page says.
    if (file->size() > kMaxPageSize) {
        qCWarning(lcWebEngine).noquote() << QStringLiteral("Not serving %1: larger than %2 bytes").arg(path).arg(kMaxPageSize);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Its own size, not the cap: a read of the cap takes that much heap at once.
    const QByteArray html = file->read(file->size());
    delete file;
    auto *buffer = new QBuffer(job);
    // The page's own inline scripts run (they are the bundle's); nothing
    // put into the page later does.
    buffer->setData(ZVWebEngine::withContentSecurityPolicy(
        html, ZVWebEngine::contentSecurityPolicy(job->requestUrl(), embedMediaPreference(),
                                                 ZVWebEngine::inlineScriptHashes(html))));
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

void ZVPageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (ZVWebEngine::isRequestAllowed(info.requestUrl(), info.resourceType(), embedMediaPreference()))
        return;
    qCDebug(lcWebEngine).noquote() << "refused a page's request for" << info.requestUrl().toDisplayString()
                                   << "of type" << info.resourceType();
    info.block(true);
}
