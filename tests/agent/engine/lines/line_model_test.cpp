// The line record, destination codes, message types and display forms.

#include "FakeAgent.h"
#include "LineFixture.h"

#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/lines/TQIncomingLine.h"
#include "agent/engine/lines/TQLine.h"
#include "agent/engine/lines/TQOutgoingLine.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A line whose destination code a test chooses.
class CodeLine : public TQLine
{
public:
    // Zero is a code that yields no chats, so a line left at the default goes nowhere.
    int code = 0;
    int destination() override { return code; }
};

// With its default empty body this line gets no msgPlainDescription in its display dictionary; a
// non-empty body gets one with a time in front.
class BodyLine : public TQLine
{
public:
    QString body;
    QString plainDescriptionBody() override { return body; }
};

// The class body stays empty because only the name matters: Q_OBJECT gives each class a
// meta-object with its own name, and model() turns that into the message type. The include of
// line_model_test.moc at the end supplies the meta-objects, as these classes live in a .cpp.
class TQIncomingQuit0 : public TQIncomingLine
{
    Q_OBJECT
};
class TQIncomingQuit1 : public TQIncomingLine
{
    Q_OBJECT
};
// Two words after the prefix, to show that inner capitals survive: msgTopicReply.
class TQIncomingTopicReply : public TQIncomingLine
{
    Q_OBJECT
};

// Two connections with chats; one chat of the second is selected.
class LineModelTest : public ::testing::Test
{
protected:
    // Runs once, before the first fixture is constructed, so the role is set before a test makes a
    // chat or person.
    static void SetUpTestSuite() { LineFixture::useAgentRole(); }
    void SetUp() override
    {
        // The list holds pointers to fixture members, so both connections must outlive every use
        // of the agent within a test.
        agent.connectionList = {&first, &second};
        console1 = LineFixture::addConsole(&first);
        console2 = LineFixture::addConsole(&second);
        room = LineFixture::addChat(&first, QStringLiteral("#room"));
        other = LineFixture::addChat(&first, QStringLiteral("#other"));
        query = LineFixture::addChat(&first, QStringLiteral("alice"), true);
        far = LineFixture::addChat(&second, QStringLiteral("#far"));
        // Membership decides code 5: alice is added to room and other, bob to other alone, and
        // neither to far.
        LineFixture::addMember(room, QStringLiteral("alice"));
        LineFixture::addMember(other, QStringLiteral("alice"));
        LineFixture::addMember(other, QStringLiteral("bob"));
        // The selected chat sits on the second connection while the tests' lines use the first, so
        // "the selected chat" and "a chat of my connection" cannot be mistaken for each other.
        agent.selected = far;
        // Replaces the factory that makes new queries. It notes each nickname it is asked for, so
        // a test can tell an opened query from one merely found, and adds the nickname as a member
        // so that personWithName() finds somebody.
        ZVChannelMaker::setQueryClass([this](const QString &nick, ZVAbstractConnection *) {
            openCalls.append(nick);
            auto *opened = new LineTestChat();
            opened->setName(nick);
            opened->setIsQuery(true);
            LineFixture::addMember(opened, nick);
            return static_cast<ZVAbstractChannel *>(opened);
        });
    }
    // The factory lambda captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { ZVChannelMaker::setQueryClass(nullptr); }

    // Declared before the scope that points at it: members are destroyed in reverse order, so the
    // scope ends while the agent still exists.
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    LineTestConnection first;
    LineTestConnection second;
    LineTestChat *console1 = nullptr, *console2 = nullptr, *room = nullptr, *other = nullptr, *query = nullptr,
                 *far = nullptr;
    QStringList openCalls;
};

