// The console and the query: the console's commands and its silence, the
// query's partner as member (from creation, after an archive, after going
// offline, across renames), its presence switches and its DCC attachment,
// which never crosses to the front end.
#include "FakeAgent.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "tests/agent/engine/channel_test_support.h"

#include <gtest/gtest.h>

namespace {

// Plays the attached DCC chat and counts how often it is told to disconnect. Its disconnect()
// hides the QObject functions of that name, and Q_INVOKABLE lets it be called by name through a
// plain QObject pointer.
class DirectChat : public QObject
{
    Q_OBJECT
public:
    int disconnects = 0;
    Q_INVOKABLE void disconnect() { ++disconnects; }
};

class QueryConsole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
    }
    // Runs before the fixture's members are destroyed, so the fake agent is still in place while
    // the connection goes away.
    void TearDown() override { delete connection; }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ChatTestConnection *connection = nullptr;
};

} // namespace

TEST_F(QueryConsole, ConsoleTakesCommandsAndStaysQuiet)
{
    AGConsole *console = AGConsole::consoleWithConnection(connection);
    connection->setConsole(console);
    EXPECT_EQ(console->type(), 0);
    EXPECT_TRUE(console->isConsole());
    EXPECT_FALSE(console->isChannel());
    EXPECT_EQ(console->importance(), 0);
    // A console has nobody to talk to, so plain text, text with a slash and an action all become
    // the same command, with its first word in upper case.
    EXPECT_EQ(console->rawMessageWithContent("join #a"), QStringLiteral("JOIN #a"));
    EXPECT_EQ(console->rawMessageWithContent("/join #a"), QStringLiteral("JOIN #a"));
    EXPECT_EQ(console->rawActionWithContent("join #a"), QStringLiteral("JOIN #a"));

    console->join();
    console->part();
    console->cycle();
    console->askTopic();
    console->askWho();
    EXPECT_TRUE(connection->written.isEmpty());

    // The line is marked both noisy and highlighted, so that either counter would have a reason to
    // move.
    console->addLines({QVariantMap{{"msgID", "L1"}, {"msgNoisy", 1}, {"msgHighlighted", 1}}});
    EXPECT_EQ(console->unreadLines(), 0u);
    EXPECT_EQ(console->unreadHighlights(), 0u);
}

// A console starts with a connection's settings defaults, whether it is made
// or read from an archive that holds no settings; a channel keeps its own.
TEST_F(QueryConsole, ConsoleStartsWithConnectionDefaults)
{
    AGConsole *console = AGConsole::consoleWithConnection(connection);
    ASSERT_NE(console->advancedSettings(), nullptr);
    // These two values are the reverse of the channel's at the end of this test, which shows that
    // the console does not simply get a channel's defaults.
    EXPECT_FALSE(console->advancedSettings()->showCounts());
    EXPECT_TRUE(console->advancedSettings()->autoRejoin());

    // An archive of a console with no settings in it (and no connection).
    AGConsole alone;
    // With the settings taken away before encoding, those found after decoding cannot come from
    // the archive and must have been made while reading.
    alone.setAdvancedSettings(nullptr);
    RBKeyedArchiver writer;
    const QByteArray data = writer.encodeRoot(QVariant::fromValue<RBCoding *>(&alone));
    ASSERT_FALSE(data.isEmpty()) << qPrintable(writer.error());
    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data)) << qPrintable(reader.error());
    const QList<AGConsole *> read = reader.rootObjectsOfClass<AGConsole>();
    ASSERT_EQ(read.size(), 1);
    ASSERT_NE(read.first()->advancedSettings(), nullptr);
    EXPECT_FALSE(read.first()->advancedSettings()->showCounts());
    EXPECT_TRUE(read.first()->advancedSettings()->autoRejoin());
    // The decoded objects are left to the caller to delete; the reader is used only to list them.
    qDeleteAll(reader.decodedObjects());

    auto *channel = TQChannel::channelWithName(QStringLiteral("#room"), QString(), connection);
    EXPECT_TRUE(channel->advancedSettings()->showCounts());
    EXPECT_FALSE(channel->advancedSettings()->autoRejoin());
}

