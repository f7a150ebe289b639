// The channel-list sheet and the join prompt on connection twins that keep
// the lines they would hand to the agent: the connected-only gate, batches,
// joined marks, the three orders, choosing by button, Enter and double click,
// the JOIN lines and their delays, and the prompt's text as typed.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/dialogs/ZVChannelListArrangement.h"
#include "gui/windows/dialogs/ZVChannelListModel.h"
#include "gui/windows/dialogs/ZVNewChannelEditor.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestPaths.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace channel_list_test {

namespace {

// Runs the shared channel-list editor on connections that keep their outgoing lines in a list, so
// a test can compare exactly what would have been sent. fetchConnectionList opens the sheet and
// sends RAW LIST, didUpdateList feeds it rows, and the arranged model gives those rows back in
// display order. Choosing rows closes the sheet and leaves a delayed JOIN behind. One editor
// serves the whole suite, so the fixture closes it after each test and builds a new controller and
// connection before the next. Tests about delays create a manual scheduler before anything is
// chosen, and move its time themselves.
class RecordingConnection : public ZVConnectionUI
{
public:
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    // Kept in call order, so comparing the whole list also proves that nothing extra was sent.
    QStringList lines;
};

// Builds one entry in the form didUpdateList takes. hasTopic follows from the text: listed("#a",
// 3) gives an empty topic and hasTopic false.
QVariantMap listed(const QString &name, qint64 users, const QString &topic = {})
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("users"), users},
            {QStringLiteral("topic"), topic},
            {QStringLiteral("hasTopic"), !topic.isEmpty()}};
}

