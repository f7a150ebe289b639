// A chat's lines on their way to its page, on a page that records what it is
// asked: the import, the buffer limit at population and per batch, lines
// held back while hidden, unread counts and attention requests, breaks,
// focus, clearing and the diagnostics.

#include "RecordingChatPage.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVApplication.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace chat_line_buffer_test {

namespace {

QVariantMap line(const QString &msgID, bool current = true, const QVariantMap &extra = {})
{
    QVariantMap record{{QStringLiteral("msgID"), msgID},
                       {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
                       {QStringLiteral("msgCurrent"), current}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// `count` lines named prefix0, prefix1, ...
QVariantList lines(const QString &prefix, int count, bool current = true, const QVariantMap &extra = {})
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out.append(line(prefix + QString::number(i), current, extra));
    return out;
}

QStringList ids(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &record : records)
        out.append(record.toMap().value(QStringLiteral("msgID")).toString());
    return out;
}

QStringList names(const QString &prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

QVariantMap buffer(int value)
{
    return {{QStringLiteral("buffer"), QString::number(value)}};
}

class ChatLineBuffer : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        ZCController::shared();
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(QStringLiteral("buffer-conn-%1").arg(++serial));
        connection->setNickname(QStringLiteral("alice"));
        controller->setConnections({connection});
        ZCController::shared()->loadPreferences(buffer(100));
        ZCWindowServices::shared()->setDisplayedChannels({});
        ZCWindowServices::shared()->setSelectedChannel(nullptr);
        ZVChatPageSink::setFactory([this](ZVChatPageListener *) {
            auto page = std::make_unique<RecordingChatPage>();
            pages.append(page.get());
            return page;
        });
        ZVApplication::setActiveOverride([this] { return active; });
        ZVApplication::setAttentionRecorder([this](int kind) { attention.append(kind); });
    }

    void TearDown() override
    {
        for (ZVAbstractChannel *chat : made)
            if (chat)
                chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
        ZVChatPageSink::setFactory(nullptr);
        ZVApplication::setActiveOverride(nullptr);
        ZVApplication::setAttentionRecorder(nullptr);
        ZVApplication::bouncePreferences()->loadPreferences(ZVApplication::bouncePreferences()->defaults());
        ZCWindowServices::shared()->setDisplayedChannels({});
        scheduler.runAll();
    }

    ZVChannelUI *chat(const QString &name = QStringLiteral("#t"), const QVariantMap &extra = {})
    {
        QVariantMap d{{QStringLiteral("description"), QStringLiteral("buffer-chat-%1").arg(++serial)},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("isChannel"), true},
                      {QStringLiteral("status"), 2},
                      {QStringLiteral("advancedSettings"),
                       QVariantMap{{QStringLiteral("description"), QStringLiteral("buffer-set-%1").arg(serial)},
                                   {QStringLiteral("showCounts"), true}}}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            d.insert(it.key(), it.value());
        ZVChannelUI *made_ = ZVChannelUI::createCounterpartFromDictionary(d, connection);
        if (made_->isConsole())
            connection->setConsole(made_);
        else
            connection->addChannel(made_);
        made.append(made_);
        return made_;
    }

    // The chat's page made (as at its first display) and filled.
    RecordingChatPage *showPage(ZVChannelUI *chat)
    {
        EXPECT_FALSE(chat->page());
        chat->webView();
        auto *page = static_cast<RecordingChatPage *>(chat->page());
        EXPECT_EQ(page->calls, QStringList{"loadStyle"});
        chat->populateWebView();
        // The page hears it is filled on the next pass.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->calls.contains(QStringLiteral("notifyLoaded")); }, 5000));
        page->calls.clear();
        page->appended.clear();
        return page;
    }

    // Shows the chats; what the display change itself asks of the pages
    // (focus, scrolls, flushing) is done and forgotten.
    void display(const QList<QObject *> &chats)
    {
        ZCWindowServices::shared()->setDisplayedChannels(chats);
        QTest::qWait(20);
        for (RecordingChatPage *page : std::as_const(pages))
            page->calls.clear();
    }

    ZVManualScheduler scheduler;
    ZCConnectionController *controller = nullptr;
    ZVConnectionUI *connection = nullptr;
    QList<QPointer<ZVAbstractChannel>> made;
    QList<RecordingChatPage *> pages;
    QList<int> attention;
    bool active = true;
    static inline int serial = 0;
};

TEST_F(ChatLineBuffer, ImportKeepsTheLastFiftyHistoryDictionariesAsHistory)
{
    QVariantList past = lines(QStringLiteral("P"), 80, true);
    past[60] = QStringLiteral("not a record");
    ZVChannelUI *t = chat(QStringLiteral("#t"),
                          {{QStringLiteral("linesDictionary"),
                            QVariantMap{{QStringLiteral("pastcontent"), past},
                                        {QStringLiteral("content"), lines(QStringLiteral("C"), 3)}}}});
    QStringList expected = names(QStringLiteral("P"), 30, 80);
    expected.removeAll(QStringLiteral("P60"));
    EXPECT_EQ(ids(t->history()), expected);
    for (const QVariant &record : t->history())
        EXPECT_FALSE(record.toMap().value(QStringLiteral("msgCurrent")).toBool());
    EXPECT_EQ(ids(t->content()), names(QStringLiteral("C"), 0, 3));
    // No page before the first display, and nothing loaded.
    EXPECT_FALSE(t->page());
    EXPECT_FALSE(t->loaded());
}

TEST_F(ChatLineBuffer, PopulationShowsTheNewestBufferLinesHistoryFirst)
{
    struct Case
    {
        int history;
        int live;
        QStringList shownHistory;
        QStringList shownLive;
    };
    const Case cases[] = {
        {120, 0, names("H", 20, 120), {}},
        {0, 130, {}, names("C", 30, 130)},
        {30, 90, names("H", 20, 30), names("C", 0, 90)},
        {10, 20, names("H", 0, 10), names("C", 0, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.history << " history, " << c.live << " live");
        ZVChannelUI *t = chat();
        // Lines that come before the first display only wait in the arrays.
        t->didAddLines(lines(QStringLiteral("H"), c.history, false));
        t->didAddLines(lines(QStringLiteral("C"), c.live, true));
        EXPECT_LE(t->history().size() + t->content().size(), 100);
        t->webView();
        auto *page = static_cast<RecordingChatPage *>(t->page());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->calls, QStringList{"loadStyle"});
        page->calls.clear();
        t->populateWebView();
        EXPECT_TRUE(t->loaded());
        EXPECT_EQ(ids(page->appended), c.shownHistory + c.shownLive);
        EXPECT_EQ(t->linesCount(), quint64(c.shownHistory.size() + c.shownLive.size()));
        EXPECT_EQ(page->calls.first(), QStringLiteral("initWebView"));
        // Each section scrolls to the bottom whatever the reader's position.
        EXPECT_EQ(page->calls.count(QStringLiteral("scrollToBottomIgnoringPosition")), 2);
        EXPECT_EQ(page->calls.count(QStringLiteral("scrollToBottom")), 0);
        // The page hears that it is filled on the next pass.
        EXPECT_FALSE(page->calls.contains(QStringLiteral("notifyLoaded")));
        QTest::qWait(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->calls.contains(QStringLiteral("notifyLoaded")); }, 5000));
    }
}

