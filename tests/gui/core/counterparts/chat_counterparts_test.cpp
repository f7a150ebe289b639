// The chat and connection counterparts inside the front end, without a
// link: mode strings, the lines their settings send, typed text, completion,
// rows and icons, and which members end when they leave.

#include "RecordingChatPage.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVConsoleUI.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/people/ZVIdentityUI.h"
#include "support/KeyWatch.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/core/people/ZVSelfIdentityUI.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QMenu>
#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace chat_counterparts_test {

namespace {

// Privilege level to a colour of its own.
class LevelColours : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QColor>(); }
    // The level goes straight into the red channel, so a test can read the level back from the
    // colour: level 3 gives 3 * 30 = 90. Levels up to 8 stay within 255; above that QColor would
    // be invalid.
    QVariant transformedValue(const QVariant &value) override { return QColor(value.toInt() * 30, 0, 0); }
};

// Privilege level to a colour whose scale the user may change.
class ScaledColours : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QColor>(); }
    // qMin caps the red part at 255, because QColor turns invalid beyond that: level 6 at scale 30
    // gives 180, while level 9 would give 270 and is cut to 255.
    QVariant transformedValue(const QVariant &value) override { return QColor(qMin(value.toInt() * scale, 255), 0, 0); }
    // Read at each conversion, so a test can change it after registration. Changing it announces
    // nothing by itself; a hardRefresh has to follow before a member takes the new colour.
    int scale = 30;
};

// A connection twin that keeps the lines it would send to the agent.
class RecordingConnection : public ZVConnectionUI
{
public:
    // Appends in sending order and passes nothing on. The list grows until a test clears it, so
    // clear it before the step whose lines are to be compared.
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

// The member and its identity are separate objects, so they need separate identifiers; the
// identity's is the member's with "id-" in front. Passing the same id to two chats gives both the
// same member twin.
QVariantMap member(const QString &id, const QString &nick, const QVariantList &privileges = {})
{
    return {{QStringLiteral("description"), id},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), QStringLiteral("id-") + id},
                         {QStringLiteral("nickname"), nick},
                         {QStringLiteral("privileges"), privileges}}}};
}

