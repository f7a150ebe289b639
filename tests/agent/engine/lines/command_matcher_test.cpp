// The command matcher: the shipped command table against the typed-command
// classes, and the dispatch of typed lines (table, scripts, aliases,
// plug-ins, raw lines).

#include "FakeAgent.h"
#include "LineFixture.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/TQOutgoingLine.h"
#include "agent/engine/lines/ZVAliasController.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

namespace command_matcher_test {

namespace {

// Every key the table must hold, with the number of parameter keys of its
// class (a pattern has one capture group fewer).
const QList<QPair<QString, int>> kKeys = {
    {"Action", 2},         {"All", 2},          {"Ame", 2},          {"AwayReason", 2},
    {"AwayReasonless", 1}, {"Back", 1},         {"Ban", 2},          {"Bankick", 2},
    {"BlowfishDel", 1},    {"BlowfishExcArg", 2}, {"BlowfishExcArgless", 1}, {"BlowfishGet", 1},
    {"BlowfishSet", 2},    {"Brb", 1},          {"Clearall", 1},     {"Clearone", 1},
    {"CTCP", 3},           {"CycleArg", 2},     {"CycleArgless", 1}, {"DCC", 3},
    {"Debug", 2},          {"Dehalfop", 2},     {"Deop", 2},         {"Devoice", 2},
    {"Go", 2},             {"Halfop", 2},       {"Ignore", 2},       {"Join", 2},
    {"JoinNoarg", 1},      {"KickReason", 3},   {"KickReasonless", 2}, {"KillReason", 3},
    {"KillReasonless", 2}, {"Leave", 1},        {"List", 1},         {"Mark", 1},
    {"Message", 3},        {"MessageNoMsg", 2}, {"Mode", 2},         {"Mute", 1},
    {"Names", 2},          {"NamesArgless", 1}, {"Nick", 2},         {"Notice", 3},
    {"OMessage", 2},       {"ONotice", 2},      {"Op", 2},           {"Part", 2},
    {"Part0", 2},          {"Part1", 2},        {"Query", 2},        {"QuitReason", 2},
    {"QuitReasonless", 1}, {"Raw", 2},          {"Reload", 2},       {"Remove", 1},
    {"ServerArg", 2},      {"ServerArgless", 1}, {"TimeoutArg", 2},  {"TimeoutArgless", 1},
    {"TopicArg", 2},       {"TopicArgless", 1}, {"Unignore", 2},     {"Unmute", 1},
    {"Voice", 2},          {"WhoManual", 2},    {"Whois", 2},        {"WhoisArgless", 1},
};

// The connection, identity and tool commands come from their own family;
// until it is registered their classes cannot be checked here (their
// patterns' group counts still are).
const QStringList kToolKeys = {
    "AwayReason",     "AwayReasonless", "Back",        "Nick",           "QuitReason",        "QuitReasonless",
    "ServerArg",      "ServerArgless",  "TimeoutArg",  "TimeoutArgless", "KillReason",        "KillReasonless",
    "DCC",            "BlowfishSet",    "BlowfishExcArg", "BlowfishDel", "BlowfishGet",       "BlowfishExcArgless",
    "Debug",          "Reload",         "List",        "Mute",           "Unmute",
};

// Brings both forms a table value may have to one list: a text is a single pattern, a list gives
// one pattern per entry. Any other value, such as a number, gives an empty list, which the table
// test reports as a failure.
QStringList patternsOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    QStringList out;
    for (const QVariant &entry : value.toList())
        out.append(entry.toString());
    return out;
}

// Checks the table in both directions: each key of kKeys must be there with patterns that compile,
// and no key may exist that kKeys lacks. The count ties a pattern to its class: "Message" has 3,
// the whole line plus two groups, and so its class must name three parameters. A new command
// therefore needs an entry in kKeys as well.
TEST(CommandTable, HoldsEveryKeyWithRegisteredClassesAndMatchingGroupCounts)
{
    const QVariantMap table = TQMatcher::commandTable();
    ASSERT_FALSE(table.isEmpty()) << "the compiled-in command table could not be read";

    QStringList expectedKeys;
    QStringList notRegisteredYet;
    for (const auto &[key, count] : kKeys) {
        expectedKeys.append(key);
        ASSERT_TRUE(table.contains(key)) << key.toStdString() << " missing from the command table";
        const QStringList patterns = patternsOf(table.value(key));
        ASSERT_FALSE(patterns.isEmpty()) << key.toStdString();
        for (const QString &pattern : patterns) {
            // Anchored at both ends, as a typed line has to match as a whole.
            const std::optional<TQRegex> regex = TQRegex::regexWithPattern(QStringLiteral("^%1$").arg(pattern));
            ASSERT_TRUE(regex) << key.toStdString() << ": " << pattern.toStdString() << " does not compile";
            // groupCount() counts the whole match too.
            EXPECT_EQ(regex->groupCount(), count) << key.toStdString() << ": " << pattern.toStdString();
        }
        // The kind of a command is "Outgoing" followed by its table key, so renaming a key without
        // its class breaks the lookup.
        const TQAgentLine::KindEntry *entry = TQAgentLine::kindEntry(QStringLiteral("Outgoing") + key);
        if (!entry) {
            // A missing class is tolerated only for the keys in kToolKeys; for another key it is a
            // failure. Either way the parameter checks below are skipped, as there is no entry to
            // read.
            EXPECT_TRUE(kToolKeys.contains(key)) << "no class registered for Outgoing" << key.toStdString();
            notRegisteredYet.append(key);
            continue;
        }
        EXPECT_EQ(entry->parameters.size(), count) << "TQOutgoing" << key.toStdString();
        // The first value of a match is the whole line, so the first parameter has to be the one
        // that takes it.
        EXPECT_EQ(entry->parameters.value(0), QStringLiteral("msgRaw")) << key.toStdString();
    }
    // The opposite direction: finds keys added to the table but not to kKeys.
    for (const QString &key : table.keys())
        EXPECT_TRUE(expectedKeys.contains(key)) << "unexpected key " << key.toStdString();
    // The general class for lines that match no key; it belongs to no table entry and is checked
    // apart.
    ASSERT_NE(TQAgentLine::kindEntry(QStringLiteral("OutgoingLine")), nullptr);
    // Printed without failing, so that a run shows which classes went unchecked.
    if (!notRegisteredYet.isEmpty())
        std::cout << "[ NOTE     ] classes not registered yet, only their patterns checked: "
                  << notRegisteredYet.join(QStringLiteral(", ")).toStdString() << std::endl;
}

// Runs typed lines through the shipped table and compares the key chosen and the values captured.
// This guards against a pattern that is valid by itself but takes lines meant for another key.
TEST(CommandTable, TheEnginesOwnLinesAndTheUsualFormsMatchTheirKeys)
{
    TQMatcher matcher;
    // A typed line, the key it must select and the values of the match: first the whole line, then
    // one text per capture group.
    struct Case
    {
        QString line;
        QString key;
        QStringList values;
    };
    // Small differences decide here. "AWAY" has no reason, while "AWAY " with a blank selects
    // AwayReason with an empty one. "WHO #c" keeps the blank in its value, " #c", because the
    // group starts right after the word. "KICK n r" is split into two values, but "BANKICK bob
    // out" stays one. "smsg" is accepted in any letter case, "msg" only in capitals.
    const QList<Case> cases = {
        {"RAW AWAY", "Raw", {"RAW AWAY", "AWAY"}},
        {"RAW MODE #c +i", "Raw", {"RAW MODE #c +i", "MODE #c +i"}},
        {"ALL back", "All", {"ALL back", "back"}},
        {"KICK n r", "KickReason", {"KICK n r", "n", "r"}},
        {"KICK n", "KickReasonless", {"KICK n", "n"}},
        {"QUERY n", "Query", {"QUERY n", "n"}},
        {"JOIN #c", "Join", {"JOIN #c", "#c"}},
        {"JOIN", "JoinNoarg", {"JOIN"}},
        {"MSG t x", "Message", {"MSG t x", "t", "x"}},
        {"MSG t", "MessageNoMsg", {"MSG t", "t"}},
        {"smsg t x", "Message", {"smsg t x", "t", "x"}},
        {"SMSG t x", "Message", {"SMSG t x", "t", "x"}},
        {"SmSg t x", "Message", {"SmSg t x", "t", "x"}},
        {"AWAY", "AwayReasonless", {"AWAY"}},
        {"AWAY ", "AwayReason", {"AWAY ", ""}},
        {"AWAY lunch", "AwayReason", {"AWAY lunch", "lunch"}},
        {"NOTICE bob hi", "Notice", {"NOTICE bob hi", "bob", "hi"}},
        {"ME waves", "Action", {"ME waves", "waves"}},
        {"CTCP bob PING", "CTCP", {"CTCP bob PING", "bob", "PING"}},
        {"BAN bob", "Ban", {"BAN bob", "bob"}},
        {"BANKICK bob out", "Bankick", {"BANKICK bob out", "bob out"}},
        {"WHOIS bob", "Whois", {"WHOIS bob", "bob"}},
        {"WHOIS", "WhoisArgless", {"WHOIS"}},
        {"WHO #c", "WhoManual", {"WHO #c", " #c"}},
        {"WHO", "WhoManual", {"WHO", ""}},
        {"PART", "Part", {"PART", ""}},
        {"PART #c bye", "Part", {"PART #c bye", " #c bye"}},
        {"DEBUG", "Debug", {"DEBUG", ""}},
        {"DEBUG foo bar", "Debug", {"DEBUG foo bar", "foo bar"}},
        {"BLOWFISH SET", "BlowfishSet", {"BLOWFISH SET", ""}},
        {"DCC SEND bob dir/a b.txt", "DCC", {"DCC SEND bob dir/a b.txt", "SEND", "bob dir/a b.txt"}},
        {"TOPIC", "TopicArgless", {"TOPIC"}},
        {"TOPIC #c new", "TopicArg", {"TOPIC #c new", "#c new"}},
        {"CLEAR", "Clearone", {"CLEAR"}},
        {"CLEARALL", "Clearall", {"CLEARALL"}},
    };
    for (const Case &c : cases) {
        const std::optional<TQMatcher::Match> match = matcher.matchLine(c.line);
        // Stops at the first line without a match, since the checks below read through the
        // optional.
        ASSERT_TRUE(match) << c.line.toStdString();
        EXPECT_EQ(match->key, c.key) << c.line.toStdString();
        // A match holds variants, so the expected texts are wrapped to compare like with like.
        QVariantList values;
        for (const QString &v : c.values)
            values.append(v);
        EXPECT_EQ(match->values, values) << c.line.toStdString();
    }
    // Not commands of the table: they go to the server as typed.
    for (const char *line : {"msg t x", "OPER name secret", "PRIVMSG #c :hi", "MSG"})
        EXPECT_FALSE(matcher.matchLine(QString::fromLatin1(line))) << line;
}

// The first matching key wins, so the order of the keys is part of the behaviour and not just of
// the display.
TEST(CommandTable, KeysAreTriedInCaseInsensitiveOrderAndCommandWordsListedOnce)
{
    TQMatcher matcher;
    const QStringList keys = matcher.ouKeys();
    // The two lists run in parallel: the key at an index belongs to the expression at the same
    // index.
    ASSERT_EQ(keys.size(), matcher.ouExprsArray().size());
    // Equal neighbours are allowed, because a key with several patterns appears once for each.
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i - 1].compare(keys[i], Qt::CaseInsensitive), 0) << keys[i].toStdString();
    EXPECT_LT(keys.indexOf("Message"), keys.indexOf("Notice"));
    EXPECT_LT(keys.indexOf("CTCP"), keys.indexOf("CycleArg")); // "ctcp" < "cyclearg", not by case
    const QStringList words = matcher.outMnemonics();
    // Both Message and MessageNoMsg have a pattern starting with "MSG", yet the word is listed
    // once.
    EXPECT_EQ(words.count("msg"), 1);
    EXPECT_TRUE(words.contains("who"));
    EXPECT_TRUE(words.contains("debug"));
    // Rules out empty words, which patterns starting with a group give, as well as one-letter
    // ones.
    for (const QString &word : words)
        EXPECT_GT(word.size(), 1) << word.toStdString();
}

