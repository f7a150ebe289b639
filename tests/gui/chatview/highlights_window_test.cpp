// The Highlights & Stars window on real pages of the shipped style: the
// footer, the Tab key and the stored tab, what the agent's pushes do to the
// page, and a click on a line no chat holds any more.

#include "PageHarness.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZCHSJSBridge.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QTabBar>

namespace highlights_window_test {

using namespace PageHarness;

namespace {

QVariantMap line(const QString &id, const QString &text, const QString &nick = QStringLiteral("ann"))
{
    return {{QStringLiteral("msgID"), id},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), nick},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("date"), QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)}};
}

QStringList pageIDs(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                         "function(e){return e.dataset.id;})"))
        .toStringList();
}

// Which page is loaded ("highlights" or "stars") and its message ids, once settled.
bool pageShows(ZVBaseWebView *view, const QString &kind, const QStringList &ids)
{
    return QTest::qWaitFor(
        [&] {
            // Null-safe: while the page (re)loads there is no document element,
            // and a failing probe would count as the page's own error.
            const QString classes =
                eval(view, QStringLiteral("document.documentElement ? document.documentElement.className : ''"))
                    .toString();
            return classes.contains(kind) && classes.split(QLatin1Char(' ')).contains(QLatin1String("ready"))
                && pageIDs(view) == ids;
        },
        60000);
}

class HighlightsWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        installShipped();
    }

    void SetUp() override
    {
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("selectedGlobalMode"));
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("showHS"));
        make();
    }
    void TearDown() override
    {
        ZVUIGlobals::resetForTesting();
        delete hs;
    }

    // A controller as start-up makes it: the preferences loaded, then the window.
    void make()
    {
        hs = new ZCHSController;
        ZVUIGlobals::resetForTesting();
        ZVUIGlobals::setHSController(hs);
        preferences = std::make_unique<RBPreferencesController>(RBUserDefaults::standardUserDefaults());
        preferences->setPrefObservers({hs});
        preferences->setup();
        hs->awakeFromNib();
    }

    ZCHSController *hs = nullptr;
    std::unique_ptr<RBPreferencesController> preferences;
};

// The page's script errors, as the web view reports them (at debug level;
// its warnings, such as a reload on a slow machine, are not errors).
QStringList pageErrors;
void collectPageErrors(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && QByteArray(context.category) == "zerovan.gui.webview")
        pageErrors.append(message);
}

} // namespace

// The shipped style serves chats and this page alike; it must not call what
// only a chat's bridge offers.
TEST_F(HighlightsWindow, TheStylesScriptRaisesNoErrorOnThisPage)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zerovan.gui.webview.debug=true"));
    pageErrors.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectPageErrors);
    hs->show();
    ZVBaseWebView *view = hs->webView();
    hs->addHighlights({line("L1", "one")});
    EXPECT_TRUE(pageShows(view, QStringLiteral("highlights"), {"L1"}));
    eval(view, QStringLiteral("document.dispatchEvent(new MouseEvent('mousedown')); true"));
    QTest::qWait(200);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(pageErrors.isEmpty()) << pageErrors.join(" | ").toStdString();
}

// The engine's render process kept a closed page's scripts for the next
// frame made where the page's had been: a page made after others came and
// went (the window's, a chat's) ran their bridge before its own (their
// names, a script error for the second "zerovan", clicks going nowhere).
TEST_F(HighlightsWindow, PagesMadeAfterOthersWentRunOnlyTheirOwnBridge)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zerovan.gui.webview.debug=true"));
    pageErrors.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectPageErrors);
    ZVChannelJSBridge chatBridge(nullptr);
    QStringList wrong;
    for (int round = 0; round < 8; ++round) {
        // Chat pages and the window's page in turn, each closed after use.
        ZVPageBridge *bridge = round % 2 ? static_cast<ZVPageBridge *>(ZCHSJSBridge::shared()) : &chatBridge;
        auto page = std::make_unique<ZVWebView>(nullptr);
        QSignalSpy ready(page.get(), &ZVBaseWebView::pageReady);
        page->setBridge(bridge);
        page->resize(300, 200);
        page->show();
        if (round % 2)
            page->loadH();
        else
            page->loadStyle();
        ASSERT_TRUE(waitReady(page.get(), ready));
        const QStringList names =
            evalJSON(page.get(), QStringLiteral("window.zerovan?Object.keys(window.zerovan):null")).toStringList();
        if (names != bridge->exportedNames())
            wrong << QStringLiteral("page %1: %2").arg(round).arg(names.join(','));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(" | ").toStdString();
    EXPECT_TRUE(pageErrors.isEmpty()) << pageErrors.join(" | ").toStdString();
}