QVariantMap chatDictionary(const QString &id, const QString &name, const QVariantMap &extra = {})
{
    // The defaults describe a plain channel. Callers that want a query or console add isQuery or
    // isConsole, and some also turn isChannel off.
    QVariantMap d{{QStringLiteral("description"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("isChannel"), true},
                  {QStringLiteral("status"), 2},
                  {QStringLiteral("importance"), 1}};
    // insert replaces an existing key, so extra wins over the defaults above: {"isChannel", false}
    // ends up as false and {"importance", 2} as 2.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

class ChatCounterparts : public ::testing::Test
{
protected:
    // The role is set once for the suite, before SetUp builds the first counterpart.
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        // Clears what an earlier test may have left in the globals before this test's controller
        // goes in. The controller is registered before the connection is created and handed to it.
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        // serial goes up here, once per test, so the connection gets an identifier no earlier test
        // of this fixture used. id() reads the same number afterwards.
        connection = ZVAbstractIPC::createWithUUID<RecordingConnection>(QStringLiteral("rec-%1").arg(++serial));
        connection->setNickname(QStringLiteral("alice"));
        controller->setConnections({connection});
    }

    // Chats go first, then the controller's connections, then the globals; work still queued by
    // these steps is run last, while the scheduler member still exists.
    void TearDown() override
    {
        // The entries are QPointers, so a chat already deleted during the test reads as null here
        // and is skipped.
        for (ZVAbstractChannel *chat : made)
            if (chat)
                chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
        scheduler.runAll();
    }

    // Builds the chat on the fixture's connection and notes it for TearDown. The returned object
    // may be a subclass, such as a query or console, depending on the flags in the dictionary.
    ZVChannelUI *chat(const QVariantMap &dictionary)
    {
        ZVChannelUI *made_ = ZVChannelUI::createCounterpartFromDictionary(dictionary, connection);
        made.append(made_);
        return made_;
    }
    // Within one test the same base gives the same string, so id("bob") can be repeated to look
    // the object up again; the next test gets another string. In the test where serial is 4 it is
    // "bob-4".
    QString id(const char *base) { return QStringLiteral("%1-%2").arg(QLatin1String(base)).arg(serial); }

    // Delayed work waits here until the test calls runAll or advance, which lets a test look at
    // the state before and after a refresh.
    ZVManualScheduler scheduler;
    ZCConnectionController *controller = nullptr;
    RecordingConnection *connection = nullptr;
    QList<QPointer<ZVAbstractChannel>> made;
    // Shared by the tests of the suite, unlike the other members, which are made anew for each
    // test. The directory is shared too, so reused identifiers could meet twins from an earlier
    // test.
    static inline int serial = 0;
};

// Runs one chat through several attribute sets and checks the mode string, key and limit derived
// from them. The mode string has to tell that a key is set without giving it away.
TEST_F(ChatCounterparts, ModeStringsNeverShowTheKey)
{
    struct Case
    {
        // Keyed by number strings: in this test "5" carries the mode letters, "1" the limit and
        // "2" the topic. The key comes from the separate password field.
        QVariantMap attributes;
        QString password;
        QString modes;
        QString key;
        qint64 limit;
    };
    const QVariantList nt{QStringLiteral("n"), QStringLiteral("t")};
    const QVariantList ntk{QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("k")};
    const QVariantList ntkl{QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("l")};
    // With letters n, t, k, limit "25" and password "abc", the string is "+ntk *** 25": letters in
    // the given order, stars in place of the key, then the limit. The limit is accepted as text or
    // as a number, and shows up even without the letter l.
    const Case cases[] = {
        {{{"5", nt}}, QString(), "+nt", "", 0},
        {{{"5", nt}, {"1", "10"}}, QString(), "+nt 10", "", 10},
        {{{"5", ntk}, {"1", "25"}}, "abc", "+ntk *** 25", "abc", 25},
        {{{"5", ntkl}, {"1", 25}}, "abc", "+ntkl *** 25", "abc", 25},
        {{{"5", ntk}}, "a b", "+ntk ***", "a b", 0},
        // Without mode letters there is no mode string, key and limit or not.
        {{{"1", "25"}}, "abc", "", "abc", 25},
        {{}, QString(), "", "", 0},
    };
    // One chat serves the whole table, so a case also checks that values of the case before it are
    // gone: the last one must fall from key "abc" and limit 25 to empty and 0.
    ZVChannelUI *t = chat(chatDictionary(id("modes"), QStringLiteral("#t")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modes.toStdString());
        t->setPassword(c.password);
        t->setAttributes(c.attributes);
        EXPECT_EQ(t->modes(), c.modes);
        EXPECT_FALSE(t->modes().contains(QStringLiteral("abc")));
        EXPECT_EQ(t->key(), c.key);
        // An empty and a null QString compare equal, so the comparison above would accept a null
        // key. Callers get an empty string even when the password is null.
        EXPECT_FALSE(t->key().isNull());
        EXPECT_EQ(t->limit(), c.limit);
        // hasK follows the mode letter and not the password: the case with password "abc" but no
        // letters has a key and still reports false.
        EXPECT_EQ(t->hasK(), c.attributes.value("5").toList().contains(QStringLiteral("k")));
        EXPECT_TRUE(t->topicEditable() && t->modesEditable());
    }
    // Observers of the derived keys hear the attributes change.
    QStringList heard;
    // topic and hasM are computed from the attributes. Their observers are registered before the
    // change, so the single setAttributes call below has to announce both.
    auto topic = t->observeKeyPath(QStringLiteral("topic"), SDKVO::New,
                                   [&](RBObservable *, const RBChange &change) { heard << change.newValue.toString(); });
    auto hasM = t->observeKeyPath(QStringLiteral("hasM"), SDKVO::New,
                                  [&](RBObservable *, const RBChange &change) { heard << change.newValue.toString(); });
    t->setAttributes({{"2", "hello"}, {"5", QVariantList{QStringLiteral("m")}}});
    EXPECT_TRUE(heard.contains(QStringLiteral("hello")));
    // The new value of hasM is a bool, which QVariant writes as "true".
    EXPECT_TRUE(heard.contains(QStringLiteral("true")));
}

// The setters here are requests: they turn into a line for the agent and leave the local values
// alone. A request that lacks a needed value, or whose key would break the line apart, sends
// nothing.
TEST_F(ChatCounterparts, SettingsAndTypedTextBecomeOneGuardedLine)
{
    // The password "old" is the key known to the chat, which the lines that remove a key have to
    // name.
    ZVChannelUI *t = chat(chatDictionary(id("lines"), QStringLiteral("#t"), {{"password", "old"}}));
    struct Case
    {
        const char *what;
        std::function<void()> act;
        QStringList lines;
    };
    // Limits of 0 and below mean removal, so setLimit(-4) gives "-l". In a topic the carriage
    // return and the line feed each become a space, so "new\r\ntopic" goes out with two spaces. A
    // key with a space or line break is refused instead of altered, since a changed key would not
    // be the one asked for.
    const Case cases[] = {
        {"mode on", [&] { t->setHasI(true); }, {"RAW MODE #t +i"}},
        {"mode off", [&] { t->setHasM(false); }, {"RAW MODE #t -m"}},
        {"limit", [&] { t->setLimit(25); }, {"RAW MODE #t +l 25"}},
        {"limit 0", [&] { t->setLimit(0); }, {"RAW MODE #t -l"}},
        {"limit below 0", [&] { t->setLimit(-4); }, {"RAW MODE #t -l"}},
        {"l off", [&] { t->setHasL(false); }, {"RAW MODE #t -l"}},
        {"l on needs a limit", [&] { t->setHasL(true); }, {}},
        {"key", [&] { t->setKey(QStringLiteral("secret")); }, {"RAW MODE #t +k secret"}},
        {"key removed names the old one", [&] { t->setKey(QString()); }, {"RAW MODE #t -k old"}},
        {"k off", [&] { t->setHasK(false); }, {"RAW MODE #t -k old"}},
        {"k on needs a key", [&] { t->setHasK(true); }, {}},
        {"key of two words", [&] { t->setKey(QStringLiteral("a b")); }, {}},
        {"key with a line break", [&] { t->setKey(QStringLiteral("a\r\nQUIT")); }, {}},
        {"topic names the chat", [&] { t->setTopic(QStringLiteral("new\r\ntopic")); }, {"TOPIC #t new  topic"}},
        {"null topic", [&] { t->setTopic(QString()); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the lines of the case before, so that cases expecting an empty list really show
        // that nothing was sent.
        connection->lines.clear();
        c.act();
        EXPECT_EQ(connection->lines, c.lines);
    }
    // Nothing local changed: the agent's report moves the bound values.
    EXPECT_EQ(t->key(), QStringLiteral("old"));
    // The first case asked for +i, but the value stays false until new attributes arrive.
    EXPECT_FALSE(t->hasI());

    // Without a known key nothing is sent to remove one.
    t->setPassword(QString());
    // Cleared after the password is taken away, so what is compared below comes from setKey alone.
    connection->lines.clear();
    t->setKey(QString());
    EXPECT_TRUE(connection->lines.isEmpty());
    // A chat without a connection sends nothing.
    ZVChannelUI *loose = chat(chatDictionary(id("loose"), QStringLiteral("#loose")));
    // The helper attached the chat to the fixture's connection; it is taken off here. The
    // recording connection then shows that no line took that way any more.
    loose->setConnection(nullptr);
    loose->setHasI(true);
    EXPECT_TRUE(connection->lines.isEmpty());

    // A return or line feed would end the command and start another, so each becomes a space and
    // three typed lines leave as one message.
    EXPECT_EQ(t->rawMessageWithContent(QStringLiteral("one\rtwo\nthree")), QStringLiteral("MSG #t one two three"));
    // A NUL character is dropped and leaves no space, unlike a line break: "nul", NUL, "!" becomes
    // "nul!".
    EXPECT_EQ(t->rawMessageWithContent(QStringLiteral("nul") + QChar(0) + QStringLiteral("!")),
              QStringLiteral("MSG #t nul!"));
    ZVChannelUI *console = chat(chatDictionary(id("console"), QStringLiteral("Console"),
                                               {{"isConsole", true}, {"isChannel", false}}));
    ASSERT_TRUE(qobject_cast<ZVConsoleUI *>(console));
    // In a console the text is itself the command: the slash goes and the command word is put in
    // capitals. The line break becomes a space, so "PART #y" ends up as further text of the JOIN
    // line and not as a second command.
    EXPECT_EQ(console->rawMessageWithContent(QStringLiteral("/join #x\nPART #y")), QStringLiteral("JOIN #x PART #y"));
}

// Typed prefixes are compared without regard to case or accents, and the matches come back in the
// members' order, here "Ärger" before "arne".
TEST_F(ChatCounterparts, CompletionIgnoresCaseAndMarks)
{
    ZVChannelUI *t = chat(chatDictionary(
        id("complete"), QStringLiteral("#t"),
        {{"userDictionaries", QVariantList{member(id("p1"), QStringLiteral("Ärger")), member(id("p2"), QStringLiteral("arne")),
                                           member(id("p3"), QStringLiteral("Bob")), member(id("p4"), QStringLiteral("émile"))}}}));
    // Turns the people into their nicknames, so the comparisons read as text and also check the
    // order.
    const auto nicks = [](const QList<ZVAbstractPerson *> &people) {
        QStringList out;
        for (ZVAbstractPerson *person : people)
            out.append(person->nickname());
        return out;
    };
    EXPECT_EQ(nicks(t->usersWithPrefix(QStringLiteral("a"))), (QStringList{"Ärger", "arne"}));
    EXPECT_EQ(nicks(t->usersWithPrefix(QStringLiteral("AR"))), (QStringList{"Ärger", "arne"}));
    // The plain letter finds the accented one: "E" matches "émile".
    EXPECT_EQ(nicks(t->usersWithPrefix(QStringLiteral("E"))), QStringList{"émile"});
    // The whole prefix has to match; sharing the "b" with "Bob" is not enough.
    EXPECT_EQ(nicks(t->usersWithPrefix(QStringLiteral("bx"))), QStringList{});
    // An empty prefix matches everyone, so all four members are returned.
    EXPECT_EQ(t->usersWithPrefix(QString()).size(), 4);
    // Looking up a person by full name ignores case as well, and returns the nickname as it is
    // spelled.
    EXPECT_EQ(t->personWithName(QStringLiteral("BOB"))->nickname(), QStringLiteral("Bob"));
}

// Checks how the dictionary's flags choose the class, how status chooses the icon, and that the
// row is rebuilt later and once for several changes.
TEST_F(ChatCounterparts, ClassIconAndRowFollowTheAgentsValues)
{
    // Both flags: a query.
    ZVChannelUI *both = chat(chatDictionary(id("both"), QStringLiteral("bob"),
                                            {{"isQuery", true}, {"isConsole", true}, {"importance", 2}}));
    // isChannel is still true from the helper's defaults, so the query flag wins over the other
    // two.
    EXPECT_TRUE(qobject_cast<ZVQueryUI *>(both));
    EXPECT_EQ(both->defaultImage(), ZVChannelUI::cachedImageNamed(QStringLiteral("person")));
    // A query's icon depends on its status: 2 showed the coloured person, 0 shows the grey one.
    both->setStatus(0);
    EXPECT_EQ(both->defaultImage(), ZVChannelUI::cachedImageNamed(QStringLiteral("grayperson")));
    // Two images that failed to load would compare equal, so this makes sure the comparisons above
    // had a real image.
    EXPECT_FALSE(both->defaultImage().isNull());

    // The settings hide the counts. The primary count then reads 0 although 4 lines are unread,
    // while the highlight count of 1 still shows.
    ZVChannelUI *t = chat(chatDictionary(id("row"), QStringLiteral("#row"),
                                         {{"advancedSettings", QVariantMap{{"description", id("row-settings")}, {"showCounts", false}}},
                                          {"unreadLines", 4}, {"unreadHighlights", 1}}));
    // The channel's icon is named after its status: "2" here, and "0" further down once the status
    // is 0.
    EXPECT_EQ(t->defaultImage(), ZVChannelUI::cachedImageNamed(QStringLiteral("2")));
    EXPECT_EQ(t->representation().string(), QStringLiteral("#row"));
    EXPECT_EQ(t->representation().primaryCount(), 0u) << "counts hidden";
    EXPECT_EQ(t->representation().secondaryCount(), 1u);
    EXPECT_EQ(t->representation().representedObject(), t);

    // Several changes in one turn refresh the row once.
    scheduler.runAll();
    // The spy starts after the queued refreshes from building the chat have run, so they are not
    // counted.
    QSignalSpy rows(t, &ZVChannelUI::representationChanged);
    t->advancedSettings()->setShowCounts(true);
    t->setUnreadLines(7);
    t->setName(QStringLiteral("#renamed"));
    t->setStatus(0);
    // Four values have changed by now, yet the signal waits for the scheduler.
    EXPECT_EQ(rows.count(), 0);
    // Advancing by 0 runs the work that is due at once; the four changes have been gathered into a
    // single refresh.
    scheduler.advance(0);
    EXPECT_EQ(rows.count(), 1);
    // Turning the counts on lets the number through, and it is the latest one, 7 and not 4.
    EXPECT_EQ(t->representation().primaryCount(), 7u);
    EXPECT_EQ(t->representation().string(), QStringLiteral("#renamed"));
    EXPECT_EQ(t->representation().icon(), ZVChannelUI::cachedImageNamed(QStringLiteral("0")));
    EXPECT_FALSE(t->showUsersCount());
    t->setStatus(2);
    t->setDidValidateNames(true);
    // Status 2 and validated names are set, but an empty member list alone is enough to keep the
    // user count hidden.
    EXPECT_FALSE(t->showUsersCount()) << "no members";
}

// A member twin is shared by the chats that list the same identifier. It may end when it leaves a
// chat only if no other chat still holds it, otherwise the query would lose its party.
TEST_F(ChatCounterparts, MembersLeavingEndUnlessAnotherChatHoldsThem)
{
    // The same dictionary goes into both chats below, so bob's identifier appears twice, while
    // carol is in the channel alone.
    const QVariantMap bob = member(id("bob"), QStringLiteral("bob"), {3});
    const QVariantMap carol = member(id("carol"), QStringLiteral("carol"));
    ZVChannelUI *t = chat(chatDictionary(id("members"), QStringLiteral("#t"), {{"userDictionaries", QVariantList{bob, carol}}}));
    ZVChannelUI *query = chat(chatDictionary(id("query"), QStringLiteral("bob"),
                                             {{"isQuery", true}, {"isChannel", false}, {"userDictionaries", QVariantList{bob}}}));
    connection->setChannels({t, query});
    // QPointers turn null when the twins are deleted, so the test can ask whether they are gone
    // without touching a dead object.
    QPointer<ZVAbstractPerson> bobTwin = t->personWithName(QStringLiteral("bob"));
    QPointer<ZVAbstractPerson> carolTwin = t->personWithName(QStringLiteral("carol"));
    ASSERT_TRUE(bobTwin && carolTwin);
    EXPECT_EQ(query->party(), bobTwin.data()) << "one twin for one identifier";
    EXPECT_EQ(bobTwin->connection(), connection);

    // Both part #t: carol ends, bob lives on in the query.
    t->setUserDictionaries({});
    // The scheduler runs first, since the work it holds may be what asks for the deletion; the
    // deferred deletions follow on the next line.
    scheduler.runAll();
    // No event loop runs in the test, so objects given to deleteLater stay alive until their
    // DeferredDelete events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Passes when carol is deleted or when the directory no longer knows her; either one means she
    // has ended.
    EXPECT_FALSE(carolTwin && ZVDirectory::sharedInstance()->objectWithID(id("carol")));
    ASSERT_TRUE(bobTwin);
    // Being alive is not enough: the directory still has to find the same object under bob's
    // identifier.
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id("bob")), bobTwin.data());
    EXPECT_EQ(query->party(), bobTwin.data());

    // The query closes: now bob ends too.
    query->removePersons({bobTwin.data()});
    // The deferred deletions are sent without running the scheduler: removing the person directly
    // ends him without waiting for queued work.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id("bob")), nullptr);
    // Empties the connection's chat list before TearDown invalidates the chats that were in it.
    connection->setChannels({});
}

// Follows two members through their row text, colour and commands. Bob stays unobserved, eve is
// observed, so that the signals of the two can be told apart.
TEST_F(ChatCounterparts, PersonRowsColoursAndActions)
{
    ZVChannelUI *t = chat(chatDictionary(
        id("people"), QStringLiteral("#t"),
        {{"userDictionaries",
          QVariantList{member(id("op"), QStringLiteral("bob"), {3}), member(id("plain"), QStringLiteral("eve"))}}}));
    auto *bob = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("bob")));
    auto *eve = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("eve")));
    ASSERT_TRUE(bob && eve);
    // Only bob gets a user and host name, so eve's row text should stay the same whatever the
    // flags are.
    bob->identity()->setUsername(QStringLiteral("bobby"));
    bob->identity()->setHostname(QStringLiteral("b.example"));

    struct Case
    {
        bool user, host, modes;
        const char *bobString, *bobSubstring, *eveString;
    };
    const Case cases[] = {
        {false, false, true, "@bob", "", "eve"},
        {false, false, false, "bob", "", "eve"},
        {true, false, true, "@bob", "bobby", "eve"},
        {false, true, true, "@bob", "b.example", "eve"},
        {true, true, false, "bob", "bobby@b.example", "eve"},
    };
    ZCWindowServices *windows = ZCWindowServices::shared();
    for (const Case &c : cases) {
        windows->setUserListFlags({c.user, c.host, c.modes});
        // The flags live in the window services and not in the member, so both members are
        // refreshed after the flags change and before the rows are read.
        bob->hardRefresh();
        eve->hardRefresh();
        EXPECT_EQ(bob->representation().string(), QLatin1String(c.bobString));
        EXPECT_EQ(bob->representation().substring(), QLatin1String(c.bobSubstring));
        EXPECT_EQ(eve->representation().string(), QLatin1String(c.eveString));
        EXPECT_EQ(bob->displayNickname(), QLatin1String(c.bobString));
        EXPECT_EQ(bob->representation().representedObject(), bob);
    }
    // The window services are shared, so the flags are put back to their defaults before the
    // colour checks.
    windows->setUserListFlags({});
    EXPECT_EQ(bob->textColor(), QColor(Qt::black)) << "black until the colours are registered";

    // With the colours registered, a new privilege recolours and redraws;
    // a new real name only redraws.
    RBValueTransformer::setValueTransformer(new LevelColours, QStringLiteral("TQKindToColorTransformer"));
    eve->addObservers();
    eve->addObservers(); // once is enough
    // Both spies start after addObservers, so only the changes below are counted.
    QSignalSpy colours(eve, &ZVPersonUI::textColorChanged);
    QSignalSpy rows(eve, &ZVPersonUI::representationChanged);
    // Level 1 becomes red 1 * 30 = 30 and the sign "+".
    eve->identity()->setPrivileges({1});
    EXPECT_EQ(eve->textColor(), QColor(30, 0, 0));
    EXPECT_EQ(colours.count(), 1);
    EXPECT_EQ(eve->representation().string(), QStringLiteral("+eve"));
    // How many redraws a new level takes is left open, at least one. The count is kept as a base
    // for the real name, which has to add exactly one.
    const int redraws = rows.count();
    EXPECT_GE(redraws, 1);
    eve->identity()->setRealname(QStringLiteral("Eve"));
    EXPECT_EQ(colours.count(), 1);
    EXPECT_EQ(rows.count(), redraws + 1);
    // Each field of the identity the row shows redraws it once, the same
    // value not at all; an unobserved member (bob) is not redrawn.
    QSignalSpy bobRows(bob, &ZVPersonUI::representationChanged);
    // Each entry switches its field between two fixed values, so calling it with true and then
    // false is sure to change something.
    const std::pair<const char *, std::function<void(ZVAbstractIdentity *, bool)>> fields[] = {
        {"nickname", [](ZVAbstractIdentity *i, bool b) { i->setNickname(b ? "eve2" : "eve3"); }},
        {"username", [](ZVAbstractIdentity *i, bool b) { i->setUsername(b ? "u1" : "u2"); }},
        {"hostname", [](ZVAbstractIdentity *i, bool b) { i->setHostname(b ? "h1.example" : "h2.example"); }},
        {"status", [](ZVAbstractIdentity *i, bool b) { i->setStatus(b ? ZVAbstractIdentity::StatusAway : ZVAbstractIdentity::StatusAvailable); }},
    };
    for (const auto &[field, change] : fields) {
        SCOPED_TRACE(field);
        // Eve's spy is read for both identities: her own change has to add a redraw, while bob's
        // changes are covered by bobRows after the loop.
        for (ZVAbstractIdentity *identity : {eve->identity(), bob->identity()}) {
            // field is a plain C string; the string_view makes this a comparison of text and not
            // of addresses.
            if (identity == bob->identity() && field == std::string_view("nickname"))
                continue; // bob keeps his name for the actions below
            // Brings the field to the first value. This may or may not be a change, so the count
            // is taken after it.
            change(identity, true);
            const int before = rows.count();
            // The same value a second time must leave the count as it is.
            change(identity, true);
            EXPECT_EQ(rows.count(), before);
            change(identity, false);
            if (identity == eve->identity()) {
                EXPECT_EQ(rows.count(), before + 1);
            }
        }
    }
    // The loop's last nickname is the "eve3" of the false branch, and the sign of level 1 is still
    // in front.
    EXPECT_EQ(eve->representation().string(), QStringLiteral("+eve3"));
    EXPECT_EQ(bobRows.count(), 0);
    // None of the fields above decides the colour, so the count stays at the one change from the
    // new privilege.
    EXPECT_EQ(colours.count(), 1);
    // The transformer is registered under a name for the whole process. Left in place, it would
    // break the check that colours are black before registration.
    RBValueTransformer::setValueTransformer(nullptr, QStringLiteral("TQKindToColorTransformer"));

    // Kick, kill and query go through the connection; a person without a
    // chat (a buddy's) has no chat to kick from.
    connection->lines.clear();
    bob->kick();
    bob->kill();
    bob->query();
    // The commands are queued and not sent at once. Other queued work has labels too, so the
    // filter keeps those made of capitals alone.
    EXPECT_EQ(scheduler.pendingLabels().filter(QRegularExpression(QStringLiteral("^[A-Z]+$"))),
              (QStringList{"KICK", "KILL", "QUERY"}));
    scheduler.runAll();
    // Running the queue sends the commands in the order they were called.
    EXPECT_EQ(connection->lines, (QStringList{"KICK bob", "KILL bob", "QUERY bob"}));
    // Built without a chat, so the connection has to be found through the connectionUUID in the
    // dictionary.
    ZVPersonUI *loose = ZVPersonUI::createCounterpartFromDictionary(
        {{"description", id("buddy-person")}, {"connectionUUID", connection->description()},
         {"identityDictionary", QVariantMap{{"description", id("buddy-identity")}, {"nickname", "zed"}}}},
        nullptr);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->connection(), connection);
    connection->lines.clear();
    // A connection was found, but with no chat neither the kick nor the kill sends a line.
    loose->kick();
    loose->kill();
    scheduler.runAll();
    EXPECT_TRUE(connection->lines.isEmpty());
    // The chat passed here does have a connection. The unknown identifier still leads to none,
    // with no fallback to the chat's.
    ZVPersonUI *unknown = ZVPersonUI::createCounterpartFromDictionary(
        {{"description", id("lost-person")}, {"connectionUUID", "no-such-connection"}}, t);
    EXPECT_EQ(unknown->connection(), nullptr) << "the identifier wins over the chat's connection";
    // These two were made directly and belong to no member list, so the test ends them itself.
    loose->invalidate();
    unknown->invalidate();

    // The whois panel and the file picker are the windows' business.
    windows->clearCalls();
    bob->whois();
    bob->sendFile();
    // Nothing goes through the connection here: the window services note the request together with
    // the person's description.
    EXPECT_EQ(windows->calls(), (QStringList{"startWhois " + bob->description(), "sendFileToUsers " + bob->description()}));
}

