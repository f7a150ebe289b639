#include "gui/chatview/ZVBaseWebView.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVAgentMarkup.h"
#include "gui/chatview/ZVBridgeGate.h"
#include "gui/chatview/ZVPageReadiness.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcWebView, "zerovan.gui.webview")

namespace {

const QString kMsgType = QStringLiteral("msgType");
const QString kMsgID = QStringLiteral("msgID");

QString stringValue(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return QString();
    }
}

bool flag(const QVariantMap &record, const QString &key, bool missing)
{
    const auto it = record.constFind(key);
    return it == record.constEnd() ? missing : RBBoolValue(*it);
}

bool preference(const char *key, bool fallback)
{
    const QVariant v = RBUserDefaults::standardUserDefaults()->value(QLatin1String(key));
    return v.isValid() ? RBBoolValue(v) : fallback;
}

int bufferLimit()
{
    const QVariant v = RBUserDefaults::standardUserDefaults()->value(QStringLiteral("buffer"));
    const int n = v.isValid() ? v.toInt() : 100;
    return qMax(50, n);
}

QString escapeHTML(const QString &s)
{
    return s.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// The page's half of the bridge: a frozen "zerovan" object in the page's
// own world whose operations each send one JSON text in an event...
QString mainWorldBridgeScript(const QStringList &names)
{
    return QStringLiteral(R"((function () {
  var names = %1, api = {};
  names.forEach(function (name) {
    api[name] = function (argument) {
      window.dispatchEvent(new CustomEvent('zerovan-bridge-call',
        { detail: JSON.stringify([name, argument === undefined ? null : argument]) }));
    };
  });
  Object.defineProperty(window, 'zerovan', { value: Object.freeze(api), writable: false, configurable: false, enumerable: true });
})();)")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)));
}

// ...which the program's own world, the only one with the channel, passes
// on (held back until the channel is up).
QString applicationWorldBridgeScript()
{
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()) + QStringLiteral(R"(
(function () {
  var queue = [], bridge = null;
  window.addEventListener('zerovan-bridge-call', function (event) {
    if (typeof event.detail !== 'string') return;
    if (bridge) bridge.call(event.detail); else queue.push(event.detail);
  });
  function connect() {
    if (!(window.qt && qt.webChannelTransport)) { setTimeout(connect, 10); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.zerovan;
      queue.splice(0).forEach(function (detail) { bridge.call(detail); });
    });
  }
  connect();
})();)");
    }();
    return script;
}

} // namespace

// ---- ZVWebPage ----------------------------------------------------------------------------------

ZVWebPage::ZVWebPage(ZVBaseWebView *view) : QWebEnginePage(ZVWebEngine::profile(), view), m_view(view) {}

ZVWebPage::~ZVWebPage()
{
    withdrawScripts();
}

void ZVWebPage::withdrawScripts()
{
    scripts().clear();
}

void ZVWebPage::restoreScripts()
{
    withdrawScripts();
    insertBridgeScripts();
}

bool ZVWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return ZVWebViewDelegate::shared()->decideNavigation(this, url, type, isMainFrame);
}

namespace {

// A page made for a link meant for another window (target="_blank", a middle
// click): never shown, it takes the link's address from its first
// navigation, hands it to the link policy as a click in the page the link
// was in, and goes.
class ZVLinkTargetPage : public QWebEnginePage
{
public:
    explicit ZVLinkTargetPage(ZVWebPage *source) : QWebEnginePage(source->profile(), source), m_source(source) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || url.isEmpty() || url.scheme() == QLatin1String("about"))
            return false;
        if (!std::exchange(m_done, true)) {
            if (m_source)
                ZVWebViewDelegate::shared()->decideNavigation(m_source, url, NavigationTypeLinkClicked, true);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<ZVWebPage> m_source;
    bool m_done = false;
};

} // namespace

QWebEnginePage *ZVWebPage::createWindow(WebWindowType)
{
    // Only for the user's click; a script's window.open gets no window.
    return hadRecentMouseRelease() ? new ZVLinkTargetPage(this) : nullptr;
}

void ZVWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                         const QString &source)
{
    if (level == ErrorMessageLevel)
        qCDebug(lcWebView).noquote() << source << line << message;
}

