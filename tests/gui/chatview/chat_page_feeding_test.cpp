// A chat feeding its real page (the shipped style, offscreen): the page made
// at first display fills itself, live batches leave a reader who scrolled up
// where they are (the line read stays in place while the buffer trims) and
// follow one at the bottom, breaks skip topic replies and wait while hidden,
// a refill (clear, new snapshot, reload) shows every line once, and the page
// holds no more than "buffer" messages once its reader is at the bottom; a
// batch over the buffer brings a reader at the bottom only its newest lines,
// and batches faster than the page's updates reach it merged. A hidden chat
// gives up its document and comes back with its lines and breaks.

#include "PageHarness.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QElapsedTimer>
#include <QPointer>

namespace chat_page_feeding_test {

using namespace PageHarness;

namespace {

QVariantMap record(const QString &msgID, const QString &type = QStringLiteral("msgMessage"))
{
    return {{QStringLiteral("msgID"), msgID},
            {QStringLiteral("msgType"), type},
            {QStringLiteral("msgNickname"), QStringLiteral("bob")},
            {QStringLiteral("msgDescription"), QStringLiteral("line ") + msgID},
            {QStringLiteral("msgCurrent"), true}};
}

QVariantList records(const QString &prefix, int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out.append(record(prefix + QString::number(i)));
    return out;
}

class ChatPageFeeding : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        installShipped();
        ZVWebView::registerChatPageFactory();
    }

    void SetUp() override
    {
        ZCController::shared()->loadPreferences({{QStringLiteral("buffer"), QStringLiteral("100")}});
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("showBreaks"), true);
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(QStringLiteral("feeding-conn-%1").arg(++serial));
        controller->setConnections({connection});
        chat = ZVChannelUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("feeding-chat-%1").arg(serial)},
             {QStringLiteral("name"), QStringLiteral("#t")},
             {QStringLiteral("isChannel"), true},
             {QStringLiteral("status"), 2},
             {QStringLiteral("linesDictionary"), QVariantMap{{QStringLiteral("content"), records(QStringLiteral("S"), 60)}}}},
            connection);
        ZCWindowServices::shared()->setDisplayedChannels({chat});
        ZCWindowServices::shared()->setSelectedChannel(chat);
    }

    void TearDown() override
    {
        ZCWindowServices::shared()->setDisplayedChannels({});
        ZCWindowServices::shared()->setSelectedChannel(nullptr);
        if (chat)
            chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
        scheduler.runAll();
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("showBreaks"), true);
    }

    // The chat's page, shown and filled.
    ZVBaseWebView *showPage()
    {
        QWidget *widget = chat->webView();
        auto *view = qobject_cast<ZVBaseWebView *>(widget);
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        view->resize(480, 240);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat->loaded() && messageCount(view) == 60; }, 60000));
        return view;
    }

    static int messageCount(ZVBaseWebView *view)
    {
        return eval(view, QStringLiteral("document.querySelectorAll('#lines .message').length")).toInt();
    }
    static QString lastID(ZVBaseWebView *view)
    {
        return eval(view, QStringLiteral("(function(){var m=document.querySelectorAll('#lines .message');"
                                         "return m.length?m[m.length-1].dataset.id:'';})()"))
            .toString();
    }
    static bool waitForLast(ZVBaseWebView *view, const QString &msgID)
    {
        return QTest::qWaitFor([&] { return lastID(view) == msgID; }, 30000);
    }
    // Scrolls the page and waits until the page has heard of it.
    static void scrollTo(ZVBaseWebView *view, const QString &where)
    {
        eval(view, QStringLiteral("window.__scrolled=false;"
                                  "addEventListener('scroll',function(){window.__scrolled=true;},{once:true});"
                                  "var s=document.scrollingElement; s.scrollTop=%1; 0")
                       .arg(where));
        EXPECT_TRUE(QTest::qWaitFor([&] { return eval(view, QStringLiteral("window.__scrolled")).toBool(); }, 30000));
    }
    // Scrolls to the bottom are made at the page's next frame: the state is
    // read after two frames have been drawn.
    static QVariantList scrollState(ZVBaseWebView *view)
    {
        eval(view, QStringLiteral("window.__framed=false;"
                                  "requestAnimationFrame(function(){requestAnimationFrame(function(){window.__framed=true;});});0"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return eval(view, QStringLiteral("window.__framed")).toBool(); }, 30000));
        return evalJSON(view, QStringLiteral("(function(){var s=document.scrollingElement;"
                                             "return [s.scrollTop, s.scrollHeight - s.clientHeight];})()"))
            .toList();
    }
    static QStringList ids(ZVBaseWebView *view)
    {
        return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                             "function(e){return e.dataset.id;})"))
            .toStringList();
    }
    // The message at the top of the view and its distance from the top.
    static QVariantList topLine(ZVBaseWebView *view)
    {
        return evalJSON(view, QStringLiteral("(function(){var m=document.querySelectorAll('#lines .message');"
                                             "for(var i=0;i<m.length;i++){var t=m[i].getBoundingClientRect().top;"
                                             "if(t>=0)return [m[i].dataset.id,t];}return ['',0];})()"))
            .toList();
    }
    static double topOf(ZVBaseWebView *view, const QString &msgID)
    {
        return eval(view, QStringLiteral("(function(){var e=document.querySelector('#lines .message[data-id=\"%1\"]');"
                                         "return e?e.getBoundingClientRect().top:-99999;})()")
                              .arg(msgID))
            .toDouble();
    }
    // Class names of the lines' children, last `n`.
    static QStringList lastChildren(ZVBaseWebView *view, int n)
    {
        return evalJSON(view, QStringLiteral("Array.prototype.slice.call(document.getElementById('lines').children, -%1)"
                                             ".map(function(e){return e.classList.contains('break')?'break':e.dataset.id;})")
                                  .arg(n))
            .toStringList();
    }

    ZVManualScheduler scheduler;
    ZCConnectionController *controller = nullptr;
    ZVConnectionUI *connection = nullptr;
    QPointer<ZVChannelUI> chat;
    static inline int serial = 0;
};