// A member no list shows observes nothing (and keeps no hooks): its row and
// colour are made when read, so they follow its identity all the same; once
// a list watches it, each change announces the row.
TEST_F(ChatCounterparts, UnwatchedMembersRowsFollowTheirIdentity)
{
    ZVChannelUI *t = chat(chatDictionary(id("unwatched"), QStringLiteral("#u"),
                                         {{"userDictionaries", QVariantList{member(id("kim"), QStringLiteral("kim"))}}}));
    auto *kim = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("kim")));
    ASSERT_TRUE(kim && kim->identity());
    // The precondition of this test: being listed in a chat does not start observing, addObservers
    // does.
    EXPECT_FALSE(kim->isObserving());
    RBValueTransformer::setValueTransformer(new LevelColours, QStringLiteral("TQKindToColorTransformer"));
    ZCWindowServices::shared()->setUserListFlags({true, true, true});
    // The rows run one after another on the same member, so the last one also checks the way back:
    // the level goes from 3 to none, the sign disappears and the colour falls from 90 to 0.
    const struct
    {
        QVariantList privileges;
        const char *user, *host, *string, *substring;
        QColor colour;
    } cases[] = {
        {{}, "", "", "kim", "", QColor(0, 0, 0)},
        {{1}, "k", "", "+kim", "k", QColor(30, 0, 0)},
        {{3}, "k", "k.example", "@kim", "k@k.example", QColor(90, 0, 0)},
        {{}, "kk", "k.example", "kim", "kk@k.example", QColor(0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.substring);
        kim->identity()->setPrivileges(c.privileges);
        kim->identity()->setUsername(QLatin1String(c.user));
        kim->identity()->setHostname(QLatin1String(c.host));
        EXPECT_EQ(kim->textColor(), c.colour);
        // Read without a hardRefresh or a scheduler run, so the row has to be built from the
        // identity's present values.
        const RBRepresentation row = kim->representation();
        EXPECT_EQ(row.string(), QLatin1String(c.string));
        EXPECT_EQ(row.substring(), QLatin1String(c.substring));
        EXPECT_EQ(row.color(), c.colour);
    }

    kim->addObservers();
    QSignalSpy rows(kim, &ZVPersonUI::representationChanged);
    QSignalSpy colours(kim, &ZVPersonUI::textColorChanged);
    kim->identity()->setHostname(QStringLiteral("moved.example"));
    // The signal came at once, without running the scheduler, unlike a chat's row, which waits for
    // it.
    EXPECT_EQ(rows.count(), 1);
    // Level 2 brings the sign "%" and red 2 * 30 = 60. That differs from the black before it, so
    // the colour is announced once.
    kim->identity()->setPrivileges({2});
    EXPECT_EQ(colours.count(), 1);
    EXPECT_EQ(kim->representation().string(), QStringLiteral("%kim"));
    EXPECT_EQ(kim->representation().substring(), QStringLiteral("kk@moved.example"));
    EXPECT_EQ(kim->representation().color(), QColor(60, 0, 0));
    // Flags and transformer are both shared beyond this test and are put back here.
    ZCWindowServices::shared()->setUserListFlags({});
    RBValueTransformer::setValueTransformer(nullptr, QStringLiteral("TQKindToColorTransformer"));
}

