// ctest-labels: threads
// The handshake snapshot's compact member records: a chat's members cross as
// records there, and the link must write exactly the bytes of their
// dictionaries, whatever each person and identity holds.
#include "tests/core/model/ModelTestClasses.h"

#include "core/link/SDWire.h"
#include "core/model/mirroring/ZVModelLists_p.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace snapshot_dictionary_test {

using namespace modeltest;

namespace {

QByteArray wire(const QVariant &value) { return SDWire::encodeArgument('@', value, "snapshot"); }

} // namespace

class SnapshotDictionary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = std::make_unique<RecordingConnection>();
        connection->setNickname(QStringLiteral("Me"));
    }
    void TearDown() override
    {
        connection.reset();
        settle();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    std::unique_ptr<RecordingConnection> connection;
};

TEST_F(SnapshotDictionary, MemberRecordsAreWrittenAsTheirDictionaries)
{
    ZVAbstractChannel *channel = chat(QStringLiteral("#c"));
    connection->addChannel(channel);
    channel->setConnection(connection.get());

    struct Case
    {
        const char *nickname;
        const char *user, *host, *real; // nullptr: never set
        qint16 status;
        const char *away;
        QVariantList privileges;
        bool authenticated;
    } cases[] = {
        {"plain", nullptr, nullptr, nullptr, 0, nullptr, {}, false},
        {"full", "u", "h.example", "Real \u00e9 Name", 0, nullptr, {qint64(1), qint64(4)}, true},
        {"away", "u2", "", nullptr, ZVAbstractIdentity::StatusAway, "gone \u4e2d", {}, false},
        {"away without text", nullptr, nullptr, "", ZVAbstractIdentity::StatusAway, nullptr, {qint64(2)}, true},
    };
    for (const Case &c : cases) {
        TestPerson *person = member(channel, QString::fromUtf8(c.nickname));
        channel->addPerson(person);
        ZVAbstractIdentity *identity = person->identity();
        if (c.user)
            identity->setUsername(QString::fromUtf8(c.user));
        if (c.host)
            identity->setHostname(QString::fromUtf8(c.host));
        if (c.real)
            identity->setRealname(QString::fromUtf8(c.real));
        if (c.away)
            identity->setAwayMessage(QString::fromUtf8(c.away));
        identity->setStatus(c.status);
        identity->setPrivileges(c.privileges);
        person->setAuthenticated(c.authenticated);
    }
    // A member without identity, and one whose identity is a self identity
    // (which adds keys of its own).
    TestPerson *lost = member(channel, QStringLiteral("lost"));
    lost->setIdentity(nullptr);
    channel->addPerson(lost);
    auto *selfIdentity = new ZVAbstractSelfIdentity();
    TestPerson *self = member(channel, QStringLiteral("self"));
    self->setIdentity(selfIdentity);
    channel->addPerson(self);

    const QVariantMap plain = channel->dictionary();
    QVariantMap compact;
    {
        const ZVAbstractIPC::SnapshotScope scope;
        compact = channel->dictionary();
    }
    const QVariantList members = compact.value(QStringLiteral("userDictionaries")).toList();
    ASSERT_EQ(members.size(), qsizetype(std::size(cases)) + 2);
    for (const QVariant &record : members)
        EXPECT_EQ(record.metaType(), QMetaType::fromType<RBPlistRecord>());
    EXPECT_FALSE(ZVAbstractIPC::buildingSnapshot()) << "the scope closes";

    const QByteArray bytes = wire(compact);
    EXPECT_EQ(bytes.toHex(), wire(plain).toHex());
    EXPECT_EQ(*SDWire::decodeField(bytes), *SDWire::propertyListValue(plain));
    // Each record also stands alone (and inside a list) as its dictionary.
    const QVariantList dictionaries = plain.value(QStringLiteral("userDictionaries")).toList();
    for (qsizetype i = 0; i < members.size(); ++i) {
        EXPECT_EQ(wire(members[i]), wire(dictionaries[i])) << i;
        EXPECT_EQ(*SDWire::propertyListValue(QVariantList{members[i]}),
                  *SDWire::propertyListValue(QVariantList{dictionaries[i]}))
            << i;
    }
}

