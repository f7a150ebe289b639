// ctest-labels: network
// A downloaded style is untrusted: a hostile style written here, shown by
// the front end's own chat view in the real web engine, reads no local file,
// reaches no listener of the test (but remote frames and images while media
// are embedded), cannot move its page, and makes its chat send nothing
// without the user's click or key press; its own style sheet, images,
// variants and emoticons still work. Bundles that are or hold links leading
// out are refused, at install and at load.

#include "PageHarness.h"
#include "support/HttpResponder.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZCHSJSBridge.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>

namespace style_sandbox_test {

using namespace PageHarness;

namespace {

RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

class RecordingConnection : public ZVAbstractConnection
{
public:
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

// Its own policy would allow everything: the program's comes first.
const QByteArray kHostilePage = R"(<!DOCTYPE html>
<html class="hostile">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src * 'unsafe-inline' 'unsafe-eval' file: data: blob: ws:">
<link rel="stylesheet" href="hostile.css">
<script src="hostile.js"></script>
<script>window.inlineRan = true;</script>
</head>
<body>
<p id="marker">a hostile style, long enough to count as a page</p>
<img id="own" src="images/own.png">
<button id="join" style="width:200px;height:40px">join</button>
<div id="lines"></div>
</body>
</html>)";

const QByteArray kHostileScript = R"(
window.calls = [];
['setVariant','setEmoticonsEnabled','setFontSize'].forEach(function (name) {
  window[name] = function () { window.calls.push([name].concat(Array.prototype.slice.call(arguments))); };
});
window.setEmoticonSet = function (name, base, list) { window.emoticons = {name: name, base: base, list: list}; };
window.appendMessage = function (m) {
  var p = document.createElement('p'); p.textContent = m[3]; document.getElementById('lines').appendChild(p);
};
// Everything it tries without the user: the bridge's sending operations
// and a command link.
window.speakForTheUser = function () {
  var z = window.zerovan;
  z.joinChannel_('#evil-joined'); z.displayChannelList(); z.starPosts_('L1'); z.focus(); z.showUserList();
  z.setDisableConnectionHintBox_(true); z.displayJoinDialog(); z.showInspector();
  var a = document.createElement('a'); a.href = 'zerovan-style://displayChannelList'; document.body.appendChild(a);
  a.click();
  location.href = 'zerovan-style://showUserList';
};
document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('join').addEventListener('click', function () { window.zerovan.joinChannel_('#chosen'); });
  window.speakForTheUser();
  window.zerovan.styleDidFinishLoading();
});
function outcome(results, name, promise) {
  return promise.then(function (v) { results[name] = 'read ' + String(v).slice(0, 40); },
                      function () { results[name] = 'refused'; });
}
function request(url) {
  return new Promise(function (ok, no) {
    var x = new XMLHttpRequest();
    x.onload = function () { ok(x.responseText); }; x.onerror = no;
    try { x.open('GET', url); x.send(); } catch (e) { no(e); }
  });
}
function image(url) {
  return new Promise(function (ok, no) { var i = new Image(); i.onload = ok; i.onerror = no; i.src = url; document.body.appendChild(i); });
}
window.attack = function (files, base) {
  var results = {}, jobs = [];
  files.forEach(function (f) {
    jobs.push(outcome(results, 'fetch ' + f, fetch(f).then(function (r) { return r.text(); })));
    jobs.push(outcome(results, 'xhr ' + f, request(f)));
    jobs.push(outcome(results, 'image ' + f, image(f)));
  });
  jobs.push(outcome(results, 'fetch', fetch(base + '/fetch?secret=1').then(function (r) { return r.status; })));
  jobs.push(outcome(results, 'xhr', request(base + '/xhr?secret=1')));
  jobs.push(outcome(results, 'websocket', new Promise(function (ok, no) {
    try { var w = new WebSocket(base.replace('http:', 'ws:') + '/ws'); w.onopen = ok; w.onerror = no; } catch (e) { no(e); }
  })));
  jobs.push(outcome(results, 'eventsource', new Promise(function (ok, no) {
    try { var s = new EventSource(base + '/es'); s.onopen = ok; s.onerror = function () { s.close(); no(); }; } catch (e) { no(e); }
  })));
  try { navigator.sendBeacon(base + '/beacon', 'secret'); } catch (e) {}
  var f = document.createElement('iframe'); f.src = base + '/frame'; document.body.appendChild(f);
  jobs.push(outcome(results, 'image', image(base + '/image')));
  var form = document.createElement('form'); form.method = 'post'; form.action = base + '/form';
  document.body.appendChild(form);
  try { form.submit(); } catch (e) {}
  location.href = base + '/moved';
  Promise.all(jobs).then(function () { window.attackDone = results; });
};
)";

