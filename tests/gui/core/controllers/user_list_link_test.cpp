// ctest-labels: network
// Files dropped onto the user list over the real link, played by a
// FakeAgent: a drop onto another person's row reaches the agent twin once
// the user confirms it; drops onto one's own row or between rows are refused.

#include "FakeAgent.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"
#include "support/ScriptedAlertPresenter.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace user_list_link_test {

namespace {

// One entry of a chat's userDictionaries. The nickname sits in the nested identity, whose
// identifier is derived from the person's, as in "person-bob-identity". The connection identifier
// is written out and must be that of the snapshot's connection.
QVariantMap member(const QString &id, const QString &nick)
{
    return {{QStringLiteral("description"), id},
            {QStringLiteral("connectionUUID"), QStringLiteral("conn-1")},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), id + QStringLiteral("-identity")},
                         {QStringLiteral("nickname"), nick}}}};
}

// Drags the files over the table and drops them at `at`; true when both the
// move and the drop were accepted.
bool dropFiles(ZVUserListView *table, const QPoint &at, const QStringList &paths)
{
    // Lives on the stack: sendEvent returns only after the event has been handled, so the data
    // outlasts all three events that point to it.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // Item views take drag events on their viewport, and the row positions passed in are in its
    // coordinates too.
    QWidget *viewport = table->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    // Sent even when the move was refused, so a false result covers a refusal at either stage.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    return move.isAccepted() && drop.isAccepted();
}

TEST(UserListLink, FilesDroppedOnAPersonAreSentAfterTheUserConfirms)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    FakeAgent agent;
    // The connection's nickname is "alice": her row is the user's own.
    QVariantList connections = agent.snapshot.value(QStringLiteral("connections")).toList();
    // Each level is a copy, so the changed chat is written back into its list, the connection and
    // the snapshot in turn, from the inside out.
    QVariantMap connection = connections.first().toMap();
    QVariantList chats = connection.value(QStringLiteral("channelDictionaries")).toList();
    QVariantMap chat = chats.first().toMap();
    chat.insert(QStringLiteral("userDictionaries"),
                QVariantList{member(QStringLiteral("person-bob"), QStringLiteral("bob")),
                             member(QStringLiteral("person-alice"), QStringLiteral("alice")),
                             member(QStringLiteral("person-Alice"), QStringLiteral("Alice"))});
    chats[0] = chat;
    connection.insert(QStringLiteral("channelDictionaries"), chats);
    connections[0] = connection;
    agent.snapshot.insert(QStringLiteral("connections"), connections);
    ASSERT_TRUE(agent.listen());
    // Declared after the agent and therefore destroyed before it, while the other end of the link
    // still exists.
    ZVClientController client;
    client.setAgentPort(agent.port());
    client.setLauncher([](const QString &) { return false; });
    client.start();
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    ASSERT_TRUE(QTest::qWaitFor([] { return ZCController::shared()->hasRestored(); }, 20000));

    auto *zerovan = qobject_cast<ZVChannelUI *>(ZVUIGlobals::connectionController()->connections().value(0)->channels().value(0));
    ASSERT_TRUE(zerovan);
    ZCPersonController *users = ZCPersonController::shared();
    users->loadPreferences(users->defaults());
    ZCController::shared()->setSelectedChannel(zerovan);
    ASSERT_EQ(users->channel(), zerovan) << "the list follows the selected chat";
    ZVUserListView *table = users->tableView();
    table->resize(200, 300);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    QStringList order;
    for (ZVPersonUI *person : users->users())
        order.append(person->nickname());
    // This order gives the row numbers used below: 0 is the user's own "alice", 1 is "Alice" and 2
    // is bob.
    ASSERT_EQ(order, (QStringList{"alice", "Alice", "bob"}));
    const auto rowRect = [&](int row) { return table->visualRect(users->arrangedModel()->index(row, 0)); };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList files;
    // One name holds a space and one has no extension, so both must survive the way through file
    // URLs to the agent. The files really exist, and the folder removes them at the end.
    for (const char *name : {"notes.txt", "photo one.png", "third"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        files.append(file.fileName());
    }
    ScriptedAlertPresenter presenter;
    const QByteArray toBob = "toAgent_ZVPersonUI_person-bob_sendFileAtPath:";

    // Refused without a question: the user's own row (exact nickname), and
    // the edge between two rows. "Alice" is someone else.
    EXPECT_FALSE(dropFiles(table, rowRect(0).center(), files));
    // The top pixel of row 2 is the border between "Alice" and bob, so it counts as between the
    // rows although it lies inside bob's rectangle.
    EXPECT_FALSE(dropFiles(table, QPoint(rowRect(2).center().x(), rowRect(2).top()), files));
    // Row 1 differs from the user's nickname only in case and is accepted. Row 3 is one past the
    // last and -1 is no row.
    EXPECT_TRUE(users->validateDrop(1));
    EXPECT_FALSE(users->validateDrop(3));
    EXPECT_FALSE(users->validateDrop(-1));

    // Declined: nothing is sent.
    presenter.answers = {0};
    // The drop itself is accepted either way; the question follows from the event loop, and answer
    // 0 declines it.
    ASSERT_TRUE(dropFiles(table, rowRect(2).center(), {files[2]}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.alerts.size() == 1; }, 5000));

    // Confirmed: each file in order, and the question named them and bob.
    presenter.answers = {1};
    ASSERT_TRUE(dropFiles(table, rowRect(2).center(), {files[0], files[1]}));
    ASSERT_TRUE(agent.waitForCall(toBob, 2));
    // Two drops made two questions: the two files of the second drop share one.
    ASSERT_EQ(presenter.alerts.size(), 2);
    const RBAlert &asked = presenter.alerts.last();
    EXPECT_TRUE(asked.messageText.contains(QStringLiteral("bob"))) << asked.messageText.toStdString();
    EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("photo one.png")));
    QStringList sent;
    // Calls are kept in the order of their arrival. The declined third file would show up here as
    // well, so the exact list also proves that it was never sent.
    for (const FakeAgent::Call &call : agent.calls)
        if (call.selector == toBob)
            sent.append(call.arguments.value(0).toString());
    EXPECT_EQ(sent, (QStringList{files[0], files[1]}));
    EXPECT_EQ(agent.count("toAgent_ZVPersonUI_person-alice_sendFileAtPath:"), 0);

    table->hide();
    // The hub outlives the client and the agent of this test, so it lets go of the chat while they
    // still exist.
    ZCController::shared()->setSelectedChannel(nullptr);
}

} // namespace

} // namespace user_list_link_test
