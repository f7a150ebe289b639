// ctest-labels: network
// Tab completion in the input line over the counterparts of a FakeAgent's
// snapshot: nicknames (cycling, wrapping, the suffix, last-spoke order,
// marks and case ignored), channels of one or all connections, the agent's
// command words, what Tab does on an empty line, and the completion delay.

#include "tests/gui/windows/InputScene.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCConnectionController.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace completion_test {

namespace {

using InputScene::press;
using InputScene::settle;
using InputScene::type;

class Completion : public InputScene::Scene
{
protected:
    QString selected() const { return field()->textCursor().selectedText(); }
    void spoke(const char *nickname, int minutesAgo)
    {
        for (ZVAbstractPerson *person : chat("#a")->users())
            if (person->nickname() == QString::fromUtf8(nickname))
                qobject_cast<ZVPersonUI *>(person)->setLastSpokeDate(
                    minutesAgo < 0 ? QDateTime() : QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
    }
    static ZVPersonUI *memberNamed(ZVChannelUI *chat, const char *nickname)
    {
        for (ZVAbstractPerson *member : chat->users())
            if (member->nickname() == QString::fromUtf8(nickname))
                return qobject_cast<ZVPersonUI *>(member);
        ADD_FAILURE() << "no member " << nickname;
        return nullptr;
    }
    // The field after each of `count` Tabs on `word`, typed afresh; with
    // `untilWrap` it stops when the first candidate comes round again.
    QStringList tabs(const QString &word, int count, bool untilWrap = false)
    {
        field()->setString(QString());
        settle();
        type(field(), word);
        QStringList seen;
        for (int i = 0; i < count; ++i) {
            press(field(), Qt::Key_Tab);
            if (untilWrap && !seen.isEmpty() && field()->string() == seen.first())
                break;
            seen << field()->string();
        }
        return seen;
    }
};

TEST_F(Completion, TabCompletesInPlaceAndTheNextKeyEndsIt)
{
    // The chat keeps its members in the snapshot's order.
    QStringList order;
    for (ZVAbstractPerson *person : chat("#a")->users())
        order << person->nickname();
    ASSERT_EQ(order, (QStringList{"alice", "Alan", "albert", "\u00c9mile"}));
    ASSERT_EQ(input->allMnemonics(), (QStringList{"join", "jump", "msg", "NowPlaying", "part"}));

    struct Case
    {
        const char *chat;
        const char *typed;
        int tabs;
        const char *after; // typed after the Tabs
        const char *text;
        const char *selected;
        bool anyKey = false;
    };
    const Case cases[] = {
        {"#a", "al", 1, "", "alice", "ice"},
        {"#a", "al", 2, "", "Alan", "an"},
        {"#a", "al", 3, "", "albert", "bert"},
        {"#a", "al", 4, "", "alice", "ice"}, // wraps
        {"#a", "al", 1, " ", "alice: ", ""}, // the suffix's space is the only one
        {"#a", "al", 2, " ", "Alan: ", ""},
        {"#a", "hi al", 1, " ", "hi alice ", ""}, // not the first word: no suffix
        {"#a", "ALICE", 1, "", "alice: ", ""},    // same but for case: ends at once
        {"#a", "\u00e9mi", 1, "", "\u00c9mile", "le"},
        {"#a", "al ", 1, "", "al ", ""}, // a trailing space: nothing to complete
        {"#a", "al", 1, "x", "alice: x", "", true},
        // Punctuation ends the completion keeping the completed nick.
        {"#a", "al", 1, ": hello", "alice: hello", ""},
        {"#a", "al", 2, ", hi", "Alan, hi", ""},
        {"#a", "hi al", 1, "!", "hi alice!", ""},
        {"#a", "/jo", 1, "", "/join", "in"},
        {"#a", "/jo", 1, " ", "/join ", ""},
        {"#a", "/now", 1, "", "/NowPlaying", "Playing"},
        {"#a", "/nick al", 1, "", "/nick al", ""}, // no completion while changing the nickname
        {"#a", "/join #", 3, "", "/join #a", "a"}, // this connection's channels, wrapping
        {"#a", "/go #", 3, "", "/go #c", "c"},     // every connection's channels
        {"bob", "", 1, "", "/join #", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.chat) + " / " + c.typed + " / " + std::to_string(c.tabs) + " / " + c.after);
        set("lastSpokeOrder", false);
        set("anyKeyCompletion", c.anyKey);
        select(c.chat);
        field()->setString(QString());
        settle();
        type(field(), QString::fromUtf8(c.typed));
        for (int i = 0; i < c.tabs; ++i)
            press(field(), Qt::Key_Tab);
        type(field(), QString::fromUtf8(c.after));
        EXPECT_EQ(field()->string(), QString::fromUtf8(c.text));
        EXPECT_EQ(selected(), QString::fromUtf8(c.selected));
    }
    EXPECT_TRUE(sentLines().isEmpty());
}

TEST_F(Completion, LastSpokeOrderPutsRecentSpeakersFirstAndAnEmptyWordOffersOnlyThem)
{
    spoke("albert", 1);
    spoke("alice", 10);
    spoke("Alan", -1);
    const auto tabs = [&](const char *typed, int count) {
        field()->setString(QString());
        settle();
        type(field(), QString::fromUtf8(typed));
        QStringList seen;
        for (int i = 0; i < count; ++i) {
            press(field(), Qt::Key_Tab);
            seen << field()->string();
        }
        return seen;
    };
    set("lastSpokeOrder", true);
    EXPECT_EQ(tabs("al", 4), (QStringList{"albert", "alice", "Alan", "albert"}));
    // An empty line in a channel: the people who have spoken, newest first.
    EXPECT_EQ(tabs("", 3), (QStringList{"albert", "alice", "albert"}));
    set("lastSpokeOrder", false);
    EXPECT_EQ(tabs("al", 3), (QStringList{"alice", "Alan", "albert"}));
    // Nobody has spoken: an empty word offers everyone.
    spoke("albert", -1);
    spoke("alice", -1);
    set("lastSpokeOrder", true);
    EXPECT_EQ(tabs("", 2), (QStringList{"alice", "Alan"}));
}

TEST_F(Completion, TabsFollowTheMembersAsTheyChange)
{
    // #b's members change between completions the way the agent changes
    // them: renames, speaking, leaving, joining, a person listed twice.
    ZVChannelUI *b = chat("#b");
    const QString c1 = QStringLiteral("conn-1");
    const auto join = [&](const char *nickname, quint64 at) {
        b->insertUserDictionariesAtIndexes({InputScene::member(QString::fromUtf8(nickname), c1)}, RBIndexSet(at));
    };
    const auto person = [&](const char *nickname) { return memberNamed(b, nickname); };
    const auto leave = [&](const char *nickname) {
        b->removeUserDictionariesAtIndexes(RBIndexSet(quint64(b->users().indexOf(person(nickname)))));
    };
    const auto rename = [&](const char *from, const char *to) {
        person(from)->identity()->setNickname(QString::fromUtf8(to));
    };
    const auto spoke = [&](const char *nickname, int seconds) {
        person(nickname)->setLastSpokeDate(seconds == 0 ? QDateTime()
                                                        : QDateTime::currentDateTimeUtc().addSecs(seconds));
    };
    join("ann", 0);
    join("Anna", 1);
    join("anton", 2);
    join("bo", 3);
    set("lastSpokeOrder", false);
    select("#b");
    settle();
    const auto cycle = [&] { return tabs(QStringLiteral("an"), 4); };

    struct Step
    {
        const char *what;
        std::function<void()> change;
        QStringList cycle;
        bool settled = false; // the event loop runs between the change and the Tabs
    };
    const Step steps[] = {
        {"as listed", [] {}, {"ann", "Anna", "anton", "ann"}},
        {"renamed out", [&] { rename("anton", "bert"); }, {"ann", "Anna", "ann", "Anna"}},
        {"renamed in", [&] { rename("bert", "andy"); }, {"ann", "Anna", "andy", "ann"}},
        {"left", [&] { leave("Anna"); }, {"ann", "andy", "ann", "andy"}, true},
        {"joined", [&] { join("anika", 0); }, {"anika", "ann", "andy", "anika"}},
        {"one left, one joined", [&] { leave("bo"); join("anders", 3); }, {"anika", "ann", "andy", "anders"}},
        {"spoke", [&] { set("lastSpokeOrder", true); spoke("andy", -60); }, {"andy", "anika", "ann", "anders"}},
        {"spoke later", [&] { spoke("anders", -30); spoke("anika", -1); }, {"anika", "anders", "andy", "ann"}},
        {"spoke again", [&] { spoke("andy", 60); }, {"andy", "anika", "anders", "ann"}},
        {"date set back", [&] { spoke("andy", -120); }, {"anika", "anders", "andy", "ann"}},
        {"joined before them", [&] { join("ansel", 0); }, {"anika", "anders", "andy", "ansel"}},
        {"left before them", [&] { leave("ansel"); }, {"anika", "anders", "andy", "ann"}},
        {"silent again", [&] { spoke("andy", 0); spoke("anika", 0); spoke("anders", 0); },
         {"anika", "ann", "andy", "anders"}},
        {"listed twice", [&] { b->insertUsers({person("ann")}, RBIndexSet(quint64(b->users().size()))); },
         {"anika", "ann", "andy", "anders"}, true},
        {"renamed while listed twice", [&] { rename("ann", "annie"); }, {"anika", "annie", "andy", "anders"}},
        {"a whole new list",
         [&] {
             QList<ZVAbstractPerson *> reversed = b->users().toList();
             std::reverse(reversed.begin(), reversed.end());
             b->setUsers(reversed);
         },
         {"annie", "anders", "andy", "annie"}},
        {"renamed after a whole new list", [&] { rename("anders", "anton"); }, {"annie", "anton", "andy", "annie"}},
        {"destroyed while listed", [&] { delete person("andy"); }, {"annie", "anton", "annie", "anton"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (step.settled)
            settle();
        EXPECT_EQ(cycle(), step.cycle);
    }

    // Another chat's members are not offered here, nor these there.
    const auto typeIn = [&](const char *name, const char *typed) {
        select(name);
        field()->setString(QString());
        settle();
        type(field(), QString::fromUtf8(typed));
    };
    typeIn("#a", "an");
    press(field(), Qt::Key_Tab);
    EXPECT_EQ(field()->string(), "an");
    typeIn("#a", "al");
    press(field(), Qt::Key_Tab);
    EXPECT_EQ(field()->string(), "alice");
    typeIn("#b", "al");
    press(field(), Qt::Key_Tab);
    EXPECT_EQ(field()->string(), "al");

    b->removeUsersAtLocations(RBIndexSet::range(0, quint64(b->users().size())));
    settle();
}

// The list reports some changes at several places at once, and replaces
// members in place; the candidates follow each such change between Tabs,
// as they follow a member deleted while listed, which the list does not
// report, and the speaking order keeps the chat's order among equal times
// however members came and went before them.
TEST_F(Completion, TabsFollowChangesAtSeveralPlacesAndReplacements)
{
    ZVChannelUI *d = chat("#d");
    const QString c2 = QStringLiteral("conn-2");
    const auto dictionaries = [&](std::initializer_list<const char *> nicknames) {
        QVariantList out;
        for (const char *nickname : nicknames)
            out.append(InputScene::member(QString::fromUtf8(nickname), c2));
        return out;
    };
    const auto places = [](std::initializer_list<quint64> indexes) {
        RBIndexSet set;
        for (const quint64 index : indexes)
            set.addIndex(index);
        return set;
    };
    const auto person = [&](const char *nickname) { return memberNamed(d, nickname); };
    const auto at = [&](const char *nickname) { return quint64(d->users().indexOf(person(nickname))); };
    const QDateTime noon = QDateTime::currentDateTimeUtc().addSecs(-3600);
    d->insertUserDictionariesAtIndexes(dictionaries({"ann", "bo", "Anna", "bea", "anton"}), RBIndexSet::range(0, 5));
    set("lastSpokeOrder", true);
    select("#d");
    settle();
    // The candidates for "an": Tab until they wrap.
    const auto cycle = [&] { return tabs(QStringLiteral("an"), 12, true); };

    struct Step
    {
        const char *what;
        std::function<void()> change;
        QStringList cycle;
    };
    const Step steps[] = {
        {"as listed", [] {}, {"ann", "Anna", "anton"}},
        {"two joined apart", [&] { d->insertUserDictionariesAtIndexes(dictionaries({"andy", "anika"}), places({1, 4})); },
         {"ann", "andy", "Anna", "anika", "anton"}},
        {"renamed after joining", [&] { person("anika")->identity()->setNickname(QStringLiteral("annika")); },
         {"ann", "andy", "Anna", "annika", "anton"}},
        {"two left apart", [&] { d->removeUserDictionariesAtIndexes(places({at("ann"), at("Anna")})); },
         {"andy", "annika", "anton"}},
        {"replaced by another",
         [&] {
             d->replaceUsersAtIndexes(RBIndexSet(at("bo")),
                                      {QVariant::fromValue<QObject *>(ZVPersonUI::createCounterpartFromDictionary(
                                          InputScene::member(QStringLiteral("ansel"), c2), d))});
         },
         {"andy", "ansel", "annika", "anton"}},
        {"replaced by itself",
         [&] { d->replaceUsersAtIndexes(RBIndexSet(0), {QVariant::fromValue<QObject *>(person("andy"))}); },
         {"andy", "ansel", "annika", "anton"}},
        // Equal times keep the chat's order, also of a member who came later.
        {"spoke at the same time",
         [&] {
             person("anton")->setLastSpokeDate(noon);
             person("ansel")->setLastSpokeDate(noon);
         },
         {"ansel", "anton", "andy", "annika"}},
        {"one joined before them and spoke with them",
         [&] {
             d->insertUserDictionariesAtIndexes(dictionaries({"ant"}), RBIndexSet(0));
             person("ant")->setLastSpokeDate(noon);
         },
         {"ant", "ansel", "anton", "andy", "annika"}},
        {"a speaker left", [&] { d->removeUserDictionariesAtIndexes(RBIndexSet(at("ansel"))); },
         {"ant", "anton", "andy", "annika"}},
        {"one joined first and spoke with them",
         [&] {
             d->insertUserDictionariesAtIndexes(dictionaries({"anya"}), RBIndexSet(0));
             person("anya")->setLastSpokeDate(noon);
         },
         {"anya", "ant", "anton", "andy", "annika"}},
        {"listed twice, one place left",
         [&] {
             d->insertUsers({person("andy")}, RBIndexSet(quint64(d->users().size())));
             d->removeUserDictionariesAtIndexes(RBIndexSet(at("andy")));
             person("andy")->identity()->setNickname(QStringLiteral("anders"));
             person("anders")->setLastSpokeDate(noon.addSecs(60));
         },
         {"anders", "anya", "ant", "anton", "annika"}},
        {"deleted while listed, then one joined",
         [&] {
             delete person("ant");
             d->insertUserDictionariesAtIndexes(dictionaries({"anouk"}), RBIndexSet(1));
         },
         {"anders", "anya", "anton", "anouk", "annika"}},
        {"renamed and spoke after that", [&] {
             person("annika")->identity()->setNickname(QStringLiteral("anja"));
             person("anja")->setLastSpokeDate(noon.addSecs(120));
         },
         {"anja", "anders", "anya", "anton", "anouk"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(cycle(), step.cycle);
    }
    d->removeUsersAtLocations(RBIndexSet::range(0, quint64(d->users().size())));
    settle();
}

// A split in a chat of several hundred members: members leave one at a
// time and in a scattered batch from all over the list, others join at
// places between them, and the Tabs offer exactly the members of the word
// left, in the chat's order.
TEST_F(Completion, TabsAfterASplitInABigChatOfferTheMembersLeftInOrder)
{
    ZVChannelUI *b = chat("#b");
    const QString c1 = QStringLiteral("conn-1");
    const auto named = [&](const char *stem, int number) {
        return InputScene::member(QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(number, 3, 10, QLatin1Char('0')), c1);
    };
    // Every twentieth member has a nickname the Tabs are on.
    QVariantList everyone;
    for (int i = 0; i < 900; ++i)
        everyone.append(named(i % 20 ? "m" : "tab", i));
    b->insertUserDictionariesAtIndexes(everyone, RBIndexSet::range(0, 900));
    set("lastSpokeOrder", false);
    select("#b");
    settle();
    const auto listed = [&] {
        QStringList names;
        for (ZVAbstractPerson *member : b->users())
            if (member->nickname().startsWith(QLatin1String("tab")))
                names << member->nickname();
        return names;
    };
    const auto offered = [&] { return tabs(QStringLiteral("tab"), 200, true); };
    ASSERT_EQ(listed().size(), 45);
    ASSERT_EQ(offered(), listed());

    QRandomGenerator random(7);
    const auto anywhere = [&](int past) { return quint64(random.bounded(b->users().size() + past)); };
    for (int i = 0; i < 300; ++i)
        b->removeUserDictionariesAtIndexes(RBIndexSet(anywhere(0)));
    RBIndexSet batch;
    for (quint64 at = 3; at < quint64(b->users().size()); at += 40)
        batch.addIndex(at);
    b->removeUserDictionariesAtIndexes(batch);
    for (int i = 0; i < 12; ++i)
        b->insertUserDictionariesAtIndexes({named("tab", 900 + i)}, RBIndexSet(anywhere(1)));
    EXPECT_EQ(offered(), listed());

    b->removeUsersAtLocations(RBIndexSet::range(0, quint64(b->users().size())));
    settle();
}

// "Completion delay" is how long after a Tab another Tab still shows the
// next candidate; a later Tab completes from the candidate shown, as if it
// had been typed. The pause is the key events' own time stamps, so the
// test needs no waiting; the setting goes through the user defaults as the
// Keyboard page writes it.
TEST_F(Completion, ATabWithinTheCompletionDelayCyclesALaterOneCompletesFromTheCandidateShown)
{
    ZVPreferencesController::shared()->setup({input});
    ZVPreferencesController::shared()->addObserver(input);
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const auto restore = qScopeGuard([&] {
        defaults->removeValue(QStringLiteral("completionDelay"));
        input->loadPreferences(input->defaults());
    });
    const auto tabAt = [&](quint64 ms) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            event.setTimestamp(ms);
            QApplication::sendEvent(field(), &event);
        }
    };
    struct Case
    {
        double delay;
        const char *typed;
        quint64 pause; // between the two Tabs, in ms
        const char *text;
        const char *selected;
    };
    const Case cases[] = {
        {0.3, "al", 200, "Alan", "an"},            // the default: quick Tabs cycle
        {0.3, "al", 300, "Alan", "an"},
        {0.3, "al", 400, "alice: ", ""},           // alice alone starts with "alice": finished
        {2.0, "al", 1500, "Alan", "an"},           // a longer delay, read at once
        {2.0, "al", 2500, "alice: ", ""},
        {0.0, "al", 60000, "Alan", "an"},          // 0: Tab always cycles
        {0.3, "hi al", 400, "hi alice", ""},       // not the first word: no suffix
        {0.3, "/join #", 1000, "/join #a", ""},    // channels get no suffix either
        {0.3, "/join #", 100, "/join #b", "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " / " + c.typed + " / " + std::to_string(c.pause));
        defaults->setValue(QStringLiteral("completionDelay"), c.delay);
        ASSERT_DOUBLE_EQ(input->completionDelay(), c.delay);
        select("#a");
        field()->setString(QString());
        settle();
        type(field(), QString::fromUtf8(c.typed));
        tabAt(100000);
        tabAt(100000 + c.pause);
        EXPECT_EQ(field()->string(), QString::fromUtf8(c.text));
        EXPECT_EQ(selected(), QString::fromUtf8(c.selected));
    }
    // Key events without a time stamp (made by the program itself) cycle.
    defaults->setValue(QStringLiteral("completionDelay"), 0.3);
    field()->setString(QString());
    settle();
    type(field(), QStringLiteral("al"));
    tabAt(0);
    tabAt(0);
    EXPECT_EQ(field()->string(), QStringLiteral("Alan"));
    EXPECT_TRUE(sentLines().isEmpty());
}

TEST_F(Completion, EmptyLineWithoutAConnectionOffersTheServerCommand)
{
    ZCController::shared()->setSelectedChannel(nullptr);
    ASSERT_EQ(ZVUIGlobals::connectionController()->selectedConnection(), nullptr);
    press(field(), Qt::Key_Tab);
    EXPECT_EQ(field()->string(), QStringLiteral("/server "));
}

TEST_F(Completion, CommandWordsMatchTheirPrefixIgnoringCase)
{
    struct Case
    {
        QString prefix;
        QStringList words;
    };
    const Case cases[] = {
        {QString(), {"join", "jump", "msg", "NowPlaying", "part"}},
        {QStringLiteral(""), {}},
        {QStringLiteral("j"), {"join", "jump"}},
        {QStringLiteral("JO"), {"join"}},
        {QStringLiteral("nowp"), {"NowPlaying"}},
        {QStringLiteral("x"), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(input->mnemonicsWithPrefix(c.prefix), c.words) << c.prefix.toStdString();
}

} // namespace

} // namespace completion_test