// Checks that the rarely used keys of a member do not share or overwrite one another's values, nor
// the row and colour set before them.
TEST_F(ChatCounterparts, PersonKeysFewMembersGetKeepTheirOwnValues)
{
    ZVChannelUI *t = chat(chatDictionary(id("details"), QStringLiteral("#d"),
                                         {{"userDictionaries", QVariantList{member(id("kim"), QStringLiteral("kim"))}}}));
    auto *kim = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("kim")));
    ASSERT_TRUE(kim);
    // A shown row and its colour, kept beside the details that come later.
    kim->addObservers();
    // A colour unlike the default black, so that losing it later would be noticed.
    kim->setTextColor(QColor(1, 2, 3));
    ASSERT_EQ(kim->representation().string(), QStringLiteral("kim"));
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QDateTime spoke(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The values differ in text and type, with strings, an image and a date, so a value landing
    // under the wrong key shows up in the comparison.
    const QList<std::pair<const char *, QVariant>> keys = {
        {"name", QStringLiteral("Kim K")},       {"image", picture},
        {"lastSpokeDate", spoke},                {"signonDate", QStringLiteral("Mon 1 Jan")},
        {"idleTime", QStringLiteral("5 min")},   {"channelNames", QStringLiteral("#a #b")},
        {"serverName", QStringLiteral("irc.example")}, {"ircopString", QStringLiteral("is an operator")},
    };
    QStringList heard;
    // Each observer notes its key's name, so the list tells which key was announced and how often.
    for (const auto &[key, value] : keys)
        kim->addObserver(QLatin1String(key), [&heard](RBObservable *, const QString &k, const RBChange &) { heard << k; });

    // An empty value on a member that has none announces nothing.
    for (const auto &[key, value] : keys)
        ASSERT_TRUE(kim->setValueForKey(QLatin1String(key), QVariant(value.metaType())));
    // The loop above set the default value of each type: an empty string, a null image, an invalid
    // date. The keys accept them, but since nothing changes no observer is called.
    EXPECT_TRUE(heard.isEmpty()) << heard.join(u' ').toStdString();

    // Each key keeps its own value, announced once; the others stay empty.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString key = QLatin1String(keys.at(i).first);
        heard.clear();
        // Set twice on purpose: the second call brings an equal value, so the list must hold the
        // key once.
        kim->setValueForKey(key, keys.at(i).second);
        kim->setValueForKey(key, keys.at(i).second);
        EXPECT_EQ(heard, QStringList{key});
        // After key i, the keys up to i hold their values and the later ones are still empty. For
        // i = 2 that means keys 0 to 2 are filled and 3 to 7 are at their type's default.
        for (qsizetype j = 0; j < keys.size(); ++j) {
            const QVariant now = kim->valueForKey(QLatin1String(keys.at(j).first));
            if (j <= i)
                EXPECT_EQ(now, keys.at(j).second) << key.toStdString() << " then " << keys.at(j).first;
            else
                EXPECT_EQ(now, QVariant(keys.at(j).second.metaType())) << key.toStdString() << " then " << keys.at(j).first;
        }
    }

    EXPECT_EQ(kim->textColor(), QColor(1, 2, 3));
    EXPECT_EQ(kim->representation().string(), QStringLiteral("kim"));
    EXPECT_EQ(kim->representation().color(), QColor(1, 2, 3));

    // Leaving drops the picture, the colour and the last spoken date; the
    // rest stays.
    kim->invalidate();
    // An invalid colour means none is held any more, which is different from black.
    EXPECT_FALSE(kim->textColor().isValid());
    EXPECT_TRUE(kim->image().isNull());
    EXPECT_FALSE(kim->lastSpokeDate().isValid());
    EXPECT_EQ(kim->name(), QStringLiteral("Kim K"));
    EXPECT_EQ(kim->ircopString(), QStringLiteral("is an operator"));
}