TEST_F(SnapshotDictionary, RecordFieldsFollowTheMapsOrderAndLastValue)
{
    // Keys come in any order, case and script; a key given twice keeps its
    // last value, as in the map.
    const std::pair<const char *, QVariant> inserts[] = {
        {"zeta", 1}, {"Zeta", QString("Z")}, {"alpha", true}, {"\u00e9t\u00e9", 2.5}, {"alpha", false},
        {"", QByteArray("e")}, {"a", QVariantList{1}}, {"zeta", QVariantMap{{"k", 3}}},
    };
    ZVModelLists::WireFields map(false), record(true);
    for (const auto &[key, value] : inserts) {
        map.insert(QString::fromUtf8(key), value);
        record.insert(QString::fromUtf8(key), value);
    }
    const QVariantMap asMap = map.map();
    const QVariant asRecord = record.record();
    QStringList keys;
    for (const auto &field : asRecord.value<RBPlistRecord>().fields)
        keys.append(field.first);
    EXPECT_EQ(keys, asMap.keys());
    EXPECT_EQ(wire(QVariantList{asRecord}).toHex(), wire(QVariantList{asMap}).toHex());
    EXPECT_EQ(RBPlist::writeBinary(asRecord).toHex(), RBPlist::writeBinary(asMap).toHex());
}

// With DeferLists the member lists are made by the link's writer, on its
// threads when the tree is large: the same bytes as lists made at once, also
// with a self identity among the members.
TEST_F(SnapshotDictionary, MemberListsMadeByTheWriterEqualTheSerialOnes)
{
    auto *selfIdentity = new ZVAbstractSelfIdentity();
    QList<ZVAbstractChannel *> chats;
    // Enough chats for the writer to share them out over its threads.
    for (int c = 0; c < 300; ++c) {
        ZVAbstractChannel *channel = chat(QStringLiteral("#d%1").arg(c));
        connection->addChannel(channel);
        channel->setConnection(connection.get());
        for (int p = 0; p < 6; ++p) {
            TestPerson *person = member(channel, QStringLiteral("n%1").arg(p));
            channel->addPerson(person);
            if (p % 3 == 0)
                person->identity()->setPrivileges({qint64(p % 4)});
            if (c == 7 && p == 5)
                person->setIdentity(selfIdentity);
        }
        chats.append(channel);
    }
    auto dictionaries = [&chats](ZVAbstractIPC::SnapshotScope::Lists lists) {
        const ZVAbstractIPC::SnapshotScope scope(lists);
        QVariantList out;
        for (ZVAbstractChannel *channel : chats)
            out.append(channel->dictionary());
        return out;
    };
    const QVariantList made = dictionaries(ZVAbstractIPC::SnapshotScope::MakeLists);
    const QVariantList deferred = dictionaries(ZVAbstractIPC::SnapshotScope::DeferLists);
    EXPECT_FALSE(ZVAbstractIPC::deferringSnapshotLists()) << "the scope closes";
    EXPECT_EQ(deferred.first().toMap().value(QStringLiteral("userDictionaries")).metaType(),
              QMetaType::fromType<RBPlistDeferredList>());
    // The member lists alone, many: written in parallel.
    auto members = [](const QVariantList &chats) {
        QVariantList out;
        for (const QVariant &chat : chats)
            out.append(chat.toMap().value(QStringLiteral("userDictionaries")));
        return QVariantMap{{QStringLiteral("members"), out}, {QStringLiteral("version"), 1}};
    };
    EXPECT_EQ(wire(members(deferred)).toHex(), wire(members(made)).toHex());
    EXPECT_EQ(wire(deferred).toHex(), wire(made).toHex());
    EXPECT_EQ(wire(deferred.first()).toHex(), wire(made.first()).toHex()); // small
}

} // namespace snapshot_dictionary_test
