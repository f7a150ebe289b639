// ctest-labels: network
// Sent-line history: browsing a list back and forth, the per-chat and the
// shared lists, secrets kept out, the keys that browse, and the
// recent-messages menu beside the input line.

#include "tests/gui/windows/InputScene.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/input/AGHistoryController.h"
#include "gui/windows/input/ZVHistoryImageView.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace history_test {

namespace {

using InputScene::press;
using InputScene::settle;
using InputScene::type;

// Sending goes through the real field and its Return key, so the input line itself fills the
// history; the tests then read the lists back as plain strings.
class History : public InputScene::Scene
{
protected:
    // The text goes in as one insertion, as a paste would, so line breaks inside it stay part of a
    // single message. Clearing the field and settling first keeps left-over text out of what is
    // sent.
    void send(const QString &text)
    {
        field()->setString(QString());
        settle();
        field()->insertPlainText(text);
        press(field(), Qt::Key_Return);
    }
    // Flattens the entries to "text@name" in list order, oldest first, so one comparison covers
    // both parts: "hello" sent in #a reads "hello@#a".
    static QStringList texts(const AGHistoryController *list)
    {
        QStringList out;
        for (const AGHistoryController::Entry &entry : list->current())
            out << entry.text + QLatin1Char('@') + entry.name;
        return out;
    }
};

// The index counts from the oldest entry. With a, b, c sent, one step older gives c at 2, then b
// at 1 and a at 0; another step older stays on a. Going newer gives b, then c, and a step past the
// newest returns "x" with index -1.
TEST_F(History, BrowsingStepsThroughTheSentTextsAndGivesBackWhatWasTyped)
{
    struct Step
    {
        char op; // '<' older, '>' newer, '+' add
        const char *value; // the text given back, or the text added
        int index;         // the position afterwards (-1: not browsing)
    };
    struct Case
    {
        QStringList sent;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {{"a", "b", "c"},
         {{'<', "c", 2}, {'<', "b", 1}, {'<', "a", 0}, {'<', "a", 0}, {'>', "b", 1}, {'>', "c", 2}, {'>', "x", -1}}},
        {{}, {{'<', "x", -1}, {'>', "x", -1}}},
        {{"a"}, {{'>', "x", -1}, {'<', "a", 0}, {'>', "x", -1}}},
        // Adding while browsing starts again from the newest.
        {{"a", "b", "c"}, {{'<', "c", 2}, {'<', "b", 1}, {'+', "d", -1}, {'<', "d", 3}}},
    };
    for (const Case &c : cases) {
        // Each case has its own list, so no entries or position carry over from the case before.
        AGHistoryController list;
        for (const QString &text : c.sent)
            list.addString(text, QStringLiteral("#a"));
        int at = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(c.sent.join(QLatin1Char(',')).toStdString() + " step " + std::to_string(at++));
            if (step.op == '+') {
                list.addString(QString::fromUtf8(step.value), QStringLiteral("#a"));
            } else {
                // "x" plays the text standing in the line. It comes back when there is nothing to
                // browse to: on an empty list, or on a step newer than the newest entry.
                const QString given = step.op == '<' ? list.getOlder(QStringLiteral("x")) : list.getNewer(QStringLiteral("x"));
                EXPECT_EQ(given, QString::fromUtf8(step.value));
            }
            EXPECT_EQ(list.index(), step.index);
            // The typed text is held as a backup exactly while browsing; outside it the backup
            // must be empty, or old text could return later.
            EXPECT_EQ(list.currentBackup().isEmpty(), step.index == -1);
        }
    }
}

