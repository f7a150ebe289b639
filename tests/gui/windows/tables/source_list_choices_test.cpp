// The source list's drag-and-drop decisions on plain row facts: which rows
// may leave together and with what pasteboard, where they may land, what a
// drop does, and when rows dragged out are deleted.

#include "gui/windows/tables/ZVSourceListChoices.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace source_list_choices_test {

using namespace ZVSourceListChoices;

namespace {

// A connection gives its own id as its connection id too, so rows can be compared by connection
// without a special case. It has no person, hence the empty fourth field.
Row connection(const char *id, const char *nick = "me")
{
    return {QStringLiteral("ZVConnectionUI"), QString::fromLatin1(id), QString::fromLatin1(id), {},
            QStringLiteral("server"), QString::fromLatin1(nick)};
}
// The person field stays empty for a channel, so a channel adds nobody to a drag.
Row channel(const char *id, const char *conn, const char *name = "#c")
{
    return {QStringLiteral("ZVChannelUI"), QString::fromLatin1(id), QString::fromLatin1(conn), {},
            QString::fromLatin1(name), QStringLiteral("me")};
}
// The other party's id goes into the person field, and an empty string stands for a query without
// a person. The last two fields are the party's name and one's own nickname; when they are equal,
// the query is with oneself.
Row query(const char *id, const char *conn, const char *party, const char *name = "bob")
{
    return {QStringLiteral("ZVQueryUI"), QString::fromLatin1(id), QString::fromLatin1(conn), QString::fromLatin1(party),
            QString::fromLatin1(name), QStringLiteral("me")};
}

TEST(SourceListChoices, WhichRowsMayBeDraggedTogether)
{
    // People travel along when all dragged rows are queries that have a person. One channel or one
    // query without a person empties the whole list: with q1 carrying p1 and q2 carrying none, the
    // expected result is no persons, not just p1. A mixed drag of a channel and a query goes under
    // the channel class.
    struct Case
    {
        const char *what;
        QList<Row> rows;
        QString classType; // empty: no drag
        QString connectionId;
        QStringList persons;
    } cases[] = {
        {"a channel and a query of one connection", {channel("c1", "n1"), query("q1", "n1", "p1")}, "ZVChannelUI",
         "n1", {}},
        {"two channels of one connection", {channel("c1", "n1"), channel("c2", "n1")}, "ZVChannelUI", "n1", {}},
        {"two queries add their people", {query("q1", "n1", "p1"), query("q2", "n1", "p2")}, "ZVQueryUI", "n1",
         {"p1", "p2"}},
        {"a query without its person adds none", {query("q1", "n1", "p1"), query("q2", "n1", "")}, "ZVQueryUI", "n1",
         {}},
        {"chats of two connections", {channel("c1", "n1"), channel("c3", "n2")}, {}, {}, {}},
        {"a connection with a chat", {connection("n1"), channel("c1", "n1")}, {}, {}, {}},
        {"two connections", {connection("n1"), connection("n2")}, "ZVConnectionUI", {}, {}},
        {"a row of another class", {{QStringLiteral("ZVConsoleUI"), "k", "n1", {}, {}, {}}}, {}, {}, {}},
        {"nothing", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        const DragPayload payload = dragFor(c.rows);
        EXPECT_EQ(payload.classType, c.classType) << c.what;
        EXPECT_EQ(payload.connectionId, c.connectionId) << c.what;
        EXPECT_EQ(payload.persons, c.persons) << c.what;
        // A permitted drag names each of its rows exactly once. For a refused one the identifiers
        // are left unchecked, since the empty class already rules it out.
        if (payload.allowed()) {
            EXPECT_EQ(payload.identifiers.size(), c.rows.size()) << c.what;
        }
    }
}

TEST(SourceListChoices, PasteboardCarriesTheFourTypesAndReadsBack)
{
    const DragPayload sent = dragFor({query("q1", "n1", "p1"), query("q2", "n1", "p2")});
    // mimeDataFor() hands over ownership, and its result is null for a refused drag, so the
    // pointer is checked before use.
    std::unique_ptr<QMimeData> data(mimeDataFor(sent));
    ASSERT_TRUE(data);
    for (const QString &type : {ReorderingType, ClassType, ConnectionType, PersonType})
        EXPECT_TRUE(data->hasFormat(type)) << qPrintable(type);
    // Class and connection are stored as plain text bytes, not as property lists.
    EXPECT_EQ(data->data(ClassType), QByteArray("ZVQueryUI"));
    EXPECT_EQ(data->data(ConnectionType), QByteArray("n1"));
    // Reading back must restore the lists in their original order, because the lists are compared
    // element by element.
    const DragPayload read = payloadFrom(data.get());
    EXPECT_EQ(read.identifiers, sent.identifiers);
    EXPECT_EQ(read.persons, sent.persons);
    EXPECT_EQ(read.connectionId, sent.connectionId);

    // Connections carry no connection type; a refused drag makes no data.
    std::unique_ptr<QMimeData> connections(mimeDataFor(dragFor({connection("n1")})));
    EXPECT_FALSE(connections->hasFormat(ConnectionType));
    EXPECT_FALSE(connections->hasFormat(PersonType));
    EXPECT_EQ(mimeDataFor(dragFor({channel("c1", "n1"), channel("c3", "n2")})), nullptr);

    // Foreign data with the reordering type but a made-up class is no drag.
    QMimeData forged;
    // The identifiers are copied from a valid drag, so the unknown class name is what makes this
    // payload fail.
    forged.setData(ReorderingType, data->data(ReorderingType));
    forged.setData(ClassType, "QWidget");
    EXPECT_FALSE(payloadFrom(&forged).allowed());
}

TEST(SourceListChoices, WhereDropsAreValidAndWhatTheyDo)
{
    const DragPayload chatsOfN1 = dragFor({channel("c1", "n1"), channel("c2", "n1")});
    const DragPayload connections = dragFor({connection("n2")});
    // An empty payload stands for a drag that does not come from the source list, such as files
    // from elsewhere.
    const DragPayload none;
    // A default place has no row under it, which covers both the root level and the space between
    // rows.
    const DropPlace root;
    auto onto = [](const Row &row) { return DropPlace{true, row}; };
    // The name equals the nickname "me" that query() fills in, which is how a query with oneself
    // is recognised.
    Row selfQuery = query("qs", "n1", "ps", "me");

    // "valid" is the answer while the pointer hovers and "effect" is what a release does. The two
    // are separate decisions and do not always agree: for a file on a channel or on the query with
    // oneself, hovering gives IgnoreAction while acceptDrop() still answers SendFiles. A change to
    // one function must not count on the other having refused.
    struct Case
    {
        const char *what;
        bool files;
        DragPayload payload;
        DropPlace place;
        Qt::DropAction valid;
        DropEffect effect;
    } cases[] = {
        {"chats onto their connection", false, chatsOfN1, onto(connection("n1")), Qt::MoveAction,
         DropEffect::MoveChats},
        {"chats onto another connection", false, chatsOfN1, onto(connection("n2")), Qt::IgnoreAction,
         DropEffect::Refused},
        {"chats at the root", false, chatsOfN1, root, Qt::IgnoreAction, DropEffect::Refused},
        {"chats onto a chat", false, chatsOfN1, onto(channel("c9", "n1")), Qt::IgnoreAction, DropEffect::Refused},
        {"connections at the root", false, connections, root, Qt::MoveAction, DropEffect::MoveConnections},
        {"connections onto a connection", false, connections, onto(connection("n1")), Qt::IgnoreAction,
         DropEffect::Refused},
        {"a file onto a query", true, none, onto(query("q1", "n1", "p1")), Qt::CopyAction, DropEffect::SendFiles},
        {"a file onto the query with oneself", true, none, onto(selfQuery), Qt::IgnoreAction, DropEffect::SendFiles},
        {"a file onto a channel", true, none, onto(channel("c1", "n1")), Qt::IgnoreAction, DropEffect::SendFiles},
        {"a file onto a connection", true, none, onto(connection("n1")), Qt::IgnoreAction, DropEffect::Refused},
        {"a file between rows", true, none, root, Qt::IgnoreAction, DropEffect::Refused},
        {"something else", false, none, onto(connection("n1")), Qt::IgnoreAction, DropEffect::Refused},
    };
    for (const Case &c : cases) {
        // Both functions get the same three facts, so each case pins the pair of answers for one
        // situation.
        EXPECT_EQ(validateDrop(c.files, c.payload, c.place), c.valid) << c.what;
        EXPECT_EQ(acceptDrop(c.files, c.payload, c.place), c.effect) << c.what;
    }
}

TEST(SourceListChoices, RowsDraggedOutAreDeletedOnlyFarFromTheList)
{
    const QRect list(100, 100, 200, 400); // x 100..299, y 100..499
    // The limits are inclusive and differ by direction: 15 points sideways and 50 points up or
    // down. On the left 100 - 15 = 85 stays and 84 goes; on the right 299 + 15 = 314 stays; above
    // 100 - 50 = 50 stays and 49 goes; below 499 + 50 = 549 stays. Far outside, rows are spared
    // when they carry people and the pointer is over a person window; one of the two is not
    // enough.
    struct Case
    {
        const char *what;
        QPoint pointer;
        bool persons;
        bool overPersonWindow;
        bool deleted;
    } cases[] = {
        {"inside the list", {150, 300}, false, false, false},
        {"15 points to the left", {85, 300}, false, false, false},
        {"16 points to the left", {84, 300}, false, false, true},
        {"15 points to the right", {314, 300}, false, false, false},
        {"50 points above", {150, 50}, false, false, false},
        {"51 points above", {150, 49}, false, false, true},
        {"50 points below", {150, 549}, false, false, false},
        {"far away", {900, 900}, false, false, true},
        {"people over a buddy window", {900, 900}, true, true, false},
        {"people elsewhere", {900, 900}, true, false, true},
        {"chats over a buddy window", {900, 900}, false, true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(deleteAfterDragOut(c.pointer, list, c.persons, c.overPersonWindow), c.deleted) << c.what;
}

TEST(SourceListChoices, DroppedFilesAreLocalPathsInOrder)
{
    QMimeData data;
    // The web address sits between the two local files to show that it is skipped without ending
    // the list. b.txt comes before a.txt, so a sorted result would fail.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")), QUrl(QStringLiteral("https://example.org/x")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    EXPECT_EQ(droppedFiles(&data), (QStringList{QStringLiteral("/tmp/b.txt"), QStringLiteral("/tmp/a.txt")}));
    // Null data is allowed and gives an empty list, so callers need no check of their own.
    EXPECT_TRUE(droppedFiles(nullptr).isEmpty());
}

} // namespace

} // namespace source_list_choices_test