// Each line is destroyed before the next one is made, so identifiers must stay unique even against
// lines that are gone.
TEST_F(LineModelTest, NewLineHoldsDateAndUniqueIdentifier)
{
    QSet<QString> seen;
    // Starts as a null string, which sorts before any non-empty one, so the first comparison
    // passes.
    QString previous;
    for (int i = 0; i < 200; ++i) {
        TQLine line;
        const QVariantMap record = line.dictionary();
        // A QVariantMap lists its keys in sorted order, hence "date" before "msgID". The exact
        // list also proves that a new record holds nothing else.
        ASSERT_EQ(record.keys(), (QStringList{QStringLiteral("date"), QStringLiteral("msgID")}));
        EXPECT_TRUE(record.value(QStringLiteral("date")).toDateTime().isValid());
        const QString id = line.msgID();
        EXPECT_TRUE(id.startsWith(QLatin1Char('L'))) << id.toStdString();
        EXPECT_FALSE(id.contains(QLatin1Char('_')) || id.contains(QLatin1Char('{')));
        seen.insert(id);
        // The rich log indexes them: a later line sorts after an earlier one.
        EXPECT_LT(previous, id);
        previous = id;
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(LineModelTest, RecordSlotsAndOverflowRoundTrip)
{
    TQLine line;
    // Merging adds to the record and leaves the date and identifier in place. The keys are strings
    // here, while the next check reads msgChat through its slot constant: both name the same
    // entry.
    line.mergeDictionary({{QStringLiteral("msgChat"), QStringLiteral("#room")},
                          {QStringLiteral("displayed"), true},
                          {QStringLiteral("msgImage"), QStringLiteral("x.png")}});
    EXPECT_EQ(line.text(TQLine::MsgChat), QStringLiteral("#room"));
    EXPECT_TRUE(line.getEntry(QStringLiteral("displayed")).toBool());
    // The two entries of a new line, date and msgID, plus the three merged ones.
    EXPECT_EQ(line.dictionary().size(), 5);
    line.removeEntry(QStringLiteral("displayed"));
    // Removed by string key and then looked up by slot, the opposite of the way it was read above.
    line.removeEntry(QStringLiteral("msgChat"));
    EXPECT_FALSE(line.hasEntry(QStringLiteral("displayed")));
    EXPECT_FALSE(line.hasEntry(TQLine::MsgChat));
    // Without a msgChat the line falls back to code 4, its connection's console; once msgChat is
    // set again, the code becomes 7, the chat of that name.
    EXPECT_EQ(line.destination(), 4);
    line.setEntry(TQLine::MsgChat, QStringLiteral("#room"));
    EXPECT_EQ(line.destination(), 7);
}

TEST_F(LineModelTest, DestinationCodes)
{
    struct Case
    {
        int code;
        QString nickname; // msgNickname
        QString chat;     // msgChat
        QString description;
        QString extra;
        // Compared as a list, so the order counts too: the chats in the order SetUp added them,
        // and for code 3 the consoles after the chats of both connections.
        QList<ZVAbstractChannel *> expected;
    };
    const QString alice = QStringLiteral("alice!al@host.example");
    // Code 1 gives the selected chat, even one of another connection. Codes 6, 7 and 8 look a chat
    // up by the name in the description, msgChat and msgExtra, ignoring case: "#OTHER" finds
    // #other. Codes 9 and 10 find an existing query by the nickname before the "!", so "ALICE!x@y"
    // finds alice. Codes outside the range, here 13 and -1, give an empty list. Codes 11 and 12
    // open queries and have their own test below.
    const QList<Case> cases = {
        {0, alice, {}, {}, {}, {}},
        {1, alice, {}, {}, {}, {far}},
        {2, alice, {}, {}, {}, {room, other, query}},
        {3, alice, {}, {}, {}, {room, other, query, far, console1, console2}},
        {4, alice, {}, {}, {}, {console1}},
        {5, alice, {}, {}, {}, {room, other}},
        {5, QStringLiteral("nobody"), {}, {}, {}, {}},
        {6, alice, {}, QStringLiteral("#OTHER"), {}, {other}},
        {7, alice, QStringLiteral("#Room"), {}, {}, {room}},
        {7, alice, QStringLiteral("#far"), {}, {}, {}}, // another connection's chat
        {8, alice, {}, {}, QStringLiteral("#room"), {room}},
        {9, alice, {}, {}, {}, {query}},
        {9, QStringLiteral("bob!b@h"), {}, {}, {}, {}},
        {10, {}, QStringLiteral("ALICE!x@y"), {}, {}, {query}},
        {13, alice, QStringLiteral("#room"), {}, {}, {}},
        {-1, alice, QStringLiteral("#room"), {}, {}, {}},
    };
    for (const Case &c : cases) {
        CodeLine line;
        line.code = c.code;
        line.setConnection(&first);
        line.setEntry(TQLine::MsgNickname, c.nickname);
        // Left unset rather than set to an empty string, so the record looks like that of a line
        // which never had the value.
        if (!c.chat.isEmpty())
            line.setEntry(TQLine::MsgChat, c.chat);
        if (!c.description.isEmpty())
            line.setEntry(TQLine::MsgDescription, c.description);
        if (!c.extra.isEmpty())
            line.setEntry(TQLine::MsgExtra, c.extra);
        EXPECT_EQ(line.getChannels(), c.expected) << "code " << c.code << " nick " << c.nickname.toStdString();
        // These codes name at most one chat. For 2, 3 and 5 getUniqueChannel() gives null although
        // the list may be filled: code 5 for alice lists room and other, yet has no unique chat.
        const bool unique = c.code == 1 || c.code == 4 || (c.code >= 6 && c.code <= 12);
        EXPECT_EQ(line.getUniqueChannel(), unique && !c.expected.isEmpty() ? c.expected.first() : nullptr)
            << "code " << c.code;
    }
    // Codes 9 and 10 only search: bob has no query, and asking for his must not open one.
    EXPECT_TRUE(openCalls.isEmpty());
}

// For these two codes getChannels() is more than a lookup: it opens the query, puts it on the
// connection and gives the line its person.
TEST_F(LineModelTest, CodesElevenAndTwelveOpenQueriesAndSetTheIdentity)
{
    CodeLine unselected;
    unselected.code = 11;
    unselected.setConnection(&first);
    // The mask is split at "!" and "@": carol names the query, "~cu" and "carol.example" end up in
    // her identity.
    unselected.setEntry(TQLine::MsgNickname, QStringLiteral("carol!~cu@carol.example"));
    const QList<ZVAbstractChannel *> opened = unselected.getChannels();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first()->isQuery());
    EXPECT_EQ(opened.first()->name(), QStringLiteral("carol"));
    ASSERT_NE(unselected.person(), nullptr);
    EXPECT_EQ(unselected.person(), opened.first()->personWithName(QStringLiteral("carol")));
    EXPECT_EQ(unselected.person()->identity()->username(), QStringLiteral("~cu"));
    EXPECT_EQ(unselected.person()->identity()->hostname(), QStringLiteral("carol.example"));
    // Code 11 opens the query without asking for focus; code 12 below asks for it.
    EXPECT_FALSE(opened.first()->focusAfterAdd());
    // The new query is registered with the connection, so a later search finds this one.
    EXPECT_EQ(first.queryWithName(QStringLiteral("carol")), opened.first());

    CodeLine selected;
    selected.code = 12;
    selected.setConnection(&first);
    selected.setEntry(TQLine::MsgNickname, QStringLiteral("me"));
    // Code 12 takes the other party from msgChat, not from msgNickname, which holds "me" here.
    selected.setEntry(TQLine::MsgChat, QStringLiteral("dave!d@dave.example"));
    const QList<ZVAbstractChannel *> chats = selected.getChannels();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.first()->name(), QStringLiteral("dave"));
    EXPECT_EQ(selected.person()->identity()->hostname(), QStringLiteral("dave.example"));
    EXPECT_TRUE(chats.first()->focusAfterAdd());
    // The factory was called once per line, with the bare nickname and not the whole mask.
    EXPECT_EQ(openCalls, (QStringList{QStringLiteral("carol"), QStringLiteral("dave")}));
}