// The command word is the run of letters that opens a pattern, in lower case: "WHO(.*)" gives
// "who". A pattern that opens with a group, like the one for "smsg", has no such word and gives an
// empty text.
TEST(CommandMatcher, CommandWordsOfPatterns)
{
    EXPECT_EQ(TQMatcher::mnemonicForPattern("MSG (\\S+) (.*)"), "msg");
    EXPECT_EQ(TQMatcher::mnemonicForPattern("WHO(.*)"), "who");
    EXPECT_EQ(TQMatcher::mnemonicForPattern("DEBUG(?: (.*))?"), "debug");
    EXPECT_EQ(TQMatcher::mnemonicForPattern("(?i:smsg) (\\S+)"), "");
    // "A" brings "j", "join" and "join" again, of which only one "join" is listed. The broken
    // pattern of "B" must not disturb the others.
    TQMatcher matcher(QVariantMap{{"A", QStringList{"J (.*)", "JOIN (.*)", "JOIN"}}, {"B", "(broken"}});
    EXPECT_EQ(matcher.outMnemonics(), QStringList{"join"}); // one-letter words are not listed
    // A pattern that does not compile leaves no key behind.
    EXPECT_EQ(matcher.ouKeys(), (QStringList{"A", "A", "A"}));
}

TEST(CommandMatcher, FirstKeyIgnoringCaseWinsAndUnsetGroupsGiveEmptyTexts)
{
    TQMatcher matcher(QVariantMap{
        {"Notice", "SAY (\\S+) (.*)"},
        {"message", QVariantList{"SAY (\\S+) (.*)"}},
        {"Opt", "OPT(?: (\\S+))?(?: (\\S+))?"},
        {"Other", 42}, // neither a text nor a list: skipped
    });
    // Sorted by plain character code, "Notice" would come before "message", as capitals sort
    // first; ignoring case it is the other way round.
    EXPECT_EQ(matcher.ouKeys(), (QStringList{"message", "Notice", "Opt"}));
    // Both keys have the same pattern, so only their order decides.
    EXPECT_EQ(matcher.matchLine("SAY a b")->key, "message");
    const auto opt = matcher.matchLine("OPT x");
    ASSERT_TRUE(opt);
    // The second group took no part in the match but still gets a place, so the values keep their
    // positions and number.
    EXPECT_EQ(opt->values, (QVariantList{"OPT x", "x", ""}));
    // Empty but not null, which Qt tells apart: a class reading the value finds a text.
    EXPECT_FALSE(opt->values[2].toString().isNull());
    EXPECT_FALSE(matcher.matchLine("say a b")); // letter case is respected
    EXPECT_FALSE(matcher.matchLine("XSAY a b")); // the whole line must match
}

