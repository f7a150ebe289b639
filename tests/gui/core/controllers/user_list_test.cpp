// The user list beside the chat, without a link: settings, rows, sort order,
// double click, drag and drop.

#include "core/model/directory/ZVAbstractIdentity.h"
#include "tests/gui/core/user_list_support.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"
#include "core/utilities/storage/RBPlist.h"

#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace user_list_test {

namespace {

// A connection twin that keeps the lines it would send to the agent.
class RecordingConnection : public ZVConnectionUI
{
public:
    // Called where a line would go out, so the tests read the commands here and need no link.
    void processOutgoingLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

// Gives every test a fresh connection and fresh chats, while the person controller and the window
// services stay the same objects throughout. What a test leaves in those two has to be undone in
// TearDown.
class UserList : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        // The serial goes up once per test and is part of the identifiers of connections, chats
        // and people, so a counterpart from one test is never mistaken for one in the next.
        connection = ZVAbstractIPC::createWithUUID<RecordingConnection>(QStringLiteral("ulc-%1").arg(++serial));
        connection->setNickname(QStringLiteral("me"));
        controller->setConnections({connection});
    }

    void TearDown() override
    {
        // The list lets go of its chat before the chats are invalidated, so it does not show one
        // that is ending.
        ZCPersonController::shared()->setChannel(nullptr);
        ZCWindowServices::shared()->setUserListFlags({});
        ZCWindowServices::shared()->clearCalls();
        // Guarded pointers: a chat that is already gone reads as null and is passed over.
        for (ZVAbstractChannel *chat : made)
            if (chat)
                chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
    }

    // Makes a joined chat with these members and hangs it into the connection. It is not shown
    // yet; a test does that with setChannel.
    ZVChannelUI *channel(const QString &name, const QVariantList &members)
    {
        const QVariantMap d{{QStringLiteral("description"), QStringLiteral("chan-%1-%2").arg(name).arg(serial)},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("isChannel"), true},
                            {QStringLiteral("status"), 2},
                            {QStringLiteral("userDictionaries"), members}};
        ZVChannelUI *chat = ZVChannelUI::createCounterpartFromDictionary(d, connection);
        made.append(chat);
        // The connection's list is taken out, extended and set again as a whole, so earlier chats
        // of the same test stay in it.
        QList<ZVAbstractChannel *> chats = connection->channels();
        chats.append(chat);
        connection->setChannels(chats);
        return chat;
    }
    // The list's rows as the table shows them.
    static QStringList rows()
    {
        QStringList out;
        for (ZVPersonUI *person : ZCPersonController::shared()->users())
            out.append(person->nickname());
        return out;
    }
    // Starts from the defaults every time, so a setting given in an earlier call is lost unless it
    // is named again. Loading only a sort mode also resets displayModes.
    static void load(const QVariantMap &changes)
    {
        ZCPersonController *users = ZCPersonController::shared();
        QVariantMap values = users->defaults();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        users->loadPreferences(values);
    }
    // Looks the person up by the nickname held at this moment, so after a rename only the new one
    // finds them.
    ZVPersonUI *person(ZVAbstractChannel *chat, const char *nick) const
    {
        return qobject_cast<ZVPersonUI *>(chat->personWithName(QLatin1String(nick)));
    }
    // For example "bob-3" in the third test. Tests can use the same short names without sharing an
    // identifier.
    QString id(const char *base) const { return QStringLiteral("%1-%2").arg(QLatin1String(base)).arg(serial); }

    ZCConnectionController *controller = nullptr;
    RecordingConnection *connection = nullptr;
    QList<QPointer<ZVAbstractChannel>> made;
    static inline int serial = 0;
};