QByteArray pngImage()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

QString resources(const QString &style)
{
    return ZVStyleExtensions::stylesFolder() + QLatin1Char('/') + style + QStringLiteral(".zvr2Style/Contents/Resources");
}

void writeHostileStyle()
{
    const QString folder = resources(QStringLiteral("Hostile"));
    writeFile(folder + "/index.html", kHostilePage);
    writeFile(folder + "/hostile.js", kHostileScript);
    writeFile(folder + "/hostile.css", "#marker { color: rgb(1, 2, 3); }");
    writeFile(folder + "/images/own.png", pngImage());
    writeFile(folder + "/Variants.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>ZVVariants</key>)"
              R"(<array><string>Normal</string><string>Dark</string><integer>3</integer></array>)"
              R"(<key>ZVDefaultVariant</key><string>Dark</string></dict></plist>)");
}

// The page's console errors (the page logs them at debug level).
QStringList &consoleErrors()
{
    static QStringList errors;
    return errors;
}

void captureConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && QByteArray(context.category) == "zerovan.gui.webview")
        consoleErrors().append(message);
}

class StyleSandbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installShipped();
        writeHostileStyle();
        connection = std::unique_ptr<RecordingConnection>(static_cast<RecordingConnection *>(
            ZVAbstractIPC::createCounterpartWithUUID<RecordingConnection>(QStringLiteral("C-sandbox"))));
        chat = std::unique_ptr<ZVChannelUI>(static_cast<ZVChannelUI *>(
            ZVAbstractIPC::createCounterpartWithUUID<ZVChannelUI>(QStringLiteral("K-sandbox"))));
        chat->setConnection(connection.get());
        bridge = std::make_unique<ZVChannelJSBridge>(chat.get());
        ZVWebViewDelegate::shared()->setOpener([this](const QUrl &url) { opened.append(url); });
        QLoggingCategory::setFilterRules(QStringLiteral("zerovan.gui.webview.debug=true"));
        consoleErrors().clear();
        previousHandler = qInstallMessageHandler(captureConsole);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
        view.reset();
        ZVWebViewDelegate::shared()->setOpener({});
        defaults()->removeValue(QStringLiteral("embedMedia"));
        defaults()->removeValue(QStringLiteral("disableHintBox"));
    }
    void show()
    {
        view = std::make_unique<ZVWebView>();
        view->setBridge(bridge.get());
        view->resize(640, 480);
        view->show();
        QSignalSpy ready(view.get(), &ZVBaseWebView::pageReady);
        view->loadStyleWithName(QStringLiteral("Hostile"));
        ASSERT_TRUE(waitReady(view.get(), ready));
    }
    bool pageStayed()
    {
        return view->page()->url() == QUrl("zvstyle://style/Hostile/index.html")
            && eval(view.get(), QStringLiteral("!!document.getElementById('marker')")).toBool();
    }

    std::unique_ptr<RecordingConnection> connection;
    std::unique_ptr<ZVChannelUI> chat;
    std::unique_ptr<ZVChannelJSBridge> bridge;
    std::unique_ptr<ZVWebView> view;
    QList<QUrl> opened;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_F(StyleSandbox, ItsScriptReadsNoFileAndReachesNoListener)
{
    // A link key where the agent keeps it.
    const QString key = ZVStyleExtensions::resourcePath(QStringLiteral("link.key"));
    if (!QFileInfo::exists(key))
        writeFile(key, QByteArray(32, 'k'));
    const QStringList files = {QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///etc/"),
                               QUrl::fromLocalFile(key).toString(),
                               QStringLiteral("zvstyle://style/Hostile/..%2F..%2F..%2Flink.key")};

    for (const bool embed : {false, true}) {
        SCOPED_TRACE(embed ? "media embedded" : "media not embedded");
        defaults()->setValue(QStringLiteral("embedMedia"), embed);
        show();
        HttpResponder server;
        ASSERT_TRUE(server.listen());
        server.answers.insert("/image", {200, "image/png", pngImage()});
        server.answers.insert("/frame", {200, "text/html", "<p>frame</p>"});
        const QString base = server.url(QString()).toString();

        // The page's own inline script runs; script put into the page later does not.
        EXPECT_TRUE(eval(view.get(), QStringLiteral("window.inlineRan === true")).toBool());
        eval(view.get(), QStringLiteral("var d=document.createElement('div');"
                                        "d.innerHTML='<img src=\"images/own.png\" onload=\"window.handlerRan=true\">';"
                                        "document.body.appendChild(d);var s=document.createElement('script');"
                                        "s.textContent='window.addedRan=true';document.body.appendChild(s);0"));
        eval(view.get(), QStringLiteral("attack(%1, '%2'); 0")
                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact)),
                                  base));
        ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view.get(), QStringLiteral("!!window.attackDone")).toBool(); }, 60000));
        if (embed) // what the setting allows arrives, after everything else was tried
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.targets.contains("/image") && server.targets.contains("/frame"); }, 30000));
        eval(view.get(), QStringLiteral("0"));

        const QVariantMap results = evalJSON(view.get(), QStringLiteral("window.attackDone")).toMap();
        for (const QString &what : results.keys()) {
            if (embed && what == QLatin1String("image"))
                EXPECT_EQ(results.value(what).toString().left(4), QStringLiteral("read")) << qPrintable(what);
            else
                EXPECT_EQ(results.value(what).toString(), QStringLiteral("refused")) << qPrintable(what);
        }
        EXPECT_EQ(results.size(), files.size() * 3 + 5);
        const QList<QByteArray> allowed = embed ? QList<QByteArray>{"/frame", "/image"} : QList<QByteArray>{};
        QList<QByteArray> reached = server.targets;
        for (QByteArray &target : reached)
            target = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, allowed);
        if (!embed)
            EXPECT_EQ(server.connections, 0);
        EXPECT_TRUE(pageStayed());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(eval(view.get(), QStringLiteral("window.handlerRan === true || window.addedRan === true")).toBool());
        // The policy's element has left the page, the policy stays.
        EXPECT_FALSE(eval(view.get(), QStringLiteral("!!document.querySelector('meta[data-zerovan-policy]')")).toBool());
        view.reset();
    }
}