void ZVWebPage::setBridge(ZVPageBridge *bridge)
{
    withdrawScripts();
    if (m_channel) {
        for (QObject *registered : m_channel->registeredObjects()) {
            m_channel->deregisterObject(registered);
            registered->deleteLater();
        }
    }
    m_bridge = bridge;
    if (!bridge)
        return;
    if (!m_channel) {
        m_channel = new QWebChannel(this);
        // Only the program's world sees the channel: the page's scripts get
        // no "qt" object and none of the bridge object's own members.
        setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    }
    // The page reaches the bridge only through its gate.
    m_channel->registerObject(QStringLiteral("zerovan"), new ZVBridgeGate(this, bridge));
    insertBridgeScripts();
}

void ZVWebPage::insertBridgeScripts()
{
    if (!m_bridge)
        return;
    QWebEngineScriptCollection &collection = scripts();
    QWebEngineScript page;
    page.setName(QStringLiteral("zerovan-bridge"));
    page.setWorldId(QWebEngineScript::MainWorld);
    page.setInjectionPoint(QWebEngineScript::DocumentCreation);
    page.setRunsOnSubFrames(false);
    page.setSourceCode(mainWorldBridgeScript(m_bridge->exportedNames()));
    collection.insert(page);

    QWebEngineScript relay;
    relay.setName(QStringLiteral("zerovan-channel"));
    relay.setWorldId(QWebEngineScript::ApplicationWorld);
    relay.setInjectionPoint(QWebEngineScript::DocumentCreation);
    relay.setRunsOnSubFrames(false);
    relay.setSourceCode(applicationWorldBridgeScript());
    collection.insert(relay);
}

// ---- ZVBaseWebView ------------------------------------------------------------------------------

ZVBaseWebView::ZVBaseWebView(QWidget *parent) : QWebEngineView(parent)
{
    m_page = new ZVWebPage(this);
    setPage(m_page);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_readiness = new ZVPageReadiness(m_page, [this] { loadURL(m_current, true); }, this);
    m_heldTimer.setSingleShot(true);
    m_heldTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_heldTimer, &QTimer::timeout, this, &ZVBaseWebView::sendHeldCalls);
    connect(m_readiness, &ZVPageReadiness::ready, this, [this] {
        if (m_restoring)
            prepareRestore();
        emit pageReady();
    });
    connect(m_readiness, &ZVPageReadiness::gaveUp, this, [this] {
        qCWarning(lcWebView).noquote() << QStringLiteral("The page %1 stayed empty; showing the plain style")
                                              .arg(m_current.toString());
        if (!m_showsPlain)
            loadPlainStyle();
    });
    ZVWebEngine::trackPage(m_page, [this] {
        if (!m_current.isEmpty())
            loadURL(m_current, false);
    });
}

ZVBaseWebView::~ZVBaseWebView() = default;

bool ZVBaseWebView::event(QEvent *event)
{
    // The engine's input widget is made (and remade) as a child: watch it
    // for mouse releases, keys and gestures.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType()) {
            child->removeEventFilter(this);
            child->installEventFilter(this);
            static_cast<QWidget *>(child)->setAcceptDrops(false);
        }
    }
    return QWebEngineView::event(event);
}

void ZVBaseWebView::setVisible(bool visible)
{
    // The engine's view (the focus proxy) keeps a few images of the view's
    // size as long as it has that size, hidden or not; a hidden widget takes
    // a new size only when shown, so it shrinks before it goes.
    QWidget *engineView = focusProxy();
    // Decided before the view goes: whether its reader follows the newest line.
    const bool giveUp = !visible && isVisible() && !m_discarded && refillsHiddenPage() && isFollowingNewest();
    if (!visible && isVisible() && engineView) {
        engineView->resize(engineView->width(), 1);
        m_shrunk = true;
    } else if (visible && m_shrunk && engineView) {
        // Its full size again, taken at the show (where the layout may not run).
        engineView->setGeometry(contentsRect());
        m_shrunk = false;
    }
    QWebEngineView::setVisible(visible);
    if (giveUp) {
        // Not when the chat area only lays its pages out again.
        QTimer::singleShot(kGiveUpDelay, this, [this] {
            if (!isVisible() && !m_discarded)
                giveUpPage();
        });
    } else if (visible && m_discarded) {
        m_discarded = false;
        m_page->restoreScripts();
        if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
            m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        loadURL(m_current, false);
    }
}

