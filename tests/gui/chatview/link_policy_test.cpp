// ctest-labels: network
// The one navigation policy, driven by real mouse clicks on real pages:
// which links open (and where), what scripts and frames may load, and the
// in-page command links of chat pages.

#include "PageHarness.h"
#include "support/HttpResponder.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"

namespace link_policy_test {

using namespace PageHarness;

namespace {

const QByteArray kLinksPage = R"(<!DOCTYPE html><html><head><style>a{display:block;margin:6px;font-size:20px}</style></head><body>
<p id="marker">links page</p>
<a id="http" href="http://example.invalid/page">http</a>
<a id="blank" href="http://example.invalid/blank" target="_blank">new window</a>
<a id="mailto" href="mailto:someone@example.invalid">mailto</a>
<a id="ftp" href="ftp://ftp.example.invalid/pub/file.txt">ftp</a>
<a id="irc" href="irc://irc.example.invalid/zerovan">irc</a>
<a id="file" href="file:///etc/hostname">file</a>
<a id="ssh" href="ssh://host.example.invalid/">ssh</a>
<a id="cmd" href="zerovan-style://SHOWUSERLIST">user list</a>
<a id="hidden" href="zerovan-style://nilify">not exported</a>
<a id="setter" href="zerovan-style://setDisableConnectionHintBox_">needs an argument</a>
</body></html>)";

class LinkPolicy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeStyle(QStringLiteral("Links"), kLinksPage);
        ZVWebViewDelegate::shared()->setOpener([this](const QUrl &url) { opened.append(url); });
        view = std::make_unique<ZVWebView>();
        view->setBridge(&bridge);
        view->resize(640, 600);
        view->show();
        QSignalSpy ready(view.get(), &ZVBaseWebView::pageReady);
        view->loadStyleWithName(QStringLiteral("Links"));
        ASSERT_TRUE(waitReady(view.get(), ready));
    }
    void TearDown() override
    {
        view.reset();
        ZVWebViewDelegate::shared()->setOpener({});
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("embedMedia"));
    }
    bool pageStayed()
    {
        return view->page()->url() == QUrl("zvstyle://style/Links/index.html")
            && eval(view.get(), QStringLiteral("!!document.getElementById('marker')")).toBool();
    }

    QList<QUrl> opened;
    std::unique_ptr<ZVChannelUI> chat{static_cast<ZVChannelUI *>(
        ZVAbstractIPC::createCounterpartWithUUID<ZVChannelUI>(QStringLiteral("K-link-policy")))};
    ZVChannelJSBridge bridge{chat.get()};
    std::unique_ptr<ZVWebView> view;
};

} // namespace