TEST_F(UserList, SettingsGiveRowHeightsAndRedrawEveryChatsRows)
{
    ZCPersonController *users = ZCPersonController::shared();
    EXPECT_EQ(ZCPersonController::existing(), users);
    // Neither chat is shown in the list. The new settings have to reach the rows of every chat,
    // not just those of the visible one.
    ZVChannelUI *t = channel(QStringLiteral("#t"), {userListMember(id("bob"), QStringLiteral("bob"), {3})});
    ZVChannelUI *u = channel(QStringLiteral("#u"), {userListMember(id("eve"), QStringLiteral("eve"), {1})});
    auto *bob = qobject_cast<ZVPersonUI *>(t->personWithName(QStringLiteral("bob")));
    auto *eve = qobject_cast<ZVPersonUI *>(u->personWithName(QStringLiteral("eve")));
    ASSERT_TRUE(bob && eve);

    // The three display settings, then the row height and texts they must give.
    struct Case
    {
        bool modes, user, host;
        int height;
        const char *bob, *bobSecond, *eve;
    };
    // The user name or the host adds a second line and takes the row from 17 to 32; the mode sign
    // goes in front of the nickname and leaves the height alone. The last case repeats the first,
    // to show that everything can be switched off again.
    const Case cases[] = {
        {false, false, false, 17, "bob", "", "eve"},
        {true, false, false, 17, "@bob", "", "+eve"},
        {false, true, false, 32, "bob", "bob_u", "eve"},
        {true, false, true, 32, "@bob", "bob.example", "+eve"},
        {false, true, true, 32, "bob", "bob_u@bob.example", "eve"},
        {false, false, false, 17, "bob", "", "eve"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bob);
        QVariantMap values = users->defaults();
        values[QStringLiteral("displayModes")] = c.modes;
        values[QStringLiteral("displayUser")] = c.user;
        values[QStringLiteral("displayHost")] = c.host;
        // Read every row once so a missed refresh would show the old text.
        (void)bob->representation();
        (void)eve->representation();
        // The texts were read just before, so a row that kept its old one would fail the checks
        // below.
        users->loadPreferences(values);
        EXPECT_EQ(users->rowHeight(), c.height);
        EXPECT_EQ(users->tableView()->rowHeight(), c.height);
        EXPECT_EQ(bob->representation().string(), QLatin1String(c.bob));
        EXPECT_EQ(bob->representation().substring(), QLatin1String(c.bobSecond));
        EXPECT_EQ(eve->representation().string(), QLatin1String(c.eve));
    }
}

