// ctest-labels: untrusted
// Writer calls -> exact lines; the one writer's refusals; flood decisions.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "RecordingIRCCore.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/ZVSocket.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace irc_writers_test {

namespace {

// Fixture for the sending side, which is watched at two levels. With interceptWriteString on, the
// lines the command methods build are collected in core.written. Tests of _writeString itself
// switch it off and look at writes() and writtenLines() instead. connectedOverride stands in for
// the state of a connection, so no server is needed.
class IRCWriters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.interceptWriteString = true;
        core.connectedOverride = true;
    }
    // The list is cleared before the call, so the result holds the lines of this call alone. State
    // such as the nickname stays.
    QStringList run(const std::function<void(IRCObjectCore &)> &call)
    {
        core.written.clear();
        call(core);
        return core.written;
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    RecordingIRCCore core;
};

TEST_F(IRCWriters, CallsGiveExactLines)
{
    using C = IRCObjectCore;
    struct Case
    {
        const char *name;
        std::function<void(C &)> call;
        QStringList lines;
    };
    // Stands for calls that quietly write nothing because a required argument is empty.
    const QStringList none;
    // Single-word arguments are cut at the first blank ("bob x" becomes "bob"), while message
    // texts keep every blank. An optional argument is dropped if the one it depends on is empty: a
    // server without a mask gives plain "LUSERS". The order on the line can differ from that of
    // the call: kick("bob", "#room") gives "KICK #room bob". An empty ping argument still writes
    // "PING :".
    const Case cases[] = {
        {"nick", [](C &c) { c.changeNick("bob"); }, {"NICK bob"}},
        {"nick cut", [](C &c) { c.changeNick("bob x"); }, {"NICK bob"}},
        {"nick empty", [](C &c) { c.changeNick(""); }, none},
        {"part message", [](C &c) { c.partChannel("#a", "see you all"); }, {"PART #a :see you all"}},
        {"part", [](C &c) { c.partChannel("#a x"); }, {"PART #a"}},
        {"part empty", [](C &c) { c.partChannel(""); }, none},
        {"join key", [](C &c) { c.joinChannel("#room extra", "key word"); }, {"JOIN #room key"}},
        {"join", [](C &c) { c.joinChannel("#room"); }, {"JOIN #room"}},
        {"privmsg", [](C &c) { c.sendMessage("hi  there ", "bob x"); }, {"PRIVMSG bob :hi  there "}},
        {"privmsg no text", [](C &c) { c.sendMessage("", "bob"); }, none},
        {"privmsg no target", [](C &c) { c.sendMessage("hi", ""); }, none},
        {"notice", [](C &c) { c.sendNotice("hi", "#c"); }, {"NOTICE #c :hi"}},
        {"action",
         [](C &c) { c.sendAction("waves", "#c"); },
         {"PRIVMSG #c :\x01"
          "ACTION waves\x01"}},
        {"oper", [](C &c) { c.becomeOperatorWithName("admin", "secret pw"); }, {"OPER admin secret"}},
        {"oper no password", [](C &c) { c.becomeOperatorWithName("admin", ""); }, none},
        {"names", [](C &c) { c.requestNamesOnChannel(); }, {"NAMES"}},
        {"names channel", [](C &c) { c.requestNamesOnChannel("#c"); }, {"NAMES #c"}},
        {"motd", [](C &c) { c.requestMOTDOnServer(); }, {"MOTD"}},
        {"motd server", [](C &c) { c.requestMOTDOnServer("srv x"); }, {"MOTD srv"}},
        {"lusers both",
         [](C &c) { c.requestSizeInformationFromServer("*.fi", "srv x"); },
         {"LUSERS *.fi srv"}},
        {"lusers mask", [](C &c) { c.requestSizeInformationFromServer("*.fi"); }, {"LUSERS *.fi"}},
        {"lusers target only", [](C &c) { c.requestSizeInformationFromServer("", "srv"); }, {"LUSERS"}},
        {"version", [](C &c) { c.requestVersionOfServer("srv"); }, {"VERSION srv"}},
        {"stats both", [](C &c) { c.requestServerStats("srv", "l"); }, {"STATS l srv"}},
        {"stats query", [](C &c) { c.requestServerStats("", "l"); }, {"STATS l"}},
        {"stats server only", [](C &c) { c.requestServerStats("srv", ""); }, {"STATS"}},
        {"links both", [](C &c) { c.requestServerLink("*.fi", "srv"); }, {"LINKS srv *.fi"}},
        {"links mask", [](C &c) { c.requestServerLink("*.fi"); }, {"LINKS *.fi"}},
        {"links server only", [](C &c) { c.requestServerLink("", "srv"); }, {"LINKS"}},
        {"time", [](C &c) { c.requestTimeOnServer(); }, {"TIME"}},
        {"connect", [](C &c) { c.requestServerToConnect("far", "near", "6667"); }, {"CONNECT near 6667 far"}},
        {"connect local", [](C &c) { c.requestServerToConnect("", "near", "6667"); }, {"CONNECT near 6667"}},
        {"connect no port", [](C &c) { c.requestServerToConnect("far", "near", ""); }, none},
        {"trace", [](C &c) { c.requestTraceOnServer("srv"); }, {"TRACE srv"}},
        {"admin", [](C &c) { c.requestAdministratorOnServer(); }, {"ADMIN"}},
        {"info", [](C &c) { c.requestInfoOnServer("srv"); }, {"INFO srv"}},
        {"rehash", [](C &c) { c.requestServerRehash(); }, {"REHASH"}},
        {"die", [](C &c) { c.requestServerShutdown(); }, {"DIE"}},
        {"restart", [](C &c) { c.requestServerRestart(); }, {"RESTART"}},
        {"users", [](C &c) { c.requestUserInfoOnServer("srv"); }, {"USERS srv"}},
        {"wallops", [](C &c) { c.sendWallops("hi all"); }, {"WALLOPS :hi all"}},
        {"wallops empty", [](C &c) { c.sendWallops(""); }, none},
        {"who ops", [](C &c) { c.listWho("#c", true); }, {"WHO #c o"}},
        {"who", [](C &c) { c.listWho("#c x", false); }, {"WHO #c"}},
        {"who all", [](C &c) { c.listWho("", true); }, {"WHO"}},
        {"whois server", [](C &c) { c.whois("bob", "srv"); }, {"WHOIS srv bob"}},
        {"whois", [](C &c) { c.whois("bob"); }, {"WHOIS bob"}},
        {"whois nobody", [](C &c) { c.whois("", "srv"); }, none},
        {"whowas server no count", [](C &c) { c.whowas("bob", "srv"); }, {"WHOWAS bob"}},
        {"whowas count", [](C &c) { c.whowas("bob", "", "5"); }, {"WHOWAS bob 5"}},
        {"whowas all", [](C &c) { c.whowas("bob", "srv", "5"); }, {"WHOWAS bob 5 srv"}},
        {"kill", [](C &c) { c.kill("bob", "spam bot"); }, {"KILL bob :spam bot"}},
        {"kill no comment", [](C &c) { c.kill("bob", ""); }, none},
        {"topic", [](C &c) { c.setTopicForChannel("#c", "new  topic"); }, {"TOPIC #c :new  topic"}},
        {"topic ask", [](C &c) { c.setTopicForChannel("#c"); }, {"TOPIC #c"}},
        {"mode params",
         [](C &c) {
             // Parameters follow the mode string, parted by blanks. With an empty mode they are
             // left out, and the line only asks for the modes, as the "mode ask" row shows.
             c.setMode("+ov", "#room", {"a", "b"});
         },
         {"MODE #room +ov a b"}},
        {"mode", [](C &c) { c.setMode("+i", "#room"); }, {"MODE #room +i"}},
        {"mode ask", [](C &c) { c.setMode("", "#room", {"a"}); }, {"MODE #room"}},
        {"mode no target", [](C &c) { c.setMode("+i", ""); }, none},
        {"invite", [](C &c) { c.invite("bob", "#c x"); }, {"INVITE bob #c"}},
        {"invite no channel", [](C &c) { c.invite("bob", ""); }, none},
        {"kick", [](C &c) { c.kick("bob", "#room"); }, {"KICK #room bob"}},
        {"kick reason", [](C &c) { c.kick("bob", "#room", "too loud"); }, {"KICK #room bob :too loud"}},
        {"ping", [](C &c) { c.sendPingWithArgument("123 4"); }, {"PING :123 4"}},
        {"ping empty", [](C &c) { c.sendPingWithArgument(""); }, {"PING :"}},
        {"pong", [](C &c) { c.sendPongWithArgument("srv"); }, {"PONG :srv"}},
        // Line breaks and NUL end a token: no second line can be smuggled in.
        {"nick CR LF", [](C &c) { c.changeNick("bob\r\nQUIT :x"); }, {"NICK bob"}},
        {"join LF", [](C &c) { c.joinChannel("#a\nPART #b"); }, {"JOIN #a"}},
        {"whois NUL", [](C &c) { c.whois(QStringLiteral("bob") + QChar(0) + "x"); }, {"WHOIS bob"}},
        {"placeholders", [](C &c) { c.sendMessage("100%1 %2", "#c"); }, {"PRIVMSG #c :100%1 %2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.call), c.lines) << c.name;
}

// An argument that is empty from the start is skipped quietly, as the table above shows. One that
// is not empty but yields no usable token raises an exception instead, and the message names the
// method, its arguments and the part at fault.
TEST_F(IRCWriters, UnusableTokensRaiseWithTheReasonText)
{
    using C = IRCObjectCore;
    struct Case
    {
        std::function<void(C &)> call;
        // Compared in full, so the text is part of what callers can rely on. It shows the
        // arguments after they were cut, which is why " bob" appears as ''.
        const char *reason;
    };
    // Most rows begin an argument with a blank or CR: cutting at the first separator then leaves
    // nothing. Mode parameters are not cut but checked whole, so "a b", an empty entry, a leading
    // colon and a line break are each refused. Passwords are left out of the text altogether.
    const Case cases[] = {
        {[](C &c) { c.kick(" bob", "#room"); }, "[IRCObject kick:'' offOf:'#room' for:''] Unusable person"},
        {[](C &c) { c.kick("bob", " #room", "why"); },
         "[IRCObject kick:'bob' offOf:'' for:'why'] Unusable channel"},
        {[](C &c) { c.changeNick(" bob"); }, "[IRCObject changeNick: ''] Unusable nickname given"},
        {[](C &c) { c.partChannel(" #a"); }, "[IRCObject partChannel: '' ...] Unusable channel given"},
        {[](C &c) { c.joinChannel("\r#a"); }, "[IRCObject joinChannel: '' ...] Unusable channel"},
        {[](C &c) { c.joinChannel("#a", " sesame"); },
         "[IRCObject joinChannel: withPassword: ''] Unusable password"},
        {[](C &c) { c.sendMessage("hi", " bob"); }, "[IRCObject sendMessage: 'hi' to: ''] Unusable receiver"},
        {[](C &c) { c.sendAction("waves", " #c"); },
         "[IRCObject sendAction: 'waves' to: ''] Unusable receiver"},
        {[](C &c) { c.becomeOperatorWithName("admin", " sesame"); },
         "[IRCObject becomeOperatorWithName: admin withPassword: ] Unusable password"},
        {[](C &c) { c.becomeOperatorWithName(" admin", "sesame"); },
         "[IRCObject becomeOperatorWithName:  withPassword: ] Unusable name"},
        {[](C &c) { c.requestSizeInformationFromServer("*.fi", " srv"); },
         "[IRCObject requestSizeInformationFromServer: '*.fi' andForwardTo: ''] Unusable second server"},
        {[](C &c) { c.requestServerStats(" srv", "l"); },
         "[IRCObject requestServerStats: '' for: 'l'] Unusable server"},
        {[](C &c) { c.requestServerToConnect("far", "near", " 1"); },
         "[IRCObject requestServerToConnect: 'far' to: 'near' onPort: ''] Unusable port"},
        {[](C &c) { c.listWho(" x", true); }, "[IRCObject listWho: '' onlyOperators: 1] Unusable mask"},
        {[](C &c) { c.whowas("bob", "srv", " 5"); },
         "[IRCObject whowas: 'bob' onServer: 'srv' withNumberEntries: ''] Unusable number of entries"},
        {[](C &c) { c.setMode(" +o", "#c", {"a"}); },
         "[IRCObject setMode:'' on:'#c' withParams:'(a)'] Unusable mode"},
        {[](C &c) { c.setTopicForChannel(" #c", "t"); },
         "[IRCObject setTopicForChannel:  to: t] Unusable channel"},
        {[](C &c) { c.invite("bob", " #c"); }, "[IRCObject invite:'bob' to:''] Unusable channel"},
        // A middle parameter beginning with ":" would swallow the rest of
        // the line; mode parameters go in whole, so they may hold no blank.
        {[](C &c) { c.sendMessage("x", ":#c"); }, "[IRCObject sendMessage: 'x' to: ':#c'] Unusable receiver"},
        {[](C &c) { c.sendNotice("x", ":#c"); }, "[IRCObject sendNotice: 'x' to: ':#c'] Unusable receiver"},
        {[](C &c) { c.changeNick(":bob"); }, "[IRCObject changeNick: ':bob'] Unusable nickname given"},
        {[](C &c) { c.joinChannel("#a", ":sesame"); },
         "[IRCObject joinChannel: withPassword: ''] Unusable password"},
        {[](C &c) { c.kick("bob", ":#room", "why not"); },
         "[IRCObject kick:'bob' offOf:':#room' for:'why not'] Unusable channel"},
        {[](C &c) { c.whois(":bob"); }, "[IRCObject whois: ':bob' onServer: ''] Unusable person"},
        {[](C &c) { c.setMode("+b", ":#c", {"a"}); },
         "[IRCObject setMode:'+b' on:':#c' withParams:'(a)'] Unusable object"},
        {[](C &c) { c.setMode("+b", "#c", {"a b"}); },
         "[IRCObject setMode:'+b' on:'#c' withParams:'(a b)'] Unusable parameter"},
        {[](C &c) { c.setMode("+ob", "#c", {"a", ""}); },
         "[IRCObject setMode:'+ob' on:'#c' withParams:'(a, )'] Unusable parameter"},
        {[](C &c) { c.setMode("+k", "#c", {":key"}); },
         "[IRCObject setMode:'+k' on:'#c' withParams:'(:key)'] Unusable parameter"},
        {[](C &c) { c.setMode("+k", "#c", {"a\r\nQUIT"}); },
         "[IRCObject setMode:'+k' on:'#c' withParams:'(a\r\nQUIT)'] Unusable parameter"},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so that the check after the catch block sees only what this call
        // wrote.
        core.written.clear();
        try {
            c.call(core);
            // Reached only if the call returned normally. It records a failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const IRCException &e) {
            EXPECT_EQ(e.reason(), QString::fromUtf8(c.reason));
            EXPECT_EQ(IRCException::name(), QStringLiteral("IRCException"));
            // "sesame" is the password in the join and oper rows. One of those has a good password
            // and a bad name, and even then the text must not show it.
            EXPECT_FALSE(e.reason().contains(QStringLiteral("sesame")));
        }
        // Nothing may have been written before the exception: a refused call must not leave a
        // partial command behind.
        EXPECT_TRUE(core.written.isEmpty()) << c.reason;
    }
}

TEST_F(IRCWriters, NickChangeNeedsAConnectionAndSetsTheNicknameBeforeRegistration)
{
    core.setNickname(QStringLiteral("old"));
    core.connectedOverride = false;
    // Without a connection the call does nothing at all: no line is written and the nickname stays
    // "old".
    EXPECT_TRUE(run([](IRCObjectCore &c) { c.changeNick("new"); }).isEmpty());
    EXPECT_EQ(core.nickname(), QStringLiteral("old"));

    core.connectedOverride = true;
    // Before registration the nickname is set at once, and to the token that was sent, so "new x"
    // is stored as "new".
    run([](IRCObjectCore &c) { c.changeNick("new x"); });
    EXPECT_EQ(core.nickname(), QStringLiteral("new"));

    core.setRegistered(true);
    // After registration only the line goes out. The receiving side changes the nickname when the
    // server's NICK comes back, as the parser tests show.
    EXPECT_EQ(run([](IRCObjectCore &c) { c.changeNick("newer"); }), QStringList({"NICK newer"}));
    EXPECT_EQ(core.nickname(), QStringLiteral("new")); // the server's echo changes it later
}

TEST_F(IRCWriters, TheOneWriterRefusesLineBreaksAndNul)
{
    core.interceptWriteString = false; // straight to _writeString, no socket behind
    LogCapture log;
    core._writeString(QStringLiteral("PRIVMSG #c :a\r\nQUIT :gotcha"));
    core._writeString(QStringLiteral("PRIVMSG #c :a\nb"));
    core._writeString(QStringLiteral("PRIVMSG #c :a") + QChar(0) + QStringLiteral("b"));
    // This line carries a secret that goes on after the CR, to test what the log shows of a
    // refused line.
    core._writeString(QStringLiteral("PASS sec\rret"));
    // An empty line is dropped without a log entry, which is why the count below is 4 and not 5.
    core._writeString(QString());
    // A refused line is dropped whole: it is neither cut at the break nor sent in two parts.
    EXPECT_TRUE(core.writes().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Refusing a line holding CR, LF or NUL")), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("PASS ****")));
    // The mask has to reach past the CR. If it covered only the text up to the break, "ret" would
    // turn up in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("ret")));

    core._writeString(QStringLiteral("PRIVMSG #c :fine"));
    // An ordinary line still passes, so the refusals above come from the characters in the lines
    // and not from the state of the core.
    EXPECT_EQ(core.writtenLines(), QStringList({"PRIVMSG #c :fine"}));

    core.connectedOverride = false;
    core._writeString(QStringLiteral("PRIVMSG #c :dropped"));
    // The count stays at 1 because the line written while disconnected is dropped.
    EXPECT_EQ(core.writes().size(), 1);
}

// Whoever waits for a line (a key exchange's time-out) hears once, when the
// line went to the socket, or at once when it was dropped or refused; a line
// flood control holds is heard of when it leaves or when the queue is cleared.
TEST_F(IRCWriters, AWaiterHearsOnceWhateverBecomesOfTheLine)
{
    core.interceptWriteString = false;
    agent.setFloodSettings({true, 512, 600}); // the budget stays spent
    QStringList heard;
    // Sends one line and notes when its waiter was called: "first@1" means that one write had been
    // made by then. The number shows whether a line was really written or only given up.
    const auto write = [&](const QString &name, const QString &line) {
        // The waiter must be registered before the line is handed over, since a line that is
        // written, dropped or refused is reported during the very next call. The name is copied
        // into the callback because the one for "held" runs long after this function has returned;
        // the list is captured by reference and outlives it.
        core.notifyWhenWritten(line, [&heard, name, this] {
            heard.append(name + QStringLiteral("@%1").arg(core.writes().size()));
        });
        core._writeString(line);
    };
    // The line has 12 + 400 = 412 characters, which fits a budget of 512 and uses up most of it.
    write(QStringLiteral("first"), QStringLiteral("PRIVMSG #c :") + QString(400, QLatin1Char('x')));
    // Another 412 characters would make 824, so this line has to wait in the queue and its waiter
    // is not called yet.
    write(QStringLiteral("held"), QStringLiteral("PRIVMSG #c :") + QString(400, QLatin1Char('y')));
    // A key-exchange notice has high priority, so it goes out at once, past the spent budget and
    // past the line that is waiting.
    write(QStringLiteral("exchange"), QStringLiteral("NOTICE bob :DH1080_INIT AAAA"));
    write(QStringLiteral("refused"), QStringLiteral("PRIVMSG #c :a\nb"));
    // At 612 characters this line is larger than the whole budget and could never be sent, so it
    // is refused and not queued.
    write(QStringLiteral("too long"), QStringLiteral("PRIVMSG #c :") + QString(600, QLatin1Char('z')));
    core.connectedOverride = false;
    write(QStringLiteral("offline"), QStringLiteral("PRIVMSG #c :gone"));
    core.connectedOverride = true;
    // Heard right after the write it waited for (the count of writes so far).
    EXPECT_EQ(heard, QStringList({"first@1", "exchange@2", "refused@2", "too long@2", "offline@2"}));
    // Index 1 is the second write: the exchange overtook the held line.
    EXPECT_EQ(core.writtenLines().value(1), QStringLiteral("NOTICE bob :DH1080_INIT AAAA"));
    // Only the held line is queued. The refused, the too long and the offline line were dropped
    // and must not turn up later.
    EXPECT_EQ(core.outBuffer().size(), 1);

    core.clearOutBuffer();
    // The last call may come through the event loop, so the test lets events run until the sixth
    // entry is there, for at most five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() == 6; }, 5000));
    // Still "@2": clearing the queue told the waiter without writing its line. value() gives an
    // empty string if the entry is missing, so a failure here does not end the run.
    EXPECT_EQ(heard.value(5), QStringLiteral("held@2"));
}

// Checks the decision on its own, as a plain function of its arguments, with no queue, thread or
// clock involved.
TEST(IRCFloodDecision, CodesFollowTheRules)
{
    struct Case
    {
        quint32 length;
        // "high" marks a priority line, "empty" says that no lines are waiting, and "drain" says
        // that the caller is the thread that empties the queue.
        bool high, empty, drain;
        bool enabled;
        quint64 buffer;
        // 0 means that flood control does not apply, 1 that the line may go within the budget, 2
        // that it has to wait and 3 that it is refused.
        int code;
    };
    // The rules apply in order. Priority comes first, so even 600 characters pass with 0. The
    // budget is reached at 512, not beyond it: 501 + 10 = 511 is sent and 502 + 10 = 512 waits.
    // Being the drain thread lifts only the rule about queuing behind other lines; the last row
    // shows that it still has to keep to the budget.
    const Case cases[] = {
        {600, true, false, false, true, 500, 0},   // high priority always goes
        {600, false, false, false, false, 500, 0}, // flood control off
        {512, false, true, false, true, 0, 3},     // the whole budget or more: refused
        {511, false, true, false, true, 0, 1},
        {10, false, false, false, true, 0, 2}, // lines wait: queue behind them
        {10, false, false, true, true, 0, 1},  // the drain thread may send
        {10, false, true, false, true, 501, 1},
        {10, false, true, false, true, 502, 2}, // 502 + 10 reaches the budget
        {10, false, false, true, true, 502, 2},
    };
    for (const Case &c : cases) {
        // Only the switch is set by the rows. The budget keeps its default value, and the 511 and
        // 512 rows depend on that default.
        ZVFloodSettings settings;
        settings.floodEnabled = c.enabled;
        EXPECT_EQ(IRCObjectCore::behaviorForLength(c.length, c.high, c.empty, c.drain, settings, c.buffer),
                  c.code)
            << c.length << " " << c.buffer;
    }
    // The command names are compared as the beginning of the line and not as whole words, which is
    // why "PINGALL" counts as well.
    for (const char *line : {"PING :x", "PONG :x", "JOIN #a", "PART #a", "QUIT :bye", "PINGALL",
                             "NOTICE bob :DH1080_INIT AAAA", "NOTICE bob :DH1080_FINISH AAAA"})
        EXPECT_TRUE(IRCObjectCore::isHighPriority(QString::fromUtf8(line))) << line;
    // Only key-exchange notices gain priority, not other lines that carry the words.
    for (const char *line : {"PRIVMSG #c :PING", "ping :x", " PING", "NICK x", "", "PRIVMSG bob :DH1080_INIT AAAA",
                             "NOTICE bob :DH1080_INITAAAA", "NOTICE bob :hi DH1080_INIT AAAA",
                             "NOTICE bob x :DH1080_INIT AAAA", "NOTICE :DH1080_INIT AAAA"})
        EXPECT_FALSE(IRCObjectCore::isHighPriority(QString::fromUtf8(line))) << line;
}

TEST(ZVSocketEcho, SecretsAreMasked)
{
    // Everything after the sensitive command is replaced, not just the last word, so account names
    // and mail addresses vanish as well. The mask is always four asterisks and does not give away
    // the length. The command keeps its own spelling, as "pass" and "identify" show. Lines without
    // such a command, or with nothing after it like a bare "PASS", stay as they are.
    const std::pair<const char *, const char *> cases[] = {
        {"PASS secret", "PASS ****"},
        {"pass secret", "pass ****"},
        {"OPER admin secret", "OPER ****"},
        {"AUTHENTICATE dXNlcgB1c2VyAHB3", "AUTHENTICATE ****"},
        {"PRIVMSG NickServ :IDENTIFY secret", "PRIVMSG NickServ :IDENTIFY ****"},
        {"PRIVMSG NickServ :identify me secret", "PRIVMSG NickServ :identify ****"},
        {"PRIVMSG SrvAuth :AUTH me secret", "PRIVMSG SrvAuth :AUTH ****"},
        {"PRIVMSG X@channels.example.net :LOGIN user secret", "PRIVMSG X@channels.example.net :LOGIN ****"},
        {"PRIVMSG Q@cserve.example.org :AUTH user secret", "PRIVMSG Q@cserve.example.org :AUTH ****"},
        {"NickOP IDENTIFY secret", "NickOP IDENTIFY ****"},
        {"AuthServ IDENTIFY secret", "AuthServ IDENTIFY ****"},
        {"G IDENTIFY secret", "G IDENTIFY ****"},
        {"NickServ IDENTIFY secret", "NickServ IDENTIFY ****"},
        {"NickServ REGISTER secret me@example.org", "NickServ REGISTER ****"},
        {"PRIVMSG #c :hello there", "PRIVMSG #c :hello there"},
        {"NICK bob", "NICK bob"},
        {"PASS", "PASS"},
        {"NickServ INFO bob", "NickServ INFO bob"},
    };
    // Each row is compared in full, so the harmless part before the mask must survive unchanged
    // too.
    for (const auto &[line, shown] : cases)
        EXPECT_EQ(ZVSocket::maskedForEcho(QString::fromUtf8(line)), QString::fromUtf8(shown)) << line;
}

} // namespace

} // namespace irc_writers_test
