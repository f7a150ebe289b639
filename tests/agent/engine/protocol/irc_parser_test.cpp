// ctest-labels: untrusted
// Received IRC lines -> parser -> recorded callbacks.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "RecordingIRCCore.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/IRCParser.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "core/utilities/text/ZVStringTables.h"
#include "core/utilities/text/RBEncodingExtensions.h"

#include <gtest/gtest.h>

namespace irc_parser_test {

namespace {

QString opt(const std::optional<QStringView> &v)
{
    return v ? v->toString() : QStringLiteral("<none>");
}

TEST(IRCParserCursor, PrefixAndWordRules)
{
    struct Case
    {
        const char16_t *line;
        bool prefix; // getIRCPrefix, else getNextIRCWord
        const char16_t *result;
        const char16_t *rest;
    };
    // The two readers part ways at a colon. A prefix ends at the next blank, so ":n!u@h PRIVMSG"
    // leaves " PRIVMSG". A word that starts with a colon takes everything to the end, blanks
    // included, so " :x  y : z " gives "x  y : z " and leaves nothing. The blank after a result
    // stays in the rest, and the next read skips it.
    const Case cases[] = {
        {u":n!u@h PRIVMSG", true, u"n!u@h", u" PRIVMSG"},
        {u"   :srv 001", true, u"srv", u" 001"},
        {u"  PING :x", true, u"<none>", u"  PING :x"}, // untouched, leading blanks kept
        {u":", true, u"", u""},
        {u": PING x", true, u"", u" PING x"},
        {u":only.prefix", true, u"only.prefix", u""},
        {u"    ", true, u"<none>", u""},
        {u"", true, u"<none>", u""},
        {u":ni\u00A0ck!u@h JOIN", true, u"ni\u00A0ck!u@h", u" JOIN"}, // NBSP is no separator
        {u"  a b", false, u"a", u" b"},
        {u" :x  y : z ", false, u"x  y : z ", u""},
        {u":", false, u"", u""},
        {u"   ", false, u"<none>", u""},
        {u"a\tb c", false, u"a\tb", u" c"},
        {u"#c\u00A0x rest", false, u"#c\u00A0x", u" rest"},
    };
    for (const Case &c : cases) {
        // This string has to live through the whole pass, because the cursor and the returned view
        // point into it and hold no text of their own.
        const QString line = QString::fromUtf16(c.line);
        QStringView cursor(line);
        // The reader moves the cursor it is given, so one call yields two things to check: the
        // word and what is left to read.
        const auto result = c.prefix ? IRCParser::getIRCPrefix(cursor) : IRCParser::getNextIRCWord(cursor);
        EXPECT_EQ(opt(result), QString::fromUtf16(c.result)) << line.toStdString();
        // The rest has to be checked even when nothing was found. Without a prefix, "  PING :x"
        // leaves the cursor where it was, but "    " leaves it at the end, and both return no
        // value.
        EXPECT_EQ(cursor.toString(), QString::fromUtf16(c.rest)) << line.toStdString();
    }
}

TEST(IRCParserCursor, NumericAndCTCPTests)
{
    // A numeric command is exactly three ASCII digits: "01" and "0011" fail by length, "0a1" by
    // its letter.
    EXPECT_TRUE(IRCParser::isNumericCommand(u"001"));
    EXPECT_TRUE(IRCParser::isNumericCommand(u"433"));
    EXPECT_FALSE(IRCParser::isNumericCommand(u"01"));
    EXPECT_FALSE(IRCParser::isNumericCommand(u"0011"));
    EXPECT_FALSE(IRCParser::isNumericCommand(u"0a1"));
    EXPECT_FALSE(IRCParser::isNumericCommand(u"\u0661\u0662\u0663")); // other digits do not count

    EXPECT_TRUE(IRCParser::isCTCPMessage(u"\u0001PING\u0001"));
    // One character between the markers is not enough to be CTCP. The table of received lines
    // below relies on this too: the same text arrives there as an ordinary message.
    EXPECT_FALSE(IRCParser::isCTCPMessage(u"\u0001X\u0001"));
    EXPECT_FALSE(IRCParser::isCTCPMessage(u"a\u0001PING\u0001"));
    // Repeated markers at both ends are stripped before the split. The word ends at the first
    // blank and the argument is all that follows, so "123 456" stays in one piece.
    const auto parts = IRCParser::splitCTCP(u"\u0001\u0001PING 123 456\u0001\u0001");
    EXPECT_EQ(parts.word.toString(), QStringLiteral("PING"));
    EXPECT_EQ(opt(parts.argument), QStringLiteral("123 456"));

    EXPECT_EQ(IRCParser::ExtractIRCNick(QStringLiteral("n!u@h")), QStringLiteral("n"));
    EXPECT_EQ(IRCParser::ExtractIRCNick(QStringLiteral("srv")), QStringLiteral("srv"));
    // Without a sender the nickname is an empty string, not an absent value, so it can be compared
    // without a check.
    EXPECT_EQ(IRCParser::ExtractIRCNick(std::nullopt), QString());
    EXPECT_EQ(IRCParser::ExtractIRCHost(QStringLiteral("n!u@h")), QStringLiteral("u@h"));
    // Comparing with a plain QString succeeds only if the optional holds a value. So "n!" has a
    // host that is present but empty, while "srv", having no "!", has none at all.
    EXPECT_EQ(IRCParser::ExtractIRCHost(QStringLiteral("n!")), QString());
    EXPECT_FALSE(IRCParser::ExtractIRCHost(QStringLiteral("srv")).has_value());
}

// Fixture for whole lines: raw bytes go in through feed(), and the callbacks they cause come back
// as text in the order they were made. The core is kept for the length of one test, so its
// nickname, registration, encoding and server settings carry over from one feed() to the next.
class IRCReceiving : public ::testing::Test
{
protected:
    void SetUp() override { core.setNickname(QStringLiteral("me")); }
    // Earlier events are cleared first, so the result holds just what these bytes caused. The
    // caller supplies the line endings, which lets a test put several lines, or odd endings, into
    // one read.
    QStringList feed(const QByteArray &bytes)
    {
        core.events.clear();
        core.postProcessReadData(bytes);
        return core.events;
    }

