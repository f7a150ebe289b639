// ctest-labels: untrusted
// Numeric replies of the agent's connection, fed through the connection's
// own line parser from fixtures: replies captured once from ngircd
// (tests/fixtures/numerics/ngircd.txt, made by capture_ngircd.py) and
// hand-written ones for codes ngircd never sends (synthetic.txt). The table
// checks where each reply is echoed and with what text, the alert it raises
// (title, description, target) and the line kind it reports; the cases after
// it check the model changes, the early exits, the guards and the list
// batching.
#include "FakeAgent.h"
#include "LogCapture.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>
#include "support/TestPaths.h"

namespace numerics_test {

namespace {

// ---- fixtures -------------------------------------------------------------------------------

// label -> raw lines, in file order, of both fixture files.
const QHash<QString, QStringList> &fixtures()
{
    // The lambda runs once, at the first call, so both files are read a single time per process
    // and later calls share the finished table.
    static const QHash<QString, QStringList> all = [] {
        QHash<QString, QStringList> out;
        for (const char *name : {"ngircd.txt", "synthetic.txt"}) {
            QFile file(zvSourceDir() + QStringLiteral("/tests/fixtures/numerics/") + QLatin1String(name));
            // A file that cannot be opened is passed over here; the gap shows up later, when
            // feed() gets an empty line and fails the test.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                const qsizetype tab = line.indexOf(QLatin1Char('\t'));
                // Comment lines, and lines without a tab such as blank ones, are skipped. In the
                // rest the first tab separates the label from the raw line, so further tabs would
                // stay part of the line.
                if (line.startsWith(QLatin1Char('#')) || tab < 0)
                    continue;
                // A label may occur many times. Its lines are kept in reading order, with those of
                // ngircd.txt before those of synthetic.txt, and fixtureLine() counts its index on
                // that order.
                out[line.left(tab)].append(line.mid(tab + 1));
            }
        }
        return out;
    }();
    return all;
}

// The line of that label whose command is `code` (the index-th of them).
QString fixtureLine(const QString &label, const QString &code, int index = 0)
{
    for (const QString &line : fixtures().value(label)) {
        // The command is the second word, after the server's prefix: in ":s 313 me oper :is
        // Services" it is "313". The index is lowered only on a line whose code matches, because
        // && stops before it otherwise. With index 1 the first match brings it to 0 and the second
        // match is returned.
        if (line.section(QLatin1Char(' '), 1, 1) == code && index-- == 0)
            return line;
    }
    // No match gives an empty string, which feed() reports as a missing fixture.
    return QString();
}

// ---- chats that record their echoes ---------------------------------------------------------

struct Echo
{
    // The tag of a recording channel, or the name of a recording query.
    QString chat;
    QString text;
};
// One list for all chats, so that a test can check that a text went to one chat and also that no
// other chat got anything. It outlives a test, which is why SetUp() empties it.
QList<Echo> g_echoes;

// Replaces echo() so that a text meant for the chat ends up in g_echoes, where the tests can read
// it.
class RecordingChannel : public TQChannel
{
public:
    // The records go by this tag and not by the chat's name, because the console is never given a
    // name through initWithName().
    QString tag;
    void echo(const QString &text) override { g_echoes.append({tag, text}); }
};

// Queries in these tests are set up through initWithName(), so their own name serves as the mark
// in the records.
class RecordingQuery : public TQQuery
{
public:
    void echo(const QString &text) override { g_echoes.append({name(), text}); }
};

// Holds the agent role for as long as the object lives. As a member of the fixture it takes effect
// before the connection and the chats are constructed, which a call in SetUp() would be too late
// for.
struct ScopedAgentRole
{
    ScopedAgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    ~ScopedAgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }
};