void ZVBaseWebView::giveUpPage()
{
    // A hidden chat's document, its script heap and its images in the render
    // process and the frames here cost a few megabytes each; the owner keeps
    // the page's lines and fills a new document when the chat shows again.
    // Only a reader at the newest line: one scrolled up may be reading lines
    // the owner no longer keeps, and stays where they are.
    sendHeldCalls();
    m_restoring = true;
    m_restoreBreakAfter = m_breakAfter;
    m_breakAtRestoreEnd = false;
    // A hidden chat's held lines would have taken the pending break before
    // the chat is read again: it goes before the first line that came since.
    m_pendingAfter.reset();
    if (m_insertBreakNext && preference("showBreaks", true)) {
        m_pendingAfter = m_lastLineID;
        m_insertBreakNext = false;
    }
    m_discarded = true;
    m_readiness->reset();
    m_page->withdrawScripts();
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void ZVBaseWebView::prepareRestore()
{
    if (m_restoreBreakAfter && !m_restoreBreakAfter->isEmpty() && !refillHoldsLine(*m_restoreBreakAfter))
        m_restoreBreakAfter = QString();
    if (m_pendingAfter && !m_pendingAfter->isEmpty() && !refillHoldsLine(*m_pendingAfter))
        m_pendingAfter = QString();
}

void ZVBaseWebView::finishRestore(QJsonArray &calls, QJsonArray &after)
{
    if (!m_restoring)
        return;
    m_restoring = false;
    // A break whose line did not come back, or a mark made while hidden,
    // goes after the lines.
    if (m_restoreBreakAfter || m_breakAtRestoreEnd) {
        calls.append(QJsonArray{QStringLiteral("addBreak"), QJsonArray()});
        m_breakAfter = m_lastLineID;
    }
    m_restoreBreakAfter.reset();
    m_breakAtRestoreEnd = false;
    m_pendingAfter.reset();
    if (m_hintBox)
        calls.append(QJsonArray{QStringLiteral("showConnectionHintBox"), QJsonArray::fromVariantList(*m_hintBox)});
    if (!m_restorePost.isEmpty())
        after.append(QJsonArray{QStringLiteral("scrollTo"), QJsonArray{std::exchange(m_restorePost, {})}});
}

bool ZVBaseWebView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_page->notePress();
        m_page->noteUserGesture();
        break;
    case QEvent::MouseButtonDblClick:
        m_page->noteDoubleClick();
        m_page->noteUserGesture();
        break;
    case QEvent::MouseButtonRelease:
        m_page->noteMouseRelease();
        m_page->noteUserGesture();
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return on a focused link opens it as a click would.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat())
            m_page->noteMouseRelease();
        if (handleKey(key))
            return true;
        m_page->noteUserGesture();
        break;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::SwipeNativeGesture) {
            handleSwipe(float(gesture->delta().x()), float(gesture->delta().y()));
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QPoint at = menuEvent->pos();
        const QPoint global = menuEvent->globalPos();
        QPointer<ZVBaseWebView> self(this);
        sendHeldCalls();
        // The text node under the pointer, for a nickname.
        m_page->runJavaScript(
            QStringLiteral("(function(x,y){var r=document.caretRangeFromPoint&&document.caretRangeFromPoint(x,y);"
                           "var n=r&&r.startContainer;return n&&n.nodeType===3?n.nodeValue:'';})(%1,%2)")
                .arg(at.x())
                .arg(at.y()),
            QWebEngineScript::ApplicationWorld, [self, global](const QVariant &text) {
                if (!self)
                    return;
                if (QMenu *menu = ZVWebViewDelegate::shared()->contextMenu(self, text.toString())) {
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(global);
                }
            });
        return true;
    }
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        event->ignore();
        return true;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void ZVBaseWebView::loadURL(const QUrl &url, bool retry)
{
    if (m_discarded) {
        // Loaded when shown; a new document has no breaks to put back.
        m_current = url;
        m_restoring = false;
        m_breakAfter.reset();
        m_restoreBreakAfter.reset();
        m_breakAtRestoreEnd = false;
        m_pendingAfter.reset();
        m_restorePost.clear();
        m_lastLineID.clear();
        return;
    }
    if (!m_restoring) {
        m_breakAfter.reset();
        m_lastLineID.clear();
    }
    if (!retry)
        m_readiness->beginLoad();
    m_current = url;
    m_messagesInPage = 0;
    // What waits was meant for the old document; its owner fills the new one.
    m_held.clear();
    m_heldTimer.stop();
    m_linesSent.invalidate();
    m_linesCame.invalidate();
    m_page->setExpectedURL(url);
    m_page->load(url);
}