// Gives each test a connected connection that is known to a new controller, with helpers to add
// chats, read the table and select rows. The editor itself outlives the single test.
class ChannelList : public ::testing::Test
{
protected:
    // Runs once for the suite, since the role and the installed editor belong to the process and
    // not to one test.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZVNewChannelEditor::install(ZVWindowServices::installed());
    }

    void SetUp() override
    {
        // Clears the globals first, so the controller set below does not meet leftovers of an
        // earlier test.
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        connection = make(ZVStatusConnected);
        controller->setConnections({connection});
    }

    void TearDown() override
    {
        // The sheet is closed while its connection and chats are still in place; only then are the
        // chats invalidated and the controller emptied.
        editor()->close();
        for (ZVAbstractChannel *chat : made)
            if (chat)
                chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
    }

    // Returns a connection in the given status under an identifier of its own. It is not handed to
    // the controller; SetUp does that for the main connection only.
    RecordingConnection *make(qint16 status)
    {
        auto *made = ZVAbstractIPC::createWithUUID<RecordingConnection>(QStringLiteral("clc-%1").arg(++serial));
        made->setStatus(status);
        return made;
    }

    // Creates a chat from a dictionary and adds it to the given connection. It also goes to the
    // end of made, so a test can reach it later by the order of its calls.
    ZVChannelUI *chat(RecordingConnection *on, const QString &name, qint16 status)
    {
        const QVariantMap d{{QStringLiteral("description"), QStringLiteral("clchat-%1").arg(++serial)},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("isChannel"), true},
                            {QStringLiteral("status"), status}};
        ZVChannelUI *made_ = ZVChannelUI::createCounterpartFromDictionary(d, on);
        made.append(made_);
        // channels() is copied, extended and set again as a whole, which keeps the chats added
        // before.
        QList<ZVAbstractChannel *> chats = on->channels();
        chats.append(made_);
        on->setChannels(chats);
        return made_;
    }

    static ZVNewChannelEditor *editor() { return ZVNewChannelEditor::shared(); }

    // The names as the table shows them, top to bottom.
    static QStringList shown()
    {
        QStringList names;
        QAbstractItemModel *rows = editor()->arrangedChannels();
        // Reads through the arranged model, so the result follows the current sort order and not
        // the order of arrival.
        for (int row = 0; row < rows->rowCount(); ++row)
            names.append(rows->index(row, ZVChannelListModel::NameColumn).data().toString());
        return names;
    }

    // Looks the name up in the entries by exact spelling, so "#Mac" and "#mac" are different here
    // even though the marks themselves fold case.
    static bool joinedMark(const QString &name)
    {
        const auto &entries = editor()->channels()->entries();
        for (const auto &entry : entries)
            if (entry.name == name)
                return entry.isJoined;
        // Without this failure a missing entry would return false and quietly satisfy an
        // EXPECT_FALSE.
        ADD_FAILURE() << "no entry " << qPrintable(name);
        return false;
    }

    // Selects the shown rows holding these names.
    static void select(const QStringList &names)
    {
        QTableView *table = editor()->tableView();
        // The rows below are added to the selection one by one, so an older selection has to go
        // first.
        table->clearSelection();
        QAbstractItemModel *rows = editor()->arrangedChannels();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (names.contains(rows->index(row, 0).data().toString()))
                table->selectionModel()->select(rows->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ZCConnectionController *controller = nullptr;
    RecordingConnection *connection = nullptr;
    // The pointers turn null when a chat is destroyed, which is why TearDown tests them before
    // use.
    QList<QPointer<ZVAbstractChannel>> made;
    // Shared by all tests of the fixture, so no identifier is used twice within the process.
    static inline int serial = 0;
};

TEST_F(ChannelList, OnlyAConnectedConnectionAsksForTheListAndASecondAskOnlyRaisesTheSheet)
{
    for (const qint16 status : {qint16(ZVStatusDisconnected), qint16(ZVStatusBusy)}) {
        RecordingConnection *other = make(status);
        other->fetchConnectionList();
        EXPECT_TRUE(other->lines.isEmpty()) << status;
        EXPECT_FALSE(editor()->running()) << status;
        // The window may not have been created yet, so no window and a hidden one both count as
        // not shown.
        EXPECT_TRUE(!editor()->window() || !editor()->window()->isVisible()) << status;
    }

    connection->fetchConnectionList();
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("RAW LIST")});
    ASSERT_TRUE(editor()->running());
    EXPECT_TRUE(editor()->window()->isVisible());
    EXPECT_TRUE(editor()->listing());
    // isVisibleTo asks whether the bar is hidden within its window, whatever the state of the
    // window on the screen.
    EXPECT_TRUE(editor()->window()->findChild<QProgressBar *>(QStringLiteral("listing"))->isVisibleTo(editor()->window()));
    EXPECT_EQ(editor()->footerString(), QStringLiteral("No Public Channels"));
    connection->didUpdateList({listed(QStringLiteral("#a"), 3)});

    // Asked again (the menu, the typed command): nothing more is sent, nothing doubles.
    connection->fetchConnectionList();
    // Another connected connection is turned away as well while the sheet is in use: it sends no
    // LIST of its own, and the row of the first connection stays.
    RecordingConnection *second = make(ZVStatusConnected);
    second->fetchConnectionList();
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("RAW LIST")});
    EXPECT_TRUE(second->lines.isEmpty());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("#a")});

    // The agent's end of the list stops the busy indicator; another connection's does not.
    second->setListing(false);
    // The end came from a connection that does not own the sheet, so the indicator must keep
    // running.
    EXPECT_TRUE(editor()->listing());
    connection->setListing(false);
    EXPECT_FALSE(editor()->listing());
    EXPECT_FALSE(editor()->window()->findChild<QProgressBar *>(QStringLiteral("listing"))->isVisibleTo(editor()->window()));
}