// Starts each test from the same state: a connected and registered connection with the nickname
// "me", a console, and a joined channel #test that contains "oper" and is the selected chat. Tests
// push raw lines in through feed() and then read what came out: g_echoes for chat texts, the fake
// agent for alerts, line events and calls to the twin, and the model objects themselves.
class Numerics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_echoes.clear();
        // Makes the members agent persons, which oper() and the WHOIS tests cast to. It has to be
        // set before the first addPersonWithName() below, and it is static, so TearDown() takes it
        // away again.
        TQChannel::setPersonFactory([](const QString &nickname, ZVAbstractChannel *chat) -> ZVAbstractPerson * {
            auto *person = new ZVPerson();
            person->initWithNicknameOnChannel(nickname, chat);
            return person;
        });
        server->setAddress(QStringLiteral("irc.zerovan.test"));
        connection->setServer(server);
        connection->setStatus(ZVStatusConnected); // a chat's join never starts a connect
        console->tag = QStringLiteral("console");
        connection->setConsole(console);
        test = addChannel(QStringLiteral("#test"));
        test->setStatus(ZVStatusJoined);
        test->addPersonWithName(QStringLiteral("oper"));
        // Replies meant for the selected chat therefore land in #test; the At::Sel rows of the
        // table depend on this.
        agent.selected = test;
        connection->setRegistered(true);
        connection->setNickname(QStringLiteral("me"));
        // Time for the list batching moves only when a test calls advance(), so the half-second
        // rule can be checked without waiting.
        TQConnection::setListClock(clock);
    }
    void TearDown() override
    {
        TQConnection::setListClock(nullptr);
        // The controller is shared by the whole process and files pending NAMES and WHO requests
        // under the connection, so it must drop them before the pointer becomes invalid.
        ZVCommandController::shared()->forgetConnection(connection);
        delete connection;
        // Its chats and their members go at the next pass of the event loop: run it.
        QCoreApplication::sendPostedEvents();
        // The plain call above does not carry out deleteLater() outside a running loop, so these
        // events are asked for by type. Otherwise the chats would live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TQChannel::setPersonFactory(nullptr);
    }

    // The connection takes the chat in and the chat goes away with it, so callers must not delete
    // the returned pointer.
    RecordingChannel *addChannel(const QString &name)
    {
        auto *chat = new RecordingChannel();
        chat->tag = name;
        chat->initWithName(name, QString(), connection);
        connection->addChannel(chat);
        return chat;
    }

    // The line goes through the connection's own entry point, so parsing and dispatch are tested
    // along with the reply's handler.
    void feed(const QString &line)
    {
        // A failed ASSERT leaves feed() but not the test that called it, so the checks after the
        // call still run and may fail as well.
        ASSERT_FALSE(line.isEmpty()) << "no such fixture line";
        connection->processIncomingLine(line);
    }
    // Looks up a captured line by label and code; the index picks among several replies with the
    // same code, such as the two 352 lines under "who".
    void feed(const char *label, const char *code, int index = 0)
    {
        feed(fixtureLine(QLatin1String(label), QLatin1String(code), index));
    }
    // Empties the records but leaves the model alone: members, statuses and ban lists carry over.
    // The presence replies in agent.isonReplies are not cleared either.
    void clearRecords()
    {
        g_echoes.clear();
        agent.alerts.clear();
        agent.lineEvents.clear();
        agent.twinCalls.clear();
    }
    // Keeps the order in which the texts arrived, so comparing with a list also checks their
    // sequence.
    QStringList echoesIn(const QString &chat) const
    {
        QStringList out;
        for (const Echo &echo : g_echoes) {
            if (echo.chat == chat)
                out.append(echo.text);
        }
        return out;
    }
    // Looked up anew at each call. It gives null when #test has no such member or the member is
    // not an agent person.
    ZVPerson *oper() const { return qobject_cast<ZVPerson *>(test->personWithName(QStringLiteral("oper"))); }

    // Members are built from top to bottom and destroyed in reverse, so the role comes first and
    // is given back last, after the fake agent has gone.
    ScopedAgentRole role;
    FakeAgent agent;
    // Takes the address of the agent above, so it must stay declared after it: that way it ends
    // before the agent does.
    FakeAgentScope scope{&agent};
    std::shared_ptr<ZVManualEngineClock> clock = std::make_shared<ZVManualEngineClock>();
    QPointer<ZVAbstractServer> server = new ZVAbstractServer();
    // Deleted by hand in TearDown(), since the pending requests have to be forgotten before and
    // the deferred deletions run after.
    TQConnection *connection = new TQConnection();
    RecordingChannel *console = new RecordingChannel();
    RecordingChannel *test = nullptr;
};

// ---- the table ------------------------------------------------------------------------------

enum class At { Nowhere, Console, Sel, Test, Connection, NoChat };

// One reply and what it should cause. A null echo, title or kind is itself an expectation: that
// reply must then produce no echo, no alert or no line event. A row with just a label and a code,
// such as 004, thus demands silence in all three.
struct Row
{
    const char *label;
    const char *code;
    // Sel and Test are checked the same way, because #test is the selected chat; the two names
    // tell the reader which rule brings the text there.
    At echoAt = At::Nowhere;
    const char *echo = nullptr; // a regular expression when it starts with "~"
    const char *title = nullptr;
    const char *description = nullptr;
    // The object the alert is attached to, the connection or #test. Read only when a title is
    // given.
    At alertAt = At::Nowhere;
    const char *kind = nullptr;
    // Compared as a whole and in order, so a missing, extra or swapped value fails the row.
    QStringList data = {};
};

