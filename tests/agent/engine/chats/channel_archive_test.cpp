// Chats in keyed archives: channel, query and console survive a round trip;
// the channel key goes to the credential store and never into the bytes; a
// file of an older version (made by python3 plistlib) yields its flat
// settings keys and its "pastcontent" lines, and its clear key moves to the
// store at the next save.
#include "FakeAgent.h"
#include "support/PythonOracle.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QFile>
#include <gtest/gtest.h>
#include "support/TestPaths.h"

namespace channel_archive_test {

ZV_CODING_CLASS(ZVAbstractConnection);
ZV_CODING_CLASS(ZVAbstractAdvancedSettings);

namespace {

// Each test starts with an empty memory store in place of the shared credential store, and with
// one connection for its chats. TearDown puts the former store back, so nothing a test saves
// reaches the next one.
class ChatArchives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        auto owned = std::make_unique<RBMemoryCredentialStore>();
        // The plain pointer is taken before ownership moves to setShared; it stays usable until
        // TearDown puts the former store back.
        store = owned.get();
        previous = RBCredentialStore::setShared(std::move(owned));
        connection = new ZVAbstractConnection();
    }
    void TearDown() override
    {
        // Goes before the stores are swapped, so the connection is torn down while the memory
        // store is still the shared one.
        delete connection;
        RBCredentialStore::setShared(std::move(previous));
    }

    // Archives the chat with the memory store beside it, decodes the bytes with a new reader and
    // returns the first object of the class, or null if there is none. Its checks are EXPECTs,
    // which don't end the test, so callers check the result with ASSERT_NE before using it.
    template<class T>
    T *roundTrip(T *chat, QByteArray *bytes = nullptr)
    {
        QString error;
        const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(chat), store, &error);
        EXPECT_FALSE(data.isEmpty()) << qPrintable(error);
        if (bytes)
            *bytes = data;
        RBKeyedUnarchiver reader(store);
        EXPECT_TRUE(reader.decodeData(data)) << qPrintable(reader.error());
        const QList<T *> read = reader.rootObjectsOfClass<T>();
        return read.isEmpty() ? nullptr : read.first();
    }

    FakeAgent agent;
    // Declared after the agent, so it is destroyed first and doesn't outlive the object it points
    // to.
    FakeAgentScope scope{&agent};
    RBMemoryCredentialStore *store = nullptr;
    std::unique_ptr<RBCredentialStore> previous;
    ZVAbstractConnection *connection = nullptr;
};

QVariantMap line(const QString &id) { return {{"msgID", id}, {"msgDescription", "text " + id}, {"msgOutgoing", 0}}; }

} // namespace