TEST_F(ChatLineBuffer, ThePageFillsItselfOnceReady)
{
    ZVChannelUI *t = chat();
    t->didAddLines(lines(QStringLiteral("C"), 3));
    t->webView();
    auto *page = static_cast<RecordingChatPage *>(t->page());
    ASSERT_TRUE(page);
    // Ready twice (two loads): filled once, for the last load.
    t->chatPageIsReadyToPopulate();
    t->clear();
    t->didAddLines(lines(QStringLiteral("D"), 2));
    t->chatPageIsReadyToPopulate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->loaded(); }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(ids(page->appended), names("D", 0, 2));
    EXPECT_EQ(page->calls.count(QStringLiteral("initWebView")), 1);
    // The page answers to this chat.
    ASSERT_TRUE(t->bridge());
    EXPECT_EQ(t->bridge()->channel(), t);
}

TEST_F(ChatLineBuffer, ABatchOnAFullPageDropsTheOldestHistoryLineFirst)
{
    ZVChannelUI *t = chat();
    t->didAddLines(lines(QStringLiteral("H"), 50, false));
    t->didAddLines(lines(QStringLiteral("C"), 50));
    RecordingChatPage *page = showPage(t);
    display({t});
    ASSERT_EQ(t->linesCount(), 100u);

    t->didAddLines({line(QStringLiteral("N0"))});
    EXPECT_EQ(page->calls, (QStringList{"deleteFirstMessage", "appendMessage N0", "scrollToBottom"}));
    EXPECT_EQ(ids(t->history()), names("H", 1, 50));
    EXPECT_EQ(t->content().size(), 51);
    EXPECT_EQ(t->linesCount(), 100u);

    // A batch over the limit: only its newest 100 reach the page, whose old
    // lines all go (in one call), and the arrays hold what the page shows.
    page->calls.clear();
    page->appended.clear();
    t->didAddLines(lines(QStringLiteral("B"), 130));
    EXPECT_EQ(page->calls.count(QStringLiteral("deleteFirstMessage")), 100);
    EXPECT_EQ(page->calls.mid(100), (QStringList{"appendMessages 100", "scrollToBottom"}));
    EXPECT_EQ(ids(page->appended), names("B", 30, 130));
    EXPECT_TRUE(t->history().isEmpty());
    EXPECT_EQ(ids(t->content()), names("B", 30, 130));
    EXPECT_EQ(t->linesCount(), 100u);
}