TEST_F(ChatPageFeeding, AReaderWhoScrolledUpStaysAndOneAtTheBottomFollows)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    // Filled at the bottom.
    QVariantList state = scrollState(view);
    ASSERT_GT(state.value(1).toInt(), 0) << "the page must scroll";
    EXPECT_GE(state.value(0).toInt(), state.value(1).toInt() - 2);

    scrollTo(view, QStringLiteral("0"));
    chat->didAddLines(records(QStringLiteral("A"), 10));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("A9")));
    EXPECT_EQ(scrollState(view).value(0).toInt(), 0);

    scrollTo(view, QStringLiteral("s.scrollHeight"));
    chat->didAddLines(records(QStringLiteral("B"), 10));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("B9")));
    state = scrollState(view);
    EXPECT_GE(state.value(0).toInt(), state.value(1).toInt() - 2);

    // Never more than "buffer" messages, however large the batch.
    chat->didAddLines(records(QStringLiteral("C"), 250));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("C249")));
    EXPECT_EQ(messageCount(view), 100);
    EXPECT_EQ(chat->linesCount(), 100u);
}

TEST_F(ChatPageFeeding, BreaksSkipTopicRepliesAndWaitWhileHidden)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    chat->insertBreakNext();
    chat->didAddLines({record(QStringLiteral("T"), QStringLiteral("msgTopicReply")), record(QStringLiteral("M"))});
    ASSERT_TRUE(waitForLast(view, QStringLiteral("M")));
    EXPECT_EQ(lastChildren(view, 3), (QStringList{"T", "break", "M"}));

    // Breaks hidden: the pending one waits; the user's mark draws one now.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("showBreaks"), false);
    chat->insertBreakNext();
    chat->didAddLines({record(QStringLiteral("N"))});
    ASSERT_TRUE(waitForLast(view, QStringLiteral("N")));
    EXPECT_EQ(lastChildren(view, 2), (QStringList{"M", "N"}));
    EXPECT_TRUE(chat->page()->isBreakPending());
    chat->mark();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastChildren(view, 1) == QStringList{"break"}; }, 30000));
    // Only one break is left: the mark took the earlier one away.
    EXPECT_EQ(eval(view, QStringLiteral("document.querySelectorAll('#lines .break').length")).toInt(), 1);
    // Reading the chat cancels what is pending.
    chat->didBecomeMain();
    EXPECT_FALSE(chat->page()->isBreakPending());
}

} // namespace