TEST_F(ChannelList, BatchesCountInTheFooterAndNamesNoJoinLineCanHoldAreNotOffered)
{
    connection->fetchConnectionList();
    struct Step
    {
        QVariantList batch;
        QString footer;
    };
    // Together with #one and #two these 248 make the 250 of the last step. #c0 has no users and
    // still counts.
    QVariantList many;
    for (int i = 0; i < 248; ++i)
        many.append(listed(QStringLiteral("#c%1").arg(i), i));
    // The steps add up, so each footer is the total so far. The third batch holds six names, with
    // a space, a comma, a CR, an LF, a NUL and no text at all; none of them is taken, and the
    // count stays at 1. The explicit length 6 keeps the NUL inside its name instead of ending it
    // there.
    const QList<Step> steps = {
        {{}, QStringLiteral("No Public Channels")},
        {{listed(QStringLiteral("#one"), 1, QStringLiteral("a <b>topic</b>"))}, QStringLiteral("1 Public Channel")},
        {{listed(QStringLiteral("#has space"), 2), listed(QStringLiteral("#a,#b"), 2),
          listed(QStringLiteral("#cr\r"), 2), listed(QStringLiteral("#lf\n"), 2),
          listed(QString::fromUtf8("#nul\0x", 6), 2), listed(QString(), 2)},
         QStringLiteral("1 Public Channel")},
        {{listed(QStringLiteral("#two"), 2)}, QStringLiteral("2 Public Channels")},
        {many, QStringLiteral("250 Public Channels")},
    };
    for (const Step &step : steps) {
        connection->didUpdateList(step.batch);
        // The string and the label are compared separately, since a correct string could still
        // fail to reach the label.
        EXPECT_EQ(editor()->footerString(), step.footer);
        EXPECT_EQ(editor()->window()->findChild<QLabel *>(QStringLiteral("footer"))->text(), step.footer);
    }
    // The topic is shown as the plain text it is.
    const QModelIndex topic = editor()->arrangedChannels()->index(0, ZVChannelListModel::TopicColumn);
    EXPECT_EQ(topic.data().toString(), QStringLiteral("a <b>topic</b>"));
    // Index 0 is #one, the first entry that was accepted.
    const QVariantMap first = editor()->channels()->dictionary(0);
    EXPECT_EQ(first.value(QStringLiteral("users")).toLongLong(), 1);
    EXPECT_TRUE(first.value(QStringLiteral("hasTopic")).toBool());
    EXPECT_FALSE(first.value(QStringLiteral("isJoined")).toBool());
}

TEST_F(ChannelList, JoinedMarksFoldCaseAndMarksAndFollowJoinsAndParts)
{
    ZVChannelUI *mac = chat(connection, QStringLiteral("#mac"), ZVStatusJoined);
    // Has to match the listed "#cafe", which differs from it in both case and accent.
    chat(connection, QString::fromUtf8("#CAFÉ"), ZVStatusJoined);
    // Status 0 is a chat that exists but is not joined, so its name alone must not mark the entry.
    chat(connection, QStringLiteral("#gone"), 0);
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#Mac"), 5), listed(QStringLiteral("#cafe"), 5),
                               listed(QStringLiteral("#Gone"), 5), listed(QStringLiteral("#macs"), 5)});
    EXPECT_TRUE(joinedMark(QStringLiteral("#Mac")));
    EXPECT_TRUE(joinedMark(QStringLiteral("#cafe")));
    EXPECT_FALSE(joinedMark(QStringLiteral("#Gone"))); // a parted chat of that name
    // "#mac" is joined and is the beginning of this name, so whole names must be compared.
    EXPECT_FALSE(joinedMark(QStringLiteral("#macs")));
    EXPECT_EQ(editor()->arrangedChannels()->index(0, ZVChannelListModel::JoinedColumn).data(Qt::CheckStateRole),
              QVariant(Qt::Checked));

    // Parting #mac takes the mark off; joining #gone puts one on; a chat added later counts.
    mac->setStatus(0);
    EXPECT_FALSE(joinedMark(QStringLiteral("#Mac")));
    // Index 2 is #gone, the third chat made in this test.
    made.at(2)->setStatus(ZVStatusJoined);
    EXPECT_TRUE(joinedMark(QStringLiteral("#Gone")));
    chat(connection, QStringLiteral("#MACS"), ZVStatusJoined);
    EXPECT_TRUE(joinedMark(QStringLiteral("#macs")));

    // A chat of another connection never marks.
    RecordingConnection *other = make(ZVStatusConnected);
    // The mark of #Mac was taken off above, so if it came back it could only be through this chat.
    chat(other, QStringLiteral("#mac"), ZVStatusJoined);
    EXPECT_FALSE(joinedMark(QStringLiteral("#Mac")));
}