void ZVBaseWebView::loadStyle()
{
    loadStyleWithName(ZVStyleController::currentStyleName());
}

void ZVBaseWebView::loadStyleWithName(const QString &name)
{
    loadStyle(*ZVStyleController::styleWithName(name));
}

void ZVBaseWebView::loadStyle(const ZVStyle &style)
{
    loadPath(style, m_isConsole ? style.consolePath() : m_isQuery ? style.queryPath() : style.indexPath());
}

void ZVBaseWebView::loadPlainStyle()
{
    ZVPlainStyle plain;
    loadStyle(plain);
}

void ZVBaseWebView::loadLog()
{
    const auto style = ZVStyleController::currentStyle();
    loadPath(*style, style->logViewerPath());
}

void ZVBaseWebView::loadH()
{
    const auto style = ZVStyleController::currentStyle();
    loadPath(*style, style->hPath());
}

void ZVBaseWebView::loadS()
{
    const auto style = ZVStyleController::currentStyle();
    loadPath(*style, style->sPath());
}

void ZVBaseWebView::loadPath(const ZVStyle &style, const QString &path)
{
    if (path.isEmpty()) {
        qCWarning(lcWebView) << "Missing or incomplete zvr2Style.";
        return;
    }
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcWebView).noquote() << QStringLiteral("No file at path %1").arg(path);
        return;
    }
    const QUrl url = style.urlForPath(path);
    if (url.isEmpty()) {
        qCWarning(lcWebView).noquote() << QStringLiteral("No file at path %1").arg(path);
        return;
    }
    m_showsPlain = dynamic_cast<const ZVPlainStyle *>(&style) != nullptr;
    loadURL(url, false);
}

void ZVBaseWebView::loadAppPage(const QString &name)
{
    m_showsPlain = false;
    loadURL(ZVWebEngine::appPageURL(name), false);
}

void ZVBaseWebView::code(std::function<void(const QString &)> done)
{
    if (m_discarded) {
        done(QString());
        return;
    }
    sendHeldCalls();
    QPointer<ZVBaseWebView> self(this);
    m_page->runJavaScript(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"),
                          QWebEngineScript::ApplicationWorld, [self, done](const QVariant &v) {
                              if (self)
                                  done(v.toString());
                          });
}

void ZVBaseWebView::text(std::function<void(const QString &)> done)
{
    if (m_discarded) {
        done(QString());
        return;
    }
    sendHeldCalls();
    QPointer<ZVBaseWebView> self(this);
    m_page->runJavaScript(QStringLiteral("document.documentElement ? document.documentElement.innerText : ''"),
                          QWebEngineScript::ApplicationWorld, [self, done](const QVariant &v) {
                              if (self)
                                  done(v.toString());
                          });
}

// ---- message arrays -----------------------------------------------------------------------------

QString ZVBaseWebView::checkedDescription(const QString &html)
{
    if (html.isEmpty())
        return html;
    if (ZVAgentMarkup::isAgentMarkup(html))
        return html;
    qCWarning(lcWebView) << "a line's text is not in the agent's markup; shown escaped";
    return escapeHTML(html);
}

// The preferences a message array depends on, read once per batch.
struct ZVBaseWebView::LinePreferences
{
    bool colours = preference("nickColoringEnabled", true);
    bool embeds = preference("embedMedia", true);
};

