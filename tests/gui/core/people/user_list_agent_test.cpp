// ctest-labels: network
// The user list against the real agent program and ngircd: #t's rows match
// NAMES with their privilege prefixes and follow joins and parts; a double
// click opens a query with each selected person, or asks whois for the last.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "tests/gui/core/user_list_support.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"

#include <QItemSelectionModel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace user_list_agent_test {

namespace {

// A NAMES reply's entries, as the server sends them.
QStringList namesOf(RawIrcClient &client, const QString &channel)
{
    // Joining a channel also brings a 353 reply, so older lines are dropped first; otherwise the
    // wait could be satisfied by a list from before.
    client.clearReceived();
    client.sendLine(QStringLiteral("NAMES ") + channel);
    const auto reply = client.waitForLine(
        [](const RawIrcMessage &message) { return message.command == QLatin1String("353"); }, 10000);
    // Empty parts are skipped because the server may end the list with a space. If no reply comes
    // within ten seconds the result is an empty list, which makes the caller's comparison fail.
    return reply ? reply->trailing().split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
}

// Takes a copy, so the caller's list keeps its order. Used where only the members matter, since
// the server's order need not be that of the rows.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Runs one long scene in which later steps build on earlier ones: the rows are compared with the
// server's NAMES reply, one person leaves and another joins, and the resulting rows are then
// selected for the double clicks.
TEST(UserListWithTheAgent, RowsFollowNamesJoinsAndPartsAndDoubleClicksReachTheAgent)
{
    AgentInChannel scene;
    const QString failure = scene.start([](ZVChannelUI *t) { return !t->users().isEmpty(); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVConnectionUI *connection = scene.connection;
    ZVChannelUI *t = scene.t;
    const QString me = connection->nickname();

    ZCPersonController *users = ZCPersonController::shared();
    // Starts from the defaults and turns on the mode prefixes that the expected rows contain. The
    // map is kept, because the last part adds one more preference to it.
    QVariantMap values = users->defaults();
    values[QStringLiteral("displayModes")] = true;
    users->loadPreferences(values);
    ZCController::shared()->setSelectedChannel(t);
    ASSERT_EQ(users->channel(), t);

    // The clients are held for the whole test, since a closed connection would take its nickname
    // out of the channel.
    std::vector<std::unique_ptr<RawIrcClient>> peers;
    for (const char *nick : {"voiced", "plain", "third"}) {
        peers.push_back(std::make_unique<RawIrcClient>(QLatin1String(nick)));
        ASSERT_TRUE(peers.back()->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(peers.back()->join(QStringLiteral("#t")));
    }
    // The reference stays valid because the vector holds pointers and does not grow after this.
    RawIrcClient &voiced = *peers[0];
    // The agent holds the operator's privilege in #t it made, and voices one.
    connection->processOutgoingLine(QStringLiteral("MODE #t +v voiced"));
    // Waiting until the voiced client sees the mode proves that the server has applied it before
    // the rows are compared.
    ASSERT_TRUE(voiced.waitForLine(QRegularExpression(QStringLiteral(" MODE #t \\+v voiced")), 10000))
        << voiced.recentLines().toStdString();
    // Rows are ordered by privilege first and by name within it: operator, voiced, then the
    // others.
    const QStringList expected{QLatin1Char('@') + me, QStringLiteral("+voiced"), QStringLiteral("plain"),
                               QStringLiteral("third")};
    // The agent's news arrives through the event loop, so the rows are polled until they match or
    // the time runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return userListRows() == expected; }, 15000))
        << userListRows().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sorted(userListRows()), sorted(namesOf(voiced, QStringLiteral("#t"))));

    // A part and a join.
    peers[1]->sendLine(QStringLiteral("PART #t :bye"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !userListRows().contains(QStringLiteral("plain")); }, 15000));
    RawIrcClient late(QStringLiteral("anna"));
    ASSERT_TRUE(late.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(late.join(QStringLiteral("#t")));
    // anna joined last but stands before third, which shows that new rows are sorted in rather
    // than appended.
    const QStringList after{QLatin1Char('@') + me, QStringLiteral("+voiced"), QStringLiteral("anna"),
                            QStringLiteral("third")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return userListRows() == after; }, 15000))
        << userListRows().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sorted(userListRows()), sorted(namesOf(voiced, QStringLiteral("#t"))));

    // Three people selected, a double click: three queries in the agent.
    ZVUserListView *table = users->tableView();
    QItemSelectionModel *selection = table->selectionModel();
    ZVUserListProxy *rows = users->arrangedModel();
    // Both ends are included, and ClearAndSelect drops the previous selection. The indexes belong
    // to the sorted model that the table shows.
    const auto selectRows = [&](int first, int last) {
        selection->select(QItemSelection(rows->index(first, 0), rows->index(last, 0)),
                          QItemSelectionModel::ClearAndSelect);
    };
    // Row 0 is the user's own nickname, so the selection starts at 1 and covers voiced, anna and
    // third.
    selectRows(1, 3);
    ASSERT_EQ(users->selectedUsers().size(), 3);
    users->doubleAction();
    // Counts only the connection's queries, leaving out #t, and sorts them because the order in
    // which they open does not matter here.
    const auto queries = [&] {
        QStringList names;
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat->isQuery())
                names.append(chat->name());
        return sorted(names);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return queries().size() == 3; }, 20000))
        << queries().join(QLatin1Char(' ')).toStdString() << scene.agent.output().toStdString();
    EXPECT_EQ(queries(), (QStringList{"anna", "third", "voiced"}));

    // With "doubleClickGetsInfo": the whois panel for the last one.
    values[QStringLiteral("doubleClickGetsInfo")] = true;
    users->loadPreferences(values);
    // Forgets the calls recorded so far, so that the count of whois requests below covers only the
    // second double click.
    ZCWindowServices::shared()->clearCalls();
    // The new queries took the selection; back to #t.
    ZCController::shared()->setSelectedChannel(t);
    ASSERT_EQ(userListRows(), after);
    // Rows 1 and 2 are voiced and anna, so anna is the last selected person and the one whose
    // whois is expected.
    selectRows(1, 2);
    ASSERT_EQ(users->selectedUsers().size(), 2) << userListRows().join(QLatin1Char(' ')).toStdString();
    ZVPersonUI *last = users->selectedUsers().last();
    ASSERT_EQ(last->nickname(), QStringLiteral("anna"));
    users->doubleAction();
    const QString whois = QStringLiteral("startWhois ") + last->description();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCWindowServices::shared()->calls().contains(whois); }, 10000))
        << ZCWindowServices::shared()->calls().join(QLatin1Char('\n')).toStdString();
    // Two people are selected but only one whois may be asked for, and the number of queries must
    // stay at three, since this setting replaces opening them.
    EXPECT_EQ(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).size(), 1);
    EXPECT_EQ(queries().size(), 3);
}

} // namespace

} // namespace user_list_agent_test