TEST_F(UserList, SortModesOrderTheRowsAndFollowChanges)
{
    // Privileges are 6 for alice, 3 for Zed and bob, 1 for carol and none for dave. The members
    // are given out of order, so no mode can pass by leaving them as they are.
    ZVChannelUI *t = channel(QStringLiteral("#t"), {userListMember(id("dave"), QStringLiteral("dave")),
                                                    userListMember(id("carol"), QStringLiteral("carol"), {1}),
                                                    userListMember(id("zed"), QStringLiteral("Zed"), {3}),
                                                    userListMember(id("bob"), QStringLiteral("bob"), {3}),
                                                    userListMember(id("alice"), QStringLiteral("alice"), {6})});
    // Available (7) before away (6).
    const QHash<QString, int> status{{"dave", 6}, {"carol", 7}, {"Zed", 6}, {"bob", 7}, {"alice", 6}};
    for (ZVAbstractPerson *member : t->users())
        member->identity()->setStatus(qint16(status.value(member->nickname())));
    ZCPersonController::shared()->setChannel(t);

    struct Case
    {
        int mode;
        QStringList order;
    };
    // Mode 1 goes by privilege and then by nickname without regard to case, so bob precedes Zed.
    // Mode 2 puts the available bob and carol before the rest. Mode 0 uses the nickname alone, and
    // values outside the known modes, here -1 and 7, do the same.
    const Case cases[] = {
        {1, {"alice", "bob", "Zed", "carol", "dave"}},
        {2, {"bob", "carol", "alice", "dave", "Zed"}},
        {0, {"alice", "bob", "carol", "dave", "Zed"}},
        {-1, {"alice", "bob", "carol", "dave", "Zed"}},
        {7, {"alice", "bob", "carol", "dave", "Zed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        load({{QStringLiteral("sortMode"), c.mode}});
        EXPECT_EQ(rows(), c.order);
    }

    // Mode 1: joins, parts, a new privilege and a new nickname move rows.
    load({{QStringLiteral("sortMode"), 1}, {QStringLiteral("displayModes"), true}});
    ZVPersonUI *eve = ZVPersonUI::createCounterpartFromDictionary(userListMember(id("eve"), QStringLiteral("eve"), {1}), t);
    // Joining and leaving change the rows at once, so no wait is needed. With privilege 1, eve
    // comes after carol and before dave.
    t->addPerson(eve);
    EXPECT_EQ(rows(), (QStringList{"alice", "bob", "Zed", "carol", "eve", "dave"}));
    t->removePerson(person(t, "bob"));
    EXPECT_EQ(rows(), (QStringList{"alice", "Zed", "carol", "eve", "dave"}));
    // Dave rises to the level of Zed and comes before him by name, in row 1. A change inside an
    // identity reaches the list later, hence the wait.
    person(t, "dave")->identity()->setPrivileges({3});
    ASSERT_TRUE(QTest::qWaitFor([] { return rows().value(1) == QLatin1String("dave"); }, 5000))
        << rows().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rows(), (QStringList{"alice", "dave", "Zed", "carol", "eve"}));
    // The sign belongs to the text the model shows, not to the nickname, which is why rows() gives
    // a plain "dave".
    EXPECT_EQ(ZCPersonController::shared()->arrangedModel()->index(1, 0).data().toString(), QStringLiteral("@dave"));
    // Ann sorts before dave by name, but privilege counts first, so she stays in row 3 among those
    // with privilege 1.
    person(t, "carol")->identity()->setNickname(QStringLiteral("Ann"));
    ASSERT_TRUE(QTest::qWaitFor([] { return rows().value(3) == QLatin1String("Ann"); }, 5000))
        << rows().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rows(), (QStringList{"alice", "dave", "Zed", "Ann", "eve"}));

    // A member that ends while listed (its chat drops it without notice)
    // leaves the rows before anything draws them.
    delete person(t, "Zed");
    // Checked without turning the event loop: the deleted person must be gone from the rows
    // already, since drawing one would reach into freed memory.
    EXPECT_EQ(rows(), (QStringList{"alice", "dave", "Ann", "eve"}));
    EXPECT_EQ(ZCPersonController::shared()->arrangedModel()->rowCount(), 4);

    // A whole new list, and another chat.
    t->setUsers({eve});
    EXPECT_EQ(rows(), QStringList{"eve"});
    ZVChannelUI *u = channel(QStringLiteral("#u"), {userListMember(id("kim"), QStringLiteral("kim"))});
    ZCPersonController::shared()->setChannel(u);
    EXPECT_EQ(rows(), QStringList{"kim"});
    // With no chat the list is empty and does not keep the rows of the last one.
    ZCPersonController::shared()->setChannel(nullptr);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(UserList, ManyMembersChangingAtOnceLandInOrder)
{
    QVariantList members;
    // Nobody has a privilege yet, so mode 1 falls back to the nicknames and the scrambled members
    // come out as a to k.
    for (const char *nick : {"k", "b", "h", "e", "a", "j", "c", "g", "d", "i", "f"})
        members.append(userListMember(id(nick), QLatin1String(nick)));
    ZVChannelUI *t = channel(QStringLiteral("#t"), members);
    load({{QStringLiteral("sortMode"), 1}, {QStringLiteral("displayModes"), true}});
    ZCPersonController::shared()->setChannel(t);
    ASSERT_EQ(rows(), (QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));

    // Each step's changes happen before the list hears of any of them.
    struct Step
    {
        QList<std::pair<const char *, QVariantList>> privileges;
        QList<std::pair<const char *, const char *>> renames;
        QStringList order;
    };
    // In the first step e and j share privilege 3, a has 1, and c goes last as "zz". The second
    // calls that person by the new name, lifts k to 6 and takes e's privilege away, while j and a
    // keep theirs. The third clears the rest, which leaves plain name order.
    const Step steps[] = {
        {{{"a", {1}}, {"j", {3}}, {"e", {3}}}, {{"c", "zz"}}, {"e", "j", "a", "b", "d", "f", "g", "h", "i", "k", "zz"}},
        {{{"e", {}}, {"k", {6}}, {"i", {1}}}, {{"zz", "aa"}, {"b", "y"}}, {"k", "j", "a", "i", "aa", "d", "e", "f", "g", "h", "y"}},
        {{{"k", {}}, {"j", {}}, {"a", {}}, {"i", {}}}, {}, {"a", "aa", "d", "e", "f", "g", "h", "i", "j", "k", "y"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.order.join(QLatin1Char(' ')).toStdString());
        // Privileges go first, because people are found by nickname and the renames below change
        // what would be found.
        for (const auto &[nick, privileges] : step.privileges)
            person(t, nick)->identity()->setPrivileges(privileges);
        for (const auto &[from, to] : step.renames)
            person(t, from)->identity()->setNickname(QLatin1String(to));
        // A change that moves nothing rides along.
        person(t, "d")->identity()->setUsername(QStringLiteral("other"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == step.order; }, 5000))
            << rows().join(QLatin1Char(' ')).toStdString();
    }
    // Looks at the text of the rows: with all privileges cleared, no sign may be left in front of
    // the names.
    EXPECT_EQ(userListRows().mid(0, 3), (QStringList{"a", "aa", "d"}));
}

TEST_F(UserList, RowsStaySortedAndSelectedThroughJoinsQuitsAndChanges)
{
    // Nicknames that share long starts, differ only in case or past their
    // tenth code unit, or hold letters beyond ASCII and beyond the BMP.
    const QStringList starts{QStringLiteral("n"), QStringLiteral("averylongnick_"), QStringLiteral("AveryLongNick"),
                             QStringLiteral("\u00d6laf"), QStringLiteral("\U0001d518ser"), QStringLiteral("\ue000x")};
    // Since 7 and 300 have no common factor, the numbers for 0 to 299 are all different and so are
    // the nicknames. For example 150 gives "n150" and 299 gives 2093 % 300 = 293 behind the last
    // start.
    const auto nick = [&](int i) { return starts.at(i % starts.size()) + QString::number(i * 7 % 300); };
    QVariantList members;
    // Every eleventh member has privilege 3, so the list has two groups from the beginning.
    for (int i = 0; i < 300; ++i)
        members.append(userListMember(id(qPrintable(QStringLiteral("m%1").arg(i))), nick(i),
                                      i % 11 == 0 ? QVariantList{3} : QVariantList{}));
    ZVChannelUI *t = channel(QStringLiteral("#t"), members);
    load({{QStringLiteral("sortMode"), 1}});
    ZCPersonController *users = ZCPersonController::shared();
    users->setChannel(t);
    ZVUserListView *table = users->tableView();
    ZVUserListProxy *rowsModel = users->arrangedModel();
    // The order a full sort of the chat's members gives.
    const auto expected = [&] {
        // Sorted afresh from the chat's own order, independently of the list. The stable sort
        // keeps members with equal keys in the chat's order, which matters for nicknames that
        // differ only in case.
        QList<ZVAbstractPerson *> people = t->users().toList();
        std::stable_sort(people.begin(), people.end(), [](ZVAbstractPerson *a, ZVAbstractPerson *b) {
            const int pa = a->identity()->highestPrivilege(), pb = b->identity()->highestPrivilege();
            return pa != pb ? pa > pb : a->nickname().toCaseFolded() < b->nickname().toCaseFolded();
        });
        QStringList names;
        for (ZVAbstractPerson *person : people)
            names.append(person->nickname());
        return names;
    };
    ASSERT_EQ(rows(), expected());

    // Three people who stay are selected; everything else moves around them.
    QList<ZVPersonUI *> kept;
    // People are remembered, not rows, because the row numbers change with nearly every step
    // below.
    for (int i : {5, 150, 299})
        kept.append(qobject_cast<ZVPersonUI *>(t->personWithName(nick(i))));
    ASSERT_FALSE(kept.contains(nullptr));
    // The Select flag adds to what is selected already, so the three rows add up and do not
    // replace each other.
    for (ZVPersonUI *keep : kept)
        table->selectionModel()->select(rowsModel->index(int(users->users().indexOf(keep)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(users->selectedUsers().size(), 3);

    // A fixed seed gives the same sequence of changes in each run, so a failure at some pass can
    // be repeated.
    QRandomGenerator random(5);
    int next = 300;
    for (int pass = 0; pass < 12; ++pass) {
        SCOPED_TRACE(pass);
        // The 25 changes happen without a turn of the event loop, so rows join and leave while
        // others still wait to be moved.
        for (int i = 0; i < 25; ++i) {
            // A reference to the chat's live list, so its size is current for each change. It
            // never runs empty, as the three kept people are not removed.
            const ZVMemberList &now = t->users();
            auto *someone = qobject_cast<ZVPersonUI *>(now.at(int(random.bounded(qsizetype(now.size())))));
            switch (random.bounded(5)) {
            case 0: // joins
                // Every third newcomer gets privilege 1. The number runs on from 300 and is shared
                // with the renames, so no identifier comes up twice.
                t->addPerson(ZVPersonUI::createCounterpartFromDictionary(
                    userListMember(id(qPrintable(QStringLiteral("j%1").arg(next))), QStringLiteral("J%1").arg(next),
                                   next % 3 ? QVariantList{} : QVariantList{1}),
                    t));
                ++next;
                break;
            case 1: // quits
                // The kept people may change privilege and nickname but never leave, since the
                // count of three selected has to hold.
                if (!kept.contains(someone))
                    t->removePerson(someone);
                break;
            case 2: // a new privilege
                // The upper bound is exclusive, so a new privilege is 1 to 6, and half of the time
                // there is none.
                someone->identity()->setPrivileges(random.bounded(2) ? QVariantList{int(random.bounded(1, 7))}
                                                                     : QVariantList{});
                break;
            case 3: // a new nickname
                // From 300 on the pattern repeats: 300 gives "n0" again, as 0 did. The added "r"
                // keeps the new nickname apart from the first one.
                someone->identity()->setNickname(nick(next++) + QStringLiteral("r"));
                break;
            default: // listed once more, so that it has two rows
                // The second entry goes to the end of the chat's list. Kept people are left out,
                // because with two rows each they would upset the count of selected ones.
                if (!kept.contains(someone))
                    t->insertUsers({someone}, RBIndexSet(quint64(now.size())));
                break;
            }
        }
        // The changes inside rows arrive on the next pass.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == expected(); }, 5000))
            << rows().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(users->selectedUsers().size(), 3);
        // Goes through every row, so a selection that stayed at its old row number while the
        // person moved on is noticed too.
        for (int row = 0; row < rowsModel->rowCount(); ++row)
            ASSERT_EQ(table->selectionModel()->isRowSelected(row, {}), kept.contains(rowsModel->personAt(row)));
    }

    // A switch of the sort order keeps the same people selected.
    load({{QStringLiteral("sortMode"), 0}});
    EXPECT_EQ(users->selectedUsers().size(), 3);
    for (ZVPersonUI *keep : kept)
        EXPECT_TRUE(users->selectedUsers().contains(keep));
}

TEST_F(UserList, TheTableShowsTheRowsAtItsScrollPlaceThroughJoinsQuitsAndMoves)
{
    // Rows are placed by their number: what the table has drawn (its
    // window's backing store, rows and scroll bar) must match a fresh
    // drawing after each change above, inside and below the rows on screen,
    // and after a split that moves and grows the scroll bar's handle.
    QVariantList members;
    // The zero-padded numbers make name order the same as number order, so at the start n100 is in
    // row 100 and a name tells whether a change falls above, on or below the screen.
    for (int i = 0; i < 300; ++i)
        members.append(userListMember(id(qPrintable(QStringLiteral("m%1").arg(i))), QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))));
    ZVChannelUI *t = channel(QStringLiteral("#t"), members);
    load({{QStringLiteral("sortMode"), 0}});
    ZCPersonController *users = ZCPersonController::shared();
    users->setChannel(t);
    ZVUserListView *table = users->tableView();
    ZVUserListProxy *rowsModel = users->arrangedModel();
    table->resize(160, 12 * table->rowHeight());
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    // With 12 rows of height, the screen begins at n100. Hence n010 is above it, n105 on it and
    // n250 below.
    table->scrollTo(rowsModel->index(100, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();

    // Compares what the window has on screen with a new drawing of the same widget. They differ
    // when a shortcut such as shifting existing pixels has left old rows behind.
    const auto drawnMatches = [&] {
        // Lets outstanding repaints happen first, so that the picture taken from the screen is the
        // finished one.
        QCoreApplication::processEvents();
        const auto matches = [&](QWidget *shown) {
            const QPoint at = shown->mapTo(table, QPoint(0, 0));
            // Both pictures get the same pixel format, as they would otherwise compare as
            // different for that alone. The null check keeps a failed grab from counting as a
            // match.
            const QImage drawn = table->screen()
                                     ->grabWindow(table->winId(), at.x(), at.y(), shown->width(), shown->height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage fresh = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return !drawn.isNull() && drawn == fresh;
        };
        return matches(table->viewport()) && matches(table->verticalScrollBar());
    };
    // Checks the arithmetic from scroll place to row. The scroll bar counts pixels: 300 rows of 17
    // in a viewport of 204 give a maximum of 5100 - 204 = 4896.
    const auto placesAgree = [&] {
        const int rowHeight = table->rowHeight();
        const int offset = table->verticalScrollBar()->value();
        EXPECT_EQ(table->verticalScrollBar()->maximum(),
                  qMax(0, rowsModel->rowCount() * rowHeight - table->viewport()->height()));
        // The first pixel, the middle of a row and a point in the sixth row. At row height 17 and
        // offset 1700 the last is y = 88, and 1788 / 17 gives row 105.
        for (int y : {0, rowHeight / 2, 5 * rowHeight + 3}) {
            const QModelIndex index = table->indexAt(QPoint(10, y));
            EXPECT_EQ(index.row(), (y + offset) / rowHeight);
            EXPECT_TRUE(table->visualRect(index).contains(QPoint(10, y)));
        }
    };
    ASSERT_TRUE(drawnMatches());
    placesAgree();

    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    int next = 0;
    // The nickname alone decides where the newcomer lands: "n103a" comes right after n103. The
    // counter keeps the identifiers different.
    const auto join = [&](const QString &nick) {
        t->addPerson(ZVPersonUI::createCounterpartFromDictionary(
            userListMember(id(qPrintable(QStringLiteral("j%1").arg(next++))), nick), t));
    };
    // Each step works on what the earlier ones left. Names with an added letter fall between two
    // existing ones, which lets a join or a rename aim at a place above, on or below the screen.
    const Step steps[] = {
        {"quits above", [&] { t->removePerson(person(t, "n010")); t->removePerson(person(t, "n020")); }},
        {"quit on screen", [&] { t->removePerson(person(t, "n105")); }},
        {"quit below", [&] { t->removePerson(person(t, "n250")); }},
        {"join above", [&] { join(QStringLiteral("n010a")); }},
        {"join on screen", [&] { join(QStringLiteral("n103a")); }},
        {"join below", [&] { join(QStringLiteral("n290a")); }},
        {"moved from below onto the screen", [&] { person(t, "n280")->identity()->setNickname(QStringLiteral("n104a")); }},
        {"moved from the screen to above", [&] { person(t, "n106")->identity()->setNickname(QStringLiteral("n001a")); }},
        {"a split takes every third member while the middle is shown",
         [&] {
             table->scrollTo(rowsModel->index(150, 0), QAbstractItemView::PositionAtTop);
             QCoreApplication::processEvents();
             // Takes n000, n003 and so on up to n288. One of them, n105, has already quit in an
             // earlier step, so the lookup may find nobody.
             for (int i = 0; i < 290; i += 3)
                 if (ZVPersonUI *gone = person(t, qPrintable(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')))))
                     t->removePerson(gone);
         }},
        {"the last rows leave while the end is shown",
         [&] {
             table->scrollToBottom();
             QCoreApplication::processEvents();
             // These three are still there, because the split stopped at n288. As the list gets
             // shorter at its end, the scroll place must move back with the new maximum.
             for (const char *nick : {"n299", "n298", "n297"})
                 t->removePerson(person(t, nick));
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Tried repeatedly, since the rows may need more than one pass of the event loop to be
        // drawn. The places are checked only afterwards.
        EXPECT_TRUE(QTest::qWaitFor(drawnMatches, 5000));
        placesAgree();
    }
    table->hide();
}

TEST_F(UserList, EveryMemberOfABigChatObservesAfterTheSelectionWhileMembersComeAndGo)
{
    // A big chat's members start observing a slice per pass after its
    // selection; rows that come and go before the slice's place must not
    // leave anyone behind.
    QVariantList members;
    for (int i = 0; i < 7000; ++i)
        members.append(userListMember(id(qPrintable(QStringLiteral("b%1").arg(i))), QStringLiteral("b%1").arg(i)));
    ZVChannelUI *t = channel(QStringLiteral("#big"), members);
    load({});
    ZCPersonController *users = ZCPersonController::shared();
    users->setChannel(t);
    // The model behind the sorted one, with its rows in the chat's own order. That is why the last
    // loop can compare it with the chat row by row.
    ZVUserListModel *model = users->arrangedModel()->userModel();
    int next = 0;
    // Makes the person and wraps the pointer in a QVariant, the form insertUsersAtIndexes is
    // given. The "c" names cannot clash with the "b" names of the first members.
    const auto newcomer = [&] {
        ++next;
        return QVariant::fromValue<QObject *>(ZVPersonUI::createCounterpartFromDictionary(
            userListMember(id(qPrintable(QStringLiteral("c%1").arg(next))), QStringLiteral("c%1").arg(next)), t));
    };
    const auto everyoneObserves = [&] {
        for (int row = 0; row < model->rowCount(); ++row)
            if (!model->personAt(row)->isObserving())
                return false;
        return true;
    };
    // One pass of the event loop, then 300 rows leave and 2 come, so everyone behind moves up by
    // 298 rows. Continuing at a remembered row number without allowing for this would skip that
    // many people. After six rounds 7000 - 6 * 298 = 5212 remain.
    for (int pass = 0; pass < 6; ++pass) {
        QCoreApplication::processEvents();
        // Rows leave and come at the front, behind the slice's place.
        t->removeUsersAtLocations(RBIndexSet::range(0, 300));
        t->insertUsersAtIndexes({newcomer(), newcomer()}, RBIndexSet::range(0, 2));
    }
    // The remaining slices need further passes, so this waits until not a single row is left that
    // does not observe.
    EXPECT_TRUE(QTest::qWaitFor(everyoneObserves, 10000));
    ASSERT_EQ(model->rowCount(), t->users().size());
    for (int row = 0; row < model->rowCount(); ++row)
        ASSERT_EQ(model->personAt(row), t->users().at(row));
}

TEST_F(UserList, DoubleClickQueriesEachSelectedPersonOrAsksWhoisForTheLast)
{
    ZVChannelUI *t = channel(QStringLiteral("#t"), {userListMember(id("bob"), QStringLiteral("bob")),
                                                    userListMember(id("carol"), QStringLiteral("carol")),
                                                    userListMember(id("dave"), QStringLiteral("dave")),
                                                    userListMember(id("eve"), QStringLiteral("eve"))});
    ZCPersonController *users = ZCPersonController::shared();
    load({});
    users->setChannel(t);
    ZVUserListView *table = users->tableView();
    table->resize(200, 300);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    // Worked out at each call, as the mouse events need the place where the row is at that time.
    const auto rowCentre = [&](int row) { return table->visualRect(users->arrangedModel()->index(row, 0)).center(); };

    // A double click on a row queries that person (QTest's double click is
    // the second click's events).
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->lines.isEmpty(); }, 5000));
    EXPECT_EQ(connection->lines, QStringList{"QUERY bob"});

    // Carol, then Shift+click on eve: carol, dave and eve each get a query,
    // in table order.
    connection->lines.clear();
    // The plain click sets the start of the range and drops bob from the selection; the click with
    // Shift extends it to row 3.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(3));
    ASSERT_EQ(users->selectedUsers().size(), 3);
    users->doubleAction();
    // Waiting for at least three lets the exact comparison below report a fourth query as an
    // error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->lines.size() >= 3; }, 5000));
    EXPECT_EQ(connection->lines, (QStringList{"QUERY carol", "QUERY dave", "QUERY eve"}));
    EXPECT_TRUE(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).isEmpty());

    // With "doubleClickGetsInfo" only the last selected person, a moment later.
    connection->lines.clear();
    // The earlier selection of carol, dave and eve still stands, so the single request has three
    // people to choose from.
    load({{QStringLiteral("doubleClickGetsInfo"), true}});
    users->doDoubleAction();
    // Nothing has turned the event loop since the call, so a request recorded here would have been
    // made inside it.
    EXPECT_TRUE(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).isEmpty()) << "not at once";
    const QString whoisEve = QStringLiteral("startWhois ") + person(t, "eve")->description();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZCWindowServices::shared()->calls().contains(whoisEve); }, 5000))
        << ZCWindowServices::shared()->calls().join(QLatin1Char('\n')).toStdString();
    // Once eve's request is in, there must be none for carol or dave, and the setting replaces the
    // queries altogether.
    EXPECT_EQ(ZCWindowServices::shared()->calls().filter(QStringLiteral("startWhois")).size(), 1);
    EXPECT_TRUE(connection->lines.isEmpty());
    table->hide();
}

TEST_F(UserList, DraggedPeopleLeaveAsTheirIdentifiers)
{
    ZVChannelUI *t = channel(QStringLiteral("#t"), {userListMember(id("bob"), QStringLiteral("bob")),
                                                    userListMember(id("carol"), QStringLiteral("carol")),
                                                    userListMember(id("dave"), QStringLiteral("dave"))});
    ZCPersonController *users = ZCPersonController::shared();
    load({});
    users->setChannel(t);
    ZVUserListProxy *rowsModel = users->arrangedModel();
    // The rows are passed bottom first, yet the identifiers must come out in table order, bob
    // before dave. The caller owns what mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(rowsModel->mimeData({rowsModel->index(2, 0), rowsModel->index(0, 0)}));
    ASSERT_TRUE(data);
    // Exactly one format: no plain text goes along that another drop target might take.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("Person Pasteboard")});
    const QVariantList identifiers = RBPlist::read(data->data(QStringLiteral("Person Pasteboard"))).toList();
    EXPECT_EQ(identifiers, (QVariantList{person(t, "bob")->description(), person(t, "dave")->description()}));
    EXPECT_TRUE(rowsModel->supportedDragActions() & Qt::CopyAction);
}

} // namespace

} // namespace user_list_test