QJsonArray ZVBaseWebView::messageArray(const QVariantMap &record, const LinePreferences &preferences)
{
    const bool current = flag(record, QStringLiteral("msgCurrent"), true);

    int colour = 0;
    if (preferences.colours) {
        bool ok = false;
        const int n = record.value(QStringLiteral("msgColor")).toString().trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= 20)
            colour = n;
    }
    bool embed = false;
    if (preferences.embeds && flag(record, QStringLiteral("msgEmbedded"), false))
        embed = current;

    QString image = stringValue(record, QStringLiteral("msgImage"));
    if (!image.isEmpty()) {
        const QUrl url(image);
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            image.clear();
        } else if (embed) {
            // A link into the user's own machine or network is shown as a
            // link, never fetched; any other the page may now load.
            if (ZVWebEngine::isEmbeddableMediaLink(url))
                ZVWebEngine::allowMediaLink(url);
            else
                embed = false;
        }
    }

    return QJsonArray{
        stringValue(record, kMsgType),
        stringValue(record, kMsgID),
        stringValue(record, QStringLiteral("msgNickname")),
        checkedDescription(stringValue(record, QStringLiteral("msgDescription"))),
        ZVTimestampController::shared()->timestampWithDate(record.value(QStringLiteral("date")).toDateTime()),
        colour,
        stringValue(record, QStringLiteral("msgExtra")),
        current,
        flag(record, QStringLiteral("msgHighlighted"), false),
        flag(record, QStringLiteral("msgStarred"), false),
        embed,
        flag(record, QStringLiteral("msgOutgoing"), false),
        image,
        stringValue(record, QStringLiteral("msgChat")),
        stringValue(record, QStringLiteral("msgUserhost")),
        flag(record, QStringLiteral("msgUnencrypted"), false),
    };
}

QJsonArray ZVBaseWebView::arrayForContent(const QVariantMap &record)
{
    return messageArray(record, LinePreferences());
}

// ---- calls into the page ------------------------------------------------------------------------

QString ZVBaseWebView::scriptForCalls(const QJsonArray &calls)
{
    // The calls reach the page as one text it parses: written out as
    // literals, every update's arrays and texts were compiled into
    // long-lived copies (interned texts, templates), which a flood's updates
    // pile up for the engine to give back piece by piece once it is over.
    const QByteArray json = QJsonDocument(calls).toJson(QJsonDocument::Compact);
    QByteArray literal;
    literal.reserve(json.size() + json.size() / 16 + 160);
    literal += "(function(c){for(var i=0;i<c.length;i++){var f=window[c[i][0]];"
               "if(typeof f==='function'){try{f.apply(window,c[i][1]);}catch(e){}}}})(JSON.parse('";
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char ch = json[i];
        if (ch == '\\' || ch == '\'') {
            literal += '\\';
            literal += ch;
        } else if (ch == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80'
                   && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            // Line and paragraph separators end a line in older script parsers.
            literal += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += ch;
        }
    }
    literal += "'));";
    return QString::fromUtf8(literal);
}

QJsonArray ZVBaseWebView::callWithArgument(const QString &name, const QJsonValue &argument)
{
    QJsonArray arguments;
    arguments.append(argument);
    return QJsonArray{name, arguments};
}

void ZVBaseWebView::runCalls(const QJsonArray &calls)
{
    // A page without its document is filled anew when shown.
    if (m_discarded)
        return;
    sendHeldCalls();
    if (!calls.isEmpty())
        m_page->runJavaScript(scriptForCalls(calls), QWebEngineScript::MainWorld);
}

void ZVBaseWebView::callFunction(const QString &name, const QJsonArray &arguments)
{
    QJsonArray calls;
    calls.append(QJsonArray{name, arguments});
    runCalls(calls);
}

// ---- feeding lines ------------------------------------------------------------------------------

// A flood brings the chat batches faster than the page can show them, and a
// page that follows the newest line shows only its last "buffer" of them:
// one update per interval, with what it can show, makes each line that stays
// once and none of those that would go again.

ZVBaseWebView::FeedCall ZVBaseWebView::pageCall(const QString &name, const QJsonArray &arguments)
{
    FeedCall call;
    call.call = QJsonArray{name, arguments};
    return call;
}