TEST_F(LineModelTest, MessageTypes)
{
    TQIncomingQuit0 quit0;
    TQIncomingQuit1 quit1;
    TQIncomingTopicReply topicReply;
    TQOutgoingLine outgoing;
    // With no kind set, the type comes from the class name: "TQIncoming" and the trailing digit go
    // and "msg" comes in front, so TQIncomingQuit0 and TQIncomingQuit1 share msgQuit.
    EXPECT_EQ(quit0.model(), QStringLiteral("msgQuit"));
    EXPECT_EQ(quit1.model(), QStringLiteral("msgQuit"));
    EXPECT_EQ(topicReply.model(), QStringLiteral("msgTopicReply"));
    EXPECT_EQ(outgoing.model(), QStringLiteral("msgLine"));
    // A kind decides over the C++ class.
    TQIncomingLine part;
    // The same rule applied to a kind: "IncomingPart1" loses "Incoming" and the 1, which leaves
    // msgPart.
    part.setKind(QStringLiteral("IncomingPart1"));
    EXPECT_EQ(part.model(), QStringLiteral("msgPart"));
    // Setting another kind on the same line changes the type again, so model() must not hold on to
    // its first answer.
    part.setKind(QStringLiteral("IncomingMessage"));
    EXPECT_EQ(part.model(), QStringLiteral("msgMessage"));
}

