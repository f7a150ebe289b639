// CTCP, alias, pending-request and user-colour settings.

#include "LineFixture.h"

#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/lines/ZVAliasController.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/people/ZVUserhostController.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace settings_controllers_test {

namespace {

// Checks four settings-driven controllers through their public calls. The alias, user-colour and
// pending-request tests build a controller of their own, while the CTCP test uses the shared
// instance and feeds it through a temporary preferences file. State carries over from one
// expectation to the next, so the order of calls inside a test matters: colours depend on how many
// user hosts came before, and pending requests on how far the fake clock has moved.
QVariantMap alias(const QString &typed, const QString &full)
{
    return {{QStringLiteral("alias"), typed}, {QStringLiteral("fullCommand"), full}};
}

TEST(AliasController, PatternsMatchTheWholeLineWithTheLastPlaceholderTakingTheRest)
{
    ZVAliasController aliases;
    // The list starts from the defaults, which hold one alias, "say".
    aliases.loadPreferences(aliases.defaults());
    EXPECT_EQ(aliases.mnemonics(), QStringList{QStringLiteral("say")});

    struct Case
    {
        QString line;
        bool matches;
        QStringList groups;
    };
    // The pattern is anchored at both ends and ignores case. The space after the word is part of
    // it, so "sayhello" fails, and the leading slash makes "/say hi" fail at the first character.
    const QList<Case> defaults = {
        {QStringLiteral("say hello there"), true, {QStringLiteral("hello there")}},
        {QStringLiteral("SAY hi"), true, {QStringLiteral("hi")}},
        {QStringLiteral("sayhello"), false, {}},
        {QStringLiteral("/say hi"), false, {}},
    };
    for (const Case &c : defaults) {
        const auto found = aliases.findInString(c.line);
        ASSERT_EQ(found.has_value(), c.matches) << c.line.toStdString();
        if (!found)
            continue;
        // The command comes back with its placeholders unfilled; the texts for them are in the
        // match, where group 1 belongs to $1.
        EXPECT_EQ(found->fullCommand, QStringLiteral("/msg $selectedchan $1"));
        for (int i = 0; i < c.groups.size(); ++i)
            EXPECT_EQ(found->match.groupAtIndex(i + 1), c.groups[i]);
    }

    // The slash is dropped and the word upper-cased. The earlier placeholders are lazy and the
    // last is greedy, so in "kb nick go away" the first group stops at the first space with "nick"
    // and the last takes "go away".
    EXPECT_EQ(ZVAliasController::patternForAlias(QStringLiteral("/kb $1 $2")), QStringLiteral("^KB (.*?) (.*)$"));
    EXPECT_EQ(ZVAliasController::patternForAlias(QStringLiteral("/x $1 $2 $3")), QStringLiteral("^X (.*?) (.*?) (.*)$"));

    // Loading replaces the earlier list, so "say" is gone. The entry with the empty alias yields
    // neither a mnemonic nor a pattern, and the unclosed bracket in the third makes its pattern
    // invalid.
    aliases.loadPreferences({{QStringLiteral("aliases"),
                              QVariantList{alias(QString(), QStringLiteral("/never")),
                                           alias(QStringLiteral("/kb $1 $2"), QStringLiteral("/kick $1 $2")),
                                           alias(QStringLiteral("/bad ($1"), QStringLiteral("/bad")),
                                           alias(QStringLiteral("/j $1"), QStringLiteral("/join #$1"))}}});
    // Mnemonics are taken from the typed text, not from the compiled patterns, so "bad" is listed
    // here although it can't match a line.
    EXPECT_EQ(aliases.mnemonics(), (QStringList{QStringLiteral("kb"), QStringLiteral("bad"), QStringLiteral("j")}));
    EXPECT_EQ(aliases.regs().size(), 2); // the one that does not compile is left out
    const auto kick = aliases.findInString(QStringLiteral("kb nick go away"));
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->fullCommand, QStringLiteral("/kick $1 $2"));
    EXPECT_EQ(kick->match.groupAtIndex(1), QStringLiteral("nick"));
    EXPECT_EQ(kick->match.groupAtIndex(2), QStringLiteral("go away"));
    const auto join = aliases.findInString(QStringLiteral("j zerovan"));
    ASSERT_TRUE(join);
    EXPECT_EQ(join->fullCommand, QStringLiteral("/join #$1"));
}