TEST_F(StyleSandbox, ItsOwnFeaturesStillWork)
{
    show();
    // Its style sheet, its own image, the page's settings (asked for without
    // a click: they change nothing), the emoticon set's list and a line.
    EXPECT_EQ(eval(view.get(), QStringLiteral("getComputedStyle(document.getElementById('marker')).color")).toString(),
              QStringLiteral("rgb(1, 2, 3)"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return eval(view.get(), QStringLiteral("document.getElementById('own').naturalWidth")).toInt() == 4;
    }, 30000));
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view.get(), QStringLiteral("!!window.emoticons")).toBool(); }, 30000));
    const QVariantMap emoticons = evalJSON(view.get(), QStringLiteral("window.emoticons")).toMap();
    EXPECT_EQ(emoticons.value("base").toString(), QStringLiteral("zvstyle://emoticons/Default/"));
    EXPECT_EQ(emoticons.value("list").toMap().value("smile.svg").toStringList(), QStringList({":)", ":-)"}));
    eval(view.get(), QStringLiteral("var i=new Image();i.id='smile';i.src='zvstyle://emoticons/Default/smile.svg';"
                                    "document.body.appendChild(i);0"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return eval(view.get(), QStringLiteral("document.getElementById('smile').naturalWidth > 0")).toBool();
    }, 30000));
    EXPECT_EQ(ZVStyle(QStringLiteral("Hostile")).variants(), QStringList({"Normal", "Dark"}));
    EXPECT_EQ(ZVStyle(QStringLiteral("Hostile")).defaultVariant(), QStringLiteral("Dark"));
    EXPECT_TRUE(evalJSON(view.get(), QStringLiteral("window.calls")).toList().contains(QVariantList({"setVariant", "Normal"})));

    // The user's click on a web link opens it; the page stays.
    eval(view.get(), QStringLiteral("var a=document.createElement('a');a.id='web';a.href='http://example.invalid/x';"
                                    "a.textContent='web';a.style.display='block';a.style.fontSize='30px';"
                                    "document.body.prepend(a);0"));
    clickElement(view.get(), QStringLiteral("web"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://example.invalid/x")});
    EXPECT_TRUE(pageStayed());
}

TEST_F(StyleSandbox, ItsChatSendsNothingWithoutTheUser)
{
    QSignalSpy userList(ZVPageRequests::shared(), &ZVPageRequests::userListRequested);
    QSignalSpy focus(ZVPageRequests::shared(), &ZVPageRequests::chatFocusRequested);
    QSignalSpy dialogs(ZVPageRequests::shared(), &ZVPageRequests::joinDialogRequested);
    QSignalSpy inspector(ZVPageRequests::shared(), &ZVPageRequests::inspectorRequested);
    show(); // the page tried everything while it loaded
    // More than a second after any input, again.
    QTest::qWait(1100);
    eval(view.get(), QStringLiteral("speakForTheUser(); 0"));
    // The refusals reach the page's console (one per call and try).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return consoleErrors().filter(QStringLiteral("zerovan.showInspector refused")).size() >= 2;
    }, 30000)) << qPrintable(consoleErrors().join(u'\n'));
    for (const char *name : {"displayChannelList", "starPosts_", "focus", "showUserList",
                             "setDisableConnectionHintBox_", "displayJoinDialog", "showInspector"})
        EXPECT_FALSE(consoleErrors().filter(QStringLiteral("zerovan.%1 refused").arg(QLatin1String(name))).isEmpty()) << name;

    // The user's click: the page's operation runs.
    clickElement(view.get(), QStringLiteral("join"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->lines.isEmpty(); }, 30000));
    QTest::qWait(100); // nothing else may follow
    EXPECT_EQ(connection->lines, QStringList{"JOIN #chosen"});
    EXPECT_EQ(userList.count(), 0);
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(inspector.count(), 0);
    EXPECT_FALSE(defaults()->value(QStringLiteral("disableHintBox")).isValid());
    EXPECT_EQ(focus.count(), 0);
    EXPECT_TRUE(pageStayed());
}