std::vector<Row> rows()
{
    // The fields follow the order of Row, so an alert row has to fill the echo fields with
    // At::Nowhere and nullptr, and a line-kind row the alert fields too. The rows run one after
    // another on the same connection, so changes to the model made by one are seen by the next.
    return {
        // Server texts into the console.
        {"register", "001", At::Console, "Welcome to the Internet Relay Network me!~me@127.0.0.1"},
        {"register", "002", At::Console, "~Your host is irc\\.zerovan\\.test, running version ngircd-.*"},
        {"register", "254", At::Console, "1 channels formed"},
        {"register", "265", At::Console, "Current local users: 1, Max: 1"},
        {"register", "266", At::Console, "Current global users: 1, Max: 1"},
        {"register", "375", At::Console, "- irc.zerovan.test message of the day"},
        {"register", "376", At::Console, "End of MOTD command"},
        {"admin", "256", At::Console, "irc.zerovan.test Administrative info"},
        {"info", "374", At::Console, "End of INFO list"},
        {"snomask", "008", At::Console, "+s Server notice mask"},
        {"umode", "221", At::Console, "Your user mode is +"},
        {"uniqid", "042", At::Console, "Your unique ID is 0ZVABC123"},
        {"url", "328", At::Console, "#test has registered URL https://example.org/"},
        {"unknown", "999", At::Console, "[999] irc.example.net (a, b)"},
        // Into the selected chat when it is one of ours.
        {"register", "250", At::Sel, "Highest connection count: 1 (1 connections received)"},
        {"links", "364", At::Sel, "irc.zerovan.test irc.zerovan.test 0 Zerovan test server"},
        {"stats", "242", At::Sel, "~Server Up 0 days [0-9:]+"},
        {"notext", "412", At::Sel, "No text to send"},
        // WHOIS lines in the selected chat.
        {"whois", "311", At::Sel, "oper has userhost ~oper@127.0.0.1 and realname Oper Real"},
        {"whois", "312", At::Sel, "oper is connected on irc.zerovan.test (Zerovan test server)"},
        {"whois", "319", At::Sel, "oper is on @#test"},
        {"whois", "313", At::Sel, "oper is an IRC operator"},
        {"whois", "317", At::Sel,
         "~oper signed on at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} and has been idle for 3s"},
        {"secure", "671", At::Sel, "oper is using a secure connection (SSL)"},
        {"authenticated", "307", At::Sel, "oper is a registered nick"},
        {"logged", "330", At::Sel, "oper is logged in as operacct"},
        {"identified", "320", At::Sel, "oper is identified to services"},
        // Into a named channel.
        {"toomany", "405", At::Test, "You have joined too many channels"},
        {"inviting", "341", At::Test, "Inviting oper to join..."},
        // Alerts to the connection.
        {"whois", "301", At::Nowhere, nullptr, "Person Away", "oper is away: gone fishing", At::Connection},
        {"away", "306", At::Nowhere, nullptr, "Away Status", "You have been marked as being away", At::Connection},
        {"back", "305", At::Nowhere, nullptr, "Away Status", "You are no longer marked as being away",
         At::Connection},
        {"nosuchnick", "401", At::Nowhere, nullptr, "Not Found", "There is no one called ghost.", At::Connection},
        {"nosuchchannel", "401", At::Nowhere, nullptr, "Not Found", "There is no one called #nowhere.",
         At::Connection},
        {"nosuchchannel", "403", At::Nowhere, nullptr, "Not Found", "There is no channel called #nowhere.",
         At::Connection},
        {"nosuchserver", "402", At::Nowhere, nullptr, "Not Found", "There is no server called far.server.",
         At::Connection},
        {"nosuchservice", "408", At::Nowhere, nullptr, "Not Found", "There is no service called svc.",
         At::Connection},
        {"unknownmode", "472", At::Nowhere, nullptr, "Not Found", "Y", At::Connection},
        {"unknowncommand", "421", At::Nowhere, nullptr, "Unknown Command",
         "irc.zerovan.test does not know the command FROBNICATE.", At::Connection},
        {"needmore", "461", At::Nowhere, nullptr, "Missing Parameters", "Not enough parameters for KICK.",
         At::Connection},
        {"nickinuse", "433", At::Nowhere, nullptr, "Nickname Unavailable",
         "The nickname oper cannot be used on irc.zerovan.test.", At::Connection},
        {"erroneous", "432", At::Nowhere, nullptr, "Nickname Unavailable",
         "The nickname 9bad cannot be used on irc.zerovan.test.", At::Connection},
        {"collision", "436", At::Nowhere, nullptr, "Nickname Unavailable",
         "The nickname taken cannot be used on irc.example.net.", At::Connection},
        {"reserved", "498", At::Nowhere, nullptr, "Nickname Unavailable",
         "The nickname ChanServ cannot be used on irc.example.net.", At::Connection},
        {"nooper", "464", At::Nowhere, nullptr, "Wrong Password", "The password for irc.zerovan.test is wrong.",
         At::Connection},
        {"banned", "465", At::Nowhere, nullptr, "Banned from Server", "You are banned from irc.example.net.",
         At::Connection},
        {"noprivileges", "481", At::Nowhere, nullptr, "Not Permitted",
         "Permission Denied- You're not an IRC operator", At::Connection},
        {"nooperhost", "491", At::Nowhere, nullptr, "No Operator Access", "No O-lines for your host",
         At::Connection},
        {"youreoper", "381", At::Nowhere, nullptr, "IRC Operator", "You are now an IRC operator on irc.zerovan.test.",
         At::Connection},
        {"rehash", "382", At::Nowhere, nullptr, "Server configuration",
         "irc.example.net is reading its configuration file ircd.conf again.", At::Connection},
        {"nicktoofast", "438", At::Nowhere, nullptr, "Nick Error", "Nick change too fast. Please wait 30 seconds.",
         At::Connection},
        {"useronchannel", "443", At::Nowhere, nullptr, "Channel Member", "User is already in the channel",
         At::Connection},
        {"notinchannel", "441", At::Nowhere, nullptr, "Channel Member", "User is not in the channel",
         At::Connection},
        // Alerts to a channel.
        {"chanop", "482", At::Nowhere, nullptr, "Not Permitted", "You need to be a channel operator in #test to do that.",
         At::Test},
        {"cannotsend", "404", At::Nowhere, nullptr, "Message Not Sent", "Your message could not be sent to the channel.",
         At::Test},
        {"keyset", "467", At::Nowhere, nullptr, "Channel key already set", "#test already has a key.", At::Test},
        {"inviteonly", "473", At::Nowhere, nullptr, "Invite-Only Channel", "#test is invite-only.", At::Test},
        {"full", "471", At::Nowhere, nullptr, "Channel Full", "#test is full.", At::Test},
        {"badkey", "475", At::Nowhere, nullptr, "Wrong Channel Key", "#test needs the right key to be joined.",
         At::Test},
        {"banned", "474", At::Nowhere, nullptr, "Banned from Channel", "You are banned from #test.", At::Test},
        {"nochanmodes", "477", At::Nowhere, nullptr, "Channel Modes Unavailable",
         "You need a registered nick to join that channel.", At::Test},
        // Line kinds.
        {"mode", "324", At::Nowhere, nullptr, nullptr, nullptr, At::Nowhere, "IncomingModeReply", {"#test", "+"}},
        {"modeargs", "324", At::Nowhere, nullptr, nullptr, nullptr, At::Nowhere, "IncomingModeReply",
         {"#test", "+kl sesame 10"}},
        {"mode", "329", At::Nowhere, nullptr, nullptr, nullptr, At::Nowhere, "IncomingChanInfo",
         {"#test", "1797261207"}},
        {"topic", "332", At::Nowhere, nullptr, nullptr, nullptr, At::Nowhere, "IncomingTopicReply",
         {"Topic reply", "#test", "Welcome \x02here\x02"}},
        {"topic", "333", At::Nowhere, nullptr, nullptr, nullptr, At::Nowhere, "IncomingTopicDetailsReply",
         {"Topic details", "#test", "oper", "1797261207"}},
        // Quiet codes, and the guards.
        {"register", "004"},
        {"register", "005"},
        {"notopic", "331"},
        {"whois", "318"},
        {"stats", "219"},
        {"links", "365"},
        {"nickserv", "401"},
        {"modeshort", "324"},
        {"creationextra", "329"},
        {"urlextra", "328"},
        {"awayshort", "301"},
        {"nochanmodesshort", "477"},
    };
}