// Gives one channel an index, encoding, lines, dictionaries, occurrences and settings, then checks
// the copy field by field. The secrets must be missing from the bytes and yet present in the copy,
// so the reader has to fetch them from the store.
TEST_F(ChatArchives, ChannelRoundTripKeepsItsKeysAndKeepsSecretsOut)
{
    auto *channel = TQChannel::channelWithName("#round", "chan-key-42", connection);
    channel->setIndex(5);
    channel->setEncoding(4);
    // One line per batch, 60 in all: under the live cap of 100, so none is trimmed here, but over
    // the 50 that history keeps.
    for (int i = 0; i < 60; ++i)
        channel->addLines({line(QStringLiteral("L%1").arg(i))});
    channel->setHighlightDictionaries({QVariantMap{{"content", "zerovan"}}});
    channel->setAutoexecDictionaries({QVariantMap{{"content", "/mode #round +n"}}});
    channel->setStarOccurences({line("Lstar")});
    channel->addHighlightOccurence(line("Lhigh"));
    channel->advancedSettings()->setBlowfishKey("fish-key-99");
    channel->advancedSettings()->setAutoRejoin(true);
    const QString id = channel->description();

    QByteArray bytes;
    agent.persistHighlightsSetting = false;
    auto *read = roundTrip(channel, &bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(bytes.contains("chan-key-42"));
    EXPECT_FALSE(bytes.contains("fish-key-99"));
    // Found under the channel's description and the word "Password"; the description must
    // therefore survive the round trip, or the key would not be found again.
    EXPECT_EQ(store->secret(id, "Password"), std::optional<QString>("chan-key-42"));

    EXPECT_EQ(read->description(), id);
    ASSERT_NE(read->connection(), nullptr);
    EXPECT_EQ(read->connection()->description(), connection->description());
    EXPECT_EQ(read->name(), QStringLiteral("#round"));
    EXPECT_EQ(read->index(), 5u);
    EXPECT_EQ(read->ownEncoding(), 4u);
    EXPECT_EQ(read->password(), QStringLiteral("chan-key-42"));
    // The 60 live lines come back as history, cut to the newest 50: L0 to L9 are gone, L10 is
    // first, and the live content is empty.
    ASSERT_EQ(read->history().size(), 50);
    EXPECT_EQ(read->history().first().toMap().value("msgID"), QStringLiteral("L10"));
    EXPECT_TRUE(read->content().isEmpty());
    EXPECT_EQ(read->highlightDictionaries(), (QVariantList{QVariantMap{{"content", "zerovan"}}}));
    EXPECT_EQ(read->autoexecTexts(), QStringList{"/mode #round +n"});
    EXPECT_EQ(read->starOccurences().size(), 1);
    EXPECT_TRUE(read->highlightOccurences().isEmpty()); // persistHighlights off
    // Counts what was received, not what was kept, so it stays at 60.
    EXPECT_EQ(read->receivedMessageCount(), 60u);
    ASSERT_NE(read->advancedSettings(), nullptr);
    EXPECT_TRUE(read->advancedSettings()->autoRejoin());
    EXPECT_EQ(read->advancedSettings()->blowfishKey(), QStringLiteral("fish-key-99"));

    agent.persistHighlightsSetting = true;
    auto *again = roundTrip(channel);
    ASSERT_NE(again, nullptr);
    // The occurrence was still on the original: the first pass left it out of the archive without
    // removing it from the channel.
    EXPECT_EQ(again->highlightOccurences().size(), 1);

    // No key: nothing stored, nothing read.
    auto *open = TQChannel::channelWithName("#open", QString(), connection);
    auto *openRead = roundTrip(open);
    ASSERT_NE(openRead, nullptr);
    EXPECT_TRUE(openRead->password().isEmpty());
    EXPECT_FALSE(store->secret(open->description(), "Password").has_value());
}

TEST_F(ChatArchives, QueryAndConsoleRoundTrip)
{
    auto *query = TQQuery::queryWithName("bob", connection);
    query->addLines({line("Lq")});
    query->historify();
    auto *readQuery = roundTrip(query);
    ASSERT_NE(readQuery, nullptr);
    EXPECT_TRUE(readQuery->isQuery());
    EXPECT_EQ(readQuery->name(), QStringLiteral("bob"));
    ASSERT_EQ(readQuery->users().size(), 1); // the partner again, though no members are stored
    EXPECT_EQ(readQuery->users().first()->nickname(), QStringLiteral("bob"));
    EXPECT_EQ(readQuery->history().size(), 1);

    auto *console = AGConsole::consoleWithConnection(connection);
    auto *readConsole = roundTrip(console);
    ASSERT_NE(readConsole, nullptr);
    EXPECT_TRUE(readConsole->isConsole());
    ASSERT_NE(readConsole->connection(), nullptr);
    EXPECT_EQ(readConsole->connection()->description(), connection->description());
}

// Works in three stages: the fixture must match what its script makes, reading it must give the
// old values, and saving it must take the secrets out of the bytes.
TEST_F(ChatArchives, OlderFileYieldsItsFlatKeysAndMovesSecretsToTheStore)
{
    // Rebuild the fixture with plistlib and check it is the committed one.
    const QString dir = zvSourceDir() + QStringLiteral("/tests/fixtures/chats/");
    QFile committed(dir + "legacy_channel.plist");
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
    const QByteArray fixture = committed.readAll();
    // Runs the maker script as a main program with a path in a new temporary directory as its
    // argument, then copies the result to standard output. The script's own path is read from
    // sys.argv before that list is replaced.
    const auto made = PythonOracle::run(QStringLiteral("import os, runpy, sys, tempfile\n"
                                                       "script = sys.argv[1]\n"
                                                       "path = os.path.join(tempfile.mkdtemp(), 'out.plist')\n"
                                                       "sys.argv = [script, path]\n"
                                                       "runpy.run_path(script, run_name='__main__')\n"
                                                       "sys.stdout.buffer.write(open(path, 'rb').read())\n"),
                                        QByteArray(), {dir + "make_legacy_channel.py"});
    ASSERT_TRUE(made.ok()) << made.describe().toStdString();
    // Compared byte for byte, so a change to the script's output without a new fixture fails here.
    EXPECT_EQ(made.output, fixture);

    RBKeyedUnarchiver reader(store);
    ASSERT_TRUE(reader.decodeData(fixture)) << qPrintable(reader.error());
    const QList<TQChannel *> read = reader.rootObjectsOfClass<TQChannel>();
    ASSERT_EQ(read.size(), 1);
    TQChannel *channel = read.first();
    EXPECT_EQ(channel->description(), QStringLiteral("legacy-channel-1"));
    EXPECT_EQ(channel->name(), QStringLiteral("#legacy"));
    EXPECT_EQ(channel->index(), 3u);
    // The store is still empty at this point, so the key can only have come from the file itself.
    EXPECT_EQ(channel->password(), QStringLiteral("sesame"));
    EXPECT_EQ(channel->receivedMessageCount(), 7u);
    QStringList ids;
    for (const QVariant &l : channel->history())
        ids.append(l.toMap().value("msgID").toString());
    // Past lines first, then the current one, joined into one history.
    EXPECT_EQ(ids, (QStringList{"Lpast one", "Lpast two", "Lcurrent one"}));
    ZVAbstractAdvancedSettings *settings = channel->advancedSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->blowfishKey(), QStringLiteral("fishkey123"));
    EXPECT_TRUE(settings->blowfishEnabled());
    EXPECT_TRUE(settings->autoJoin());
    EXPECT_TRUE(settings->muteSounds());
    EXPECT_FALSE(settings->showCounts());

    // Saved again: both secrets leave the file for the store.
    channel->setConnection(connection);
    QString error;
    const QByteArray saved = RBKeyedArchiver::archivedData(QVariant::fromValue<RBCoding *>(channel), store, &error);
    ASSERT_FALSE(saved.isEmpty()) << qPrintable(error);
    EXPECT_FALSE(saved.contains("sesame"));
    EXPECT_FALSE(saved.contains("fishkey123"));
    EXPECT_EQ(store->secret("legacy-channel-1", "Password"), std::optional<QString>("sesame"));
    // The Blowfish key is filed under the settings object's own description, not the channel's.
    EXPECT_EQ(store->secret(settings->description(), "Blowfish key"), std::optional<QString>("fishkey123"));
}

} // namespace channel_archive_test