// ---- dispatch ---------------------------------------------------------------------------

// A typed-command stand-in: sends "ECHO <text>".
class TQOutgoingEchoTest : public TQOutgoingLine
{
public:
    // Named in the order of the match values: the whole line, then the one group of "ECHO (.*)".
    static QStringList getParameters() { return {"msgRaw", "msgDescription"}; }
    // Builds the line from the captured text and not from the raw one, so a written "ECHO a"
    // proves that the value was handed over.
    QString command() override { return QStringLiteral("ECHO ") + getDescription(); }
};

// Sends typed lines through a matcher with a single table command and reads what
// LineTestConnection recorded as written. Script words, plug-in words and aliases are set by each
// case. Commands made from an alias return to the same matcher through the agent's handler, so
// they pass the whole dispatch again.
class MatcherDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LineFixture::useAgentRole();
        // Must be "Outgoing" plus the key "EchoTest" of the matcher's table, or the match would
        // find no class.
        TQAgentLine::registerKind<TQOutgoingEchoTest>(QStringLiteral("OutgoingEchoTest"));
        connection.setNickname(QStringLiteral("me"));
        chat = LineFixture::addChat(&connection, QStringLiteral("#c"));
        // Without this handler the commands of an expanded alias would end at the agent and never
        // reach the connection.
        agent.outgoingHandler = [this](const QString &line, const QString &) {
            matcher.processOutgoingLine(line, &connection);
        };
        // The alias controller is shared by the whole process, so the list is emptied before and
        // after each case to keep aliases from leaking into the next one.
        setAliases({});
    }
    void TearDown() override
    {
        setAliases({});
        // Delivers queued events while the connection and the agent, members of this fixture,
        // still exist.
        QCoreApplication::processEvents();
    }
    static void setAliases(const QVariantList &aliases)
    {
        ZVAliasController::shared()->loadPreferences({{QStringLiteral("aliases"), aliases}});
    }
    // One entry in the form loadPreferences() reads: the typed form with its placeholders and the
    // commands it stands for.
    static QVariantMap alias(const QString &typed, const QString &full)
    {
        return {{QStringLiteral("alias"), typed}, {QStringLiteral("fullCommand"), full}};
    }

    // Model objects made below are the agent's.
    struct AgentRole
    {
        AgentRole() { LineFixture::useAgentRole(); }
    } role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    LineTestConnection connection;
    LineTestChat *chat = nullptr;
    TQMatcher matcher{QVariantMap{{"EchoTest", "ECHO (.*)"}}};
};

