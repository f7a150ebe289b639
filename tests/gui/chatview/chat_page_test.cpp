// Real pages in the web engine, offscreen: the shipped style shows records
// as text whatever they hold, a probe page receives exactly the message
// arrays and breaks, the readiness rule and its limit, the page's
// "zerovan" object, and a page that leaves the chat area and comes back.

#include "PageHarness.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/chatview/ZVPageReadiness.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QJsonArray>

namespace chat_page_test {

using namespace PageHarness;

namespace {

RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

// Records the command lines a chat's bridge sends.
class RecordingConnection : public ZVAbstractConnection
{
public:
    // Lines are kept in the order they were sent, so a test can compare the whole list and see an
    // extra or missing command as well as a wrong one.
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

// Builds the smallest record the tests use, plus whatever fields `more` brings. The date is the
// current time, so text that shows it differs from run to run; tests that compare exact values or
// whole lines set styleTS to 0 first.
QVariantMap record(const QString &id, const QString &type, const QVariantMap &more = {})
{
    // The copy comes first and the three fixed fields are inserted after it, so an id, type or
    // date in `more` would be overwritten.
    QVariantMap r = more;
    r.insert(QStringLiteral("msgID"), id);
    r.insert(QStringLiteral("msgType"), type);
    r.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
    return r;
}

// Every page function records its calls in window.calls.
const QByteArray kProbePage = R"(<!DOCTYPE html><html><head><script>
window.calls = [];
['appendMessage','addBreak','removeLastBreak','scrollToBottom','deleteFirstMessage','removeMessage','setReady',
 'setVariant','setFontSize','setCombinedMessagesEnabled','setEmoticonsEnabled','setEmoticonSet',
 'setSpotlightUserMessagesOnHoverEnabled','showConnectionHintBox','scrollTo'].forEach(function (name) {
  window[name] = function () { window.calls.push([name].concat(Array.prototype.slice.call(arguments))); };
});
</script></head><body>probe page, long enough to count as ready</body></html>)";

// Gives each test a view of its own. The settings and the timestamp controller are shared objects
// that outlive a test: TearDown removes the settings, while a test that changes the timestamp
// preferences must put them back itself.
class ChatPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installShipped();
        view = std::make_unique<ZVWebView>();
        // The fixed size matters to the tests that scroll, click at coordinates or compare the
        // page's height with the view's.
        view->resize(640, 480);
        view->show();
    }
    void TearDown() override
    {
        // The view goes before the settings are removed, so no page is left to see them change.
        view.reset();
        // A setting that a test stores must have its key in this list; otherwise its value stays
        // in the shared defaults and changes the tests that run later.
        for (const char *key : {"nickColoringEnabled", "embedMedia", "showBreaks", "buffer", "fontSize", "emoticonsEnabled"})
            defaults()->removeValue(QLatin1String(key));
    }
    // Loads a style and returns once its page is announced as ready. A failed assertion leaves
    // only this function, so the test body goes on and its own checks are then likely to fail too;
    // look at the first failure.
    void load(const QString &style)
    {
        // The spy is connected before the load starts, so an early announcement cannot be missed.
        QSignalSpy ready(view.get(), &ZVBaseWebView::pageReady);
        view->loadStyleWithName(style);
        ASSERT_TRUE(waitReady(view.get(), ready));
    }
    // Returns the calls the probe page has recorded and empties its list in the same step:
    // splice(0) removes everything it returns. Each use therefore sees only what happened since
    // the one before, and a second call straight after would return an empty list.
    QVariantList calls() { return evalJSON(view.get(), QStringLiteral("window.calls.splice(0)")).toList(); }

    std::unique_ptr<ZVWebView> view;
};

} // namespace

TEST_F(ChatPage, WhisperShowsFullAndMinimalRecordsAsOneMessageEach)
{
    load(QStringLiteral("Whisper"));
    view->initWebView();
    // L1 fills many fields and carries one formatting span, which must survive as a single element
    // inside the text. L2 has only an id, a type and a date, and must still become a line, with an
    // empty nickname and empty text.
    view->appendMessages({record("L1", "msgMessage",
                                 {{"msgNickname", "alice"}, {"msgDescription", "hello <span style=\"font-weight:bold;display:inline\">all</span>"},
                                  {"msgColor", "3"}, {"msgCurrent", true}, {"msgHighlighted", true}, {"msgUserhost", "a@b"}}),
                          record("L2", "msgJoin")});
    view->notifyLoaded();
    // Reads each line back as id, nickname, text and number of spans. The nickname element may be
    // missing, so it is tested for before its text is read; the text element is expected on both
    // lines.
    const QVariantList lines = evalJSON(view.get(), QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message')).map(function(m){return [m.dataset.id,"
        "m.querySelector('.nick')?m.querySelector('.nick').textContent:'',m.querySelector('.text').textContent,"
        "m.querySelectorAll('.text span').length];})")).toList();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toList(), QVariantList({"L1", "alice", "hello all", 1}));
    EXPECT_EQ(lines.at(1).toList(), QVariantList({"L2", "", "", 0}));
    EXPECT_TRUE(eval(view.get(), QStringLiteral("document.documentElement.classList.contains('ready')")).toBool());

    // Emoticons of the shipped set replace text, once the set's list is in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // A new line is added on each round, because lines added before the emoticon list has
        // arrived keep their plain text. Several E lines may be left on the page, so the check
        // that follows reads the last one.
        view->appendMessage(record("E", "msgMessage", {{"msgNickname", "bob"}, {"msgDescription", "fine :) &lt;b&gt;:)&lt;/b&gt;"}}));
        return eval(view.get(), QStringLiteral("document.querySelectorAll('#lines img.emoticon').length")).toInt() > 0;
    }, 30000));
    // The two spaces are those that stood on either side of the first smiley: an image adds
    // nothing to textContent. The second smiley touches the brackets of the escaped tag, so it is
    // not a word of its own and stays as text.
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .message:last-child .text').textContent")).toString(),
              "fine  <b>:)</b>"); // only the free-standing one became an image
    // Text without markup: whole words only, wherever they stand.
    view->appendMessage(record("F", "msgMessage", {{"msgNickname", "bob"}, {"msgDescription", ";-) hi x:) :)"}}));
    // In ";-) hi x:) :)" the first and last words become images, whose alt keeps what was typed.
    // "x:)" is one word that only ends in a smiley, so it stays, and the remaining text is " hi
    // x:) " with its outer spaces.
    EXPECT_EQ(evalJSON(view.get(), QStringLiteral("(function(){var t=document.querySelector('#lines .message:last-child .text');"
                                                  "return [t.textContent, Array.from(t.querySelectorAll('img.emoticon'))"
                                                  ".map(function(i){return i.alt;})];})()"))
                  .toList(),
              QVariantList({" hi x:) ", QVariantList{";-)", ":)"}}));
}