// An observed member's colour through every way it changes: its level's
// colour, one set from outside (which holds until a new level's colour
// differs from it), new colour settings, none, and the member leaving. Each
// step that changes the colour announces it once (where counted), and the row,
// when the step redraws it, is drawn in it.
TEST_F(ChatCounterparts, AnObservedMembersColourFollowsItsLevelAndWhatIsSet)
{
    // The member starts without privileges, and the steps below build on one another from there.
    ZVChannelUI *t = chat(chatDictionary(id("colours"), QStringLiteral("#c"),
                                         {{"userDictionaries", QVariantList{member(id("ann"), QStringLiteral("ann"))}}}));
    auto *ann = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("ann")));
    ASSERT_TRUE(ann);
    // The pointer is kept because a later step changes the scale of the registered object instead
    // of registering another one.
    auto *colours = new ScaledColours;
    RBValueTransformer::setValueTransformer(colours, QStringLiteral("TQKindToColorTransformer"));
    ann->addObservers();
    // Black here comes from the transformer: no privilege counts as level 0, and 0 * 30 is 0.
    EXPECT_EQ(ann->textColor(), QColor(0, 0, 0));
    QSignalSpy heard(ann, &ZVPersonUI::textColorChanged);
    // No spy can count to -1, so the value marks a step whose number of notices is left open.
    const int uncounted = -1;
    // The order matters, since a step starts from the colour the one before left. A real name
    // keeps the set colour 1, 2, 3, while a refresh goes back to the level's 30. For privileges 6
    // and 1 the higher one counts: 6 * 30 = 180, and 6 * 20 = 120 after the scale changes.
    const struct Step
    {
        const char *what;
        std::function<void()> act;
        QColor colour;
        int notices;
        bool redraws = true; // a colour set alone does not
    } steps[] = {
        {"voice", [&] { ann->identity()->setPrivileges({1}); }, QColor(30, 0, 0), 1},
        {"voice again", [&] { ann->identity()->setPrivileges({1}); }, QColor(30, 0, 0), 0},
        {"a colour set", [&] { ann->setTextColor(QColor(1, 2, 3)); }, QColor(1, 2, 3), 1, false},
        {"the same colour set", [&] { ann->setTextColor(QColor(1, 2, 3)); }, QColor(1, 2, 3), 0, false},
        {"a real name", [&] { ann->identity()->setRealname(QStringLiteral("Ann")); }, QColor(1, 2, 3), 0},
        {"a refresh", [&] { ann->hardRefresh(); }, QColor(30, 0, 0), 1},
        {"the level's colour set", [&] { ann->setTextColor(QColor(30, 0, 0)); }, QColor(30, 0, 0), 0, false},
        {"operator", [&] { ann->identity()->setPrivileges({3}); }, QColor(90, 0, 0), 1},
        {"owner and voice", [&] { ann->identity()->setPrivileges({6, 1}); }, QColor(180, 0, 0), 1},
        {"new colour settings", [&] { colours->scale = 20; ann->hardRefresh(); }, QColor(120, 0, 0), uncounted},
        {"a refresh without change", [&] { ann->hardRefresh(); }, QColor(120, 0, 0), 0},
        {"a colour set, then no colour settings",
         [&] {
             // Two notices are expected from this step: one for the colour set here and one for
             // the fall to black in the refresh, which finds no transformer any more.
             ann->setTextColor(QColor(4, 5, 6));
             RBValueTransformer::setValueTransformer(nullptr, QStringLiteral("TQKindToColorTransformer"));
             ann->hardRefresh();
         },
         QColor(0, 0, 0), 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before the step acts, so the notices of earlier steps do not count.
        heard.clear();
        step.act();
        EXPECT_EQ(ann->textColor(), step.colour);
        // For a colour set on its own the row is not compared, because setting it does not redraw
        // the row.
        if (step.redraws) {
            EXPECT_EQ(ann->representation().color(), step.colour);
        }
        if (step.notices != uncounted) {
            EXPECT_EQ(heard.count(), step.notices);
        }
    }
    ann->invalidate();
    EXPECT_FALSE(ann->textColor().isValid());
    // The member's own colour is gone, but its row is still drawn in black and not in an invalid
    // colour.
    EXPECT_EQ(ann->representation().color(), QColor(0, 0, 0));
}