TEST_F(Numerics, EveryRowEchoesAlertsAndReportsAsItsTableSays)
{
    for (const Row &row : rows()) {
        // Names the label as well as the code, because a code may occur under several labels: 401
        // is expected to alert for "nosuchnick" but to stay quiet for "nickserv".
        SCOPED_TRACE(std::string(row.label) + " " + row.code);
        // The counts below are for this row alone, so the records of the row before must go first.
        clearRecords();
        feed(row.label, row.code);

        // Echoes: exactly the one expected, in the expected chat.
        if (row.echo) {
            const QString where = row.echoAt == At::Console ? QStringLiteral("console") : QStringLiteral("#test");
            // An ASSERT, because the lines below read element 0. When it fails the whole test ends
            // and the remaining rows are not run.
            ASSERT_EQ(g_echoes.size(), 1) << (g_echoes.isEmpty() ? std::string() : g_echoes[0].text.toStdString());
            EXPECT_EQ(g_echoes[0].chat, where);
            const QString expected = QString::fromUtf8(row.echo);
            if (expected.startsWith(QLatin1Char('~'))) {
                // The leading "~" is only the mark for a pattern and is cut off. Anchoring makes
                // the pattern cover the whole text, so a stray word before or after the expected
                // one fails the row.
                const QRegularExpression pattern(QRegularExpression::anchoredPattern(expected.mid(1)));
                EXPECT_TRUE(pattern.match(g_echoes[0].text).hasMatch()) << g_echoes[0].text.toStdString();
            } else {
                EXPECT_EQ(g_echoes[0].text, expected);
            }
        } else {
            // The message reads element 0 of a list that is empty in the good case. That works
            // because gtest evaluates the streamed part only after the check has failed.
            EXPECT_TRUE(g_echoes.isEmpty()) << g_echoes[0].chat.toStdString() << ": " << g_echoes[0].text.toStdString();
        }

        // Alerts.
        if (row.title) {
            ASSERT_EQ(agent.alerts.size(), 1);
            EXPECT_EQ(agent.alerts[0].title, QString::fromUtf8(row.title));
            EXPECT_EQ(agent.alerts[0].description, QString::fromUtf8(row.description));
            // Both branches are cast to QObject so that the pointers compare as the same type. A
            // row with a title but neither of the two places would expect an alert without a
            // target.
            QObject *target = row.alertAt == At::Connection ? static_cast<QObject *>(connection)
                              : row.alertAt == At::Test     ? static_cast<QObject *>(test)
                                                            : nullptr;
            EXPECT_EQ(agent.alerts[0].target, target);
        } else {
            EXPECT_TRUE(agent.alerts.isEmpty()) << agent.alerts[0].title.toStdString();
        }

        // Line kinds.
        if (row.kind) {
            ASSERT_EQ(agent.lineEvents.size(), 1);
            EXPECT_EQ(agent.lineEvents[0].kind, QString::fromUtf8(row.kind));
            // The events carry variants while the table holds plain strings, so the expected list
            // is converted before the comparison.
            QVariantList data;
            for (const QString &value : row.data)
                data.append(value);
            EXPECT_EQ(agent.lineEvents[0].data, data);
            EXPECT_EQ(agent.lineEvents[0].connection, connection);
        } else {
            EXPECT_TRUE(agent.lineEvents.isEmpty()) << agent.lineEvents[0].kind.toStdString();
        }
    }
}

// ---- model changes ---------------------------------------------------------------------------