TEST_F(ChatLineBuffer, APageOnScreenGetsAWholeBatchOnlyWhileItsReaderHasScrolledUp)
{
    ZVChannelUI *t = chat();
    RecordingChatPage *page = showPage(t);
    display({t});
    QWidget view;
    page->view = &view;

    // Scrolled up: every line of the batch, in order (the page keeps what
    // the reader may still read); the arrays hold the newest "buffer".
    t->didAddLines(lines(QStringLiteral("U"), 130));
    EXPECT_EQ(page->calls, (QStringList{"appendMessages 130", "scrollToBottom"}));
    EXPECT_EQ(ids(page->appended), names("U", 0, 130));
    EXPECT_EQ(ids(t->content()), names("U", 30, 130));
    EXPECT_EQ(t->linesCount(), 100u);

    // Following the newest line: a flood's batch brings only the lines that
    // stay, the newest, in order, after the page's old lines went.
    page->followingNewest = true;
    page->calls.clear();
    page->appended.clear();
    t->didAddLines(lines(QStringLiteral("F"), 1000));
    EXPECT_EQ(page->calls.count(QStringLiteral("deleteFirstMessage")), 100);
    EXPECT_EQ(page->calls.mid(100), (QStringList{"appendMessages 100", "scrollToBottom"}));
    EXPECT_EQ(ids(page->appended), names("F", 900, 1000));
    EXPECT_EQ(ids(t->content()), names("F", 900, 1000));
    EXPECT_EQ(t->linesCount(), 100u);

    // A batch within the buffer is whole either way.
    page->calls.clear();
    page->appended.clear();
    t->didAddLines(lines(QStringLiteral("S"), 3));
    EXPECT_EQ(ids(page->appended), names("S", 0, 3));
    EXPECT_EQ(ids(t->content()).mid(97), names("S", 0, 3));
    page->view = nullptr;
}