// Members and their identities announce their keys from their setters rather
// than through a connection to their own signals: every NOTIFY signal they
// emit, whichever path emits it, reaches the key's observers.
TEST_F(ChatCounterparts, EveryKeySignalOfAMemberAndItsIdentityReachesTheKeysObservers)
{
    ZVChannelUI *t = chat(chatDictionary(id("keys"), QStringLiteral("#k"),
                                         {{"userDictionaries", QVariantList{member(id("kim"), QStringLiteral("kim"))}}}));
    // A second chat, and below it a second connection, give setChannel and setConnection something
    // different to change to.
    ZVChannelUI *other = chat(chatDictionary(id("keys2"), QStringLiteral("#k2")));
    auto *kim = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("kim")));
    ASSERT_TRUE(kim);
    auto *identity = qobject_cast<ZVIdentityUI *>(kim->identity());
    ASSERT_TRUE(identity);
    auto *elsewhere = ZVAbstractIPC::createWithUUID<RecordingConnection>(id("elsewhere"));
    // Observing is switched on first, so that changes which follow from the identity, such as the
    // row and colour, are announced too.
    kim->addObservers();

    // Per object and key: how often its signal came and its observers heard it.
    KeyWatch keys;
    // Watching has to start before the first change, or that change would be missed.
    keys.watch(kim);
    keys.watch(identity);

    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    RBRepresentation row;
    row.setString(QStringLiteral("row"));
    changeIdentityTexts(identity);
    identity->setPrivileges({3});
    // Set by key name; the result tells whether the key was accepted.
    ASSERT_TRUE(kim->setValueForKey(QStringLiteral("authenticated"), true));
    kim->setSecure(true);
    kim->setIrcopStatus(true);
    // Turned round from its present value, so it is a change whatever the member started with.
    kim->setOnline(!kim->online());
    kim->setName(QStringLiteral("Kim"));
    kim->setImage(picture);
    kim->setTextColor(QColor(4, 5, 6));
    kim->setLastSpokeDate(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The key's name is part of the value, so the five keys get five different texts.
    for (const char *key : {"signonDate", "idleTime", "channelNames", "serverName", "ircopString"})
        ASSERT_TRUE(kim->setValueForKey(QLatin1String(key), QStringLiteral("whois %1").arg(QLatin1String(key))));
    kim->setRepresentation(row);
    kim->setConnection(elsewhere);
    kim->setChannel(other);
    kim->setIsQueryParty(true);
    // The new dictionary names another identifier than the watched identity has. It comes last,
    // after the changes made through that identity.
    kim->setIdentityDictionary(
        {{QStringLiteral("description"), id("kim-2")}, {QStringLiteral("nickname"), QStringLiteral("kim")}});

    keys.expectEveryKeyChangedAndHeard();
}