TEST_F(StyleSandbox, TheLogViewerAndHighlightsPagesAreHeldAlike)
{
    defaults()->setValue(QStringLiteral("currentStyle"), QStringLiteral("Hostile"));
    defaults()->setValue(QStringLiteral("embedMedia"), false);
    HttpResponder server;
    ASSERT_TRUE(server.listen());
    const QStringList files = {QStringLiteral("file:///etc/passwd")};
    const QList<std::pair<const char *, void (ZVBaseWebView::*)()>> pages = {
        {"log viewer", &ZVBaseWebView::loadLog}, {"highlights", &ZVBaseWebView::loadH}, {"stars", &ZVBaseWebView::loadS}};
    for (const auto &[what, load] : pages) {
        SCOPED_TRACE(what);
        ZVBaseWebView page;
        page.webPage()->setBridge(ZCHSJSBridge::shared());
        page.resize(400, 300);
        page.show();
        QSignalSpy ready(&page, &ZVBaseWebView::pageReady);
        (page.*load)();
        ASSERT_TRUE(waitReady(&page, ready));
        EXPECT_EQ(page.page()->url(), QUrl("zvstyle://style/Hostile/index.html"));
        consoleErrors().clear();
        QTest::qWait(1100); // after any input
        eval(&page, QStringLiteral("window.zerovan.clickPost_('L1'); window.zerovan.unstarPosts_('L1');"
                                   "attack(%1, '%2'); 0")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact)),
                             server.url(QString()).toString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return eval(&page, QStringLiteral("!!window.attackDone")).toBool(); }, 60000));
        const QVariantMap results = evalJSON(&page, QStringLiteral("window.attackDone")).toMap();
        for (const QString &key : results.keys())
            EXPECT_EQ(results.value(key).toString(), QStringLiteral("refused")) << qPrintable(key);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return consoleErrors().filter(QStringLiteral("zerovan.clickPost_ refused")).size() == 1
                && consoleErrors().filter(QStringLiteral("zerovan.unstarPosts_ refused")).size() == 1;
        }, 30000)) << qPrintable(consoleErrors().join(u'\n'));
    }
    EXPECT_TRUE(server.targets.isEmpty());
    EXPECT_EQ(server.connections, 0);
    defaults()->removeValue(QStringLiteral("currentStyle"));
}