ZVBaseWebView::FeedCall ZVBaseWebView::deletion()
{
    FeedCall call = pageCall(QStringLiteral("deleteFirstMessage"));
    call.deletion = true;
    return call;
}

void ZVBaseWebView::feed(FeedCalls &&calls, Feeds kind)
{
    if (calls.empty() || m_discarded)
        return;
    // Quiet is measured from the lines that came last, not from those sent
    // last: lines that come at the interval, as the agent sends them, each go
    // at once instead of each waiting for the update of those before.
    // Deletions go or wait with the lines they make room for.
    const bool quiet = !m_linesCame.isValid() || m_linesCame.elapsed() >= kLineInterval;
    if (kind == Feeds::Lines)
        m_linesCame.start();
    if (m_held.empty() && (quiet || kind == Feeds::Other)) {
        const QJsonArray script = feedScript(calls, false, m_messagesInPage);
        if (kind == Feeds::Lines)
            m_linesSent.start();
        m_page->runJavaScript(scriptForCalls(script), QWebEngineScript::MainWorld);
        return;
    }
    if (m_held.empty())
        m_messagesBeforeHeld = m_messagesInPage;
    std::move(calls.begin(), calls.end(), std::back_inserter(m_held));
    if (!m_heldTimer.isActive()) {
        const qint64 since = m_linesSent.isValid() ? m_linesSent.elapsed() : kLineInterval;
        m_heldTimer.start(int(std::clamp<qint64>(kLineInterval - since, 0, kLineInterval)));
    }
}

void ZVBaseWebView::sendHeldCalls()
{
    if (m_held.empty())
        return;
    m_heldTimer.stop();
    FeedCalls held = std::exchange(m_held, {});
    // A reader scrolled up keeps every line: the page holds its deletions.
    const QJsonArray script = feedScript(held, isFollowingNewest(), m_messagesBeforeHeld);
    m_linesSent.start();
    if (!script.isEmpty())
        m_page->runJavaScript(scriptForCalls(script), QWebEngineScript::MainWorld);
}

// The calls of `calls` for the page. With `pairDeletions`, a deletion that
// would reach a line of `calls` (once the `messagesBefore` older ones are
// gone) is dropped with that line. Only lines, deletions, breaks and scrolls
// to the bottom are fed, none of which finds a line by its place.
QJsonArray ZVBaseWebView::feedScript(FeedCalls &calls, bool pairDeletions, int messagesBefore)
{
    std::vector<bool> dropped(calls.size(), false);
    if (pairDeletions) {
        std::deque<size_t> lines;
        int older = messagesBefore;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].line) {
                lines.push_back(i);
            } else if (calls[i].deletion) {
                if (older > 0) {
                    --older;
                } else if (!lines.empty()) {
                    dropped[lines.front()] = true;
                    dropped[i] = true;
                    lines.pop_front();
                }
            }
        }
    }
    QJsonArray script;
    for (size_t i = 0; i < calls.size(); ++i)
        if (!dropped[i])
            script.append(std::move(calls[i].call));
    return script;
}

void ZVBaseWebView::addRecordCalls(FeedCalls &calls, const QVariantMap &record, const LinePreferences &preferences)
{
    const QString msgID = stringValue(record, kMsgID);
    // A page filled anew gets its drawn break back after the line it
    // followed, and a pending break waits for the lines it had.
    if (m_restoring && m_restoreBreakAfter && m_restoreBreakAfter->isEmpty()) {
        calls.push_back(pageCall(QStringLiteral("addBreak")));
        m_breakAfter = QString();
        m_restoreBreakAfter.reset();
    }
    // A pending break goes before the next line that is no topic reply, and
    // only while breaks are shown.
    const bool restoredPending = m_restoring && m_pendingAfter && m_pendingAfter->isEmpty();
    if ((m_insertBreakNext || restoredPending) && record.value(kMsgType).toString() != QLatin1String("msgTopicReply")
        && preference("showBreaks", true)) {
        calls.push_back(pageCall(QStringLiteral("removeLastBreak")));
        calls.push_back(pageCall(QStringLiteral("addBreak")));
        if (restoredPending)
            m_pendingAfter.reset();
        else
            m_insertBreakNext = false;
        m_breakAfter = m_lastLineID;
    }
    FeedCall line;
    line.call = callWithArgument(QStringLiteral("appendMessage"), messageArray(record, preferences));
    line.line = true;
    calls.push_back(std::move(line));
    m_lastLineID = msgID;
    if (m_restoring) {
        if (m_restoreBreakAfter && *m_restoreBreakAfter == msgID) {
            calls.push_back(pageCall(QStringLiteral("addBreak")));
            m_breakAfter = msgID;
            m_restoreBreakAfter.reset();
        }
        if (m_pendingAfter && *m_pendingAfter == msgID)
            m_pendingAfter = QString();
    }
}

