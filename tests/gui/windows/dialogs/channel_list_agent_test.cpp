// ctest-labels: network
// The channel-list sheet and the join prompt in the whole front end, linked
// to the real agent program connected to scripted IRC servers: the list is
// asked for only once the connection is registered, 5,000 listed channels
// arrive through the agent, joined marks follow the agent's joins and parts,
// the orders hold, the chosen channels reach the server as one JOIN line
// (one JOIN line to the agent) once the second has passed, and a typed name and key go out as typed.

#include "gui/AimClient.h"
#include "support/AgentProgram.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ScriptedIrcServer.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/windows/dialogs/ZVChannelListArrangement.h"
#include "gui/windows/dialogs/ZVChannelListModel.h"
#include "gui/windows/dialogs/ZVNewChannelEditor.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace channel_list_agent_test {

namespace {

constexpr int kListed = 5000;

// A server that answers registration when told to, LIST with its entries,
// and JOIN / PART of single channels by echoing them.
struct ListingServer
{
    ScriptedIrcServer irc;
    QStringList names;
    QList<int> users;
    bool registers = true;
    QString nick = QStringLiteral("zvme");

    explicit ListingServer(const QStringList &listed)
    {
        for (int i = 0; i < listed.size(); ++i) {
            names.append(listed.at(i));
            users.append((i * 7919) % listed.size() + 1); // all different
        }
        irc.ignore(QStringLiteral("^(NICK|CAP|PING|PONG|MODE|WHO|USERHOST|AWAY|ISON)\\b")).expectMatch(QStringLiteral("^USER "));
        QObject::connect(&irc, &ScriptedIrcServer::lineReceived, &irc, [this](const QString &line) { answer(line); });
    }

    void registerNow()
    {
        irc.sendNow(QStringLiteral(":srv 001 %1 :Welcome").arg(nick));
        irc.sendNow(QStringLiteral(":srv 376 %1 :End of MOTD").arg(nick));
    }

    void answer(const QString &line)
    {
        if (line.startsWith(QLatin1String("NICK "))) {
            nick = line.mid(5);
        } else if (line.startsWith(QLatin1String("USER ")) && registers) {
            registerNow();
        } else if (line == QLatin1String("LIST")) {
            irc.sendNow(QStringLiteral(":srv 321 %1 Channel :Users  Name").arg(nick));
            for (int i = 0; i < names.size(); ++i)
                irc.sendNow(QStringLiteral(":srv 322 %1 %2 %3 :\x02topic\x02 %4")
                                .arg(nick, names.at(i))
                                .arg(users.at(i))
                                .arg(i));
            irc.sendNow(QStringLiteral(":srv 323 %1 :End of LIST").arg(nick));
        } else if (line.startsWith(QLatin1String("JOIN ")) && !line.contains(QLatin1Char(','))) {
            const QString chat = line.mid(5).section(QLatin1Char(' '), 0, 0);
            irc.sendNow(QStringLiteral(":%1!u@h JOIN :%2").arg(nick, chat));
            irc.sendNow(QStringLiteral(":srv 366 %1 %2 :End of NAMES").arg(nick, chat));
        } else if (line.startsWith(QLatin1String("PART "))) {
            irc.sendNow(QStringLiteral(":%1!u@h PART %2").arg(nick, line.mid(5).section(QLatin1Char(' '), 0, 0)));
        }
    }