TEST_F(HighlightsWindow, FooterCountsAndPushesChangeOnlyThePageShown)
{
    EXPECT_EQ(hs->footerString(), QStringLiteral("0 Highlights, 0 Stars"));
    hs->show();
    ZVBaseWebView *view = hs->webView();
    ASSERT_TRUE(pageShows(view, QStringLiteral("highlights"), {}));

    hs->addHighlights({line("L1", "one"), line("L2", "two")});
    ASSERT_TRUE(pageShows(view, QStringLiteral("highlights"), {"L1", "L2"}));
    // A star while the Highlights tab is shown leaves the page alone.
    hs->addStars({line("L1", "one")});
    EXPECT_EQ(hs->footerString(), QStringLiteral("2 Highlights, 1 Star"));
    EXPECT_EQ(hs->window()->findChild<QLabel *>()->text(), hs->footerString());
    EXPECT_EQ(pageIDs(view), (QStringList{"L1", "L2"}));
    hs->addStars({});
    hs->removeHighlights({line("L2", "two")});
    ASSERT_TRUE(pageShows(view, QStringLiteral("highlights"), {"L1"}));

    // On the Stars tab the star is there; a removal that matches only by
    // msgID still takes the stored star out.
    hs->tab();
    EXPECT_EQ(hs->selectedGlobalMode(), 1);
    ASSERT_TRUE(pageShows(view, QStringLiteral("stars"), {"L1"}));
    hs->addStars({line("L3", "three")});
    ASSERT_TRUE(pageShows(view, QStringLiteral("stars"), {"L1", "L3"}));
    hs->removeStars({QVariantMap{{QStringLiteral("msgID"), QStringLiteral("L1")}, {QStringLiteral("other"), 1}}});
    ASSERT_TRUE(pageShows(view, QStringLiteral("stars"), {"L3"}));
    EXPECT_EQ(hs->stars().size(), 1);

    // The whole lists replaced (as at every link) show at once.
    hs->setStars({line("L7", "seven"), line("L8", "eight")});
    hs->setHighlights({});
    ASSERT_TRUE(pageShows(view, QStringLiteral("stars"), {"L7", "L8"}));
    EXPECT_EQ(hs->footerString(), QStringLiteral("0 Highlights, 2 Stars"));
}

TEST_F(HighlightsWindow, TabKeySwitchesAndTheTabAndVisibilitySurviveARestart)
{
    hs->show();
    ZVBaseWebView *view = hs->webView();
    ASSERT_TRUE(pageShows(view, QStringLiteral("highlights"), {}));
    QTabBar *tabs = hs->segmentedControl();
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The key reaches the page's own widget first; it switches once and goes on.
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    QTest::keyClick(target, Qt::Key_Tab);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(RBUserDefaults::standardUserDefaults()->integerValue(QStringLiteral("selectedGlobalMode")), 1);
    EXPECT_TRUE(pageShows(view, QStringLiteral("stars"), {}));
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(hs->selectedGlobalMode(), 0);
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_EQ(hs->selectedGlobalMode(), 0);
    QTest::keyClick(target, Qt::Key_Tab);
    EXPECT_EQ(hs->selectedGlobalMode(), 1);

    hs->saveWindowState();
    const QString path = RBUserDefaults::standardUserDefaults()->path();
    {
        RBUserDefaults stored(path);
        EXPECT_EQ(stored.integerValue(QStringLiteral("selectedGlobalMode")), 1);
        EXPECT_TRUE(stored.boolValue(QStringLiteral("showHS")));
    }

    // The next start opens the window on the same tab.
    ZVUIGlobals::resetForTesting();
    delete hs;
    hs = nullptr;
    make();
    ASSERT_TRUE(hs->window());
    EXPECT_TRUE(hs->window()->isVisible());
    EXPECT_EQ(hs->segmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(pageShows(hs->webView(), QStringLiteral("stars"), {}));

    hs->toggle();
    EXPECT_FALSE(hs->window()->isVisible());
    hs->saveWindowState();
    EXPECT_FALSE(RBUserDefaults(path).boolValue(QStringLiteral("showHS")));
}

TEST_F(HighlightsWindow, AClickOnALineNoChatHoldsOpensTheRichLogOrNothing)
{
    {
        RBLogStore store;
        ASSERT_TRUE(store.open());
        const ZVLogSession session = store.insertSession(store.insertChat(QStringLiteral("#gone")));
        ASSERT_FALSE(store.insertLine(line("L-logged", "kept"), QDateTime::currentDateTime(), QStringLiteral("L-logged"),
                                      session)
                         .isNull());
        ASSERT_TRUE(store.save());
    }
    ZCWindowServices services;
    ZCWindowServices::setShared(&services);
    // The page's bridge takes strings only, and only its two names.
    ZCHSJSBridge *bridge = ZCHSJSBridge::shared();
    EXPECT_EQ(bridge->exportedNames(), (QStringList{"clickPost_", "unstarPosts_"}));
    EXPECT_FALSE(bridge->invoke(QStringLiteral("clickPost_"), 7));
    EXPECT_FALSE(bridge->invoke(QStringLiteral("starPosts_"), QStringLiteral("L-logged")));
    EXPECT_TRUE(bridge->invoke(QStringLiteral("clickPost_"), QStringLiteral("L-unknown")));
    EXPECT_TRUE(services.calls().isEmpty()) << services.calls().join(" | ").toStdString();
    bridge->call(QStringLiteral("[\"clickPost_\",\"L-logged\"]"));
    EXPECT_EQ(services.calls(), (QStringList{"openLogLine L-logged"}));
    ZCWindowServices::setShared(nullptr);
}

} // namespace highlights_window_test