TEST_F(ChannelList, TheThreeOrdersHoldAsBatchesArriveAndClosingReturnsToArrivalOrder)
{
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#b"), 10), listed(QStringLiteral("#C"), 30),
                               listed(QStringLiteral("#a"), 20)});
    struct Case
    {
        int mode;
        QStringList order;
    };
    // The users are b 10, C 30, a 20, d 40 and A2 1. Names are ordered without regard to case,
    // which puts #A2 between #a and #b; users run from most to fewest; the last case goes back to
    // the order in which the entries came.
    const QList<Case> cases = {
        {ZVNewChannelEditor::ByName, {"#a", "#A2", "#b", "#C", "#d"}},
        {ZVNewChannelEditor::ByUsers, {"#d", "#C", "#a", "#b", "#A2"}},
        {ZVNewChannelEditor::ArrivalOrder, {"#b", "#C", "#a", "#d", "#A2"}},
    };
    // Turns true once #d and #A2 have been sent, so they arrive a single time, while the order by
    // name is in force.
    bool second = false;
    for (const Case &c : cases) {
        // The control the user works.
        editor()->window()->findChild<QComboBox *>(QStringLiteral("sortMode"))->setCurrentIndex(c.mode);
        // The mode was set through the index of the combo box, so its items must stand in the
        // order of the mode values.
        EXPECT_EQ(editor()->sortMode(), c.mode);
        if (!second) {
            // Entries arriving under an order take their places in it.
            connection->didUpdateList({listed(QStringLiteral("#d"), 40), listed(QStringLiteral("#A2"), 1)});
            second = true;
        }
        EXPECT_EQ(shown(), c.order) << c.mode;
    }

    editor()->setSortMode(ZVNewChannelEditor::ByName);
    editor()->cancel();
    // Cancelling drops the chosen order along with the rows.
    EXPECT_EQ(editor()->sortMode(), ZVNewChannelEditor::ArrivalOrder);
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#z"), 1), listed(QStringLiteral("#y"), 2)});
    // By name or by users #y would come first, so this result can only be the order of arrival.
    EXPECT_EQ(shown(), (QStringList{"#z", "#y"}));
}

TEST_F(ChannelList, ManyBatchesMergeIntoEachOrderAndTheSelectionStaysOnItsEntries)
{
    connection->fetchConnectionList();
    // The fixed seed gives the same names and counts on every run, so a failure can be repeated.
    QRandomGenerator random(5);
    QStringList names;
    QList<qint64> users;
    // Sends batches of 20 and records each entry in names and users, the arrival order that
    // expected() works from. The running number in a name keeps it unique even when case is
    // ignored.
    const auto feed = [&](int batches) {
        for (int b = 0; b < batches; ++b) {
            QVariantList batch;
            for (int i = 0; i < 20; ++i) {
                // Mixed case and repeated user counts test the tie rule.
                const QString name = QStringLiteral("#%1%2").arg(QChar(random.bounded(2) ? 'x' : 'X')).arg(names.size());
                names.append(name);
                // Only the values 0 to 7 occur, so with 60 entries or more equal counts are
                // certain.
                users.append(random.bounded(8));
                batch.append(listed(name, users.last()));
            }
            connection->didUpdateList(batch);
        }
    };
    // Works out the wanted order from scratch, independent of the editor's own merging. The stable
    // sort leaves equal counts in order of arrival, and this is the tie rule the sheet must keep.
    const auto expected = [&](int mode) {
        QList<int> rows(names.size());
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            if (mode == ZVNewChannelEditor::ByUsers)
                return users.at(a) > users.at(b);
            if (mode == ZVNewChannelEditor::ByName)
                return names.at(a).compare(names.at(b), Qt::CaseInsensitive) < 0;
            // In arrival order no entry comes before another, so the stable sort changes nothing.
            return false;
        });
        QStringList out;
        for (int row : rows)
            out.append(names.at(row));
        return out;
    };
    // Gives 60 entries before the first order is set, so the indexes 7 and 31 used below exist.
    feed(3);
    // Each pass sorts what is there and then merges 200 more entries, from 60 up to 860 at the
    // end. ByUsers comes twice, once after the order by name and once after the order of arrival.
    for (const int mode : {ZVNewChannelEditor::ByName, ZVNewChannelEditor::ByUsers, ZVNewChannelEditor::ArrivalOrder,
                           ZVNewChannelEditor::ByUsers}) {
        editor()->setSortMode(mode);
        const QStringList chosen = {names.at(7), names.at(31)};
        select(chosen);
        feed(10);
        EXPECT_EQ(shown(), expected(mode)) << mode;
        // Both lists are sorted before comparing, because only which entries are selected matters
        // here and not their order.
        QStringList selected = editor()->selectedNames();
        selected.sort();
        QStringList wanted = chosen;
        wanted.sort();
        EXPECT_EQ(selected, wanted) << mode;
    }
    // The selection also follows a change of order.
    select({names.at(3)});
    editor()->setSortMode(ZVNewChannelEditor::ByName);
    EXPECT_EQ(editor()->selectedNames(), QStringList{names.at(3)});
    EXPECT_EQ(shown(), expected(ZVNewChannelEditor::ByName));
}