TEST_F(Numerics, WhoisFillsEveryPersonOfThatNickname)
{
    // A second chat with the same person in capital letters. One WHOIS must update both member
    // objects, which shows that nicknames are matched without regard to letter case and that the
    // search is not limited to the selected chat.
    RecordingChannel *other = addChannel(QStringLiteral("#other"));
    other->addPersonWithName(QStringLiteral("OPER"));
    for (const char *code : {"311", "312", "319", "313", "317"})
        feed("whois", code);
    feed("secure", "671");
    feed("authenticated", "307");
    const QList<ZVAbstractPerson *> persons = connection->personsWithName(QStringLiteral("oper"));
    // Without this check the loop below would pass on an empty list, having checked nothing.
    ASSERT_EQ(persons.size(), 2);
    for (ZVAbstractPerson *abstract : persons) {
        auto *person = qobject_cast<ZVPerson *>(abstract);
        ASSERT_TRUE(person);
        EXPECT_EQ(person->serverName(), QStringLiteral("irc.zerovan.test (Zerovan test server)"));
        EXPECT_EQ(person->channelNames(), QStringLiteral("@#test")); // with the mark the server sent
        EXPECT_TRUE(person->ircopStatus());
        EXPECT_EQ(person->ircopString(), QStringLiteral("IRC operator"));
        EXPECT_EQ(person->idleTime(), QStringLiteral("3s"));
        EXPECT_FALSE(person->signonDate().isEmpty());
        EXPECT_TRUE(person->secure());
        EXPECT_TRUE(person->authenticated());
    }
}