TEST(UserhostController, ColoursByFirstAppearanceFoldedAndBounded)
{
    ZVUserhostController colours;
    // An empty string and an empty host get no colour. They use up no place either, since the next
    // user host still gets 1.
    EXPECT_FALSE(colours.indexForUserhost(QString()));
    EXPECT_FALSE(colours.indexForUserhost(QStringLiteral("a@")));
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("~Alice@Host.Example")), 1);
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("alice@host.example")), 1);
    // The "n=" and "~" marks in front of the user name are ignored, alone or together and in
    // either case, so these forms share one key.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("n=alice@host.example")), 1);
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("N=~ALICE@HOST.example")), 1);
    for (int i = 2; i <= 20; ++i)
        EXPECT_EQ(colours.indexForUserhost(QStringLiteral("user%1@host").arg(i)), i);
    // There are 20 colours, and the twenty-first key wraps round to the first: 20 % 20 + 1 = 1.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("twentyfirst@host")), 1);
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("user7@HOST")), 7);
    // Text beyond ASCII folds the same way, also where it folds to ASCII
    // (the Kelvin sign to "k"): the same colour as the plain form.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("\u212Aate@host")), 2);
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("~KATE@Host")), 2);
    // Kate was the twenty-second key and got 2, so this twenty-third one gets 3.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("\u00DCnal@Host")), 3);
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("n=\u00FCnal@host")), 3);

    // A new key's colour is the number of keys before it, modulo 20, plus 1. With 23 keys stored,
    // "fill23" gets 23 % 20 + 1 = 4, which is the formula checked below.
    const qsizetype firstFill = colours.count();
    for (qsizetype i = firstFill; i < ZVUserhostController::kMaxKeys; ++i)
        colours.indexForUserhost(QStringLiteral("fill%1@host").arg(i));
    EXPECT_EQ(colours.count(), ZVUserhostController::kMaxKeys);
    // Each keeps the colour it was given, however often the table grew.
    for (qsizetype i = firstFill; i < ZVUserhostController::kMaxKeys; i += 997)
        EXPECT_EQ(colours.indexForUserhost(QStringLiteral("FILL%1@Host").arg(i)), int(i % 20 + 1)) << i;
    // Looking up a known key in a full table adds nothing, so it doesn't trigger the restart that
    // a new key does.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("user7@host")), 7);
    EXPECT_EQ(colours.count(), ZVUserhostController::kMaxKeys);
    // The table starts over rather than growing.
    EXPECT_EQ(colours.indexForUserhost(QStringLiteral("one-more@host")), 1);
    EXPECT_EQ(colours.count(), 1);
}