TEST_F(ChannelList, ChosenChannelsAreJoinedInDisplayOrderOneSecondLaterByEveryWayOfChoosing)
{
    // Stands before any choice is made, so the delayed joins wait for advance() and not for real
    // time.
    ZVManualScheduler scheduler;
    struct Way
    {
        const char *name;
        // Carries out the choice on the open sheet, where #a and #b are already selected.
        std::function<void()> choose;
        QString line;
    };
    // The entries arrive as #b, #x, #a but are shown by name, so the line must read #a,#b.
    const QList<Way> ways = {
        {"Join button", [] { editor()->window()->findChild<QPushButton *>(QStringLiteral("ok"))->click(); },
         QStringLiteral("JOIN #a,#b")},
        {"Enter", [] { QTest::keyClick(editor()->tableView(), Qt::Key_Return); }, QStringLiteral("JOIN #a,#b")},
        // The click itself selects the one row.
        {"double click",
         [] {
             QTableView *table = editor()->tableView();
             // The clicks aim at a position in the table, so the window has to be on the screen
             // first. A failing ASSERT leaves only this lambda; the checks after choose() still
             // run.
             ASSERT_TRUE(QTest::qWaitForWindowExposed(editor()->window(), 20000));
             // Under the order by name row 1 is #b, which is why this way expects a single name.
             const QRect cell = table->visualRect(editor()->arrangedChannels()->index(1, 0));
             QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
             QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
         },
         QStringLiteral("JOIN #b")},
    };
    for (const Way &way : ways) {
        // All ways use the same connection, so the lines of the one before are removed.
        connection->lines.clear();
        connection->fetchConnectionList();
        connection->didUpdateList({listed(QStringLiteral("#b"), 1), listed(QStringLiteral("#x"), 9),
                                   listed(QStringLiteral("#a"), 2)});
        editor()->setSortMode(ZVNewChannelEditor::ByName);
        QPushButton *join = editor()->window()->findChild<QPushButton *>(QStringLiteral("ok"));
        // The sheet has rows but no selection yet, which also shows that the selection of the
        // previous way is gone.
        EXPECT_FALSE(join->isEnabled()) << way.name;
        select({QStringLiteral("#a"), QStringLiteral("#b")});
        EXPECT_TRUE(editor()->hasSelection()) << way.name;
        EXPECT_TRUE(join->isEnabled()) << way.name;
        way.choose();

        EXPECT_FALSE(editor()->running()) << way.name;
        EXPECT_FALSE(editor()->window()->isVisible()) << way.name;
        EXPECT_EQ(editor()->channels()->rowCount(), 0) << way.name;
        // The sheet lets go of its rows and connection at once, while the JOIN is still to come;
        // the delayed step cannot read them from the sheet.
        EXPECT_EQ(editor()->connection(), nullptr) << way.name;
        EXPECT_EQ(connection->lines, QStringList{QStringLiteral("RAW LIST")}) << way.name;
        scheduler.advance(0.9);
        EXPECT_EQ(connection->lines.size(), 1) << way.name;
        // 0.9 and 0.1 make the full second, so the line is absent just before it and present at
        // its end.
        scheduler.advance(0.1);
        EXPECT_EQ(connection->lines, (QStringList{QStringLiteral("RAW LIST"), way.line})) << way.name;
    }

    // Enter or a double click without a selection does nothing.
    connection->lines.clear();
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#a"), 1)});
    QTest::keyClick(editor()->tableView(), Qt::Key_Return);
    // Called directly, because a real double click would select the row under it first.
    editor()->validateSelection();
    EXPECT_TRUE(editor()->running());
    // Runs whatever is still pending, so a JOIN that was only delayed would show up in the next
    // check.
    scheduler.runAll();
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("RAW LIST")});
}