namespace {

// A hidden chat whose reader is at the newest line gives up its document and
// is filled anew when shown: every line in order, its drawn break after the
// line it followed, and the break pending since it lost the selection before
// the first line that came while hidden (the earlier break goes), as when the
// page took the lines while hidden. A reader scrolled up keeps the page.
TEST_F(ChatPageFeeding, AHiddenChatGivesUpItsPageAndComesBackAsItWas)
{
    PageErrors errors;
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    const auto children = [&] {
        return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.getElementById('lines').children,"
                                             "function(e){return e.classList.contains('break')?'break':e.dataset.id;})"))
            .toStringList()
            .join(QLatin1Char(' '))
            .toStdString();
    };
    QStringList want = ids(view);
    // Hides the chat (it loses the selection), adds `count` lines named
    // `prefix` and shows it again; `want` follows.
    const auto hideAndShow = [&](const QString &prefix, int count) {
        ZCWindowServices::shared()->setDisplayedChannels({});
        view->hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->hasGivenUpPage(); }, 30000));
        if (count > 0)
            chat->didAddLines(records(prefix, count));
        for (int i = 0; i < count; ++i)
            want << prefix + QString::number(i);
        want = want.mid(qMax<qsizetype>(0, want.size() - 100));
        ZCWindowServices::shared()->setDisplayedChannels({chat});
        ZCWindowServices::shared()->setSelectedChannel(chat);
        view->show();
        EXPECT_FALSE(view->hasGivenUpPage());
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat->page()->isPageReady() && lastID(view) == want.last(); }, 60000));
    };
    const auto withBreakBefore = [&](const QString &msgID) {
        QStringList out = want;
        out.insert(out.indexOf(msgID), QStringLiteral("break"));
        return out.join(QLatin1Char(' ')).toStdString();
    };

    chat->insertBreakNext();
    chat->didAddLines({record(QStringLiteral("B0"))});
    want << QStringLiteral("B0");
    ASSERT_TRUE(waitForLast(view, QStringLiteral("B0")));
    ASSERT_EQ(children(), withBreakBefore(QStringLiteral("B0")));

    hideAndShow(QStringLiteral("H"), 5);
    EXPECT_EQ(children(), withBreakBefore(QStringLiteral("H0")));
    // Nothing new: the drawn break comes back where it was.
    hideAndShow(QString(), 0);
    EXPECT_EQ(children(), withBreakBefore(QStringLiteral("H0")));
    // Past the buffer's trim.
    hideAndShow(QStringLiteral("K"), 40);
    EXPECT_EQ(children(), withBreakBefore(QStringLiteral("K0")));
    EXPECT_EQ(chat->linesCount(), 100u);
    EXPECT_FALSE(chat->page()->isBreakPending());
    const QVariantList state = scrollState(view);
    EXPECT_GE(state.value(0).toInt(), state.value(1).toInt() - 2);

    // A reader scrolled up keeps the page and their place.
    scrollTo(view, QStringLiteral("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->page()->isFollowingNewest(); }, 30000));
    view->hide();
    QTest::qWait(ZVBaseWebView::kGiveUpDelay * 2);
    EXPECT_FALSE(view->hasGivenUpPage());
    view->show();
    EXPECT_EQ(scrollState(view).value(0).toInt(), 0);
    EXPECT_EQ(children(), withBreakBefore(QStringLiteral("K0")));

    // The page that came back has its bridge once: a call reaches it once.
    QSignalSpy focus(ZVPageRequests::shared(), &ZVPageRequests::chatFocusRequested);
    evalAsUser(view, QStringLiteral("window.zerovan.focus(); 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() > 0; }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.text();
}

TEST_F(ChatPageFeeding, AReaderScrolledUpKeepsTheLineReadWhileTheBufferTrims)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    chat->didAddLines(records(QStringLiteral("P"), 60));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("P59")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageCount(view) == 100; }, 30000));

    // A reader in the middle of the page.
    scrollTo(view, QStringLiteral("Math.round((s.scrollHeight - s.clientHeight) / 2)"));
    const QVariantList top = topLine(view);
    const QString read = top.value(0).toString();
    ASSERT_FALSE(read.isEmpty());
    const double before = top.value(1).toDouble();

    // 120 new lines, in batches as the agent sends them and in one burst.
    for (int batch = 0; batch < 6; ++batch) {
        chat->didAddLines(records(QStringLiteral("Q%1-").arg(batch), 10));
        ASSERT_TRUE(waitForLast(view, QStringLiteral("Q%1-9").arg(batch)));
    }
    chat->didAddLines(records(QStringLiteral("R"), 60));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("R59")));
    scrollState(view);
    EXPECT_NEAR(topOf(view, read), before, 3.0) << qPrintable(read);
    EXPECT_EQ(messageCount(view), 220) << "the page holds what its reader scrolled back to";
    EXPECT_EQ(chat->linesCount(), 100u);

    // Back at the bottom: the page trims to its buffer and follows again.
    scrollTo(view, QStringLiteral("s.scrollHeight"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return messageCount(view) == 100; }, 30000));
    EXPECT_EQ(ids(view).first(), QStringLiteral("Q2-0"));
    chat->didAddLines(records(QStringLiteral("F"), 5));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("F4")));
    const QVariantList state = scrollState(view);
    EXPECT_GE(state.value(0).toInt(), state.value(1).toInt() - 2);
    EXPECT_EQ(messageCount(view), 100);
}