TEST_F(QueryConsole, QueryKeepsItsPartnerAsMember)
{
    connection->addChannel(TQChannel::channelWithName("#x", QString(), connection));
    // The name ends at the first space: "bob x" becomes a query with "bob".
    TQQuery *query = TQQuery::queryWithName("bob x", connection);
    connection->addChannel(query);
    EXPECT_EQ(query->name(), QStringLiteral("bob"));
    EXPECT_EQ(query->index(), 1u);
    EXPECT_EQ(query->type(), 2);
    EXPECT_TRUE(query->isQuery());
    EXPECT_EQ(query->importance(), 2);
    ASSERT_EQ(query->users().size(), 1);
    EXPECT_EQ(query->users().first()->nickname(), QStringLiteral("bob"));
    EXPECT_EQ(query->status(), ZVStatusJoined);
    EXPECT_TRUE(connection->written.isEmpty()); // nothing goes to the server

    // Going off and on again must leave one member; adding the partner a second time would make
    // two.
    query->setIsOff();
    EXPECT_EQ(query->status(), ZVStatusParted);
    query->setIsOn();
    EXPECT_EQ(query->status(), ZVStatusJoined);
    ASSERT_EQ(query->users().size(), 1);

    // The partner follows the query's name, also a change of case only.
    query->setName("Robert");
    ASSERT_EQ(query->users().size(), 1);
    // The lookup ignores case, as "robert" finds the member now called "Robert". The rename to
    // "ROBERT" below therefore concerns the same person and must neither add nor lose a member.
    EXPECT_EQ(query->personWithName("robert"), query->users().first());
    query->setName("ROBERT");
    EXPECT_EQ(query->users().size(), 1);

    query->part();
    EXPECT_TRUE(connection->written.isEmpty());
}

// Compares the two ways to detach a chat: stopDirectConnection() only lets go of it, while
// endDCCChat() also tells it to disconnect.
TEST_F(QueryConsole, DirectChatAttachesWithoutCrossing)
{
    TQQuery *query = TQQuery::queryWithName("carol", connection);
    query->startDCCChat();
    EXPECT_EQ(connection->processed, QStringList{"DCC CHAT carol"});

    // The query is given the address of this local object, so it must be detached again before the
    // test returns.
    DirectChat chat;
    query->startDirectConnection(&chat);
    EXPECT_TRUE(query->isDirect());
    EXPECT_EQ(query->dcc(), &chat);
    // The dictionary carries the flag but not the object, so whoever reads it learns that a direct
    // chat exists without getting a pointer to it.
    EXPECT_TRUE(query->dictionary().value("isDirect").toBool());
    EXPECT_FALSE(query->dictionary().contains("dcc"));
    EXPECT_FALSE(query->shouldPropagateValueChangesForKey("dcc"));
    EXPECT_TRUE(query->announcesKey("isDirect"));

    query->stopDirectConnection();
    EXPECT_FALSE(query->isDirect());
    EXPECT_EQ(query->dcc(), nullptr);

    query->startDirectConnection(&chat);
    query->endDCCChat();
    EXPECT_FALSE(query->isDirect());
    // The count is 1 after two attachments, so the earlier stopDirectConnection() did not
    // disconnect the chat.
    EXPECT_EQ(chat.disconnects, 1);
    query->endDCCChat(); // nothing attached: only clears isDirect
    EXPECT_EQ(chat.disconnects, 1);
}

TEST_F(QueryConsole, TheChannelMakerMakesTheseClasses)
{
    // The classes have to be registered before the maker is asked for a chat, because the casts
    // below check that it builds these and no others.
    TQChannel::registerChatClasses();
    ZVChannelMaker *maker = ZVChannelMaker::sharedInstance();
    ZVAbstractChannel *query = maker->newQueryWithNicknameOnConnectionSelect("dave", connection, false);
    ASSERT_NE(qobject_cast<TQQuery *>(query), nullptr);
    EXPECT_EQ(query->status(), ZVStatusJoined);
    // The maker has also added the query to the connection; the test makes no addChannel call of
    // its own.
    EXPECT_EQ(connection->queryWithName("dave"), query);
    ASSERT_NE(query->party(), nullptr);
    EXPECT_NE(qobject_cast<AGConsole *>(maker->newConsoleOnConnection(connection)), nullptr);
}

#include "query_console_test.moc"