TEST_F(ChatLineBuffer, RemovingTheFirstLineTakesHistoryWhileThereIsAny)
{
    ZVChannelUI *t = chat();
    RecordingChatPage *page = showPage(t);
    t->setHistory(lines(QStringLiteral("H"), 256, false));
    t->setContent(lines(QStringLiteral("C"), 10));
    t->removeFirstLine();
    EXPECT_EQ(page->calls, QStringList{"deleteFirstMessage"});
    EXPECT_EQ(t->history().size(), 255);
    EXPECT_EQ(ids(t->history()).first(), QStringLiteral("H1"));
    EXPECT_EQ(t->content().size(), 10);

    t->setHistory({});
    t->removeFirstLine();
    EXPECT_EQ(ids(t->content()).first(), QStringLiteral("C1"));
    // Nothing left: the count goes to 0 and the page is left alone.
    t->setContent({});
    page->calls.clear();
    t->removeFirstLine();
    EXPECT_TRUE(page->calls.isEmpty());
    EXPECT_EQ(t->linesCount(), 0u);
}

TEST_F(ChatLineBuffer, AHiddenChatHoldsLinesBackAndFlushesThemInOneCall)
{
    ZVChannelUI *t = chat();
    RecordingChatPage *page = showPage(t);
    for (int i = 0; i < 30; ++i)
        t->didAddLines({line(QStringLiteral("L%1").arg(i))});
    EXPECT_TRUE(page->calls.isEmpty());
    EXPECT_EQ(t->undisplayedBuffer().size(), 30);
    t->didAddLines({line(QStringLiteral("L30"))});
    EXPECT_EQ(page->calls, (QStringList{"appendMessages 31", "scrollToBottom"}));
    EXPECT_TRUE(t->undisplayedBuffer().isEmpty());
    EXPECT_EQ(t->linesCount(), 31u);

    // Shown again: the display change hands the rest over.
    page->calls.clear();
    t->didAddLines(lines(QStringLiteral("M"), 2));
    ZCWindowServices::shared()->setDisplayedChannels({t});
    EXPECT_EQ(page->calls.mid(page->calls.indexOf(QStringLiteral("appendMessages 2")), 2),
              (QStringList{"appendMessages 2", "scrollToBottom"}));
    EXPECT_TRUE(t->undisplayedBuffer().isEmpty());
    EXPECT_EQ(t->linesCount(), 33u);

    // A reload leaves out what is still held back (it follows by dumpBuffer).
    display({});
    t->didAddLines({line(QStringLiteral("Z"))});
    page->appended.clear();
    t->populateWebView();
    EXPECT_FALSE(ids(page->appended).contains(QStringLiteral("Z")));
    EXPECT_EQ(t->linesCount(), 33u);
}

TEST_F(ChatLineBuffer, AChatNeverShownKeepsOnlyTheNewestBufferLines)
{
    ZVChannelUI *t = chat();
    for (int batch = 0; batch < 50; ++batch)
        t->didAddLines(lines(QStringLiteral("B%1-").arg(batch), 100, batch % 2 == 0));
    EXPECT_LE(t->history().size() + t->content().size(), 100);
    // History goes first: the last live batch stays.
    EXPECT_EQ(ids(t->content()).last(), QStringLiteral("B48-99"));
    EXPECT_FALSE(t->page());
    EXPECT_EQ(t->linesCount(), 0u);
    EXPECT_TRUE(t->undisplayedBuffer().isEmpty());
}

TEST_F(ChatLineBuffer, LoweringTheBufferReloadsEveryChatAndRaisingItNone)
{
    ZVChannelUI *a = chat(QStringLiteral("#a"));
    ZVChannelUI *b = chat(QStringLiteral("#b"));
    RecordingChatPage *pageA = showPage(a);
    RecordingChatPage *pageB = showPage(b);
    ZCController::shared()->loadPreferences(buffer(60));
    EXPECT_EQ(pageA->calls, QStringList{"loadStyle"});
    EXPECT_EQ(pageB->calls, QStringList{"loadStyle"});
    EXPECT_EQ(ZVChannelUI::bufferLimit(), 60);
    pageA->calls.clear();
    pageB->calls.clear();
    ZCController::shared()->loadPreferences(buffer(100));
    ZCController::shared()->loadPreferences(buffer(10)); // read as 50: lowered
    ZCController::shared()->loadPreferences(buffer(50));
    EXPECT_EQ(ZVChannelUI::bufferLimit(), 50);
    EXPECT_EQ(pageA->calls, QStringList{"loadStyle"});
    EXPECT_EQ(pageB->calls, QStringList{"loadStyle"});

    // The reloaded page starts with the newest 50.
    a->setContent(lines(QStringLiteral("C"), 80));
    pageA->appended.clear();
    a->populateWebView();
    EXPECT_EQ(ids(pageA->appended), names("C", 30, 80));
}