TEST_F(History, SentTextsReachTheChatsListAndTheSharedOneButSecretsNever)
{
    AGHistoryController *shared = AGHistoryController::shared();
    // The shared list outlives a single test, so its contents are checked relative to this
    // starting size.
    const qsizetype sharedBefore = shared->current().size();

    // globalHistory on: the chats use the shared list.
    ZCController::shared()->setGlobalHistory(true);
    EXPECT_EQ(AGHistoryController::forChannel(chat("#a")), shared);
    send(QStringLiteral("one\r\ntwo\n\n\nthree"));
    // The pasted text has several lines but counts as one entry.
    EXPECT_EQ(shared->current().size(), sharedBefore + 1);

    // With the switch off each chat gets a list of its own, yet the shared list goes on receiving
    // the same texts, as the last comparison shows.
    ZCController::shared()->setGlobalHistory(false);
    // Three of the five hold a password or a channel key: the identify, the join with "key" and
    // the ghost. Only "/join #a" and "hello" may be remembered.
    for (const char *text : {"/msg NickServ identify pw", "/join #k key", "/ns ghost me pw", "/join #a", "hello"})
        send(QString::fromUtf8(text));
    select("#b");
    send(QStringLiteral("in b"));
    EXPECT_EQ(texts(AGHistoryController::forChannel(chat("#a"))), (QStringList{"/join #a@#a", "hello@#a"}));
    EXPECT_EQ(texts(AGHistoryController::forChannel(chat("#b"))), QStringList{"in b@#b"});
    // Skipping the first sharedBefore entries leaves those of this test. The first one shows that
    // "\r\n" is stored as "\n" while the blank lines are kept.
    EXPECT_EQ(texts(shared).mid(sharedBefore),
              (QStringList{"one\ntwo\n\n\nthree@#a", "/join #a@#a", "hello@#a", "in b@#b"}));
    // The secrets still went out.
    EXPECT_TRUE(sentLines().contains(QStringLiteral("MSG NickServ identify pw")));
    // The controller is shared by the tests, so the switch is put back to the value the menu test
    // relies on.
    ZCController::shared()->setGlobalHistory(true);
}