void ZVBaseWebView::appendMessage(const QVariantMap &record)
{
    FeedCalls calls;
    addRecordCalls(calls, record, LinePreferences());
    feed(std::move(calls), Feeds::Lines);
    ++m_messagesInPage;
}

void ZVBaseWebView::appendMessages(const QVariantList &records, bool ignoringPosition)
{
    if (records.isEmpty())
        return;
    // One script for the batch. The page keeps at most "buffer" messages:
    // its oldest make room first, then what the batch itself brings over the
    // limit goes after it is in. The whole batch is sent, so a page that
    // holds its oldest lines while the reader is scrolled up loses none.
    const int limit = bufferLimit();
    const int incoming = int(qMin<qsizetype>(records.size(), std::numeric_limits<int>::max() / 2));
    const int removals = qMax(0, m_messagesInPage + incoming - limit);
    const int before = qMin(m_messagesInPage, removals);
    FeedCalls calls;
    calls.reserve(size_t(incoming + removals + 1));
    for (int i = 0; i < before; ++i)
        calls.push_back(deletion());
    const LinePreferences preferences;
    for (qsizetype i = 0; i < incoming; ++i)
        addRecordCalls(calls, records.at(i).toMap(), preferences);
    for (int i = before; i < removals; ++i)
        calls.push_back(deletion());
    calls.push_back(pageCall(QStringLiteral("scrollToBottom"), {ignoringPosition}));
    feed(std::move(calls), Feeds::Lines);
    m_messagesInPage += incoming - removals;
}

void ZVBaseWebView::removeMessage(const QVariantMap &record)
{
    removeMessages({record});
}

void ZVBaseWebView::removeMessages(const QVariantList &records)
{
    QJsonArray calls;
    for (const QVariant &record : records)
        calls.append(QJsonArray{QStringLiteral("removeMessage"), QJsonArray{stringValue(record.toMap(), kMsgID)}});
    m_messagesInPage = qMax(0, m_messagesInPage - int(records.size()));
    runCalls(calls);
}

void ZVBaseWebView::deleteFirstMessage()
{
    deleteFirstMessages(1);
}

void ZVBaseWebView::deleteFirstMessages(int count)
{
    if (count <= 0)
        return;
    FeedCalls calls(size_t(count), deletion());
    feed(std::move(calls), Feeds::Deletions);
    m_messagesInPage = qMax(0, m_messagesInPage - count);
}

void ZVBaseWebView::insertBreakNow()
{
    if (m_discarded) {
        m_restoreBreakAfter.reset();
        m_breakAtRestoreEnd = true;
        return;
    }
    m_breakAfter = m_lastLineID;
    callFunction(QStringLiteral("addBreak"));
}

void ZVBaseWebView::removeBreak()
{
    if (m_discarded) {
        m_restoreBreakAfter.reset();
        m_breakAtRestoreEnd = false;
        return;
    }
    m_breakAfter.reset();
    callFunction(QStringLiteral("removeLastBreak"));
}
void ZVBaseWebView::scrollToBreak() { callFunction(QStringLiteral("scrollToLastBreak")); }
void ZVBaseWebView::scrollToBottom()
{
    FeedCalls calls;
    calls.push_back(pageCall(QStringLiteral("scrollToBottom"), {false}));
    feed(std::move(calls), Feeds::Other);
}

void ZVBaseWebView::scrollToBottomIgnoringPosition()
{
    FeedCalls calls;
    calls.push_back(pageCall(QStringLiteral("scrollToBottom"), {true}));
    feed(std::move(calls), Feeds::Other);
}