TEST_F(ChatLineBuffer, UnreadCountsAndAttentionRequests)
{
    const QVariantMap noisy{{QStringLiteral("msgNoisy"), true}};
    const QVariantMap noisyHighlight{{QStringLiteral("msgNoisy"), true}, {QStringLiteral("msgHighlighted"), true}};
    const QVariantMap highlightOnly{{QStringLiteral("msgHighlighted"), true}};
    const int critical = ZVApplication::CriticalRequest;
    const int brief = ZVApplication::InformationalRequest;
    struct Case
    {
        const char *what;
        bool query;
        bool displayed;
        bool appActive;
        bool showCounts;
        QVariantMap settings;
        QVariantList batch;
        quint64 unread;
        quint64 highlights;
        QList<int> requests;
    };
    const Case cases[] = {
        {"shown in the active application", false, true, true, true, {}, {line("a", true, noisy)}, 0, 0, {}},
        {"hidden, active: counts, no request", false, false, true, true, {{"publicBounce", true}},
         {line("a", true, noisy), line("b", true, noisyHighlight)}, 2, 1, {}},
        {"shown, inactive: counts", false, true, false, true, {}, {line("a", true, noisy)}, 1, 0, {}},
        {"channel, public bounce off", false, false, false, true, {}, {line("a", true, noisy)}, 1, 0, {}},
        {"channel, public bounce repeating", false, false, false, true,
         {{"publicBounce", true}, {"publicRepeat", true}}, {line("a", true, noisy)}, 1, 0, {critical}},
        {"query, private bounce", true, false, false, true, {}, {line("a", true, noisy)}, 1, 0, {brief}},
        {"query with counts off: counts, never a request", true, false, false, false,
         {{"highlightBounce", true}}, {line("a", true, noisyHighlight)}, 1, 1, {}},
        {"highlight bounce after the kind's", true, false, false, true, {{"highlightBounce", true}, {"highlightRepeat", true}},
         {line("a", true, noisyHighlight)}, 1, 1, {brief, critical}},
        {"bouncing off altogether", true, false, false, true,
         {{"enableBounce", false}, {"highlightBounce", true}}, {line("a", true, noisyHighlight)}, 1, 1, {}},
        {"highlights without noisy lines change nothing", true, false, false, true, {{"highlightBounce", true}},
         {line("a", true, highlightOnly), line("b", true)}, 0, 0, {}},
    };
    RBPreferencesObserver *bounce = ZVApplication::bouncePreferences();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap values = bounce->defaults();
        for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it)
            values.insert(it.key(), it.value());
        bounce->loadPreferences(values);
        QVariantMap extra;
        if (c.query)
            extra = {{QStringLiteral("isQuery"), true}, {QStringLiteral("isChannel"), false}};
        ZVChannelUI *t = chat(c.query ? QStringLiteral("bob") : QStringLiteral("#t"), extra);
        t->advancedSettings()->setShowCounts(c.showCounts);
        display(c.displayed ? QList<QObject *>{t} : QList<QObject *>{});
        active = c.appActive;
        attention.clear();
        t->didAddLines(c.batch);
        EXPECT_EQ(t->unreadLines(), c.unread);
        EXPECT_EQ(t->unreadHighlights(), c.highlights);
        EXPECT_EQ(attention, c.requests);
    }
}