    int count(const QString &line) const { return int(irc.receivedLines().count(line)); }
};

// The connection made after the ones given.
ZVConnectionUI *newConnection(const QList<ZVConnectionUI *> &known = {})
{
    for (ZVAbstractConnection *made : ZVUIGlobals::connectionController()->connections())
        if (auto *twin = qobject_cast<ZVConnectionUI *>(made); twin && !known.contains(twin))
            return twin;
    return nullptr;
}

ZVAbstractChannel *chatNamed(ZVConnectionUI *connection, const QString &name)
{
    for (ZVAbstractChannel *chat : connection->channels())
        if (chat->name() == name)
            return chat;
    return nullptr;
}

QStringList shown()
{
    QStringList names;
    QAbstractItemModel *rows = ZVNewChannelEditor::shared()->arrangedChannels();
    for (int row = 0; row < rows->rowCount(); ++row)
        names.append(rows->index(row, ZVChannelListModel::NameColumn).data().toString());
    return names;
}

bool marked(const QString &name)
{
    for (const auto &entry : ZVNewChannelEditor::shared()->channels()->entries())
        if (entry.name == name)
            return entry.isJoined;
    return false;
}

TEST(ChannelListWithTheAgent, FiveThousandListedChannelsAreShownMarkedSortedAndJoined)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWindowsLayer::install();
    QStringList listed = {QStringLiteral("#a"), QStringLiteral("#Mac"), QStringLiteral("#b")};
    for (int i = int(listed.size()); i < kListed; ++i)
        listed.append(QStringLiteral("#%1%2").arg(QLatin1Char(i % 2 ? 'c' : 'C')).arg(i, 4, 10, QLatin1Char('0')));
    ListingServer first(listed);
    first.registers = false; // held at "connecting" until told
    ListingServer second({QStringLiteral("#x"), QStringLiteral("#y")});
    ASSERT_TRUE(first.irc.listen());
    ASSERT_TRUE(second.irc.listen());

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    ZVClientController *client = ZVClientController::shared();
    aimClientAt(*client, agent.port());
    ZCController *hub = ZCController::shared();
    hub->processAfterSplash();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isLinked() && hub->hasRestored(); }, 30000))
        << qPrintable(agent.output());
    ZVNewChannelEditor *sheet = ZVNewChannelEditor::shared();

    // Still connecting: the list is not asked for and no sheet opens.
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://127.0.0.1:%1").arg(first.irc.port())}));
    ZVConnectionUI *connection = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            connection = newConnection();
            return connection && connection->status() == ZVStatusBusy && first.irc.isFinished();
        },
        30000))
        << qPrintable(first.irc.report()) << (connection ? connection->status() : -1);
    connection->fetchConnectionList();
    EXPECT_FALSE(sheet->running());

    first.registerNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 30000));
    connection->processOutgoingLine(QStringLiteral("JOIN #mac"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ZVAbstractChannel *mac = chatNamed(connection, QStringLiteral("#mac"));
            return mac && mac->status() == ZVStatusJoined;
        },
        30000))
        << qPrintable(first.irc.report());

    // The list comes through the agent; #Mac is marked while #mac is joined.
    connection->fetchConnectionList();
    ASSERT_TRUE(sheet->running());
    EXPECT_EQ(sheet->window()->parentWidget(), TQAllInOneController::existing()->window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->footerString() == QStringLiteral("5000 Public Channels") && !sheet->listing(); },
                                60000))
        << qPrintable(sheet->footerString());
    EXPECT_EQ(first.count(QStringLiteral("LIST")), 1); // none while connecting
    EXPECT_EQ(shown(), listed);
    EXPECT_EQ(sheet->channels()->entries().at(7).topic, QStringLiteral("topic 7"));
    EXPECT_TRUE(marked(QStringLiteral("#Mac")));
    EXPECT_FALSE(marked(QStringLiteral("#a")));
    connection->processOutgoingLine(QStringLiteral("PART #mac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marked(QStringLiteral("#Mac")); }, 30000));

    // The orders.
    QStringList byName = listed;
    std::sort(byName.begin(), byName.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QList<int> order(listed.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return first.users.at(a) > first.users.at(b); });
    QStringList byUsers;
    for (int i : order)
        byUsers.append(listed.at(i));
    sheet->setSortMode(ZVNewChannelEditor::ByUsers);
    EXPECT_EQ(shown(), byUsers);
    sheet->setSortMode(ZVNewChannelEditor::ByName);
    EXPECT_EQ(shown(), byName);

    // #a and #b chosen: JOIN #a,#b reaches the server only once the second has run.
    {
        ZVManualScheduler scheduler;
        QTableView *table = sheet->tableView();
        for (int row : {0, 1}) // "#a", "#b" head the names
            table->selectionModel()->select(sheet->arrangedChannels()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sheet->ok();
        EXPECT_FALSE(sheet->running());
        EXPECT_TRUE(scheduler.pendingLabels().contains(QStringLiteral("join listed channels")));
        scheduler.advance(0.5);
        EXPECT_TRUE(scheduler.pendingLabels().contains(QStringLiteral("join listed channels")));
        EXPECT_EQ(first.count(QStringLiteral("JOIN #a")), 0);
        scheduler.advance(0.5);
        EXPECT_FALSE(scheduler.pendingLabels().contains(QStringLiteral("join listed channels")));
        // The agent writes one JOIN per channel of the line.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return first.count(QStringLiteral("JOIN #a")) == 1 && first.count(QStringLiteral("JOIN #b")) == 1; },
            30000))
            << qPrintable(first.irc.report());
    }

    // Another connection's sheet starts empty and holds only its own list.
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://localhost:%1").arg(second.irc.port())}));
    ZVConnectionUI *other = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            other = newConnection({connection});
            return other && other->status() == ZVStatusConnected;
        },
        30000))
        << qPrintable(second.irc.report());
    other->fetchConnectionList();
    ASSERT_TRUE(sheet->running());
    EXPECT_EQ(sheet->channels()->rowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->listing() && sheet->channels()->rowCount() == 2; }, 30000));
    EXPECT_EQ(shown(), (QStringList{"#x", "#y"}));
    sheet->cancel();

    // A name and its key typed in the join prompt go out as typed.
    ZVManualScheduler scheduler;
    ScriptedAlertPresenter presenter;
    presenter.answers = {ScriptedAlertPresenter::Answer::typing(QStringLiteral("#k key"))};
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewChannelEditor"), connection);
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_FALSE(connection->mainName().isEmpty());
    EXPECT_EQ(presenter.questions.first().prompt.text,
              QStringLiteral("Please enter the names of the channels to join on %1.").arg(connection->mainName()));
    scheduler.advance(0.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count(QStringLiteral("JOIN #k key")) == 1; }, 30000))
        << qPrintable(first.irc.report());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace channel_list_agent_test