TEST_F(ChatPageFeeding, AFloodBatchReachesAReaderScrolledUpWholeAndOneAtTheBottomAsItsNewest)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    ZVChatPageSink *page = chat->page();
    // Filled, the page is at the bottom.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isFollowingNewest(); }, 30000));

    // At the bottom: what stays of a batch over the buffer, in order.
    chat->didAddLines(records(QStringLiteral("A"), 300));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("A299")));
    QStringList want;
    for (int i = 200; i < 300; ++i)
        want << QStringLiteral("A%1").arg(i);
    EXPECT_EQ(ids(view), want);
    EXPECT_EQ(chat->linesCount(), 100u);

    // Scrolled up: every line of the batch, in order, after what was there.
    scrollTo(view, QStringLiteral("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isFollowingNewest(); }, 30000));
    chat->didAddLines(records(QStringLiteral("B"), 300));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("B299")));
    for (int i = 0; i < 300; ++i)
        want << QStringLiteral("B%1").arg(i);
    EXPECT_EQ(ids(view), want);

    // Back at the bottom the page trims to its buffer and reads as following.
    scrollTo(view, QStringLiteral("s.scrollHeight"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return messageCount(view) == 100; }, 30000));
    EXPECT_EQ(ids(view), want.mid(want.size() - 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isFollowingNewest(); }, 30000));
}

TEST_F(ChatPageFeeding, ARefillShowsEveryLineOnce)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    ZVChatPageSink *page = chat->page();
    // Lines that arrive while the page loads again and once it is ready but
    // not yet filled.
    const auto refill = [&](const std::function<void()> &reload, const QString &tag) {
        reload();
        chat->didAddLines({record(tag + QStringLiteral("-loading"))});
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isPageReady(); }, 60000));
        chat->didAddLines({record(tag + QStringLiteral("-ready"))});
        EXPECT_TRUE(waitForLast(view, tag + QStringLiteral("-ready")));
        chat->didAddLines({record(tag + QStringLiteral("-after"))});
        EXPECT_TRUE(waitForLast(view, tag + QStringLiteral("-after")));
        return ids(view);
    };

    // The chat cleared by the user.
    EXPECT_EQ(refill([&] { chat->clear(); }, QStringLiteral("C")),
              (QStringList{"C-loading", "C-ready", "C-after"}));
    // A new snapshot (a relink).
    EXPECT_EQ(refill([&] { chat->importLines({{QStringLiteral("content"), records(QStringLiteral("S"), 3)}}); },
                     QStringLiteral("L")),
              (QStringList{"S0", "S1", "S2", "L-loading", "L-ready", "L-after"}));
    // A style change or a lowered buffer loads the page again.
    EXPECT_EQ(refill([&] { chat->didChangeBuffer(); }, QStringLiteral("B")),
              (QStringList{"S0", "S1", "S2", "L-loading", "L-ready", "L-after", "B-loading", "B-ready", "B-after"}));
    EXPECT_EQ(chat->linesCount(), 9u);
}