TEST_F(LinkPolicy, ClickedLinksOpenOnlyForTheirSchemes)
{
    QSignalSpy userList(ZVPageRequests::shared(), &ZVPageRequests::userListRequested);
    struct Case
    {
        const char *id;
        QString opens; // empty: nothing opens
    };
    const QList<Case> cases = {
        {"file", {}},
        {"ssh", {}},
        {"hidden", {}},
        {"setter", {}},
        {"http", "http://example.invalid/page"},
        {"mailto", "mailto:someone@example.invalid"},
        {"ftp", "ftp://ftp.example.invalid/pub/file.txt"},
        {"irc", "irc://irc.example.invalid/zerovan"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        opened.clear();
        clickElement(view.get(), QString::fromLatin1(c.id));
        if (!c.opens.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
        }
        // The page answered a later script: any navigation was decided by now.
        eval(view.get(), QStringLiteral("0"));
        EXPECT_EQ(opened, c.opens.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(c.opens)});
        EXPECT_TRUE(pageStayed());
    }
    EXPECT_EQ(userList.count(), 0);

    // The host comes lower-cased; the operation is found ignoring case.
    clickElement(view.get(), QStringLiteral("cmd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return userList.count() == 1; }, 30000));
    EXPECT_TRUE(opened.isEmpty() || opened.size() == 1); // nothing new opened
    EXPECT_TRUE(pageStayed());
}

TEST_F(LinkPolicy, OneClickOpensOneLink)
{
    // The click's own navigation opens the link; another one the page makes
    // right after it (a script's, or the engine's second of the same click)
    // opens nothing.
    clickElement(view.get(), QStringLiteral("http"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
    eval(view.get(), QStringLiteral("location.href='http://example.invalid/again'; 0"));
    eval(view.get(), QStringLiteral("0"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://example.invalid/page")});
    EXPECT_TRUE(pageStayed());
}

// Each way of clicking a link opens it once through the desktop's handler:
// a plain click, one on a link meant for a new window, and a middle click.
TEST_F(LinkPolicy, EachWayOfClickingALinkOpensItOnce)
{
    struct Case
    {
        const char *name;
        const char *id;
        Qt::MouseButton button;
        const char *opens;
    };
    const QList<Case> cases = {
        {"click", "http", Qt::LeftButton, "http://example.invalid/page"},
        {"new window", "blank", Qt::LeftButton, "http://example.invalid/blank"},
        {"middle click", "http", Qt::MiddleButton, "http://example.invalid/page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const QVariantList box =
            eval(view.get(), QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                            "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                                 .arg(QLatin1String(c.id)))
                .toList();
        ASSERT_EQ(box.size(), 2);
        QWidget *target = view->focusProxy() ? view->focusProxy() : view.get();
        const QPoint at(box.at(0).toInt(), box.at(1).toInt());
        QTest::mouseClick(target, c.button, {}, at);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000)) << c.id;
        // Whatever else the click made the page do has been decided by now.
        QTest::qWait(500);
        eval(view.get(), QStringLiteral("0"));
        EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.opens))});
        EXPECT_TRUE(pageStayed());
        QTest::qWait(1100);
    }
}

TEST_F(LinkPolicy, ScriptNavigationsOpenNothingWithoutAClick)
{
    // More than a second after any click.
    QTest::qWait(1100);
    eval(view.get(), QStringLiteral("location.href='http://example.invalid/moved'; 0"));
    eval(view.get(), QStringLiteral("window.open('http://example.invalid/popup'); 0"));
    eval(view.get(), QStringLiteral("0"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(pageStayed());
}

TEST_F(LinkPolicy, RemoteFramesLoadOnlyALinesMediaLinkWhileMediaIsEmbedded)
{
    // A server on the Internet (a local port taken for public in the tests).
    const quint16 publicPort = quint16(qEnvironmentVariableIntValue("ZV_TEST_PUBLIC_PORT"));
    ASSERT_NE(publicPort, 0);
    HttpResponder server;
    ASSERT_TRUE(server.listen(publicPort));
    ZVWebEngine::treatAsPublicForTesting({server.url(QString())});
    server.answers.insert("/off", {200, "text/html", "<p>off</p>"});
    server.answers.insert("/on", {200, "text/html", "<p>on</p>"});
    const auto frame = [&](const char *path) {
        eval(view.get(), QStringLiteral("var f=document.createElement('iframe');f.src='%1';document.body.appendChild(f);0")
                             .arg(server.url(QString::fromLatin1(path)).toString()));
    };
    const auto line = [&](const char *id, const char *path) {
        view->appendMessage({{"msgID", id}, {"msgType", "msgMessage"}, {"msgEmbedded", true}, {"msgCurrent", true},
                             {"msgImage", server.url(QString::fromLatin1(path)).toString()}});
    };
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("embedMedia"), false);
    line("L1", "/off");
    frame("/off");
    // A local file in a frame never loads either.
    eval(view.get(), QStringLiteral("var g=document.createElement('iframe');g.src='file:///etc/hostname';document.body.appendChild(g);0"));
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("embedMedia"), true);
    frame("/invented");
    line("L2", "/on");
    frame("/on");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.targets.contains("/on"); }, 30000));
    eval(view.get(), QStringLiteral("0"));
    EXPECT_EQ(server.targets, QList<QByteArray>{"/on"});
    EXPECT_TRUE(pageStayed());
    ZVWebEngine::treatAsPublicForTesting({});
}

} // namespace link_policy_test