TEST_F(ChannelList, CancelSendsNothingAndTheNextSheetOnAnotherConnectionStartsEmpty)
{
    ZVManualScheduler scheduler;
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#a"), 1), listed(QStringLiteral("#b"), 1)});
    select({QStringLiteral("#a")});
    QTest::keyClick(editor()->window(), Qt::Key_Escape);
    EXPECT_FALSE(editor()->running());
    // The rows are dropped on closing, not first when the next sheet opens.
    EXPECT_EQ(editor()->footerString(), QStringLiteral("No Public Channels"));

    RecordingConnection *other = make(ZVStatusConnected);
    other->fetchConnectionList();
    // The sheet now belongs to this connection, and that decides whose batches are taken below.
    EXPECT_EQ(editor()->connection(), other);
    EXPECT_EQ(editor()->channels()->rowCount(), 0);
    // A late batch of the first connection's list does not land in this sheet.
    connection->didUpdateList({listed(QStringLiteral("#late"), 1)});
    other->didUpdateList({listed(QStringLiteral("#mine"), 1)});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("#mine")});
    // A batch after the sheet closed is dropped.
    editor()->window()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    other->didUpdateList({listed(QStringLiteral("#after"), 1)});
    EXPECT_EQ(editor()->channels()->rowCount(), 0);
    // Lets any pending join go out before the lines are compared; each connection must be left
    // with its LIST request alone.
    scheduler.runAll();
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("RAW LIST")});
    EXPECT_EQ(other->lines, QStringList{QStringLiteral("RAW LIST")});
}

TEST_F(ChannelList, JoinLinesHoldAtMostFourHundredBytes)
{
    // Makes names of exactly the given length: one "#", length - 4 letters and three digits. For
    // length 10 the first is "#aaaaaa000". The number keeps the names different.
    const auto names = [](int count, int length) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out.append(QStringLiteral("#") + QString(length - 4, QLatin1Char('a' + i % 26)) +
                       QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
        return out;
    };
    struct Case
    {
        const char *what;
        QStringList names;
        // The expected number of names in each line. Two names of 150 bytes take 5 + 150 + 1 + 150
        // = 306, and a third would make 457. "#ééé" is 7 bytes, so 49 names take 5 + 343 + 48 =
        // 396 and 50 would take 404. The name with 395 letters is 396 bytes with its "#", one more
        // than fits after "JOIN ".
        QList<int> namesPerLine;
    };
    // "JOIN " is 5 bytes; 36 names of 10 bytes with 35 commas fill 400.
    const QList<Case> cases = {
        {"none", {}, {}},
        {"one", {"#a"}, {1}},
        {"exactly full", names(36, 10), {36}},
        {"one over", names(37, 10), {36, 1}},
        {"long names", names(5, 150), {2, 2, 1}},
        {"a name no line holds is left out", {"#a", "#" + QString(395, QLatin1Char('x')), "#b"}, {2}},
        {"multi-byte names count in bytes", QStringList(100, QString::fromUtf8("#ééé")), {49, 49, 2}},
    };
    for (const Case &c : cases) {
        const QStringList lines = ZVNewChannelEditor::joinLines(c.names);
        QList<int> perLine;
        QStringList joined;
        for (const QString &line : lines) {
            EXPECT_LE(line.toUtf8().size(), ZVNewChannelEditor::MaxJoinLineBytes) << c.what;
            // Asserted, since the split below cuts off these five characters without looking at
            // them.
            ASSERT_TRUE(line.startsWith(QLatin1String("JOIN "))) << c.what;
            const QStringList inLine = line.mid(5).split(QLatin1Char(','));
            perLine.append(int(inLine.size()));
            joined += inLine;
        }
        EXPECT_EQ(perLine, c.namesPerLine) << c.what;
        QStringList kept = c.names;
        // 395 is the limit of 400 less the 5 bytes of "JOIN ", the longest name that can stand
        // alone in a line.
        kept.removeIf([](const QString &name) { return name.toUtf8().size() > 395; });
        EXPECT_EQ(joined, kept) << c.what; // every name once, in order
    }
}