TEST(HistorySecrets, EveryServicePasswordFormIsASecretAliasesIncluded)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The aliases live in the standard defaults, which other tests read too; the former value is
    // kept here and put back at the end.
    const QVariant before = defaults->value(QStringLiteral("aliases"));
    const auto alias = [](const char *typed, const char *command) {
        return QVariantMap{{QStringLiteral("alias"), QString::fromLatin1(typed)},
                           {QStringLiteral("fullCommand"), QString::fromLatin1(command)}};
    };
    // Each alias hides the password in another way: behind a message to NickServ, behind /ns, in
    // the second command after a ";", or as a bare text that is secret by its first word. "/greet"
    // is the harmless counterpart.
    defaults->setValue(QStringLiteral("aliases"),
                       QVariantList{alias("/nsid $1", "/msg NickServ ID $1"), alias("/rel $1 $2", "/ns release $1 $2"),
                                    alias("/twice $1", "/me waves;/msg nickserv recover $1"),
                                    alias("/here $1", "regain $1"), alias("/greet $1", "/msg $1 hello")});
    // The chat matters as well as the text: "id pw" is a secret when written to NickServ. Alias
    // names match in either case, as "/NSID" shows, but only as whole words, so "/nsidx" is not
    // taken for "/nsid".
    const struct
    {
        const char *text;
        const char *chat;
        bool secret;
    } cases[] = {
        {"/msg NickServ ID pw", "#a", true},
        {"/msg NickServ ID account pw", "#a", true},
        {"/quote PRIVMSG NickServ :RELEASE me pw", "#a", true},
        {"/ns regain me pw", "#a", true},
        {"/msg NickServ RECOVER me pw", "#a", true},
        {"id pw", "NickServ", true},
        {"recover me pw", "NickServ", true},
        {"/nsid pw", "#a", true},
        {"/NSID account pw", "#a", true},
        {"/rel me pw", "#a", true},
        {"/twice pw", "#a", true},
        {"/here me pw", "NickServ", true},
        {"/here me pw", "#b", true}, // a message starting so is masked to anyone
        {"/greet bob", "#a", false},
        {"/nsidx pw", "#a", false},
        {"hello", "NickServ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AGHistoryController::isSecret(QString::fromLatin1(c.text), QString::fromLatin1(c.chat)), c.secret)
            << c.text << " in " << c.chat;
    // An invalid value means that nothing was stored, so the key is removed rather than written
    // back empty.
    if (before.isValid())
        defaults->setValue(QStringLiteral("aliases"), before);
    else
        defaults->removeValue(QStringLiteral("aliases"));
}

// Each mode is tried with and without its modifier; a combination that does not browse must leave
// "typed" in the line.
TEST_F(History, KeysBrowseTheSelectedChatsHistory)
{
    // With lists per chat, the newest entry for #a is "second", whatever the shared list holds.
    ZCController::shared()->setGlobalHistory(false);
    for (const char *text : {"first", "second"})
        send(QString::fromUtf8(text));
    struct Case
    {
        int mode;
        Qt::KeyboardModifiers modifiers;
        const char *older; // after one step back
    };
    // Mode 0 browses with the plain arrow and mode 1 with Control held. In mode 2 neither
    // combination browses.
    const Case cases[] = {
        {0, Qt::NoModifier, "second"},
        {1, Qt::ControlModifier, "second"},
        {1, Qt::NoModifier, "typed"},
        {2, Qt::NoModifier, "typed"},
        {2, Qt::ControlModifier, "typed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(int(c.modifiers)));
        set("keyboardBrowseHistory", c.mode);
        field()->setString(QString());
        settle();
        type(field(), QStringLiteral("typed"));
        press(field(), Qt::Key_Up, c.modifiers);
        settle();
        EXPECT_EQ(field()->string(), QString::fromUtf8(c.older));
        press(field(), Qt::Key_Down, c.modifiers);
        settle();
        // This holds in both situations: a browsing key gives the typed text back, and a key that
        // does not browse has not changed it.
        EXPECT_EQ(field()->string(), QStringLiteral("typed"));
        // Puts the list back to "not browsing", so a case that left it in the middle can't shift
        // the next one.
        AGHistoryController::forChannel(chat("#a"))->resetPosition();
    }
    set("keyboardBrowseHistory", 0);
    // Two steps from the newest entry: first "second", then "first".
    press(field(), Qt::Key_Up);
    press(field(), Qt::Key_Up);
    settle();
    EXPECT_EQ(field()->string(), QStringLiteral("first"));
    ZCController::shared()->setGlobalHistory(true);
}

TEST_F(History, RecentMessagesMenuShowsTheLastFiveAndChoosingFillsTheLine)
{
    ZVHistoryImageView *button = input->historyButton();
    ASSERT_TRUE(button);
    // Builds a new menu on each call, so the titles show the history as it is at that moment.
    const auto titles = [&] {
        std::unique_ptr<QMenu> menu = button->recentMessagesMenu();
        QStringList out;
        for (QAction *action : menu->actions())
            out << action->text();
        return out;
    };
    // The empty menu can be checked only while no earlier test has filled the shared list.
    if (AGHistoryController::shared()->current().isEmpty()) {
        EXPECT_EQ(titles(), QStringList{"No Recent Messages"});
    }
    // Seven texts are more than the menu's five places, so the oldest ones must drop out.
    for (int i = 1; i <= 7; ++i)
        send(QStringLiteral("text %1").arg(i));
    select("#b");
    // A secret sent between two ordinary texts must leave no trace: "in b" is followed directly by
    // "text 7" in the menu.
    send(QStringLiteral("PASS hunter2"));
    send(QStringLiteral("in b"));
    EXPECT_EQ(titles(), (QStringList{"Recent Messages", "    \"in b\" to #b", "    \"text 7\" to #a",
                                     "    \"text 6\" to #a", "    \"text 5\" to #a", "    \"text 4\" to #a"}));

    std::unique_ptr<QMenu> menu = button->recentMessagesMenu();
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    const qsizetype before = sentCount();
    // Position 0 is the heading and 1 is "in b", so 2 is "text 7". The line receives the bare
    // text, without the indent, quotes and chat name of the title.
    menu->actions().at(2)->trigger();
    settle();
    EXPECT_EQ(field()->string(), QStringLiteral("text 7"));
    EXPECT_TRUE(sentLines(before).isEmpty());
    // The menu opens 5 to the left of the button's top left corner and 6 below it, in screen
    // coordinates.
    EXPECT_EQ(button->menuPosition(), button->mapToGlobal(QPoint(-5, 6)));
}

} // namespace

} // namespace history_test