// Runs a page that only records, so the exact function names, values and order the view sends can
// be compared. The steps depend on each other: calls() empties the record between the three parts,
// and a break left pending in one part would reach the next.
TEST_F(ChatPage, ProbePageReceivesTheSixteenValuesAndTheBreaks)
{
    writeStyle(QStringLiteral("Probe"), kProbePage);
    load(QStringLiteral("Probe"));
    // Every record carries the current date, yet the expected arrays hold no time; with styleTS at
    // 0 they can be written out as constants.
    ZVTimestampController::shared()->loadPreferences({{QStringLiteral("styleTS"), 0}});
    defaults()->setValue(QStringLiteral("nickColoringEnabled"), false);
    // The same msgColor of 7 is sent twice, before and after colouring is switched on. C0 must
    // arrive with colour 0 and C7 with 7, which shows that the setting is read for each message
    // and not once per page.
    view->appendMessage(record("C0", "msgMessage", {{"msgColor", "7"}}));
    defaults()->setValue(QStringLiteral("nickColoringEnabled"), true);
    view->appendMessage(record("C7", "msgMessage", {{"msgColor", "7"}, {"msgNickname", "n"}, {"msgExtra", "x"}}));
    // Both records ask for embedding, but only the current one gets it: E1 arrives with the embed
    // value true and E0 with false. The image address of E1 is passed on as it is.
    view->appendMessages({record("E1", "msgMessage", {{"msgEmbedded", true}, {"msgCurrent", true}, {"msgImage", "http://h/i.png"}}),
                          record("E0", "msgMessage", {{"msgEmbedded", true}, {"msgCurrent", false}})});
    // A pending break skips a topic reply and lands before the next line.
    view->insertBreakNext();
    // T leaves the break pending, so the expected order is T, removal of the old break, the new
    // break, then M.
    view->appendMessages({record("T", "msgTopicReply"), record("M", "msgMessage")});
    ZVTimestampController::shared()->loadPreferences(ZVTimestampController::shared()->defaults());

    // Builds one expected call: the function name, then a single array of sixteen values. The
    // parameters are the values that vary here; the constants are what a record without the
    // matching fields produces.
    auto message = [](const char *type, const char *id, const char *nick, int colour, const char *extra, bool current,
                      bool embed, const char *image) {
        return QVariantList{"appendMessage", QVariantList{type, id, nick, "", "", colour, extra, current, false, false,
                                                          embed, false, image, "", "", false}};
    };
    // The two records added by appendMessage are not followed by a scroll, while each
    // appendMessages batch ends with exactly one scrollToBottom(true). Records without msgCurrent,
    // such as C0 and M, arrive as current.
    const QVariantList expected = {
        message("msgMessage", "C0", "", 0, "", true, false, ""),
        message("msgMessage", "C7", "n", 7, "x", true, false, ""),
        message("msgMessage", "E1", "", 0, "", true, true, "http://h/i.png"),
        message("msgMessage", "E0", "", 0, "", false, false, ""),
        QVariantList{"scrollToBottom", true},
        message("msgTopicReply", "T", "", 0, "", true, false, ""),
        QVariantList{"removeLastBreak"},
        QVariantList{"addBreak"},
        message("msgMessage", "M", "", 0, "", true, false, ""),
        QVariantList{"scrollToBottom", true},
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_FALSE(view->isBreakPending());

    // Breaks hidden: the pending one waits; a direct one is still drawn.
    defaults()->setValue(QStringLiteral("showBreaks"), false);
    // With breaks hidden, H arrives alone and the request stays pending instead of being dropped.
    // insertBreakNow does not consult the setting and does not use up the pending break, so the
    // page records two calls: H and one addBreak.
    view->insertBreakNext();
    view->appendMessage(record("H", "msgMessage"));
    view->insertBreakNow();
    EXPECT_TRUE(view->isBreakPending());
    const QVariantList hidden = calls();
    // The size is asserted before the entries are indexed, because at() must not be called beyond
    // the end of the list.
    ASSERT_EQ(hidden.size(), 2);
    EXPECT_EQ(hidden.at(1).toList(), QVariantList{"addBreak"});

    // Settings: the stored ones, else the fallbacks.
    defaults()->setValue(QStringLiteral("emoticonsEnabled"), false);
    // The size is stored as text, but the page must receive the number 15; in the same way the
    // stored false arrives as 0. No variant is stored, so "Normal" is the fallback.
    defaults()->setValue(QStringLiteral("fontSize"), QStringLiteral("15"));
    view->initWebView();
    const QVariantList settings = calls();
    ASSERT_EQ(settings.size(), 6);
    EXPECT_EQ(settings.at(0).toList(), QVariantList({"setVariant", "Normal"}));
    EXPECT_EQ(settings.at(1).toList(), QVariantList({"setFontSize", 15}));
    EXPECT_EQ(settings.at(3).toList(), QVariantList({"setEmoticonsEnabled", 0}));
    // The set comes with its list: pages make no requests of their own.
    const QVariantList set = settings.at(4).toList();
    // Four entries: the function name, the set's name, the base address of its images, and a map
    // from image file to the texts it replaces, as with smile.svg for ":)" and ":-)".
    ASSERT_EQ(set.size(), 4);
    EXPECT_EQ(set.mid(0, 3), QVariantList({"setEmoticonSet", "Default", "zvstyle://emoticons/Default/"}));
    EXPECT_EQ(set.at(3).toMap().value("smile.svg").toStringList(), QStringList({":)", ":-)"}));
}

// Sends 70 lines and then 30 against a limit of 50. The last 50 of those 100 are B50 to B69 from
// the first batch and B0 to B29 from the second, so the page must begin with B50 and end with B29.
TEST_F(ChatPage, BatchesKeepAtMostTheBufferInThePage)
{
    defaults()->setValue(QStringLiteral("buffer"), QStringLiteral("50"));
    load(QStringLiteral("Whisper"));
    QVariantList batch;
    for (int i = 0; i < 70; ++i)
        batch.append(record(QStringLiteral("B%1").arg(i), "msgMessage", {{"msgDescription", QString::number(i)}}));
    view->appendMessages(batch);
    // These ids were already used in the first batch. A repeated id counts as a new line at the
    // end; it neither replaces nor moves an older one.
    view->appendMessages(batch.mid(0, 30));
    const QVariantList ids = evalJSON(view.get(), QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message')).map(function(m){return m.dataset.id;})")).toList();
    ASSERT_EQ(ids.size(), 50);
    EXPECT_EQ(ids.first().toString(), "B50");
    EXPECT_EQ(ids.last().toString(), "B29");
}

// Lines that left the page are filled again for new ones: nothing of what
// a line showed before may stay on it.
TEST_F(ChatPage, AReusedLineShowsOnlyItsNewValues)
{
    // The limit equals the size of each batch, so the first batch fills the page and the second
    // pushes out every one of its lines.
    defaults()->setValue(QStringLiteral("buffer"), QStringLiteral("50"));
    load(QStringLiteral("Whisper"));
    view->initWebView();
    QVariantList first;
    for (int i = 0; i < 50; ++i) {
        // Three kinds of line take turns by i % 3, so the reused lines start from different
        // states: one starred with links, user host and extra text, one with a formatting span,
        // and one event line without a description.
        const QVariantMap more[] = {
            {{"msgNickname", "alice"}, {"msgDescription", "see https://example.org/x and #chan"}, {"msgStarred", true},
             {"msgUserhost", "a@b"}, {"msgExtra", "extra"}},
            {{"msgNickname", "bob"}, {"msgDescription", "<span style=\"font-weight:bold;display:inline\">bold</span>"}},
            {{"msgNickname", "carol"}},
        };
        first.append(record(QStringLiteral("F%1").arg(i), i % 3 == 2 ? "msgJoin" : "msgMessage", more[i % 3]));
    }
    view->appendMessages(first);
    QVariantList second;
    for (int i = 0; i < 50; ++i)
        second.append(record(QStringLiteral("S%1").arg(i), "msgMessage",
                             {{"msgNickname", "dave"}, {"msgDescription", QStringLiteral("plain %1").arg(i)}}));
    view->appendMessages(second);
    // Looks at what an earlier use could leave behind: extra child elements, the star's sign and
    // pressed state, the tooltip on the nickname, links or spans in the text, and the starred
    // class on the line itself.
    const QVariantList lines = evalJSON(view.get(), QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message')).map(function(m){var s=m.firstElementChild;"
        "return [m.dataset.id, m.children.length, s.tagName + '.' + s.className, s.textContent, s.getAttribute('aria-pressed'),"
        "m.querySelector('.nick').textContent, m.querySelector('.nick').hasAttribute('title'),"
        "m.querySelector('.text').textContent, m.querySelector('.text').children.length, m.classList.contains('starred')];})"))
                                    .toList();
    ASSERT_EQ(lines.size(), 50);
    // Every line is checked, since a leftover might show only on lines that held one of the three
    // kinds before; the index is printed to tell which.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines.at(i).toList(), QVariantList({QStringLiteral("S%1").arg(i), 4, "BUTTON.star", QStringLiteral("\u2606"),
                                                      "false", "dave", false, QStringLiteral("plain %1").arg(i), 0, false}))
            << i;
}