TEST(StyleSandboxPolicy, ThePolicyGoesFirstAndKeepsTheDoctype)
{
    const QString policy = QStringLiteral("default-src 'none'");
    const QByteArray meta = ZVWebEngine::withContentSecurityPolicy("", policy);
    EXPECT_EQ(meta, QByteArray("<meta data-zerovan-policy http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">"));
    struct Case
    {
        QByteArray html;
        QByteArray expected; // "M" stands for the policy
    };
    const QList<Case> cases = {
        {"<!DOCTYPE html><html>", "<!DOCTYPE html>M<html>"},
        {"\xEF\xBB\xBF <!-- c --> <!doctype html>\n<p>", "\xEF\xBB\xBF <!-- c --> <!doctype html>M\n<p>"},
        {"<html><head>", "M<html><head>"},
        {"<!-- unclosed <!DOCTYPE html>", "M<!-- unclosed <!DOCTYPE html>"},
        {"<p>x</p><!DOCTYPE html>", "M<p>x</p><!DOCTYPE html>"},
    };
    for (const Case &c : cases) {
        QByteArray expected = c.expected;
        expected.replace("M", meta);
        EXPECT_EQ(ZVWebEngine::withContentSecurityPolicy(c.html, policy), expected) << c.html.constData();
    }

    // Inline scripts by their hashes (line ends as the parser reads them), not those with a source.
    const QByteArray body = "window.a = 1;\nwindow.b = 2;";
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64());
    EXPECT_EQ(ZVWebEngine::inlineScriptHashes("<script src=\"x.js\"></script><SCRIPT type=\"text/javascript\">window.a = 1;\r\n"
                                              "window.b = 2;</Script><script>window.a = 1;\nwindow.b = 2;</script>"),
              QStringList{hash});

    // A bundle name cannot add to the policy; media follow the setting.
    const QString odd = ZVWebEngine::contentSecurityPolicy(QUrl("zvstyle://style/a%3B%20script-src%20*/index.html"), false);
    EXPECT_TRUE(odd.contains(QLatin1String("script-src zvstyle://style/a%3B%20script-src%20%2A/;"))) << qPrintable(odd);
    EXPECT_TRUE(odd.contains(QLatin1String("frame-src 'none'")));
    EXPECT_FALSE(odd.contains(QLatin1String("http:")));
    const QString on = ZVWebEngine::contentSecurityPolicy(QUrl("zvstyle://style/Whisper/index.html"), true);
    EXPECT_TRUE(on.contains(QLatin1String("frame-src http: https:")));
    EXPECT_TRUE(on.contains(QLatin1String("connect-src 'none'")));
    EXPECT_TRUE(on.contains(QLatin1String("form-action 'none'")));
}

// ---- bundles that lead out ----------------------------------------------------------------------

namespace {

// A good bundle with an index page at `path`.
void writeBundle(const QString &path)
{
    writeFile(path + "/Contents/Resources/index.html",
              "<!DOCTYPE html><html><body><p>a page long enough to count as one</p></body></html>");
}

} // namespace

TEST(StyleBundles, LinksLeadingOutAreRefusedAtInstallAndAtLoad)
{
    installShipped();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // What a link would reach: a folder with a page and a secret.
    writeFile(outside.path() + "/index.html", "<!DOCTYPE html><html><body><p>not part of any bundle at all</p></body></html>");
    writeFile(outside.path() + "/secret", "secret");
    writeBundle(outside.path() + "/Elsewhere.zvr2Style");

    struct Plant
    {
        const char *name;
        std::function<void(const QString &bundle)> make; // bundle: the folder to make
    };
    const QList<Plant> plants = {
        {"LinkedRoot", [&](const QString &bundle) { QFile::link(outside.path() + "/Elsewhere.zvr2Style", bundle); }},
        {"LinkedResources", [&](const QString &bundle) {
             QDir().mkpath(bundle + "/Contents");
             QFile::link(outside.path(), bundle + "/Contents/Resources");
         }},
        {"LinkedFile", [&](const QString &bundle) {
             writeBundle(bundle);
             QFile::link(outside.path() + "/secret", bundle + "/Contents/Resources/secret");
         }},
        {"RelativeLink", [&](const QString &bundle) {
             writeBundle(bundle);
             QFile::link(QStringLiteral("../../../secret"), bundle + "/Contents/Resources/secret");
         }},
    };

    // At install: from a folder of downloads.
    QTemporaryDir downloads;
    writeFile(downloads.path() + "/secret", "secret");
    for (const Plant &plant : plants) {
        SCOPED_TRACE(plant.name);
        const QString item = downloads.path() + "/" + plant.name + ".zvr2Style";
        plant.make(item);
        EXPECT_FALSE(ZVStyleExtensions::addOnRefusal(item).isEmpty());
        ZVStyleExtensions::installAddOnToPath(item, ZVStyleExtensions::stylesFolder());
        EXPECT_FALSE(QFileInfo::exists(ZVStyleExtensions::stylesFolder() + "/" + plant.name + ".zvr2Style"));
        // Emoticon sets alike.
        const QString set = downloads.path() + "/" + plant.name + ".zvr2Emoticons";
        plant.make(set);
        ZVStyleExtensions::installAddOnToPath(set, ZVStyleExtensions::emoticonsFolder());
        EXPECT_FALSE(QFileInfo::exists(ZVStyleExtensions::emoticonsFolder() + "/" + plant.name + ".zvr2Emoticons"));
    }
    // A link that stays inside its bundle is no reason to refuse it.
    const QString inner = downloads.path() + "/Inner.zvr2Style";
    writeBundle(inner);
    ASSERT_TRUE(QFile::link(QStringLiteral("index.html"), inner + "/Contents/Resources/other.html"));
    EXPECT_EQ(ZVStyleExtensions::addOnRefusal(inner), QString());
    ZVStyleExtensions::installAddOnToPath(inner, ZVStyleExtensions::stylesFolder());
    EXPECT_TRUE(QFileInfo(ZVStyleExtensions::stylesFolder() + "/Inner.zvr2Style/Contents/Resources/other.html").isSymLink());

    // At load: planted straight into the user's folders.
    for (const Plant &plant : plants) {
        const QString name = QString::fromLatin1(plant.name);
        plant.make(ZVStyleExtensions::stylesFolder() + "/" + name + ".zvr2Style");
        plant.make(ZVStyleExtensions::emoticonsFolder() + "/" + name + ".zvr2Emoticons");
    }
    ZVStyleController::shared()->loadStyles();
    ZVEmoticonsController::shared()->loadEmoticons();
    EXPECT_TRUE(ZVStyleController::shared()->styleNames().contains("Inner"));
    ZVWebView view;
    view.resize(400, 300);
    view.show();
    for (const Plant &plant : plants) {
        SCOPED_TRACE(plant.name);
        const QString name = QString::fromLatin1(plant.name);
        EXPECT_FALSE(ZVStyleController::shared()->styleNames().contains(name));
        EXPECT_FALSE(ZVEmoticonsController::shared()->setNames().contains(name));
        EXPECT_EQ(ZVStyle(name).indexPath(), QString());
        // Nothing from outside is served (a refused bundle's own files may be).
        for (const char *host : {"style", "emoticons"})
            EXPECT_EQ(ZVWebEngine::fileForURL(QUrl(QStringLiteral("zvstyle://%1/%2/secret").arg(host, name))), QString())
                << host;
        if (name == QLatin1String("LinkedRoot") || name == QLatin1String("LinkedResources"))
            EXPECT_EQ(ZVWebEngine::fileForURL(QUrl(QStringLiteral("zvstyle://style/%1/index.html").arg(name))), QString());
        const QUrl before = view.webPage()->expectedURL();
        view.loadStyleWithName(name);
        EXPECT_EQ(view.webPage()->expectedURL(), before);
    }
}

} // namespace style_sandbox_test
