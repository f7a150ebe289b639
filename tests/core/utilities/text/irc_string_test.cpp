/*
 * Pins down the string helpers of an IRC client: sorting names into channels and nicks, splitting
 * masks, shaping commands, finding and masking typed secrets, making substitute nicks and escaping
 * text for HTML and JavaScript. Most tests run a table of inputs through a helper and print the
 * input when a result differs. The helpers mostly return a new string or a verdict, but
 * removeUnderscores edits its argument, and alternativeNick can fall back to the login name of the
 * machine. The HTML escaper is also compared with a plain stepwise version on random text.
 */
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVMaskUtilities.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

namespace irc_string_test {

using namespace IRCStringExtensions;

// The leading character decides. "+chan" is a channel but not a restricted one, and a status
// prefix in front of a restricted name makes it statused. "+&x" is both, since + is a channel sign
// as well as a prefix, while "@+chan" is neither.
TEST(IRCString, ChannelNameTests)
{
    struct Case { const char16_t *s; bool restricted, channel, statused; };
    const Case cases[] = {
        {u"#chan", true, true, false},   {u"!chan", true, true, false},  {u"&chan", true, true, false},
        {u"~chan", true, true, false},   {u"+chan", false, true, false}, {u"chan", false, false, false},
        {u"", false, false, false},      {u"@#chan", false, false, true}, {u"+&x", false, true, true},
        {u"%#a", false, false, true},    {u"@", false, false, false},    {u"@nick", false, false, false},
        {u"@+chan", false, false, false},
    };
    for (const Case &c : cases) {
        const QString s = QString::fromUtf16(c.s);
        EXPECT_EQ(isRestrictedChannelName(s), c.restricted) << s.toStdString();
        EXPECT_EQ(isChannelName(s), c.channel) << s.toStdString();
        EXPECT_EQ(isStatusedChannelName(s), c.statused) << s.toStdString();
    }
}

TEST(IRCString, StringTransformsTable)
{
    using Fn = QString (*)(const QString &);
    // A plain function pointer lets helpers from different namespaces share one table, so each
    // must take one const QString reference and return a QString.
    struct Case { Fn fn; const char *name; QString in, out; };
    // Some rules the rows fix: channelName adds # only where no channel sign leads; the link form
    // keeps the first # and writes a later one as %23; formattedCommand drops a leading slash and
    // upper-cases the first word alone, leaving spacing and arguments untouched. Privilege signs
    // and spaces go from both ends but not from the middle, as in "ni@ck". A host runs from the
    // first @ to the end, so "n!u@h@x" gives "h@x".
    const Case cases[] = {
        {channelName, "channelName", "", ""},
        {channelName, "channelName", "#a", "#a"},
        {channelName, "channelName", "a", "#a"},
        {channelName, "channelName", "abc", "#abc"},
        {channelName, "channelName", "+abc", "+abc"},
        {channelNameAsLink, "channelNameAsLink", "#a#b", "#a%23b"},
        {channelNameAsLink, "channelNameAsLink", "a#b", "#a%23b"},
        {channelNameAsLink, "channelNameAsLink", "", ""},
        {formattedCommand, "formattedCommand", "/join #a b", "JOIN #a b"},
        {formattedCommand, "formattedCommand", "/msg  Bob hi", "MSG  Bob hi"},
        {formattedCommand, "formattedCommand", "join #a", "JOIN #a"},
        {formattedCommand, "formattedCommand", "/", ""},
        {formattedCommand, "formattedCommand", "", ""},
        {formattedCommand, "formattedCommand", "/me waves", "ME waves"},
        {formattedCommand, "formattedCommand", "privmsg #a x", "PRIVMSG #a x"},
        {formattedCommand, "formattedCommand", "/topic #a /Keep/ case ", "TOPIC #a /Keep/ case "},
        {mnemonic, "mnemonic", "Hello World", "hello"},
        {mnemonic, "mnemonic", "HELLO", "hello"},
        {mnemonic, "mnemonic", " Hello", ""},
        {mnemonic, "mnemonic", "", ""},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "@nick", "nick"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "~&nick", "nick"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "nick!", "nick"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "@+nick", "nick"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", " nick ", "nick"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "ni@ck", "ni@ck"},
        {stringByRemovingPrivileges, "stringByRemovingPrivileges", "*@+&%!~ ", ""},
        {ZVMaskUtilities::maskToNick, "maskToNick", "nick!user@host", "nick"},
        {ZVMaskUtilities::maskToNick, "maskToNick", "irc.example.net", "irc.example.net"},
        {ZVMaskUtilities::maskToNick, "maskToNick", "#chan!x", "#chan!x"},
        {ZVMaskUtilities::maskToUser, "maskToUser", "nick!user@host", "user"},
        {ZVMaskUtilities::maskToUser, "maskToUser", "irc.example.net", ""},
        {ZVMaskUtilities::maskToUser, "maskToUser", "nick@host", ""},
        {ZVMaskUtilities::maskToUser, "maskToUser", "n@u!x@h", ""},
        {ZVMaskUtilities::maskToUser, "maskToUser", "#c!u@h", ""},
        {ZVMaskUtilities::maskToUser, "maskToUser", "n!@h", ""},
        {ZVMaskUtilities::maskToHost, "maskToHost", "nick!user@host", "host"},
        {ZVMaskUtilities::maskToHost, "maskToHost", "irc.example.net", ""},
        {ZVMaskUtilities::maskToHost, "maskToHost", "nick@host", "host"},
        {ZVMaskUtilities::maskToHost, "maskToHost", "n!u@h@x", "h@x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << c.name << "('" << c.in.toStdString() << "')";
}

TEST(IRCString, CommandAndLocalTests)
{
    EXPECT_TRUE(isCommand(u"/join"));
    // The slash must be the very first character; leading spaces are not skipped.
    EXPECT_FALSE(isCommand(u" /join"));
    EXPECT_TRUE(isLocal("127.0.0.1"));
    EXPECT_TRUE(isLocal("LocalHost"));
    // Only the one address counts, not the rest of the loopback range, and the host name must
    // match whole, though in any case.
    EXPECT_FALSE(isLocal("127.0.0.2"));
    EXPECT_FALSE(isLocal("localhost.example"));
}

// Typed texts that carry a password or a key stay out of the sent-line
// history; everything the echo masks counts, by any of the ways to send it.
TEST(IRCString, SecretLinesTable)
{
    // A command counts only when something secret follows it, so "/pass", "/ns identify" and
    // "/join #a " do not. A text of several lines counts as soon as one of them does, and words on
    // the next line are no argument: "/join #a\r\nhello" has no key. "/msg bob set password later"
    // counts even though bob is no service.
    const struct
    {
        const char *text;
        bool secret;
    } cases[] = {
        {"/pass hunter2", true},
        {"PASS hunter2", true},
        {"/pass", false},
        {"/oper admin pw", true},
        {"/quote AUTHENTICATE abc=", true},
        {"/raw PASS x", true},
        {"/msg NickServ identify pw", true},
        {"/msg nickserv IDENTIFY nick pw", true},
        {"/privmsg NickServ :identify pw", true},
        {"/ns identify pw", true},
        {"/nickserv register pw mail@example.org", true},
        {"/ns ghost me pw", true},
        {"/ns set password newpw", true},
        {"/msg NickServ ID pw", true},
        {"/ns id account pw", true},
        {"/msg NickServ RELEASE me pw", true},
        {"/ns regain me pw", true},
        {"/quote PRIVMSG NickServ :RECOVER me pw", true},
        {"/msg bob idle again", false},
        {"/msg NickServ set password newpw", true},
        {"/authserv identify pw", true},
        {"/nickop identify pw", true},
        {"/msg Q@CServe.quakenet.org AUTH user pw", true},
        {"/msg X@channels.undernet.org login user pw", true},
        {"/ns identify", false},
        {"/ns info alice", false},
        {"/msg bob set password later", true},
        {"/msg bob hello there", false},
        {"/join #k key", true},
        {"/join #a,#b k1,k2", true},
        {"/j #k key", true},
        {"/join #a", false},
        {"/join #a ", false},
        {"/setkey #a secret", true},
        {"/blowfish set #a secret", true},
        {"/blowfish keyx bob", false},
        {"hello", false},
        {"/me waves", false},
        {"hi\n/pass hunter2", true},
        {"/join #a\r\nhello", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSecretLine(QString::fromUtf8(c.text)), c.secret) << c.text;
}

// Everything after the command words gives way to one mask of eight asterisks, so neither the
// length nor the number of the hidden words shows: "identify nick pw" and "IDENTIFY secretpw" both
// end in the same mask. Spacing before the mask and the other lines of the text stay as typed, and
// text without a secret comes back unchanged.
TEST(IRCString, SecretLinesKeptWithTheSecretMasked)
{
    struct Case
    {
        const char *text;
        const char *masked;
    } cases[] = {
        {"/msg NickServ IDENTIFY secretpw", "/msg NickServ IDENTIFY ********"},
        {"PRIVMSG NickServ :identify nick pw", "PRIVMSG NickServ :identify ********"},
        {"/ns set password newpw", "/ns set password ********"},
        {"/nickserv register pw mail@example.org", "/nickserv register ********"},
        {"/ns ghost me pw", "/ns ghost ********"},
        {"/msg NickServ ID pw", "/msg NickServ ID ********"},
        {"/quote PRIVMSG NickServ :release me pw", "/quote PRIVMSG NickServ :release ********"},
        {"/ns REGAIN me pw", "/ns REGAIN ********"},
        {"/ns recover pw", "/ns recover ********"},
        {"PASS hunter2", "PASS ********"},
        {"/oper admin pw", "/oper ********"},
        {"/quote AUTHENTICATE abc=", "/quote AUTHENTICATE ********"},
        {"/join #k   key", "/join #k   ********"},
        {"/blowfish set #a secret", "/blowfish set ********"},
        {"hi\n/pass hunter2\nbye", "hi\n/pass ********\nbye"},
        {"/msg bob hello there", "/msg bob hello there"},
        {"/ns identify", "/ns identify"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskedSecretLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
    // The secret is the whole part the mask would cover, here both words and not just the last.
    EXPECT_EQ(secretOfLine(QStringLiteral("PRIVMSG NickServ :IDENTIFY a b")), QStringLiteral("a b"));
    EXPECT_EQ(secretOfLine(QStringLiteral("PRIVMSG #chat :hello")), QString());
}

TEST(IRCString, AlternativeNickSequence)
{
    // Each nick is made from the one before. A trailing underscore turns into a dash, otherwise an
    // underscore is added, until nine characters are reached; from the eighth step on "nick----"
    // and "nick----_" simply alternate.
    const QStringList expected = {"nick_",    "nick-",     "nick-_",   "nick--",    "nick--_",  "nick---",
                                  "nick---_", "nick----",  "nick----_", "nick----", "nick----_", "nick----"};
    QString nick = "nick";
    for (const QString &next : expected) {
        nick = alternativeNick(nick);
        EXPECT_EQ(nick, next);
    }

    // The login name depends on the machine, so the expected value is read at run time instead of
    // being written into the table.
    const QString login = loginName();
    EXPECT_FALSE(login.isEmpty());
    // One- and two-character inputs and the empty one give the login name. Eight characters still
    // gain an underscore, nine or more lose their last character, and a run of underscores becomes
    // a single dash, so "nick___" gives "nick-".
    const std::pair<QString, QString> cases[] = {
        {"a", login}, {"", login},   {"abcdefghi", "abcdefgh"}, {"abcdefgh", "abcdefgh_"},
        {"x_", login}, {"nick___", "nick-"}, {"abcdefghij", "abcdefghi"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(alternativeNick(in), out) << in.toStdString();
}

TEST(IRCString, RemoveUnderscores)
{
    // Only trailing underscores go, and the first character always stays, so "___" leaves "_" and
    // not an empty nick.
    const std::pair<QString, QString> cases[] = {{"nick__", "nick"}, {"___", "_"}, {"_", "_"}, {"n_i", "n_i"}, {"", ""}};
    // Bound by value because the call edits its argument in place while the table is const.
    for (auto [in, out] : cases) {
        IRCExtensions::removeUnderscores(in);
        EXPECT_EQ(in, out);
    }
}

TEST(IRCString, EscapedStringForHtml)
{
    // The second space of each pair becomes &nbsp;, so four spaces turn into two such pairs and a
    // third, odd one stays plain. Text that is already escaped is escaped again ("&lt;" gives
    // "&amp;lt;"), so the helper must run exactly once on a text.
    const std::pair<QString, QString> cases[] = {
        {"a  <b> & c", "a &nbsp;&lt;b&gt; &amp; c"},
        {"&lt;", "&amp;lt;"},
        {"a   b", "a &nbsp; b"},
        {"a    b", "a &nbsp; &nbsp;b"},
        {"plain text", "plain text"},
        {"", ""},
        {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
        {"<img src=x onerror='a'>", "&lt;img src=x onerror=&#39;a&#39;&gt;"},
        {"line\nbreak", "line\nbreak"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(escapedString(in), out) << in.toStdString();
}

TEST(IRCString, JavascriptStringForQuotedLiterals)
{
    // Line breaks are dropped, not escaped. Backslashes are doubled, as a trailing one would
    // otherwise escape the closing quote of the literal. U+2028 and U+2029 are written as escapes
    // because older JavaScript engines end a line there, and "</" becomes "<\/" so that the text
    // cannot close the script element around it; "< /" closes nothing and stays.
    const std::pair<QString, QString> cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"it's", "it\\'s"},
        {"a\r\nb", "ab"},
        {"trailing\\", "trailing\\\\"},
        {"\\\"", "\\\\\\\""},
        {QString("x") + QChar(0x2028) + "y" + QChar(0x2029), "x\\u2028y\\u2029"},
        {"</script><b>", "<\\/script><b>"},
        {"a < /b", "a < /b"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(javascriptString(in), out) << in.toStdString();
}

TEST(IRCString, EscapedStringMatchesStepwiseReplacementOnRandomText)
{
    // The escaper works in one pass; the four replacements applied one after
    // the other (then the quotes) are the reference. Long texts also grow the
    // working buffer past its kept size.
    const QString alphabet = QStringLiteral(" &<>\"'ab\x03,1\t") + QString::fromUtf8("\U0001F600é");
    // The fixed seed gives the same texts on each run. Characters are picked as UTF-16 units, so
    // the two halves of the emoji can also turn up alone or in the wrong order.
    QRandomGenerator rng(7);
    for (const int length : {0, 1, 2, 3, 5, 17, 80, 400, 5000, 70000}) {
        for (int round = 0; round < 5; ++round) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet.at(rng.bounded(int(alphabet.size())));
            QString reference = text;
            // The ampersand has to come first: a later pass would also escape the ampersands of
            // the entities made before it and turn "&lt;" into "&amp;lt;".
            reference.replace("&", "&amp;").replace("  ", " &nbsp;").replace("<", "&lt;").replace(">", "&gt;");
            reference.replace("\"", "&quot;").replace("'", "&#39;");
            ASSERT_EQ(escapedString(text), reference) << "length " << length;
        }
    }
}

} // namespace irc_string_test