TEST_F(ChannelList, TheJoinPromptSendsTheTextAsTypedAFifthOfASecondLater)
{
    ZVManualScheduler scheduler;
    ScriptedAlertPresenter presenter;
    // One answer for each of the three prompts, in the order they are asked: a name with a key, a
    // cancel, and an accepted empty text.
    presenter.answers = {ScriptedAlertPresenter::Answer::typing(QStringLiteral("#a key")),
                         ScriptedAlertPresenter::Answer(), // cancelled
                         ScriptedAlertPresenter::Answer::typing(QString())};
    // All three prompts are answered before the scheduler moves, so their sends fall due together.
    for (int i = 0; i < 3; ++i)
        ZVWindowServices::installed()->openEditor(QStringLiteral("ZVNewChannelEditor"), connection);
    ASSERT_EQ(presenter.questions.size(), 3);
    const RBTextQuestion &asked = presenter.questions.first().prompt;
    EXPECT_EQ(asked.title, QStringLiteral("New Channel"));
    EXPECT_TRUE(asked.value.isEmpty());
    EXPECT_EQ(asked.smallText, QStringLiteral("You can join multiple channels at once by separating them with a "
                                              "comma. You may also specify a key by entering it after the channel."));
    EXPECT_TRUE(connection->lines.isEmpty());
    scheduler.advance(0.05);
    EXPECT_TRUE(connection->lines.isEmpty());
    // The two steps add up to 0.1 seconds; after the first of them nothing may have gone out.
    scheduler.advance(0.05);
    // Three prompts give two lines. The cancelled one sends nothing, while the accepted empty text
    // still sends "JOIN " with nothing after it.
    EXPECT_EQ(connection->lines, (QStringList{"JOIN #a key", "JOIN "}));
}

TEST_F(ChannelList, TheSheetIsKeptAsAScreenshot)
{
    // Joined before the list arrives, so the picture also contains a marked row.
    chat(connection, QStringLiteral("#zerovan"), ZVStatusJoined);
    connection->fetchConnectionList();
    connection->didUpdateList({listed(QStringLiteral("#zerovan"), 212, QStringLiteral("Talk about the client")),
                               listed(QStringLiteral("#qt"), 1840, QStringLiteral("Qt help and chatter")),
                               listed(QStringLiteral("#debian"), 950, QStringLiteral("Debian users")),
                               listed(QStringLiteral("#quiet"), 2)});
    editor()->setSortMode(ZVNewChannelEditor::ByUsers);
    select({QStringLiteral("#qt")});
    QDialog *sheet = editor()->window();
    sheet->show();
    // Waits until the window is really on the screen before it is grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 20000));
    const QString folder = zvBinaryDir() + QStringLiteral("/screenshots");
    // Saving an image does not create folders, so this one has to exist first.
    QDir().mkpath(folder);
    // save returns false when the file cannot be written, and that fails the test; what the
    // picture looks like is not compared.
    EXPECT_TRUE(sheet->grab().save(folder + QStringLiteral("/channel-list.png")));
}

} // namespace

} // namespace channel_list_test