// A reply is held back from processing while a matching request is pending. Asking doesn't use the
// request up: the WHO request for "#room" gives the same answer several times until it expires.
TEST(CommandController, PendingRequestsArePerConnectionAndExpire)
{
    LineFixture::useAgentRole();
    qint64 now = 1000;
    ZVCommandController commands;
    // The clock reads the local variable by reference, so adding to it moves time on without
    // waiting.
    commands.setClock([&now] { return now; });
    LineTestConnection first;
    LineTestConnection second;
    first.setStatus(ZVStatusConnected);

    commands.addNamesRequest(QStringLiteral("#Room"), &first);
    commands.addWhoRequest(QStringLiteral("#room"), &first);
    EXPECT_FALSE(commands.shouldProcessNamesReply(QStringLiteral("#ROOM"), &first));
    EXPECT_TRUE(commands.shouldProcessNamesReply(QStringLiteral("#room"), &second));
    EXPECT_FALSE(commands.shouldProcessWhoReply(QStringLiteral("#room"), &first));
    // Names are compared without case, and NAMES and WHO requests are kept apart: removing the one
    // leaves the other pending.
    commands.removeNamesRequest(QStringLiteral("#rOOm"), &first);
    EXPECT_TRUE(commands.shouldProcessNamesReply(QStringLiteral("#room"), &first));
    EXPECT_FALSE(commands.shouldProcessWhoReply(QStringLiteral("#room"), &first));

    // Expiry after 60 s.
    commands.addNamesRequest(QStringLiteral("#late"), &first);
    // Both requests were added at 1000, so they are still pending one millisecond before the
    // lifetime is over and gone exactly when it is reached.
    now += ZVCommandController::kRequestLifetimeMs - 1;
    EXPECT_FALSE(commands.shouldProcessNamesReply(QStringLiteral("#late"), &first));
    now += 1;
    EXPECT_TRUE(commands.shouldProcessNamesReply(QStringLiteral("#late"), &first));
    EXPECT_TRUE(commands.shouldProcessWhoReply(QStringLiteral("#room"), &first));

    // Dropped at disconnect.
    commands.addWhoRequest(QStringLiteral("#room"), &first);
    commands.addWhoRequest(QStringLiteral("#room"), &second);
    // The change of status alone drops the requests of this connection; the other one keeps its
    // own for the same channel.
    first.setStatus(ZVStatusDisconnected);
    EXPECT_TRUE(commands.shouldProcessWhoReply(QStringLiteral("#room"), &first));
    EXPECT_FALSE(commands.shouldProcessWhoReply(QStringLiteral("#room"), &second));
}

// No event loop runs between a change and its check, so the new value must reach the controller
// within the setValue call.
TEST(CTCPController, PreferenceChangesTakeEffectAtOnce)
{
    // Declared first, the directory is destroyed last, after the objects that use the file in it.
    QTemporaryDir dir;
    RBUserDefaults defaults(dir.filePath(QStringLiteral("prefs.plist")));
    RBPreferencesController preferences(&defaults);
    ZVCTCPController *ctcp = ZVCTCPController::shared();
    defaults.registerDefaults(ctcp->defaults());
    preferences.addObserver(ctcp);
    EXPECT_TRUE(ctcp->ctcpEnabled());
    EXPECT_TRUE(ctcp->answersRequest(QStringLiteral("version")));

    // The main switch also silences GESTALT, which none of the separate switches below affects.
    defaults.setValue(QStringLiteral("ctcp"), false);
    EXPECT_FALSE(ctcp->ctcpEnabled());
    EXPECT_FALSE(ctcp->answersRequest(QStringLiteral("GESTALT")));
    defaults.setValue(QStringLiteral("ctcp"), true);

    struct Case
    {
        const char *key;
        const char *word;
    };
    // One key can govern two words: ctcpSource covers both SOURCE and URL.
    const Case switches[] = {{"ctcpVersion", "VERSION"}, {"ctcpTime", "TIME"},         {"ctcpUserinfo", "USERINFO"},
                             {"ctcpPing", "PING"},       {"ctcpClientinfo", "CLIENTINFO"}, {"ctcpFinger", "FINGER"},
                             {"ctcpSource", "SOURCE"},   {"ctcpSource", "URL"}};
    for (const Case &c : switches) {
        defaults.setValue(QLatin1String(c.key), false);
        EXPECT_FALSE(ctcp->answersRequest(QLatin1String(c.word))) << c.key;
        // GESTALT serves as the control, showing that one switch doesn't turn off CTCP as a whole.
        // The switch is then set back, so the next case starts with all of them on.
        EXPECT_TRUE(ctcp->answersRequest(QStringLiteral("GESTALT"))) << c.key;
        defaults.setValue(QLatin1String(c.key), true);
        EXPECT_TRUE(ctcp->answersRequest(QLatin1String(c.word))) << c.key;
    }
    defaults.setValue(QStringLiteral("noticeToConsole"), 2);
    EXPECT_EQ(ctcp->noticesDestination(), 2);
    defaults.setValue(QStringLiteral("showNotices"), false);
    EXPECT_FALSE(ctcp->showNotices());
}

} // namespace

} // namespace settings_controllers_test