// Offers a line to each stage in turn and tells from the return value, the recorded calls and the
// written lines which stage took it. Words are compared without regard to case: "RUN" finds the
// script word "run".
TEST_F(MatcherDispatch, TableThenScriptThenAliasThenPluginThenTheLineItself)
{
    agent.scriptWords = {"run"};
    // "echo" is also the table's command, which makes the plug-in and the table meet on one line.
    agent.pluginWords = {"plug", "echo"};
    setAliases({alias("/hey $1", "/echo hey $1")});

    TQAgentLine *line = matcher.processOutgoingLine("ECHO a", &connection);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->kind(), "OutgoingEchoTest");
    // A plug-in that claims a table command gets it and the line still runs.
    ASSERT_EQ(agent.pluginLines.size(), 1);
    EXPECT_EQ(agent.pluginLines[0].first, "ECHO a");

    // A line taken by a script creates no line object and writes nothing.
    EXPECT_EQ(matcher.processOutgoingLine("RUN x", &connection), nullptr);
    EXPECT_EQ(agent.scriptLines, QStringList{"RUN x"});

    // Becomes "ECHO hey you" and passes the dispatch again, where the plug-in for "echo" sees it
    // too. That is why the plug-in count below is 3 and not 2.
    matcher.processOutgoingLine("HEY you", &connection);
    matcher.processOutgoingLine("PLUG z", &connection);
    EXPECT_EQ(agent.pluginLines.size(), 3); // ECHO a, ECHO hey you, PLUG z
    EXPECT_EQ(agent.pluginLines[2].first, "PLUG z");

    // No stage knows the word, so the line goes out unchanged as the general class.
    line = matcher.processOutgoingLine("PRIVMSG #c :raw", &connection);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->kind(), "OutgoingLine");
    EXPECT_EQ(matcher.processOutgoingLine("", &connection), nullptr);
    // The order shows the route of each line; "RUN x", "PLUG z" and the empty line have left
    // nothing here.
    EXPECT_EQ(connection.written, (QStringList{"ECHO a", "ECHO hey you", "PRIVMSG #c :raw"}));
}