TEST_F(ChatLineBuffer, ReadingCancelsTheBreakAndZeroesTheCounts)
{
    ZVChannelUI *t = chat();
    RecordingChatPage *page = showPage(t);
    // Only history: no pending break.
    t->setHistory(lines(QStringLiteral("H"), 3, false));
    t->insertBreakNext();
    EXPECT_TRUE(page->calls.isEmpty());
    t->didAddLines({line(QStringLiteral("C0"))});
    page->calls.clear();
    t->insertBreakNext();
    EXPECT_EQ(page->calls, QStringList{"insertBreakNext"});

    t->setUnreadLines(4);
    t->setUnreadHighlights(1);
    page->calls.clear();
    t->markAsRead();
    EXPECT_EQ(page->calls, QStringList{"cancelInsertBreakNext"});
    EXPECT_EQ(t->unreadLines(), 0u);
    EXPECT_EQ(t->unreadHighlights(), 0u);

    // The user's mark: the last break goes and one is drawn now.
    page->calls.clear();
    t->mark();
    EXPECT_EQ(page->calls, (QStringList{"removeBreak", "insertBreakNow"}));
}

TEST_F(ChatLineBuffer, FocusFollowsTheSelectionAndTheConsoleHidesItsHintAmongSeveral)
{
    ZVChannelUI *t = chat();
    ZVChannelUI *console = chat(QStringLiteral("Console"), {{QStringLiteral("isConsole"), true},
                                                            {QStringLiteral("isChannel"), false}});
    RecordingChatPage *page = showPage(t);
    RecordingChatPage *consolePage = showPage(console);
    struct Case
    {
        const char *what;
        QList<QObject *> displayed;
        QObject *selected;
        QStringList chatCalls;
        QStringList consoleCalls;
    };
    const Case cases[] = {
        {"nothing shown", {}, nullptr, {"focusPage"}, {"focusPage"}},
        {"both shown, chat selected", {t, console}, t, {"focusPage"}, {"hideHintBox", "unfocusPage"}},
        {"console alone, selected", {console}, console, {"focusPage"}, {"focusPage"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        display(c.displayed);
        ZCWindowServices::shared()->setSelectedChannel(c.selected);
        QTest::qWait(20);
        page->calls.clear();
        consolePage->calls.clear();
        t->restoreOverlay();
        console->restoreOverlay();
        EXPECT_EQ(page->calls, c.chatCalls);
        EXPECT_EQ(consolePage->calls, c.consoleCalls);
    }
    page->calls.clear();
    t->becomeActive();
    t->resignActive();
    t->scrollToBreak();
    t->scrollToBottomIgnoringPositionAfterDelay();
    EXPECT_EQ(page->calls, (QStringList{"focusPage", "unfocusPage", "scrollToBreak"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->calls.size() == 4; }, 5000));
    EXPECT_EQ(page->calls.value(3), QStringLiteral("scrollToBottomIgnoringPosition"));
}

TEST_F(ChatLineBuffer, MessagesFromMembersMarkWhenTheyLastSpoke)
{
    ZVChannelUI *t = chat(QStringLiteral("#t"),
                          {{QStringLiteral("userDictionaries"),
                            QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("m-bob-%1").arg(serial)},
                                                     {QStringLiteral("identityDictionary"),
                                                      QVariantMap{{QStringLiteral("description"),
                                                                   QStringLiteral("i-bob-%1").arg(serial)},
                                                                  {QStringLiteral("nickname"), QStringLiteral("Bob")}}}}}}});
    auto *bob = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("bob")));
    ASSERT_TRUE(bob);
    const auto from = [](const char *type, bool outgoing) {
        return line(QStringLiteral("x"), true,
                    {{QStringLiteral("msgType"), QLatin1String(type)},
                     {QStringLiteral("msgNickname"), QStringLiteral("@bob")},
                     {QStringLiteral("msgOutgoing"), outgoing}});
    };
    t->didAddLines({from("msgMessage", true), from("msgJoin", false)});
    EXPECT_FALSE(bob->lastSpokeDate().isValid());
    // History lines count as well.
    QVariantMap action = from("msgAction", false);
    action.insert(QStringLiteral("msgCurrent"), false);
    t->didAddLines({action});
    EXPECT_TRUE(bob->lastSpokeDate().isValid());
}