void ZVBaseWebView::scrollToPost(const QString &msgID)
{
    // A page being filled anew scrolls to the line once its lines are in.
    if (m_discarded || m_restoring) {
        m_restorePost = msgID;
        return;
    }
    callFunction(QStringLiteral("scrollTo"), {msgID});
}
void ZVBaseWebView::markAsUnstarred(const QString &msgID) { callFunction(QStringLiteral("markAsUnstarred"), {msgID}); }
void ZVBaseWebView::notifyLoaded()
{
    QJsonArray calls;
    QJsonArray after;
    finishRestore(calls, after);
    calls.append(QJsonArray{QStringLiteral("setReady"), QJsonArray{true}});
    for (const QJsonValue &call : std::as_const(after))
        calls.append(call);
    runCalls(calls);
}

void ZVBaseWebView::hideHintBox()
{
    m_hintBox.reset();
    callFunction(QStringLiteral("hideConnectionHintBox"));
}

void ZVBaseWebView::showHintBox(const QVariantList &values)
{
    QJsonArray arguments;
    for (int i = 0; i < 4; ++i)
        arguments.append(i < values.size() && values.at(i).typeId() == QMetaType::QString ? values.at(i).toString()
                                                                                          : QString());
    m_hintBox = arguments.toVariantList();
    callFunction(QStringLiteral("showConnectionHintBox"), arguments);
}

// ---- ZVWebView ----------------------------------------------------------------------------------

ZVWebView::ZVWebView(ZVChatPageListener *listener, QWidget *parent) : ZVBaseWebView(parent), m_listener(listener)
{
    connect(this, &ZVBaseWebView::pageReady, this, [this] {
        if (m_listener)
            m_listener->chatPageIsReadyToPopulate();
    });
}

bool ZVWebView::handleKey(QKeyEvent *event)
{
    return keyForwarder() && keyForwarder()(this, event);
}

void ZVWebView::handleSwipe(float dx, float dy)
{
    const int direction = swipeDirection(dx, dy);
    if (direction != 0 && swipeHandler())
        swipeHandler()(direction > 0);
}

void ZVWebView::resizeEvent(QResizeEvent *event)
{
    ZVBaseWebView::resizeEvent(event);
    // Keeps the chat at the bottom while the window is being resized. A page
    // put back into the chat area is laid out from no height: it keeps the
    // reader's place.
    if (isPageReady() && window() && window()->isVisible() && !event->oldSize().isEmpty())
        scrollToBottomIgnoringPosition();
}

bool ZVWebView::isPageReady() const
{
    return readiness()->isReady();
}

bool ZVBaseWebView::isFollowingNewest() const
{
    // The engine reports where the page is scrolled after each frame it
    // draws: a reader who scrolled up shows here by the next frame, and
    // while new lines wait for their scroll the page reads as not following
    // (it then gets every line, as before).
    const QWebEnginePage *page = webPage();
    if (!page || !readiness()->isReady())
        return false;
    const qreal zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
    const qreal bottom = page->scrollPosition().y() + qreal(height()) / zoom;
    return bottom >= page->contentsSize().height() - 40;
}

void ZVWebView::initWebView()
{
    ZVWebViewDelegate::shared()->initWebView(this);
}

void ZVWebView::setBridge(QObject *bridge)
{
    auto *pageBridge = qobject_cast<ZVPageBridge *>(bridge);
    if (auto *chatBridge = qobject_cast<ZVChannelJSBridge *>(bridge))
        chatBridge->setPage(this);
    webPage()->setBridge(pageBridge);
}

ZVWebView::~ZVWebView()
{
    delete m_developerTools.data();
}

void ZVWebView::showDeveloperTools()
{
    if (!m_developerTools) {
        m_developerTools = new QWebEngineView(webPage()->profile());
        m_developerTools->resize(900, 600);
        webPage()->setDevToolsPage(m_developerTools->page());
    }
    m_developerTools->show();
    m_developerTools->raise();
    m_developerTools->activateWindow();
}

void ZVWebView::registerChatPageFactory()
{
    ZVChatPageSink::setFactory([](ZVChatPageListener *listener) -> std::unique_ptr<ZVChatPageSink> {
        return std::make_unique<ZVWebView>(listener);
    });
}