    // The order of the members matters: the scope takes the agent's address, so the agent must be
    // built before it and destroyed after it. The core comes last and is the first to go.
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    RecordingIRCCore core;
};

TEST_F(IRCReceiving, LinesGiveTheRecordedCallbacks)
{
    // A KILL without a comment is reported with this text from the string table, so the expected
    // event is built from the same entry and not from a fixed wording.
    const QString noComment = ZVStringTables::components(QStringLiteral("NO_COMMENT"));
    // An empty entry would turn the expected event into "gotKilledOn(me|)" and the row would no
    // longer prove that a text was filled in.
    ASSERT_FALSE(noComment.isEmpty());
    struct Case
    {
        // Some rows split the literal after \x01 because a hex escape takes in every hex digit
        // that follows: "\x01ACTION" would be read as \x01AC and then "TION".
        const char *line;
        // Each event reads callback(argument|argument). A "-" is an absent argument and nothing
        // between the bars is an empty one: "PING" gives (|-), with an empty argument and no
        // sender, while ": PING x" gives (x|), with an empty sender.
        QStringList events;
    };
    // CTCP in a PRIVMSG is a request and in a NOTICE a reply, but ACTION is an action in both and
    // gives nothing without a text. Too few parameters, or a missing sender for JOIN and WALLOPS,
    // also give no event. A trailing part is optional for PART and KICK: it is then recorded as
    // "-".
    const Case cases[] = {
        {":n!u@h PRIVMSG #chan :hello  world ", {"messageReceived(hello  world |#chan|n!u@h)"}},
        {"PING :server1", {"pingReceivedWithArgument(server1|-)"}},
        {"PING", {"pingReceivedWithArgument(|-)"}},
        {":srv PONG srv :tok", {"pongReceivedWithArgument(srv tok|srv)"}},
        {":srv 421 me", {}},
        {"privmsg #a :x", {}},
        {":n PRIVMSG me :\x01VERSION\x01", {"CTCPRequestReceived(VERSION|-|me|n)"}},
        {":n NOTICE me :\x01VERSION 1.0 beta\x01", {"CTCPReplyReceived(VERSION|1.0 beta|me|n)"}},
        {":n PRIVMSG #c :\x01version\x01", {"CTCPRequestReceived(version|-|#c|n)"}},
        {":n PRIVMSG #c :\x01"
         "ACTION waves\x01",
         {"actionReceived(waves|#c|n)"}},
        {":n NOTICE #c :\x01"
         "ACTION waves\x01",
         {"actionReceived(waves|#c|n)"}},
        {":n PRIVMSG #c :\x01"
         "ACTION\x01",
         {}},
        {":n PRIVMSG #c :\x01"
         "ACTION \x01",
         {}},
        {":n PRIVMSG #c :\x01X\x01", {"messageReceived(\x01X\x01|#c|n)"}},
        {":n PRIVMSG #c :hi \x01PING 1\x01", {"messageReceived(hi \x01PING 1\x01|#c|n)"}},
        {"NOTICE AUTH :*** Looking up your hostname",
         {"noticeReceived(*** Looking up your hostname|AUTH|-)"}},
        {":n PRIVMSG #c", {}},
        {":a PART #c :bye", {"channelParted(#c|bye|a)"}},
        {":a PART #c", {"channelParted(#c|-|a)"}},
        {":a PART #c x :bye", {"channelParted(#c|-|a)"}},
        {":a MODE #c +o", {"modeChanged(+o|#c|[]|a)"}},
        {":a MODE #c +ov x y", {"modeChanged(+ov|#c|[x,y]|a)"}},
        {":a   MODE   #c   +v    x", {"modeChanged(+v|#c|[x]|a)"}},
        {":a KILL me", {"gotKilledOn(me|" + noComment + ")"}},
        {":a KILL me :go away", {"gotKilledOn(me|go away)"}},
        {":n!u@h JOIN #c", {"channelJoined(#c|n!u@h)"}},
        {":n!u@h JOIN :#c", {"channelJoined(#c|n!u@h)"}},
        {"JOIN #c", {}},
        {"   :n JOIN #c", {"channelJoined(#c|n)"}},
        {": PING x", {"pingReceivedWithArgument(x|)"}},
        {":n QUIT :bye now", {"quitIRCWithMessage(bye now|n)"}},
        {":n QUIT", {}},
        {":n TOPIC #c :new topic", {"topicChangedTo(new topic|#c|n)"}},
        {":n TOPIC #c", {}},
        {":n KICK #c bob :flooding", {"userKicked(bob|#c|flooding|n)"}},
        {":n KICK #c bob", {"userKicked(bob|#c|-|n)"}},
        {":n INVITE me #c", {"invitedTo(#c|n)"}},
        {":n WALLOPS :servers restart", {"wallopsReceived(servers restart|n)"}},
        {"WALLOPS :x", {}},
        {"ERROR :Closing link", {"errorReceived(Closing link)"}},
        {"ERROR", {}},
        {":o!u@h NICK :other", {"nickChangedTo(other|o!u@h)"}},
        {":n!u@h PRIVMSG #c :\u00A0a\u00A0 b",
         {QString::fromUtf8("messageReceived(\u00A0a\u00A0 b|#c|n!u@h)")}},
        {":ni\u00A0ck!u@h PRIVMSG #c :hi", {QString::fromUtf8("messageReceived(hi|#c|ni\u00A0ck!u@h)")}},
        {":n!u@h NICK ni\u00A0ck", {QString::fromUtf8("nickChangedTo(ni\u00A0ck|n!u@h)")}},
    };
    for (const Case &c : cases) {
        // Set anew for each row, so that no row depends on the registration state the one before
        // it left behind.
        core.setRegistered(true);
        EXPECT_EQ(feed(QByteArray(c.line) + "\r\n"), c.events) << c.line;
    }
}

TEST_F(IRCReceiving, NumericRepliesRegistrationAndNickname)
{
    // The reply is reported before the registration is. Its first parameter, "me1", is missing
    // from the reported list because it is the name the server addresses, and that becomes our
    // nickname.
    EXPECT_EQ(feed(":srv 001 me1 :Welcome\r\n"),
              QStringList({"numericCommandReceived(001|[Welcome]|srv)", "registeredWithServer()"}));
    EXPECT_TRUE(core.isRegistered());
    EXPECT_EQ(core.nickname(), QStringLiteral("me1"));
    // Registering leaves exactly one delayed call of this name waiting on the core's call target.
    EXPECT_EQ(ZVDelayedCalls::pendingCount(core.callTarget(), QStringLiteral("resetCycle")), 1);

    // Once registered, 001 and refusals are only reported.
    EXPECT_EQ(feed(":srv 001 me1 :again\r\n"), QStringList({"numericCommandReceived(001|[again]|srv)"}));
    EXPECT_EQ(feed(":srv 433 * me2 :in use\r\n"),
              QStringList({"numericCommandReceived(433|[me2,in use]|srv)"}));
    EXPECT_EQ(core.nickname(), QStringLiteral("me1")); // "*" leaves the nickname

    // Our own nickname in another case follows a NICK.
    EXPECT_EQ(feed(":ME1!u@h NICK :new\r\n"), QStringList({"nickChangedTo(new|ME1!u@h)"}));
    EXPECT_EQ(core.nickname(), QStringLiteral("new"));

    core.setRegistered(false);
    // The same line as above now gives a second event, because the core is unregistered again: a
    // name in use asks for another one and does not disconnect.
    EXPECT_EQ(feed(":srv 433 * me2 :in use\r\n"), QStringList({"numericCommandReceived(433|[me2,in use]|srv)",
                                                               "newNickNeededWhileRegistering()"}));
    EXPECT_TRUE(core.disconnectReasons.isEmpty());
    // The failure text keeps the leading parameter "new" that the numeric event leaves out. Here
    // the registration ends, with one disconnect reason recorded.
    EXPECT_EQ(feed(":srv 461 new USER :Not enough parameters\r\n"),
              QStringList({"numericCommandReceived(461|[USER,Not enough parameters]|srv)",
                           "couldNotRegister(srv 461 (new, USER, Not enough parameters))"}));
    EXPECT_EQ(core.disconnectReasons, QList<int>({3}));
    // A refusal with too few parameters is not reported, but still ends the registration.
    EXPECT_EQ(feed(":srv 431 :No nickname given\r\n"),
              QStringList({"couldNotRegister(srv 431 (No nickname given))"}));
}

TEST_F(IRCReceiving, SupportReplyStoresTopicLengthAndTokens)
{
    core.setRegistered(true);
    // The last parameter is prose: it is reported with the others but not stored. Five parameters
    // therefore leave four entries. Keys are stored in upper case, so "topiclen=307" is found as
    // TOPICLEN, and EXCEPTS is stored although it has no "=".
    EXPECT_EQ(
        feed(":srv 005 me NICKLEN=9 topiclen=307 EXCEPTS PREFIX=(ov)@+ :are supported by this server\r\n"),
        QStringList({"numericCommandReceived(005|[NICKLEN=9,topiclen=307,EXCEPTS,PREFIX=(ov)@+,"
                     "are supported by this server]|srv)"}));
    EXPECT_EQ(core.maxTopicLength(), 307);
    const QHash<QString, QString> isupport = core.isupport();
    EXPECT_EQ(isupport.value(QStringLiteral("NICKLEN")), QStringLiteral("9"));
    EXPECT_EQ(isupport.value(QStringLiteral("TOPICLEN")), QStringLiteral("307"));
    EXPECT_EQ(isupport.value(QStringLiteral("PREFIX")), QStringLiteral("(ov)@+"));
    EXPECT_TRUE(isupport.contains(QStringLiteral("EXCEPTS")));
    EXPECT_EQ(isupport.size(), 4);

    // A length of 0, or one that is no number such as "abc", keeps the earlier 307. A leading "-"
    // takes the token out again, and tokens from several replies add up.
    feed(":srv 005 me TOPICLEN=0 CHANMODES=b,k,l,imnpst -EXCEPTS :are supported\r\n");
    feed(":srv 005 me TOPICLEN=abc :are supported\r\n");
    EXPECT_EQ(core.maxTopicLength(), 307);
    EXPECT_EQ(core.isupport().value(QStringLiteral("CHANMODES")), QStringLiteral("b,k,l,imnpst"));
    EXPECT_FALSE(core.isupport().contains(QStringLiteral("EXCEPTS")));
    feed(":srv 005 me TOPICLEN=99999 :are supported\r\n");
    // Larger values are cut to this limit: 99999 becomes 32767.
    EXPECT_EQ(core.maxTopicLength(), 32767);
}

TEST_F(IRCReceiving, SplittingAtCarriageReturnsAndLineFeeds)
{
    core.setRegistered(true);
    // A single CR, a single LF and the pair each end a line. The empty lines between the second
    // and third PING cause neither an event nor an error.
    EXPECT_EQ(feed("PING :1\rPING :2\r\n\r\n\n\rPING :3\n"),
              QStringList({"pingReceivedWithArgument(1|-)", "pingReceivedWithArgument(2|-)",
                           "pingReceivedWithArgument(3|-)"}));
}

TEST_F(IRCReceiving, AFailingLineIsDiscardedAndTheNextProcessed)
{
    core.setRegistered(true);
    // The hook runs before an event is recorded, so a callback that throws leaves no trace in the
    // list. It throws two unrelated types to show that the parser survives more than its own
    // exception.
    core.beforeRecording = [](const QString &event) {
        if (event.startsWith(QStringLiteral("messageReceived(boom")))
            throw IRCException(QStringLiteral("callback failed"));
        if (event.startsWith(QStringLiteral("messageReceived(std")))
            throw std::runtime_error("plain failure");
    };
    LogCapture log;
    // All five lines arrive in one read. The first four fail, each in its own way, and only the
    // last is recorded, which shows that a failure costs its own line and not the rest of the
    // buffer.
    EXPECT_EQ(
        feed(
            ":n PRIVMSG #c :boom\r\n:only.prefix\r\n:p   \r\n:n PRIVMSG #c :std\r\n:n PRIVMSG #c :after\r\n"),
        QStringList({"messageReceived(after|#c|n)"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Discarding line (:n PRIVMSG #c :boom): ")));
    EXPECT_TRUE(log.contains(QStringLiteral("callback failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Discarding line (:only.prefix): ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Line ended prematurely")));
    // This line has blanks after its prefix where ":only.prefix" has nothing. Neither holds a
    // command, and both are logged with the line as it came, trailing blanks included.
    EXPECT_TRUE(log.contains(QStringLiteral("Discarding line (:p   ): ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IRCObject lineReceived: ''] Null command.")));
    EXPECT_TRUE(log.contains(QStringLiteral("plain failure")));
}

TEST_F(IRCReceiving, UnknownCommandsAreLoggedAsUnhandled)
{
    core.setRegistered(true);
    LogCapture log;
    // Command names are matched by case, so "privmsg" finds no handler. The log shows sender,
    // command and parameters joined by blanks, with the colons gone.
    EXPECT_TRUE(feed(":n privmsg #a :x y\r\n").isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[UNHANDLED FUNCTION] n privmsg #a x y")));
}

TEST_F(IRCReceiving, BytesAreDecodedWithTheConnectionsEncoding)
{
    core.setRegistered(true);
    // Not UTF-8: the fallback reads it as ISO Latin-1.
    EXPECT_EQ(feed(":n PRIVMSG #c :caf\xe9\r\n"),
              QStringList({QString::fromUtf8("messageReceived(café|#c|n)")}));
    // The rest needs this encoding, so the test stops here if the platform does not offer it.
    ASSERT_TRUE(RBStringEncoding::isSupported(RBStringEncoding::WindowsCP1251));
    // A change of encoding applies to lines read from now on, without a new connection or
    // registration.
    core.setEncoding(RBStringEncoding::WindowsCP1251);
    EXPECT_EQ(feed(":n PRIVMSG #c :\xcf\xf0\xe8\xe2\xe5\xf2\r\n"),
              QStringList({QString::fromUtf8("messageReceived(Привет|#c|n)")}));
}

TEST_F(IRCReceiving, RawModeEchoesAndTerminationIgnoresLines)
{
    core.setRegistered(true);
    core.setDebug(true);
    feed("PING :x\r\n");
    // The echo shows the line as received but without its line ending.
    EXPECT_EQ(core.console, QStringList({"PING :x"}));
    core.setDebug(false);

    // The flag belongs to the agent and not to the core: the core is still registered, yet the
    // line causes no callback.
    agent.setTerminating(true);
    EXPECT_TRUE(feed(":n PRIVMSG #c :late\r\n").isEmpty());
}

} // namespace

} // namespace irc_parser_test