TEST_F(LineModelTest, DisplayedDescription)
{
    struct Case
    {
        QString chat;
        QString text;
        bool colors;
        QString expected;
    };
    // A chat name with "@" before the "#" puts "[@] " before the text. Markup characters, quotes
    // included, are escaped with colours on or off, and with colours off the bold code \x02 is
    // dropped. In the third row the "<" ends the hex escape; a letter from a to f straight after
    // \x02 would be read as part of it.
    const QList<Case> cases = {
        {QStringLiteral("@#chan"), QStringLiteral("hi"), false, QStringLiteral("[@] hi")},
        {QStringLiteral("#chan"), QStringLiteral("<b>\"x\" & 'y'</b>"), false,
         QStringLiteral("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;")},
        {QStringLiteral("#chan"), QStringLiteral("\x02<b>bold</b>\x02"), false, QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")},
        {QStringLiteral("#chan"), QStringLiteral("plain"), true, QStringLiteral("plain")},
    };
    for (const Case &c : cases) {
        // Set before the description is asked for, as the form depends on the agent's setting at
        // that time.
        agent.ircColors = c.colors;
        TQLine line;
        line.setEntry(TQLine::MsgChat, c.chat);
        line.setEntry(TQLine::MsgDescription, c.text);
        EXPECT_EQ(line.getDisplayedDescription(), c.expected) << c.text.toStdString();
    }

    // Colours on: the bold tag becomes markup, typed markup stays text.
    agent.ircColors = true;
    TQLine tagged;
    tagged.setEntry(TQLine::MsgChat, QStringLiteral("@#chan"));
    tagged.setEntry(TQLine::MsgDescription, QStringLiteral("<b>hi</b>"));
    const QString shown = tagged.getDisplayedDescription();
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;hi&lt;/b&gt;"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\x02')));
    // The typed brackets come out as entities, so a raw "<" can only come from markup the line
    // adds itself. Plain text in "#chan" gained none in the table above.
    EXPECT_TRUE(shown.contains(QLatin1Char('<'))) << "the bold code becomes markup: " << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("<b>")));
}

TEST_F(LineModelTest, DisplayDictionaryAndPlainDescription)
{
    BodyLine empty;
    empty.setEntry(TQLine::MsgDescription, QStringLiteral("text"));
    QVariantMap shown = empty.displayDictionary();
    // An empty body leaves the key out altogether instead of storing a bare time.
    EXPECT_FALSE(shown.contains(QStringLiteral("msgPlainDescription")));
    EXPECT_EQ(shown.value(QStringLiteral("msgDescription")).toString(), QStringLiteral("text"));
    // A line counts as current and embedded until told otherwise; the five flags after these start
    // out false.
    for (const char *flag : {"msgCurrent", "msgEmbedded"})
        EXPECT_TRUE(shown.value(QLatin1String(flag)).toBool()) << flag;
    for (const char *flag : {"msgHighlighted", "msgNoisy", "msgStarred", "msgOutgoing", "msgUnencrypted"})
        EXPECT_FALSE(shown.value(QLatin1String(flag)).toBool()) << flag;

    BodyLine said;
    said.body = QStringLiteral("alice said hi");
    said.setCurrent(false);
    shown = said.displayDictionary();
    // The time comes from the clock, so only its shape is checked: "[hh:mm] ", the body and a
    // closing newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d\\] alice said hi\\n$"))
                    .match(shown.value(QStringLiteral("msgPlainDescription")).toString())
                    .hasMatch());
    EXPECT_FALSE(shown.value(QStringLiteral("msgCurrent")).toBool());
    // Built anew: later changes do not reach a dictionary already taken.
    said.setEntry(TQLine::MsgDescription, QStringLiteral("changed"));
    EXPECT_EQ(shown.value(QStringLiteral("msgDescription")).toString(), QString());
    // Keys of the record beyond the slots come along, under the line's own.
    said.setEntry(QStringLiteral("zzExtra"), 7);
    // The record may carry a key that the line also fills itself. The line's own value wins, so
    // msgCurrent stays the boolean false from setCurrent() and the text never shows.
    said.setEntry(QStringLiteral("msgCurrent"), QStringLiteral("kept out"));
    shown = said.displayDictionary();
    EXPECT_EQ(shown.value(QStringLiteral("zzExtra")), QVariant(7));
    EXPECT_EQ(shown.value(QStringLiteral("msgCurrent")), QVariant(false));
}

TEST_F(LineModelTest, DateAndTimeUseFixedFormats)
{
    TQLine line;
    // getDate() reads msgExtra as seconds since the epoch; it does not use the line's own date.
    line.setEntry(TQLine::MsgExtra, QStringLiteral("0"));
    // The expected text is worked out in local time as well, so the test holds in any zone: one
    // hour east of UTC both sides give 1970-01-01 01:00:00.
    EXPECT_EQ(line.getDate(), QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(line.getTime(), line.date().toLocalTime().toString(QStringLiteral("HH:mm")));
}

} // namespace

#include "line_model_test.moc"