TEST_F(Numerics, WhoisTextsLoseTheirPrefixesButChannelsKeepTheirMarks)
{
    // One raw line and the field it should fill. A null means that the line says nothing about
    // that field and it is not checked.
    struct Case
    {
        const char *line;
        const char *ircop;
        const char *channels;
        const char *idle;
    };
    // "is a ", "is an " and a bare "is " are each cut from the front of the operator text. The
    // channel list loses its trailing space and is joined with commas, keeping marks such as "@"
    // and "~". An idle time of 75 seconds is 60 + 15 and reads "1min 15s".
    const Case cases[] = {
        {":s 313 me oper :is a Network Administrator", "Network Administrator", nullptr, nullptr},
        {":s 313 me oper :is an IRC operator", "IRC operator", nullptr, nullptr},
        {":s 313 me oper :is Services", "Services", nullptr, nullptr},
        {":s 319 me oper :@#a +#b ~#c #d ", nullptr, "@#a, +#b, ~#c, #d", nullptr},
        {":s 317 me oper 75 0 :seconds idle", nullptr, nullptr, "1min 15s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The lines act on the same person one after another, so each operator text has to replace
        // the one before it.
        feed(QString::fromUtf8(c.line));
        if (c.ircop) {
            EXPECT_EQ(oper()->ircopString(), QString::fromUtf8(c.ircop));
        }
        if (c.channels) {
            EXPECT_EQ(oper()->channelNames(), QString::fromUtf8(c.channels));
        }
        if (c.idle) {
            EXPECT_EQ(oper()->idleTime(), QString::fromUtf8(c.idle));
        }
    }
}

TEST_F(Numerics, BanListFillsWithoutDuplicatesAndDefaults)
{
    QSignalSpy changes(test, &ZVAbstractChannel::banlistChanged);
    // Four replies must leave two bans. The third repeats the second mask in other letters and the
    // fourth repeats the first reply, so neither may add an entry.
    feed("bans", "367");
    feed("bannerless", "367");
    feed("bannerlessdup", "367"); // the same mask in other letters
    feed("bans", "367");          // again
    const QList<ZVAbstractBan *> bans = test->banlist();
    ASSERT_EQ(bans.size(), 2);
    EXPECT_EQ(bans[0]->mask(), QStringLiteral("bad!*@*"));
    EXPECT_EQ(bans[0]->banner(), QStringLiteral("oper"));
    EXPECT_EQ(bans[0]->date().toSecsSinceEpoch(), 1797261207);
    EXPECT_EQ(bans[1]->mask(), QStringLiteral("only!*@*"));
    // A reply without a banner and a date still makes a ban: "*" stands for the banner and second
    // 0 for the date.
    EXPECT_EQ(bans[1]->banner(), QStringLiteral("*"));
    EXPECT_EQ(bans[1]->date().toSecsSinceEpoch(), 0);
    // The entries may have sent signals of their own, so the count is taken here, and the end of
    // the list must add exactly one.
    const qsizetype before = changes.size();
    feed("bans", "368");
    EXPECT_EQ(changes.size(), before + 1); // the end tells the list's observers
}

TEST_F(Numerics, AwayRepliesSetTheIdentityStatusesAndTheAwayMessage)
{
    // The own status is kept in two places, the connection's current identity and the identity of
    // the member "me" in the channel. Both have to follow the server's reply.
    auto *identity = new ZVAbstractSelfIdentity();
    connection->setCurrentIdentity(identity);
    // Must equal the nickname set in SetUp(), as that is how the reply finds the user among the
    // members.
    ZVAbstractPerson *self = test->addPersonWithName(QStringLiteral("me"));
    // With a message set, the alert gains it in brackets, "(lunch)". The table's row for 306 has
    // no message and expects the text without them.
    self->identity()->setAwayMessage(QStringLiteral("lunch"));

    feed("away", "306");
    EXPECT_EQ(identity->status(), ZVStatusAway);
    EXPECT_EQ(self->identity()->status(), ZVStatusAway);
    ASSERT_EQ(agent.alerts.size(), 1);
    EXPECT_EQ(agent.alerts[0].description, QStringLiteral("You have been marked as being away (lunch)"));

    feed("back", "305");
    EXPECT_EQ(identity->status(), ZVStatusAvailable);
    EXPECT_EQ(self->identity()->status(), ZVStatusAvailable);

    oper()->identity()->setStatus(ZVStatusAway); // as WHO reports it ("G")
    feed("whois", "301");
    EXPECT_EQ(oper()->identity()->awayMessage(), QStringLiteral("gone fishing"));
    // A reply that is cut short must not wipe the message learned from the full one.
    feed("awayshort", "301");
    EXPECT_EQ(oper()->identity()->awayMessage(), QStringLiteral("gone fishing"));
}

TEST_F(Numerics, AwayReplyInTheSelectedQueryAlertsOnce)
{
    auto *query = new RecordingQuery();
    query->initWithName(QStringLiteral("oper"), connection);
    connection->addChannel(query);
    agent.selected = query;
    // The first reply raises the alert and marks the query as notified; the second finds the mark
    // and stays silent. The count is therefore 1 after two replies.
    feed("whois", "301");
    feed("whois", "301");
    EXPECT_EQ(agent.alerts.size(), 1);
    EXPECT_TRUE(query->wasNotifiedAway());
    // Another chat selected: every reply alerts.
    agent.selected = test;
    // The query is still marked as notified, yet the alert comes, so the mark holds back alerts
    // only while that query is the selected chat. The count goes from 1 to 2.
    feed("whois", "301");
    EXPECT_EQ(agent.alerts.size(), 2);
}

TEST_F(Numerics, NoSuchNickMarksTheQueryOffButNickServOnlyLogs)
{
    auto *ghost = new RecordingQuery();
    ghost->initWithName(QStringLiteral("ghost"), connection);
    connection->addChannel(ghost);
    // Joined first, so that the change to parted can be put down to the reply.
    ghost->setStatus(ZVStatusJoined);
    feed("nosuchnick", "401");
    EXPECT_EQ(ghost->status(), ZVStatusParted);

    auto *nickserv = new RecordingQuery();
    nickserv->initWithName(QStringLiteral("NickServ"), connection);
    connection->addChannel(nickserv);
    nickserv->setStatus(ZVStatusJoined);
    // The reply for "ghost" raised an alert of its own, which would spoil the check for none
    // below.
    clearRecords();
    LogCapture log;
    feed("nickserv", "401");
    EXPECT_EQ(log.count(QStringLiteral("Got NickServ not available")), 1);
    EXPECT_TRUE(agent.alerts.isEmpty());
    // The same code that parted the "ghost" query leaves this one as it was, so the exception for
    // NickServ covers the status as well as the alert.
    EXPECT_EQ(nickserv->status(), ZVStatusJoined);
}

TEST_F(Numerics, SelectedChatOfAnotherConnectionSendsServerTextsToTheConsole)
{
    // Lives on the stack and ends with the test body, before TearDown(). By then the selection has
    // been set to null, so the fake agent keeps no pointer to the foreign channel.
    TQConnection elsewhere;
    auto *foreign = new RecordingChannel();
    foreign->tag = QStringLiteral("foreign");
    foreign->initWithName(QStringLiteral("#foreign"), QString(), &elsewhere);
    elsewhere.addChannel(foreign);
    agent.selected = foreign;
    // The table shows this code going to the selected chat. With a selected chat of another
    // connection it must turn to the console, or the text would appear under the wrong server.
    feed("notext", "412");
    EXPECT_EQ(echoesIn(QStringLiteral("console")), QStringList{QStringLiteral("No text to send")});
    // WHOIS lines still go to the selected chat, wherever it is.
    feed("whois", "319");
    EXPECT_EQ(echoesIn(QStringLiteral("foreign")), QStringList{QStringLiteral("oper is on @#test")});
    // Nothing selected: nothing shown.
    agent.selected = nullptr;
    g_echoes.clear();
    feed("whois", "319");
    EXPECT_TRUE(g_echoes.isEmpty());
}

TEST_F(Numerics, MessageOfTheDayFollowsTheSetting)
{
    // The rows for 375 and 376 in the table expect an echo, so they cover the setting when it is
    // on; this is the other half.
    agent.showMOTDSetting = false;
    for (const char *code : {"375", "372", "376"})
        feed("motd", code);
    // Counter-check: an ordinary server text still reaches the console, so the silence before it
    // comes from the setting and not from a console that gets nothing.
    feed("register", "001");
    EXPECT_EQ(echoesIn(QStringLiteral("console")),
              QStringList{QStringLiteral("Welcome to the Internet Relay Network me!~me@127.0.0.1")});
}

TEST_F(Numerics, JoinRefusalsEndAKickRejoinLoop)
{
    // Without this a kick would not start the rejoin timer, and there would be no loop to end.
    test->advancedSettings()->setAutoRejoin(true);
    struct Case
    {
        const char *label;
        const char *code;
    };
    for (const Case c : {Case{"full", "471"}, Case{"inviteonly", "473"}, Case{"banned", "474"},
                         Case{"badkey", "475"}}) {
        SCOPED_TRACE(c.code);
        // The previous round left the channel parted, so it is put back to joined before the next
        // kick.
        test->setStatus(ZVStatusJoined);
        test->wasKicked();
        // Both checks make sure that the loop is really running. Without them the expectations
        // after the reply could hold although nothing had been stopped.
        ASSERT_TRUE(test->rejoinTimer());
        ASSERT_EQ(test->status(), ZVStatusJoining);
        feed(c.label, c.code);
        // The timer must go together with the status. If it stayed, the channel would try to join
        // again after the server had refused.
        EXPECT_FALSE(test->rejoinTimer());
        EXPECT_EQ(test->status(), ZVStatusParted);
    }
    // 477 returns a busy chat to "parted" without a rejoin loop involved.
    test->setStatus(ZVStatusJoining);
    // Here the status was set to joining by hand and no kick took place, so the change to parted
    // does not depend on a timer being there.
    feed("nochanmodes", "477");
    EXPECT_EQ(test->status(), ZVStatusParted);
}

TEST_F(Numerics, IsonRepliesGoToThePresencePoll)
{
    // The reply's single text is split at the spaces into nicknames, so "alpha beta" gives a list
    // of two. The connection is passed along, so the poll knows which server answered.
    feed("ison", "303");
    feed(QStringLiteral(":s 303 me :alpha beta"));
    ASSERT_EQ(agent.isonReplies.size(), 2);
    EXPECT_EQ(agent.isonReplies[0].first, QStringList{QStringLiteral("oper")});
    EXPECT_EQ(agent.isonReplies[1].first, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(agent.isonReplies[1].second, connection);
}

// ---- NAMES and WHO ---------------------------------------------------------------------------

TEST_F(Numerics, NamesForAChannelWeAreNotInMakesNoChat)
{
    // Counted before the replies, so the test notices any chat they create, under whatever name.
    const qsizetype chats = connection->channels().size();
    feed(QStringLiteral(":s 353 me = #other :alpha @beta"));
    feed(QStringLiteral(":s 366 me #other :End of NAMES list"));
    EXPECT_EQ(connection->channels().size(), chats);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#other")), nullptr);
    // With no chat for #other the names are shown in the console, channel mark and all. The list
    // has one element, so the closing 366 adds no text.
    EXPECT_EQ(echoesIn(QStringLiteral("console")), QStringList{QStringLiteral("= #other alpha @beta")});
}

TEST_F(Numerics, NamesWhileJoiningStillMakeTheMembersWhenTheUserAsked)
{
    RecordingChannel *joining = addChannel(QStringLiteral("#new"));
    // The member list of a channel being joined is not yet validated; that is what allows the
    // coming NAMES reply to create members.
    joining->setStatus(ZVStatusJoining);
    // Asked in capitals while the server answers "#new": the request has to be found without
    // regard to letter case.
    ZVCommandController::shared()->addNamesRequest(QStringLiteral("#NEW"), connection);
    feed(QStringLiteral(":s 353 me = #new :me @alpha +beta"));
    feed(QStringLiteral(":s 366 me #new :End of NAMES list"));
    EXPECT_EQ(echoesIn(QStringLiteral("#test")), QStringList{QStringLiteral("= #new me @alpha +beta")}); // sel
    // Set by the closing 366. From here on the member list counts as complete, and later NAMES
    // replies no longer change it.
    EXPECT_TRUE(joining->didValidateNames());
    // The marks are not part of the nicknames: "me", "@alpha" and "+beta" become three members.
    // One reply thus serves both purposes, the echo the user asked for and the members the join
    // needs.
    EXPECT_EQ(joining->users().size(), 3);
    // The end of the list uses up the request. If it stayed, the client's own NAMES would be
    // echoed as well.
    EXPECT_TRUE(ZVCommandController::shared()->names(connection).isEmpty());

    // A later user NAMES is shown and merges nothing.
    ZVCommandController::shared()->addNamesRequest(QStringLiteral("#new"), connection);
    g_echoes.clear();
    feed(QStringLiteral(":s 353 me = #new :me @alpha +beta gamma"));
    feed(QStringLiteral(":s 366 me #new :End of NAMES list"));
    EXPECT_EQ(echoesIn(QStringLiteral("#test")), QStringList{QStringLiteral("= #new me @alpha +beta gamma")});
    // The reply brought "gamma" as a fourth name; the count stays 3 because the list had been
    // validated before.
    EXPECT_EQ(joining->users().size(), 3);

    // The client's own NAMES is quiet.
    g_echoes.clear();
    // Both requests have been used up by now, so nothing marks this reply as asked for by the
    // user.
    feed("names", "353");
    EXPECT_TRUE(g_echoes.isEmpty());
}

TEST_F(Numerics, WhoRepliesFillTheMembersAndEchoOnlyWhenAsked)
{
    // The channel now has both members, "me" and "oper", when the two WHO lines arrive.
    test->addPersonWithName(QStringLiteral("me"));
    feed("who", "352", 0);
    feed("who", "352", 1);
    feed("who", "315");
    // No request is pending, so the replies fill the members in silence.
    EXPECT_TRUE(g_echoes.isEmpty());
    ZVAbstractIdentity *identity = oper()->identity();
    EXPECT_EQ(identity->username(), QStringLiteral("~oper"));
    EXPECT_EQ(identity->realname(), QStringLiteral("Oper Real"));
    EXPECT_EQ(identity->status(), ZVStatusAway); // "G"
    EXPECT_TRUE(identity->privileges().contains(7));

    // The same reply is now shown, because a request for this channel is on file. One line and its
    // end give one echo, so the end itself is not shown, but it does remove the request.
    ZVCommandController::shared()->addWhoRequest(QStringLiteral("#test"), connection);
    feed("who", "352", 1);
    feed("who", "315");
    EXPECT_EQ(echoesIn(QStringLiteral("#test")).size(), 1);
    EXPECT_TRUE(ZVCommandController::shared()->who(connection).isEmpty());
}

// ---- LIST -------------------------------------------------------------------------------------

TEST_F(Numerics, ListEntriesAreBuiltAndBatchedAtMostEveryHalfSecond)
{
    // Opens the list: entries that follow are gathered until the 323 closes it.
    feed("list", "321");
    EXPECT_TRUE(connection->listing());
    feed("list", "322");
    // The hidden and the short entry must both be dropped. Of the five entries fed before the
    // first batch, three remain: #test, the coloured one and &SERVER.
    feed("listhidden", "322");
    feed("listshort", "322");
    feed("listcolours", "322");
    EXPECT_TRUE(agent.twinCalls.isEmpty()); // no time has passed
    // Passing the half second sends nothing by itself. The batch goes out with the next entry to
    // arrive, and that entry is already part of it.
    clock->advance(0.6);
    feed("list", "322", 1);
    ASSERT_EQ(agent.twinCalls.size(), 1);
    EXPECT_EQ(agent.twinCalls[0].object, connection);
    EXPECT_EQ(agent.twinCalls[0].selector, QByteArray("didUpdateList:"));
    const QVariantList batch = agent.twinCalls[0].arguments.value(0).toList();
    ASSERT_EQ(batch.size(), 3);
    const QVariantMap first = batch[0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("#test"));
    EXPECT_EQ(first.value(QStringLiteral("users")).toInt(), 2);
    // The topic is sent with bold codes around "here"; the list gets the plain text. The next
    // entry checks the same for colours.
    EXPECT_EQ(first.value(QStringLiteral("topic")).toString(), QStringLiteral("Welcome here"));
    EXPECT_TRUE(first.value(QStringLiteral("hasTopic")).toBool());
    const QVariantMap colours = batch[1].toMap();
    EXPECT_EQ(colours.value(QStringLiteral("topic")).toString(), QStringLiteral("Bold and red"));
    const QVariantMap server = batch[2].toMap();
    EXPECT_EQ(server.value(QStringLiteral("name")).toString(), QStringLiteral("&SERVER"));

    // Within half a second: held back until the end of the list.
    clock->advance(0.4);
    feed(QStringLiteral(":s 322 me #late 1 :"));
    EXPECT_EQ(agent.twinCalls.size(), 1);
    // The end sends what is still held back, however little time has passed. Otherwise #late would
    // never reach the front end.
    feed("list", "323");
    EXPECT_FALSE(connection->listing());
    ASSERT_EQ(agent.twinCalls.size(), 2);
    // value() gives an empty variant where an index is missing, so a short batch fails the checks
    // below and does not crash the test.
    const QVariantMap late = agent.twinCalls[1].arguments.value(0).toList().value(0).toMap();
    EXPECT_EQ(late.value(QStringLiteral("name")).toString(), QStringLiteral("#late"));
    // The entry ends in an empty text after the colon, which counts as having no topic.
    EXPECT_FALSE(late.value(QStringLiteral("hasTopic")).toBool());
    // Three entries from the first batch and one from the second. The full list keeps what the
    // batches carried, while the temporary list is emptied with each one and must be empty at the
    // end.
    EXPECT_EQ(connection->channelList().size(), 4);
    EXPECT_TRUE(connection->tmpList().isEmpty());

    // Listing again replaces the list instead of adding every channel twice.
    feed("list", "321");
    feed("list", "322");
    feed("list", "323");
    // The earlier four are gone and just the new entry is there, so a second listing starts from
    // an empty list.
    EXPECT_EQ(connection->channelList().size(), 1);
}

TEST_F(Numerics, TwoHundredQuickEntriesArriveInOneBatchAtTheEnd)
{
    feed("list", "321");
    // arg() replaces every "%1" in the text, so i = 7 gives ":s 322 me #c7 7 :topic 7". The clock
    // is never advanced, which makes the 200 entries arrive at the same moment.
    for (int i = 0; i < 200; ++i)
        feed(QStringLiteral(":s 322 me #c%1 %1 :topic %1").arg(i));
    // The number of waiting entries does not set off a batch; only time or the end of the list
    // does.
    EXPECT_TRUE(agent.twinCalls.isEmpty());
    feed("list", "323");
    ASSERT_EQ(agent.twinCalls.size(), 1);
    EXPECT_EQ(agent.twinCalls[0].arguments.value(0).toList().size(), 200);
}

TEST_F(Numerics, FetchConnectionListAsksTheTwin)
{
    // No line is fed: the request is handed to the twin, under the method's own name and without
    // arguments.
    connection->fetchConnectionList();
    ASSERT_EQ(agent.twinCalls.size(), 1);
    EXPECT_EQ(agent.twinCalls[0].selector, QByteArray("fetchConnectionList"));
    EXPECT_TRUE(agent.twinCalls[0].arguments.isEmpty());
}

} // namespace

} // namespace numerics_test