TEST_F(ChatPage, MemberAndChannelEventsReadAsSentencesInBothShippedStyles)
{
    // One record and the text expected from it in each style. The two columns differ because
    // Whisper keeps the nickname in an element of its own, while Plain has it within the line's
    // text.
    struct Case
    {
        const char *type;
        QVariantMap more;
        const char *whisper; // the line's text after the nickname
        const char *plain;   // the whole line
    };
    // msgPart appears twice because the brackets may only be there when a reason is given. A kick
    // takes the kicked nickname from msgExtra and its reason from msgDescription, and a join must
    // not show the user host.
    const QList<Case> cases{
        {"msgJoin", {{"msgUserhost", "b@host"}}, "joined the channel", "bob joined the channel"},
        {"msgPart", {{"msgDescription", "see you"}}, "left the channel (see you)", "bob left the channel (see you)"},
        {"msgPart", {}, "left the channel", "bob left the channel"},
        {"msgQuit", {{"msgDescription", "Ping timeout"}}, "quit IRC (Ping timeout)", "bob quit IRC (Ping timeout)"},
        {"msgKick", {{"msgExtra", "eve"}, {"msgDescription", "flood"}}, "kicked eve from the channel (flood)",
         "bob kicked eve from the channel (flood)"},
        {"msgNick", {{"msgDescription", "robert"}}, "is now known as robert", "bob is now known as robert"},
        {"msgModeChange", {{"msgDescription", "+o eve"}}, "sets mode +o eve", "bob sets mode +o eve"},
        {"msgTopicChange", {{"msgDescription", "news"}}, "changed the topic to news", "bob changed the topic to news"},
        // Lines that bring their own words keep them.
        {"msgMessage", {{"msgDescription", "joined the channel?"}}, "joined the channel?", "<bob> joined the channel?"},
        {"msgTopicReply", {{"msgDescription", "the topic"}}, "the topic", "<bob> the topic"},
    };
    // Takes the text element where the style has one, as Whisper does, and otherwise the whole
    // line, as for Plain. One script can thus serve both styles, with the matching column of the
    // table.
    const QString texts = QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message')).map(function(m){"
        "var t=m.querySelector('.text');return t?t.textContent:m.textContent;})");
    // Without this the Plain lines, which are compared as a whole, could begin with a time.
    ZVTimestampController::shared()->loadPreferences({{QStringLiteral("styleTS"), 0}});
    // Whisper has to come last: the check after the loop looks for .extra elements on the page
    // that is still loaded. Each load also starts an empty page, so the lines found belong to one
    // style only.
    for (const QString &style : {QStringLiteral("Plain"), QStringLiteral("Whisper")}) {
        load(style);
        QVariantList batch;
        for (const Case &c : cases) {
            QVariantMap more = c.more;
            more.insert(QStringLiteral("msgNickname"), QStringLiteral("bob"));
            // The id is the record's position in the batch, which keeps the ids distinct without a
            // separate counter.
            batch.append(record(QString::number(batch.size()), QLatin1String(c.type), more));
        }
        view->appendMessages(batch);
        const QStringList shown = evalJSON(view.get(), texts).toStringList();
        // Stops on a missing or surplus line before the loop pairs lines with cases by index.
        ASSERT_EQ(shown.size(), cases.size()) << qPrintable(style);
        for (qsizetype i = 0; i < cases.size(); ++i)
            EXPECT_EQ(shown.at(i), QLatin1String(style == QLatin1String("Plain") ? cases.at(i).plain : cases.at(i).whisper))
                << qPrintable(style) << " " << cases.at(i).type;
    }
    ZVTimestampController::shared()->loadPreferences(ZVTimestampController::shared()->defaults());
    // The kicked nickname is said once, not again after the sentence.
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelectorAll('#lines .extra').length")).toInt(), 0);
}