// Lines come to the page at most once per interval. These wait for the view
// to send what it holds without reading the page, since any read sends it.
class ChatPageHolding : public ChatPageFeeding
{
protected:
    // Counts the messages the page makes from here on, kept or not.
    static void countMade(ZVBaseWebView *view)
    {
        eval(view, QStringLiteral("window.__made=0;new MutationObserver(function(ms){ms.forEach(function(m){"
                                  "m.addedNodes.forEach(function(n){if(n.dataset&&n.dataset.id)window.__made++;});});})"
                                  ".observe(document.getElementById('lines'),{childList:true});0"));
    }
    static bool waitUntilSent(ZVBaseWebView *view)
    {
        return QTest::qWaitFor([&] { return !view->hasHeldCalls(); }, 30000);
    }
    // A quiet spell: the last lines went more than an interval ago.
    static void beQuiet() { QTest::qWait(ZVBaseWebView::kLineInterval + 50); }
    static QStringList arrayIDs(const QVariantList &lines)
    {
        QStringList out;
        for (const QVariant &line : lines)
            out << line.toMap().value(QStringLiteral("msgID")).toString();
        return out;
    }
};

TEST_F(ChatPageHolding, AFloodsBatchesReachThePageMergedInOrderAndTheArraysKeepThem)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->page()->isFollowingNewest(); }, 30000));
    countMade(view);
    beQuiet();
    // Five batches at once, as a flood brings them: the first goes at once,
    // the other four wait and only their newest "buffer" lines are made.
    QStringList want;
    for (int batch = 0; batch < 5; ++batch) {
        chat->didAddLines(records(QStringLiteral("F%1-").arg(batch), 100));
        EXPECT_EQ(view->hasHeldCalls(), batch > 0) << batch;
    }
    for (int i = 0; i < 100; ++i)
        want << QStringLiteral("F4-%1").arg(i);
    ASSERT_TRUE(waitUntilSent(view));
    EXPECT_EQ(ids(view), want);
    EXPECT_EQ(eval(view, QStringLiteral("window.__made")).toInt(), 200);
    EXPECT_EQ(arrayIDs(chat->content()), want);
    EXPECT_EQ(chat->linesCount(), 100u);
    EXPECT_EQ(view->messagesInPage(), 100);

    // Lines that fit the page are all made, each once, in order.
    for (int batch = 0; batch < 4; ++batch)
        chat->didAddLines(records(QStringLiteral("G%1-").arg(batch), 10));
    ASSERT_TRUE(waitUntilSent(view));
    want = want.mid(40);
    for (int batch = 0; batch < 4; ++batch)
        for (int i = 0; i < 10; ++i)
            want << QStringLiteral("G%1-%2").arg(batch).arg(i);
    EXPECT_EQ(ids(view), want);
    EXPECT_EQ(arrayIDs(chat->content()), want);
    EXPECT_EQ(chat->linesCount(), 100u);
    EXPECT_EQ(view->messagesInPage(), 100);
}