TEST_F(ChatCounterparts, QueryMenuHasItsNineRowsForThePersonItIsNamedAfter)
{
    ZVChannelUI *query = chat(chatDictionary(id("menu-query"), QStringLiteral("zed"),
                                             {{"isQuery", true}, {"isChannel", false}, {"importance", 2}}));
    // Writes a menu as text: a dash for a separator, and "(off)" behind an item that is disabled,
    // so that order, wording and state are compared in one go.
    const auto rows = [](QMenu *menu) {
        QStringList out;
        for (QAction *item : menu->actions())
            out.append(item->isSeparator() ? QStringLiteral("-")
                                           : item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return out;
    };
    // zed is not among the query's members: buddy and ignore stay off.
    std::unique_ptr<QMenu> menu = query->contextualMenu();
    // The nine rows are six items and three separators.
    EXPECT_EQ(rows(menu.get()), (QStringList{"Get Info (Whois)", "-", "Add to Buddies (off)", "Ignore (off)", "-",
                                             "Send File (DCC Send)...", "Direct Chat (DCC Chat)...", "-", "IRC Operator"}));
    // The last row holds a submenu. The assertion after this line stops the test before a missing
    // one is used.
    QMenu *operatorMenu = menu->actions().last()->menu();
    ASSERT_TRUE(operatorMenu);
    ASSERT_EQ(operatorMenu->actions().size(), 1);
    EXPECT_EQ(operatorMenu->actions().first()->text(), QStringLiteral("Kill"));
    EXPECT_EQ(operatorMenu->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_K));
    // Each call makes a fresh menu.
    EXPECT_NE(query->contextualMenu().get(), menu.get());

    // A channel's and a console's rows take their items from the windows.
    ZCWindowServices::shared()->clearCalls();
    ZVChannelUI *t = chat(chatDictionary(id("menu-channel"), QStringLiteral("#t")));
    // The returned menu is dropped; what counts is the request for the channel's items noted by
    // the window services.
    t->contextualMenu();
    EXPECT_EQ(ZCWindowServices::shared()->calls(), QStringList{"defaultChannelContextItems " + t->description()});
}