// An alias is cut at its semicolons before the arguments are filled in. With the opposite order,
// "a; /quit" would fall into two commands and the second would be run.
TEST_F(MatcherDispatch, AnAliasArgumentHoldingASemicolonRunsOneCommand)
{
    setAliases({alias("/e $1", "/notice bob $1")});
    matcher.processOutgoingLine("E a; /quit", &connection);
    // This matcher's table has no NOTICE, so the command is written as it stands, with its word in
    // capitals.
    EXPECT_EQ(connection.written, QStringList{"NOTICE bob a; /quit"});
}

// The alias gives "ECHO hi" and "X". The second would match the alias again and never end, so it
// is passed on as an ordinary line.
TEST_F(MatcherDispatch, AnAliasNamingItselfIsNotExpandedTwice)
{
    setAliases({alias("/x", "/echo hi; /x")});
    matcher.processOutgoingLine("X", &connection);
    EXPECT_EQ(connection.written, (QStringList{"ECHO hi", "X"}));
    // The mark that an alias is being expanded must be gone afterwards, or later aliases would be
    // held back.
    EXPECT_FALSE(matcher.isAlias());
}

TEST_F(MatcherDispatch, AliasPlaceholders)
{
    setAliases({alias("/e $1 $2", "/echo [$1|$2] $nick on $selectedchan; plain $2"),
                alias("/one $1", "/echo [$1]")});
    // The last group takes the rest; one trailing blank of a group is dropped.
    matcher.processOutgoingLine("ONE hi  ", &connection);
    EXPECT_EQ(connection.written.value(0), "ECHO [hi ]");

    // Without a selected chat "$selectedchan" sends nothing.
    connection.written.clear();
    // The whole alias is dropped, including its second piece, which does not use the placeholder.
    matcher.processOutgoingLine("E a b", &connection);
    EXPECT_TRUE(connection.written.isEmpty());

    // Nor with the console selected.
    agent.selected = LineFixture::addConsole(&connection);
    matcher.processOutgoingLine("E a b", &connection);
    EXPECT_TRUE(connection.written.isEmpty());

    // A plain piece becomes the selected chat's message command.
    TQChannel selected;
    selected.setName(QStringLiteral("#sel"));
    // The agent only points at this local object, so the pointer is reset at the end of the case.
    agent.selected = &selected;
    // expandAlias() is called directly here and its result compared, so nothing needs to be
    // dispatched.
    agent.outgoingHandler = nullptr;
    const QStringList pieces = TQMatcher::expandAlias(*ZVAliasController::shared()->findInString("E a b"), &connection);
    // With "a" and "b" as arguments and "me" as nickname, the first piece is filled in and loses
    // its slash. "plain $2" has no slash, so it is text for the chat and gets "MSG #sel" in front.
    EXPECT_EQ(pieces, (QStringList{"ECHO [a|b] me on #sel", "MSG #sel plain b"}));
    agent.selected = nullptr;
}

// The list joins table, script, plug-in and alias words. "echo" appears twice because the table
// and a script both offer it: duplicates are removed within the table but not between sources.
TEST_F(MatcherDispatch, AllMnemonicsMergeTheSourcesSortedIgnoringCase)
{
    agent.scriptWords = {"zeta", "echo"};
    agent.pluginWords = {"Alpha"};
    setAliases({alias("/hey $1", "/echo $1")});
    EXPECT_EQ(matcher.allMnemonics(), (QStringList{"Alpha", "echo", "echo", "hey", "zeta"}));
    // The prefix ignores case as well, and an empty one selects all five words.
    EXPECT_EQ(matcher.mnemonicsWithPrefix("E"), (QStringList{"echo", "echo"}));
    EXPECT_EQ(matcher.mnemonicsWithPrefix(QString()).size(), 5);
}

} // namespace

} // namespace command_matcher_test