TEST_F(ChatPageHolding, ALineAfterQuietGoesAtOnceAndEveryReadSeesTheLinesHeld)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    ZVChatPageSink *page = chat->page();
    const auto contents = [&](bool text) {
        QString got;
        bool done = false;
        const auto take = [&](const QString &value) {
            got = value;
            done = true;
        };
        text ? page->text(take) : page->code(take);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return got;
    };
    struct Reader
    {
        const char *name;
        std::function<bool(const QString &)> sees;
    };
    const Reader readers[] = {
        {"a script read", [&](const QString &id) { return lastID(view) == id; }},
        {"the page's code", [&](const QString &id) { return contents(false).contains(QStringLiteral("data-id=\"%1\"").arg(id)); }},
        {"the page's text", [&](const QString &id) { return contents(true).contains(QStringLiteral("line ") + id); }},
    };
    for (const Reader &reader : readers) {
        beQuiet();
        const QString lone = QStringLiteral("lone-%1").arg(reader.name);
        chat->didAddLines({record(lone)});
        EXPECT_FALSE(view->hasHeldCalls()) << reader.name << ": a line after quiet waits";
        const QString next = QStringLiteral("next-%1").arg(reader.name);
        chat->didAddLines({record(next)});
        EXPECT_TRUE(view->hasHeldCalls()) << reader.name;
        EXPECT_TRUE(reader.sees(next)) << reader.name;
        EXPECT_FALSE(view->hasHeldCalls()) << reader.name;
    }
    const QStringList shown = ids(view);
    EXPECT_EQ(shown.mid(shown.size() - 6), arrayIDs(chat->content()).mid(chat->content().size() - 6));
    EXPECT_EQ(chat->linesCount(), quint64(view->messagesInPage()));

    // Lines an interval after the last ones go at once, even when those
    // waited and went only a moment ago.
    beQuiet();
    chat->didAddLines({record(QStringLiteral("first"))});
    chat->didAddLines({record(QStringLiteral("waited"))});
    QElapsedTimer sinceWaited;
    sinceWaited.start();
    ASSERT_TRUE(view->hasHeldCalls());
    // On a busy machine the held line can go later than due: the next comes
    // once it went and an interval after it came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->hasHeldCalls(); }, 5000));
    if (const qint64 left = ZVBaseWebView::kLineInterval + 10 - sinceWaited.elapsed(); left > 0)
        QTest::qWait(int(left));
    chat->didAddLines({record(QStringLiteral("on time"))});
    EXPECT_FALSE(view->hasHeldCalls());
    EXPECT_EQ(lastID(view), QStringLiteral("on time"));
}

TEST_F(ChatPageHolding, AReloadDropsWhatWaitsAndThePopulationShowsItOnce)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    beQuiet();
    chat->didAddLines({record(QStringLiteral("sent"))});
    chat->didAddLines({record(QStringLiteral("held"))});
    ASSERT_TRUE(view->hasHeldCalls());
    chat->didChangeBuffer();
    EXPECT_FALSE(view->hasHeldCalls());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->page()->isPageReady(); }, 60000));
    ASSERT_TRUE(waitForLast(view, QStringLiteral("held")));
    const QStringList shown = ids(view);
    EXPECT_EQ(shown.size(), 62);
    EXPECT_EQ(shown.mid(58), (QStringList{"S58", "S59", "sent", "held"}));
    EXPECT_EQ(chat->linesCount(), 62u);
    EXPECT_EQ(view->messagesInPage(), 62);
}

TEST_F(ChatPageHolding, AReaderScrolledUpGetsEveryLineOfMergedBatches)
{
    ZVBaseWebView *view = showPage();
    ASSERT_TRUE(view);
    scrollTo(view, QStringLiteral("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->page()->isFollowingNewest(); }, 30000));
    QStringList want = ids(view);
    for (int batch = 0; batch < 3; ++batch) {
        chat->didAddLines(records(QStringLiteral("U%1-").arg(batch), 150));
        for (int i = 0; i < 150; ++i)
            want << QStringLiteral("U%1-%2").arg(batch).arg(i);
    }
    ASSERT_TRUE(waitUntilSent(view));
    EXPECT_EQ(ids(view), want);
    EXPECT_EQ(scrollState(view).value(0).toInt(), 0);
    EXPECT_EQ(chat->linesCount(), 100u);
    EXPECT_EQ(view->messagesInPage(), 100);
}

} // namespace

} // namespace chat_page_feeding_test