// The walk is a ring of the highlights plus one place for none, which stands for the bottom of the
// page. Moving on from the last highlight or back from the first passes through that place.
TEST_F(ChatCounterparts, HighlightNavigationWalksTheOccurrencesAndWrapsThroughNone)
{
    ZVChannelUI *t = chat(chatDictionary(id("highlights"), QStringLiteral("#t")));
    auto owned = std::make_unique<RecordingChatPage>();
    // The chat takes over the page below; this plain pointer is kept to read the recorded calls
    // while the chat still holds it.
    RecordingChatPage *page = owned.get();
    t->setPage(std::move(owned));
    // No highlights: nothing to walk to.
    t->nextHighlight();
    t->prevHighlight();
    EXPECT_TRUE(t->currentHighlight().isEmpty());
    // With nothing to walk to, both directions scroll to the bottom.
    EXPECT_EQ(page->calls, QStringList({"scrollToBottomIgnoringPosition", "scrollToBottomIgnoringPosition"}));

    QVariantList records;
    for (const char *msgID : {"L1", "L2", "L3"})
        records.append(QVariantMap{{QStringLiteral("msgID"), QLatin1String(msgID)}});
    t->setHighlightOccurences(records);
    struct Step
    {
        bool next;
        const char *current;
    };
    // Forward from none: L1, L2, L3, none, L1. Backward from that L1: none, L3, L2, L1, none. Both
    // ends are crossed in both directions.
    const Step steps[] = {{true, "L1"}, {true, "L2"}, {true, "L3"}, {true, ""},  {true, "L1"},
                          {false, ""},  {false, "L3"}, {false, "L2"}, {false, "L1"}, {false, ""}};
    for (const Step &step : steps) {
        page->calls.clear();
        step.next ? t->nextHighlight() : t->prevHighlight();
        const QString current = QLatin1String(step.current);
        EXPECT_EQ(t->currentHighlight(), current);
        // Each step makes exactly one scroll call: to the post if there is a current highlight,
        // otherwise to the bottom.
        EXPECT_EQ(page->calls, QStringList{current.isEmpty() ? QStringLiteral("scrollToBottomIgnoringPosition")
                                                             : QStringLiteral("scrollToPost ") + current});
    }
    // An identifier is found whatever its case.
    t->setCurrentHighlight(QStringLiteral("l2"));
    // The lower case "l2" is recognised as the second highlight, so the next one is L3 and not the
    // first.
    t->nextHighlight();
    EXPECT_EQ(t->currentHighlight(), QStringLiteral("L3"));

    page->calls.clear();
    ZCWindowServices::shared()->clearCalls();
    // "L9" is not among the highlights; opening a post works from the identifier alone.
    t->openPost(QStringLiteral("L9"));
    EXPECT_EQ(page->calls, QStringList{"scrollToPost L9"});
    // The chat is brought to the front first and then selected.
    EXPECT_EQ(ZCWindowServices::shared()->calls(),
              (QStringList{"orderFrontChat " + t->description(), "selectChat " + t->description()}));
}

TEST_F(ChatCounterparts, StatusShowsTheOfflineSignAndOffersTheHintBox)
{
    // The server names its network by identifier, and the connection's row takes its text,
    // "Alpha", from that network.
    ZVNetworkUI::createCounterpartFromDictionary({{"description", id("net")}, {"name", "Alpha"}});
    connection->setServerDictionary({{"description", id("srv")}, {"address", "irc.alpha.test"}, {"networkUUID", id("net")}});
    ZVChannelUI *console = chat(chatDictionary(id("console"), QStringLiteral("Console"),
                                               {{"isConsole", true}, {"isChannel", false},
                                                {"advancedSettings", QVariantMap{{"description", id("console-settings")}, {"showCounts", true}}}}));
    connection->setConsole(console);
    auto owned = std::make_unique<RecordingChatPage>();
    RecordingChatPage *page = owned.get();
    console->setPage(std::move(owned));
    // In this test status 5 means connected and 3 means down.
    connection->setStatus(5);
    connection->setUnreadLines(3);
    connection->setUnreadHighlights(2);
    scheduler.runAll();
    EXPECT_EQ(connection->representation().string(), QStringLiteral("Alpha"));
    EXPECT_EQ(connection->representation().primaryCount(), 3u);
    EXPECT_EQ(connection->representation().secondaryCount(), 2u);

    // Down: the sign shows and the counts go to 0; up again: back.
    connection->setStatus(3);
    scheduler.runAll();
    EXPECT_EQ(connection->offlineImage(), ZVConnectionUI::offlineSign());
    // Makes sure the sign is a real image; two null images would have compared equal above.
    EXPECT_FALSE(connection->offlineImage().isNull());
    EXPECT_EQ(connection->representation().secondaryIcon(), connection->offlineImage());
    // The unread values are not cleared by the test; the row of a connection that is down shows 0
    // in place of 3.
    EXPECT_EQ(connection->representation().primaryCount(), 0u);
    EXPECT_EQ(connection->representation().secondaryCount(), 0u);

    struct Case
    {
        const char *what;
        // Runs while the connection is down, so the arranged state is what it finds when it comes
        // back up.
        std::function<void()> arrange;
        QStringList calls;
    };
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    ZVChannelUI *other = nullptr;
    // What one case arranges stays for the next, so the order counts. The hint's text joins
    // network, address, nickname and real name with bars, and its last part is empty until the
    // second case sets a real name.
    const Case cases[] = {
        {"no channel yet", [] {}, {"showHintBox Alpha|irc.alpha.test|alice|"}},
        {"with a real name",
         [&] {
             connection->setCurrentIdentityDictionary({{"description", id("self")}, {"realname", "Alice L."}});
         },
         {"showHintBox Alpha|irc.alpha.test|alice|Alice L."}},
        {"hint turned off", [&] { defaults->setValue(QStringLiteral("disableHintBox"), true); }, {}},
        {"console among several shown",
         [&] {
             // The hint is allowed again first, so that its absence in this case comes from the
             // chats on screen and not from the setting.
             defaults->setValue(QStringLiteral("disableHintBox"), false);
             // A query is no channel: only the second chat on screen keeps the hint away.
             ZVChannelUI *query = chat(chatDictionary(id("query"), QStringLiteral("bob"),
                                                      {{"isQuery", true}, {"isChannel", false}}));
             connection->setChannels({query});
             ZCWindowServices::shared()->setDisplayedChannels({console, query});
         },
         {}},
        {"a channel exists",
         [&] {
             // Nothing is on screen any more, which leaves the new channel as the reason for no
             // hint.
             ZCWindowServices::shared()->setDisplayedChannels({});
             other = chat(chatDictionary(id("other"), QStringLiteral("#other")));
             connection->setChannels({other});
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The hint comes with the change from down to connected, so each case goes down first and
        // up again after arranging.
        connection->setStatus(3);
        c.arrange();
        page->calls.clear();
        connection->setStatus(5);
        EXPECT_EQ(page->calls, c.calls);
        // The sign is gone as soon as the status changes, without running the scheduler.
        EXPECT_TRUE(connection->offlineImage().isNull());
    }
    // The defaults are shared, so a value left here could reach other tests.
    defaults->removeValue(QStringLiteral("disableHintBox"));
    connection->setChannels({});
}

} // namespace

} // namespace chat_counterparts_test
