// The stress tester's fake server events, seen at the connection's parser
// callbacks (a stand-in connection applies joins and parts to the channel).

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/services/control/ZSStressTester.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QFile>
#include <QSet>

#include <deque>
#include <gtest/gtest.h>

namespace stress_tester_test {

namespace {

class RecordingConnection : public TQConnection
{
public:
    struct Event
    {
        QString kind, channel, text, from;
    };
    QList<Event> events;
    TQChannel *chat = nullptr;

    void channelJoined(const QString &channel, const IRCPrefix &from) override
    {
        events.append({QStringLiteral("join"), channel, QString(), from.value_or(QString())});
        chat->addPersonWithName(from->section(QLatin1Char('!'), 0, 0));
    }
    void channelParted(const QString &channel, const std::optional<QString> &message, const IRCPrefix &from) override
    {
        events.append({QStringLiteral("part"), channel, message.value_or(QString()), from.value_or(QString())});
        chat->removePersonWithName(from->section(QLatin1Char('!'), 0, 0));
    }
    void messageReceived(const QString &text, const QString &to, const IRCPrefix &from) override
    {
        events.append({QStringLiteral("message"), to, text, from.value_or(QString())});
    }
};

class StressTester : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        QFile::remove(ZVStyleExtensions::resourcePath(QStringLiteral("Stress.txt")));
        connection = new RecordingConnection;
        connection->setNickname(QStringLiteral("me"));
        chat = TQChannel::channelWithName(QStringLiteral("#load"), QString(), connection);
        connection->chat = chat;
        connection->addChannel(chat);
        tester.setChannel(chat);
        ZSStressTester::setRandomSource([this](quint32 bound) -> quint32 {
            if (draws.empty())
                return bound - 1;
            const quint32 next = draws.front();
            draws.pop_front();
            return next;
        });
    }
    void TearDown() override
    {
        ZSStressTester::setRandomSource(nullptr);
        tester.stop();
        delete connection;
    }
    void fill(int members)
    {
        chat->addPersonWithName(QStringLiteral("me"));
        for (int i = 1; i < members; ++i)
            chat->addPersonWithName(QStringLiteral("user%1").arg(i));
    }
    int memberIndex(const QString &nickname) const
    {
        for (qsizetype i = 0; i < chat->users().size(); ++i)
            if (chat->users().at(i)->nickname() == nickname)
                return int(i);
        return -1;
    }

    ZSStressTester tester;
    RecordingConnection *connection = nullptr;
    TQChannel *chat = nullptr;
    std::deque<quint32> draws;
};

TEST_F(StressTester, ASmallChannelGainsOneFakeMemberPerTick)
{
    tester.start();
    EXPECT_TRUE(tester.isRunning());
    for (int tick = 0; tick < 11; ++tick)
        tester.fire();
    ASSERT_EQ(connection->events.size(), 11);
    QSet<QString> nicknames;
    for (const auto &e : connection->events) {
        EXPECT_EQ(e.kind, QStringLiteral("join"));
        EXPECT_EQ(e.channel, QStringLiteral("#load"));
        const QString nickname = e.from.section(QLatin1Char('!'), 0, 0);
        bool number = false;
        nickname.toInt(&number);
        EXPECT_TRUE(number) << nickname.toStdString();
        nicknames.insert(nickname);
    }
    EXPECT_EQ(nicknames.size(), 11);
    EXPECT_EQ(chat->users().size(), 11);
    tester.stop();
    EXPECT_FALSE(tester.isRunning());
}

// Draws: first r (below 5), then the member index, then the line index.
TEST_F(StressTester, EachDrawGivesItsEvent)
{
    const struct
    {
        const char *name;
        int members;
        quint32 r;
        const char *member; // the member drawn
        const char *kind;   // "" for no event
    } cases[] = {
        {"part of another member", 100, 1, "user5", "part"},
        {"the own nickname never parts", 100, 1, "me", ""},
        {"r 1 in a channel of at most 99 joins", 99, 1, "user5", "join"},
        {"r 0 joins", 100, 0, "user5", "join"},
        {"r 2 speaks", 20, 2, "user7", "message"},
        {"r 4 speaks", 20, 4, "user7", "message"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chat->resetUsers();
        connection->events.clear();
        fill(c.members);
        tester.start();
        draws = {c.r, quint32(memberIndex(QLatin1String(c.member))), 3};
        tester.fire();
        tester.stop();
        if (!*c.kind) {
            EXPECT_TRUE(connection->events.isEmpty());
            EXPECT_EQ(chat->users().size(), c.members);
            continue;
        }
        ASSERT_EQ(connection->events.size(), 1);
        const auto &e = connection->events.first();
        EXPECT_EQ(e.kind, QLatin1String(c.kind));
        EXPECT_EQ(e.channel, QStringLiteral("#load"));
        if (e.kind == QLatin1String("part")) {
            EXPECT_EQ(e.from.section(QLatin1Char('!'), 0, 0), QLatin1String(c.member));
            EXPECT_EQ(e.text, QStringLiteral("Stress test"));
            EXPECT_EQ(memberIndex(QLatin1String(c.member)), -1);
        } else if (e.kind == QLatin1String("message")) {
            EXPECT_EQ(e.from.section(QLatin1Char('!'), 0, 0), QLatin1String(c.member));
            EXPECT_EQ(e.text, tester.lines().at(3));
        } else {
            EXPECT_EQ(chat->users().size(), c.members + 1);
        }
    }
}

TEST_F(StressTester, LinesComeFromStressTxtElseFromUniqueStrings)
{
    tester.start();
    EXPECT_EQ(tester.lines().size(), 100);
    EXPECT_EQ(QSet<QString>(tester.lines().begin(), tester.lines().end()).size(), 100);
    tester.stop();

    QFile file(ZVStyleExtensions::resourcePath(QStringLiteral("Stress.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first line\nsecond \xC3\xA9\nthird");
    file.close();
    tester.start();
    EXPECT_EQ(tester.lines(), (QStringList{QStringLiteral("first line"), QStringLiteral("second \u00e9"),
                                           QStringLiteral("third")}));
    fill(20);
    connection->events.clear();
    draws = {2, 1, 1};
    tester.fire();
    ASSERT_EQ(connection->events.size(), 1);
    EXPECT_EQ(connection->events[0].text, QStringLiteral("second \u00e9"));
}

} // namespace

} // namespace stress_tester_test