TEST_F(ChatLineBuffer, OneBatchGivesEverySpeakingMemberTheSameDate)
{
    QVariantList members;
    for (const char *nick : {"Bob", "Carol", "Dave"})
        members.append(QVariantMap{
            {QStringLiteral("description"), QStringLiteral("m-%1-%2").arg(QLatin1String(nick)).arg(serial)},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), QStringLiteral("i-%1-%2").arg(QLatin1String(nick)).arg(serial)},
                         {QStringLiteral("nickname"), QLatin1String(nick)}}}});
    ZVChannelUI *t = chat(QStringLiteral("#t"), {{QStringLiteral("userDictionaries"), members}});
    const auto person = [t](const char *nick) {
        return qobject_cast<ZVPersonUI *>(t->personWithName(QLatin1String(nick)));
    };
    ASSERT_TRUE(person("bob") && person("carol") && person("dave"));
    const auto from = [](const char *nick, const char *type, bool outgoing = false) {
        return QVariant(line(QStringLiteral("x"), true,
                             {{QStringLiteral("msgType"), QLatin1String(type)},
                              {QStringLiteral("msgNickname"), QLatin1String(nick)},
                              {QStringLiteral("msgOutgoing"), outgoing}}));
    };
    // Carol's own line first must not hide her later one; a sender outside
    // the chat and a member who only joins are left alone.
    t->didAddLines({from("carol", "msgMessage", true), from("@BOB", "msgMessage"), from("zed", "msgMessage"),
                    from("dave", "msgJoin"), from("carol", "msgAction"), from("bob", "msgMessage"), 42});
    const QDateTime first = person("bob")->lastSpokeDate();
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(person("carol")->lastSpokeDate(), first);
    EXPECT_FALSE(person("dave")->lastSpokeDate().isValid());
    EXPECT_EQ(t->content().size(), 6);

    QTest::qWait(5);
    t->didAddLines({from("Dave", "msgAction")});
    EXPECT_GT(person("dave")->lastSpokeDate(), first);
    EXPECT_EQ(person("bob")->lastSpokeDate(), first);
}

TEST_F(ChatLineBuffer, ClearingEmptiesEverythingAndReloads)
{
    ZVChannelUI *t = chat();
    RecordingChatPage *page = showPage(t);
    t->didAddLines(lines(QStringLiteral("C"), 5));
    t->setUnreadLines(2);
    t->clear();
    EXPECT_TRUE(t->history().isEmpty());
    EXPECT_TRUE(t->content().isEmpty());
    EXPECT_TRUE(t->undisplayedBuffer().isEmpty());
    EXPECT_EQ(t->unreadLines(), 0u);
    EXPECT_EQ(t->linesCount(), 0u);
    EXPECT_EQ(page->calls, (QStringList{"cancelInsertBreakNext", "loadStyle"}));
}

TEST_F(ChatLineBuffer, TheLineDumpIsAPrivateFileWithTheLiveLines)
{
    QString opened;
    auto previous = std::exchange(ZVChannelUI::fileOpener(), [&opened](const QString &path) { opened = path; });
    ZVChannelUI *t = chat(QStringLiteral("../#t"));
    t->didAddLines(lines(QStringLiteral("C"), 2));
    t->dumpLines();
    ZVChannelUI::fileOpener() = previous;
    const QString path = t->lastDumpPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(opened, path);
    EXPECT_FALSE(path.contains(QLatin1String("#t")));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ids(RBPlist::read(file.readAll()).toList()), names("C", 0, 2));
    file.remove();
}

TEST_F(ChatLineBuffer, InvalidationReleasesThePageAndTheBridge)
{
    ZVChannelUI *t = chat();
    showPage(t);
    QPointer<ZVChannelJSBridge> bridge = t->bridge();
    ASSERT_TRUE(bridge);
    t->invalidate();
    EXPECT_FALSE(t->page());
    EXPECT_FALSE(bridge);
    // No page comes back for a chat that is gone.
    EXPECT_FALSE(t->webView());
}

} // namespace

} // namespace chat_line_buffer_test