TEST_F(ChatPage, HostileRecordsMakeNoElementsAndRunNothing)
{
    load(QStringLiteral("Whisper"));
    // Each text that could run would store a different number in window.probe, so after a failure
    // its value tells which field it came from.
    const QString nick = QStringLiteral("<img src=x onerror=\"window.probe=1\">");
    const QString description = QStringLiteral("</div><img src=x onerror=window.probe=2><script>window.probe=3</script>");
    const QString extra = QStringLiteral("\"');window.probe=4;//\\") + QChar(0x2028) + QStringLiteral("\\u2028")
                          + QChar(0x2029) + QChar(0x2026) + QStringLiteral("'\\'");
    // The image address has a javascript scheme and embedding is asked for, so the line must end
    // up without any img element; the count below covers that as well as tags from the texts.
    view->appendMessages({record("X1", "msgMessage",
                                 {{"msgNickname", nick}, {"msgDescription", description}, {"msgExtra", extra},
                                  {"msgChat", "</span>"}, {"msgUserhost", "\\\"'"}, {"msgImage", "javascript:window.probe=5"},
                                  {"msgEmbedded", true}})});
    // The first entry is the box's title and must read back literally. The count below also looks
    // for b and script elements inside the box.
    view->showHintBox({QStringLiteral("<b onclick=x>net</b>"), QStringLiteral("<script>window.probe=6</script>"), 7, QString()});
    // A failing image of our own: once its handler ran, so would theirs.
    eval(view.get(), QStringLiteral("var i=new Image();i.onerror=function(){window.control=1};i.src='missing.png';0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view.get(), QStringLiteral("window.control===1")).toBool(); }, 30000));

    EXPECT_TRUE(eval(view.get(), QStringLiteral("typeof window.probe==='undefined'")).toBool());
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelectorAll('#lines img,#lines script,#hint b,#hint script').length")).toInt(), 0);
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .nick').textContent")).toString(), nick);
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .text').textContent")).toString(), description);
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .extra').textContent")).toString(), extra);
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#hint .title').textContent")).toString(),
              "<b onclick=x>net</b>");
}

// Covers both sides of the limit. Eleven characters in the body give 39 + 11 = 50 and count as
// ready at once; ten give 49 and are retried until the limit, after which the plain page takes
// over.
TEST_F(ChatPage, ReadinessCountsFromFiftyCharactersAndGivesUpOnAStuckPage)
{
    // outerHTML "<html><head></head><body>…</body></html>" is 39 + the body.
    writeStyle(QStringLiteral("Fifty"), "<html><body>xxxxxxxxxxx</body></html>");
    writeStyle(QStringLiteral("FortyNine"), "<html><body>xxxxxxxxxx</body></html>");
    load(QStringLiteral("Fifty"));
    // No retry was used, so exactly 50 characters are accepted at the first look.
    EXPECT_EQ(view->readiness()->retries(), 0);
    EXPECT_TRUE(view->isPageReady());

    // A refused navigation reports a failed load: it changes nothing.
    QSignalSpy ready(view.get(), &ZVBaseWebView::pageReady);
    // One target lies within the style's own scheme and the other outside it. Neither may be
    // followed: the address stays at index.html, and the page stays ready without being announced
    // again.
    eval(view.get(), QStringLiteral("location.href='zvstyle://style/Fifty/other.html';0"));
    eval(view.get(), QStringLiteral("location.href='http://127.0.0.1:9/';0"));
    QTest::qWait(300); // give a wrong second announcement its chance
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(view->page()->url(), QUrl("zvstyle://style/Fifty/index.html"));
    EXPECT_TRUE(view->isPageReady());

    // 49 characters: retried (20 times; fewer here, each load is slow
    // offscreen), then the plain style.
    EXPECT_EQ(ZVPageReadiness::kMaximumRetries, 20);
    // Lowered only after the normal limit has been checked, and only for this view's readiness
    // object.
    view->readiness()->setMaximumRetries(3);
    // Connected after the first style has loaded, so the count covers FortyNine and what follows
    // from it, not the load of Fifty.
    QSignalSpy loads(view->page(), &QWebEnginePage::loadStarted);
    view->loadStyleWithName(QStringLiteral("FortyNine"));
    // Starting a load withdraws readiness at once, even though the page before it was ready.
    EXPECT_FALSE(view->isPageReady());
    // The spy was still at zero after the refused navigations, so what is awaited here is the
    // announcement of the plain page.
    ASSERT_TRUE(waitReady(view.get(), ready));
    EXPECT_EQ(loads.count(), 1 + 3 + 1); // the page, three retries, the plain page
    EXPECT_EQ(view->readiness()->retries(), 0); // counted again for the plain page
    EXPECT_EQ(view->page()->url(), QUrl("zvstyle://plain/index.html"));
}

// Compares only the address the view has chosen, which is set as soon as loadStyleWithName
// returns, so no page needs to finish loading. The style has an index and a console page but none
// for queries.
TEST_F(ChatPage, PageKindFollowsTheViewsFlags)
{
    writeStyle(QStringLiteral("Kinds"), "<html><body>index page, long enough to count as ready</body></html>");
    writeStyle(QStringLiteral("Kinds"), "<html><body>console page, long enough to count as ready</body></html>", "console.html");
    view->setIsQuery(true);
    view->loadStyleWithName(QStringLiteral("Kinds"));
    EXPECT_EQ(view->webPage()->expectedURL(), QUrl("zvstyle://style/Kinds/index.html")); // no query page: the index
    // The query flag is still set here, so this also shows that the console flag wins when both
    // are on.
    view->setIsConsole(true);
    view->loadStyleWithName(QStringLiteral("Kinds"));
    EXPECT_EQ(view->webPage()->expectedURL(), QUrl("zvstyle://style/Kinds/console.html"));
    // Missing style: nothing loads.
    view->loadStyleWithName(QStringLiteral("Nowhere"));
    EXPECT_EQ(view->webPage()->expectedURL(), QUrl("zvstyle://style/Kinds/console.html"));
}

TEST_F(ChatPage, PageObjectOffersExactlyTheFourteenOperations)
{
    // Declared before the chat and the bridge, so it is destroyed after them; the chat holds a
    // pointer to it.
    std::unique_ptr<RecordingConnection> owned(static_cast<RecordingConnection *>(
        ZVAbstractIPC::createCounterpartWithUUID<RecordingConnection>(QStringLiteral("C-page-object"))));
    std::unique_ptr<ZVChannelUI> chat(static_cast<ZVChannelUI *>(
        ZVAbstractIPC::createCounterpartWithUUID<ZVChannelUI>(QStringLiteral("K-page-object"))));
    RecordingConnection &connection = *owned;
    chat->setConnection(&connection);
    ZVChannelJSBridge bridge(chat.get());
    // The bridge is set before the load, so the page has the chat's bridge from its start.
    view->setBridge(&bridge);
    load(QStringLiteral("Whisper"));

    // The lists are compared in order, so a missing, added or moved name fails.
    EXPECT_EQ(evalJSON(view.get(), QStringLiteral("Object.keys(window.zerovan)")).toStringList(), bridge.exportedNames());
    // A frozen object keeps page scripts from replacing or adding functions. The two globals that
    // Qt's web channel normally uses must be gone too, which leaves the object as the way to the
    // program.
    EXPECT_TRUE(eval(view.get(), QStringLiteral("Object.isFrozen(window.zerovan) && typeof window.qt === 'undefined'"
                                                " && typeof window.QWebChannel === 'undefined'")).toBool());
    // A name with a line break, one with a space, a number and an empty name must not send
    // anything, and neither may a star request for an unknown line. nilify is not offered, so
    // calling it throws and needs the try to let the script go on. The valid join stands last:
    // once its line arrives, the calls before it have had their turn.
    evalAsUser(view.get(), QStringLiteral("window.zerovan.joinChannel_('#a\\r\\nQUIT'); window.zerovan.joinChannel_('#a b');"
                                    "window.zerovan.joinChannel_(42); window.zerovan.joinChannel_('');"
                                    "try { window.zerovan.nilify(); } catch (e) {}"
                                    "window.zerovan.starPosts_('Lnot-here'); window.zerovan.joinChannel_('#other'); 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection.lines.isEmpty(); }, 30000));
    QTest::qWait(100); // nothing else may follow
    EXPECT_EQ(connection.lines, QStringList{"JOIN #other"});

    // The request reaches the program through a shared object and not through the connection, so a
    // spy on that object is needed. Its first argument must be true.
    QSignalSpy shown(ZVPageRequests::shared(), &ZVPageRequests::userListRequested);
    evalAsUser(view.get(), QStringLiteral("window.zerovan.showUserList(); 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 30000));
    EXPECT_TRUE(shown.at(0).at(0).toBool());
}

// Takes the page out of the chat area and puts it back, once for a reader who has scrolled up and
// once for one at the bottom. In between, the page shrinks and receives a line; afterwards size,
// lines, scroll position and the bridge must be as if it had stayed.
TEST_F(ChatPage, APageTakenOutOfTheChatAreaGivesUpItsFrameAndComesBackWhole)
{
    std::unique_ptr<RecordingConnection> owned(static_cast<RecordingConnection *>(
        ZVAbstractIPC::createCounterpartWithUUID<RecordingConnection>(QStringLiteral("C-taken-out"))));
    RecordingConnection &connection = *owned;
    std::unique_ptr<ZVChannelUI> chat(static_cast<ZVChannelUI *>(
        ZVAbstractIPC::createCounterpartWithUUID<ZVChannelUI>(QStringLiteral("K-taken-out"))));
    std::unique_ptr<ZVChannelUI> otherChat(static_cast<ZVChannelUI *>(
        ZVAbstractIPC::createCounterpartWithUUID<ZVChannelUI>(QStringLiteral("K-taken-out-other"))));
    chat->setConnection(&connection);
    ZVChannelJSBridge bridge(chat.get());
    view->setBridge(&bridge);
    QWidget otherPage;
    // The main window's chat area, one chat shown at a time.
    ZVMagicSplitView area;
    // The area asks for a page by chat: the view under test for the first chat and an empty widget
    // for the other, so switching chats moves the view out and in again.
    area.setPageProvider(
        [&](ZVChannelUI *c) -> QWidget * { return c == chat.get() ? view.get() : &otherPage; });
    area.resize(640, 480);
    area.show();
    area.setChannels({chat.get()});
    load(QStringLiteral("Whisper"));
    view->initWebView();
    QVariantList batch;
    // A hundred lines make the page taller than the view, which the scroll checks need. They are
    // also the base of the expected counts: 100 + 1 after the first case and 100 + 2 after the
    // second.
    for (int i = 0; i < 100; ++i)
        batch.append(record(QStringLiteral("L%1").arg(i), "msgMessage", {{"msgDescription", "line"}}));
    view->appendMessages(batch);

    // The view's focus proxy is the engine's own widget, whose size decides the page's viewport.
    // It is looked up once and must remain the same widget through both rounds.
    QWidget *engineView = view->focusProxy();
    ASSERT_NE(engineView, nullptr);
    auto scrollTop = [&] {
        return eval(view.get(), QStringLiteral("document.scrollingElement.scrollTop")).toInt();
    };
    // One pixel of difference is allowed, because scroll positions can be fractional while the
    // heights are whole numbers.
    auto atBottom = [&] {
        return eval(view.get(), QStringLiteral("(function(){var s=document.scrollingElement;"
                                               "return s.scrollHeight-s.scrollTop-s.clientHeight<=1;})()"))
            .toBool();
    };
    // The page has the view's height (its viewport follows the engine view's size).
    auto fullHeight = [&] {
        return eval(view.get(), QStringLiteral("window.innerHeight")).toInt() == view->height();
    };

    // The order of the cases matters: the second relies on the first having scrolled back to the
    // bottom, and its count includes the line the first one added.
    const struct
    {
        const char *what;
        int readerAt; // -1: at the bottom
        int linesAfter;
    } cases[] = {{"reader scrolled up", 300, 101}, {"reader at the bottom", -1, 102}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Layout and scrolling happen in the page's own time, so each round waits until the page
        // has its full height and is at the bottom before it sets the reader's position.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fullHeight() && atBottom(); }, 30000));
        if (c.readerAt >= 0) {
            eval(view.get(), QStringLiteral("document.scrollingElement.scrollTop=%1").arg(c.readerAt));
            ASSERT_TRUE(QTest::qWaitFor([&] { return scrollTop() == c.readerAt; }, 30000));
        }
        // Taken before the switch, since the engine view has a height of only one pixel while the
        // page is out.
        const QSize shownSize = engineView->size();

        // Another chat is selected: the page is handed back hidden, its
        // engine view no longer the chat's size.
        area.setChannels({otherChat.get()});
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(view->parentWidget(), nullptr);
        EXPECT_EQ(engineView->height(), 1);
        // A line arrives while the chat is not shown, added as the chat adds one.
        const QString id = QStringLiteral("N%1").arg(c.readerAt);
        view->appendMessage(record(id, "msgMessage", {{"msgDescription", "while away"}}));
        // A plain scroll request respects the reader. It comes while the page is one pixel high,
        // so whether the reader was at the bottom must be known from before the page shrank: a
        // reader at 300 has to stay there, and one at the bottom has to see the new line.
        view->scrollToBottom();

        area.setChannels({chat.get()});
        // The widget has its old size as soon as setChannels returns, without waiting; the page's
        // viewport follows later, which is why the height is awaited after this.
        EXPECT_EQ(engineView->size(), shownSize);
        ASSERT_TRUE(QTest::qWaitFor(fullHeight, 30000));
        EXPECT_EQ(
            eval(view.get(), QStringLiteral("document.querySelectorAll('#lines .message').length")).toInt(),
            c.linesAfter);
        EXPECT_EQ(eval(view.get(),
                       QStringLiteral("document.querySelector('#lines .message:last-child').dataset.id"))
                      .toString(),
                  id);
        if (c.readerAt >= 0) {
            EXPECT_EQ(scrollTop(), c.readerAt);
            // The reader is still at 300, where the ordinary request would leave the page. This
            // one moves it to the bottom regardless, as the next case expects at its start.
            view->scrollToBottomIgnoringPosition();
        } else {
            EXPECT_TRUE(atBottom()); // the new line in sight
        }
    }
    // The page's object still reaches the chat.
    EXPECT_EQ(evalJSON(view.get(), QStringLiteral("Object.keys(window.zerovan)")).toStringList(),
              bridge.exportedNames());
    evalAsUser(view.get(), QStringLiteral("window.zerovan.joinChannel_('#back'); 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection.lines.isEmpty(); }, 30000));
    // The list holds this one command and no more, so taking the page out and bringing it back
    // sent nothing by itself.
    EXPECT_EQ(connection.lines, QStringList{"JOIN #back"});
}

namespace {

// A line's text as the agent makes it: escaped, then its formatting codes
// turned into spans.
QString agentText(const QString &raw)
{
    // The order is needed: escaping after the spans were made would turn the spans themselves into
    // visible text.
    return ZVColorUtilities::coloredString(IRCStringExtensions::escapedString(raw));
}

// Clicks the middle of the first element `selector` matches, as a user would.
void clickSelector(ZVBaseWebView *view, const QString &selector)
{
    const QVariantList box = eval(view, QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                       "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                                            .arg(selector))
                                 .toList();
    ASSERT_EQ(box.size(), 2) << selector.toStdString();
    // Mouse events have to go to the engine's widget inside the view; the view itself is only the
    // fallback when it has no focus proxy.
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(box.at(0).toInt(), box.at(1).toInt());
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

} // namespace

TEST_F(ChatPage, WhisperLinksAddressesAndChannelsAsText)
{
    load(QStringLiteral("Whisper"));
    // Each address is followed by something that must not become part of it: a space, a comma, a
    // closing bracket, a formatting code, a semicolon or a quote. The typed anchor tag must stay
    // text, and the channel name has to lose the full stop after it.
    const QString raw = QStringLiteral(
        "see https://example.com/path?q=1&r=2 and www.example.org/x, ftp://f.example/a.txt (mailto:me@example.com) "
        "\x02irc://irc.example.net/#chan\x02 ircs://h.example:6697/x; https://q.example/\"onmouseover=x "
        "<a href=\"javascript:x\">no</a> and #zerovan.");
    view->appendMessage(record("U", "msgMessage", {{"msgNickname", "bob"}, {"msgDescription", agentText(raw)}}));
    const QVariantList links = evalJSON(view.get(), QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message .text a')).map(function(a){"
        "return [a.className, a.getAttribute('href'), a.textContent, a.getAttribute('data-channel') || ''];})")).toList();
    const QVariantList expected{
        QVariantList{"link", "https://example.com/path?q=1&r=2", "https://example.com/path?q=1&r=2", ""},
        QVariantList{"link", "http://www.example.org/x", "www.example.org/x", ""},
        QVariantList{"link", "ftp://f.example/a.txt", "ftp://f.example/a.txt", ""},
        QVariantList{"link", "mailto:me@example.com", "mailto:me@example.com", ""},
        QVariantList{"link", "irc://irc.example.net/#chan", "irc://irc.example.net/#chan", ""},
        QVariantList{"link", "ircs://h.example:6697/x", "ircs://h.example:6697/x", ""},
        QVariantList{"link", "https://q.example/", "https://q.example/", ""},
        QVariantList{"channel", "#", "#zerovan", "#zerovan"},
    };
    EXPECT_EQ(links, expected);
    // The text reads as it came; nothing of it became markup.
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .message .text').textContent")).toString(),
              QString(raw).remove(QChar(0x02)));
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelectorAll('#lines [onmouseover], #lines a[href^=javascript]').length"))
                  .toInt(),
              0);

    // A click on an address goes through the link policy; one on a channel
    // asks the program to join it.
    QList<QUrl> opened;
    // Collects the addresses instead of opening them. The delegate is shared and this function
    // refers to a local list, so it must be taken out again before the test ends; the checks in
    // between do not return early.
    ZVWebViewDelegate::shared()->setOpener([&](const QUrl &url) { opened.append(url); });
    clickSelector(view.get(), QStringLiteral("#lines a.link"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
    // value(0) gives an empty address when nothing was opened, so a missed click fails the
    // comparison instead of reading beyond the list.
    EXPECT_EQ(opened.value(0), QUrl(QStringLiteral("https://example.com/path?q=1&r=2")));
    ZVWebViewDelegate::shared()->setOpener({});
    // Each link takes the keyboard's focus like any link.
    EXPECT_EQ(eval(view.get(), QStringLiteral("(function(){var a=document.querySelector('#lines a.channel');a.focus();"
                                              "return document.activeElement===a;})()")).toBool(),
              true);
}

TEST_F(ChatPage, PlainLinksAddressesAsText)
{
    // The whole line is compared with "<bob> " and the raw text, so no time may stand in front.
    ZVTimestampController::shared()->loadPreferences({{QStringLiteral("styleTS"), 0}});
    load(QStringLiteral("Plain"));
    const QString raw = QStringLiteral("see https://example.com/p?q=1, www.example.org/x and <a href=\"javascript:x\">no</a>.");
    view->appendMessage(record("U", "msgMessage", {{"msgNickname", "bob"}, {"msgDescription", agentText(raw)}}));
    const QVariantList links = evalJSON(view.get(), QStringLiteral(
        "Array.from(document.querySelectorAll('#lines .message a')).map(function(a){"
        "return [a.getAttribute('href'), a.textContent];})")).toList();
    // The comma after the first address is left out of the link, and the typed anchor adds no
    // third entry.
    const QVariantList expected{
        QVariantList{"https://example.com/p?q=1", "https://example.com/p?q=1"},
        QVariantList{"http://www.example.org/x", "www.example.org/x"},
    };
    EXPECT_EQ(links, expected);
    EXPECT_EQ(eval(view.get(), QStringLiteral("document.querySelector('#lines .message').textContent")).toString(),
              QStringLiteral("<bob> ") + raw);
    ZVTimestampController::shared()->loadPreferences(ZVTimestampController::shared()->defaults());

    QList<QUrl> opened;
    ZVWebViewDelegate::shared()->setOpener([&](const QUrl &url) { opened.append(url); });
    clickSelector(view.get(), QStringLiteral("#lines a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
    EXPECT_EQ(opened.value(0), QUrl(QStringLiteral("https://example.com/p?q=1")));
    ZVWebViewDelegate::shared()->setOpener({});
}

TEST_F(ChatPage, FormattingCodesRenderAsTheyMean)
{
    load(QStringLiteral("Whisper"));
    // Each case marks the word "W"; `property` of its computed style must read `value` ("=text" the text's own).
    struct Case
    {
        const char *raw;
        const char *property;
        const char *value;
    };
    // The string literals are split after some codes because a hexadecimal escape in C++ takes
    // every hex digit that follows: without the break, "\x03" and "04" would be read as one
    // number. "99" stands for the text's own colour, also after another colour and as the
    // foreground of a pair. The last case holds control characters that must vanish and leave W
    // unformatted.
    const Case cases[] = {
        {"\x1DW\x1D", "fontStyle", "italic"},
        {"\x1AW\x1A", "fontStyle", "italic"},
        {"\x1EW\x1E", "textDecorationLine", "line-through"},
        {"\x1FW\x1F", "textDecorationLine", "underline"},
        {"\x11W\x11", "fontFamily", "monospace"},
        {"\x02W\x02", "fontWeight", "700"},
        {"\x03" "04W", "color", "rgb(255, 0, 0)"},
        {"\x03" "4,12W", "backgroundColor", "rgb(0, 0, 255)"},
        {"\x03" "50W", "color", "rgb(181, 0, 181)"},
        {"\x03" "99W", "color", "=text"},
        {"\x03" "04a\x03" "99W", "color", "=text"},
        {"\x03" "99,04W", "backgroundColor", "rgb(255, 0, 0)"},
        {"\x04" "00FF00W", "color", "rgb(0, 255, 0)"},
        {"a\x01" "b\x07W\x1B", "fontStyle", "normal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        // All cases share one page and one id, so the script looks at the last line only.
        view->appendMessage(record("F", "msgMessage", {{"msgNickname", "bob"}, {"msgDescription", agentText(QString::fromLatin1(c.raw))}}));
        // Finds the text node that holds W and reads the style of its parent element, since a text
        // node has no computed style and W may sit inside spans. The same property of the whole
        // text is returned for the "=text" cases. Without any W the three empty strings keep the
        // list at its expected length.
        const QVariantList found = evalJSON(view.get(), QStringLiteral(
            "(function(){var t=document.querySelector('#lines .message:last-child .text');"
            "var w=document.createTreeWalker(t,NodeFilter.SHOW_TEXT,null),n;"
            "while((n=w.nextNode()))if(n.nodeValue.indexOf('W')>=0)break;"
            "if(!n)return ['','',''];"
            "return [getComputedStyle(n.parentNode)['%1'],getComputedStyle(t)['%1'],t.textContent];})()")
            .arg(QLatin1String(c.property))).toList();
        ASSERT_EQ(found.size(), 3);
        const QString value = found.at(0).toString();
        if (QLatin1String(c.value) == QLatin1String("=text"))
            EXPECT_EQ(value, found.at(1).toString());
        else
            EXPECT_TRUE(value.contains(QLatin1String(c.value))) << value.toStdString();
        // No control character reaches the page.
        for (const QChar ch : found.at(2).toString())
            EXPECT_GE(ch.unicode(), 0x20) << int(ch.unicode());
        // W must still be there and be the last character, so a closing code after it leaves no
        // trace in the text.
        EXPECT_TRUE(found.at(2).toString().endsWith(QLatin1Char('W')));
    }
}

} // namespace chat_page_test
