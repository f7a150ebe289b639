// ctest-labels: network
// The buddy and filter tables against the real agent program and ngircd:
// people dropped between rows become buddies stored in Friends.zvrData and
// filters that ignore everything (read back with python3's plistlib);
// people dropped onto a row are refused; a file dropped onto an online
// buddy is offered to it; a buddy let go 20 points beside the list leaves
// it, 10 points beside it stays.

#include "gui/AgentInChannel.h"
#include "support/PythonOracle.h"
#include "support/RawIrcClient.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/windows/tables/ZVBuddyTableView.h"
#include "gui/windows/tables/ZVFilterTableView.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace buddy_table_agent_test {

namespace {

// The stored entries of one class: "content" and, for filters, the eight
// flags as 0/1 digits.
const char *kStored = R"PY(
import plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
flags = ['publicAllowed', 'privateAllowed', 'otherAllowed', 'highlightsAllowed',
         'embeddingAllowed', 'dccAllowed', 'ctcpAllowed', 'jpqAllowed']
def value(v):
    return objs[v.data] if isinstance(v, plistlib.UID) else v
for o in objs:
    if isinstance(o, dict) and '$class' in o and objs[o['$class'].data]['$classname'] == sys.argv[1]:
        line = str(value(o['content']))
        if sys.argv[1] == 'ZVFilter':
            line += ' ' + ''.join('1' if value(o.get(f)) else '0' for f in flags)
        print(line)
)PY";

// Feeds the file's bytes to the script on its standard input and passes the class name as its
// first argument. The script prints one line for each archived object of that class, so the result
// has one string per stored entry, in file order.
QStringList stored(const char *file, const char *className)
{
    QFile data(ZVStyleExtensions::dataFolder() + QLatin1Char('/') + QLatin1String(file));
    // A file that is not there yet reads as an empty list, so the waits below can keep polling
    // until it has been written.
    if (!data.open(QIODevice::ReadOnly))
        return {};
    const PythonOracle::Result read =
        PythonOracle::run(QString::fromLatin1(kStored), data.readAll(), {QLatin1String(className)});
    // When the script fails, its description becomes the single entry of the list. The comparison
    // then fails and the reason shows up in the test's failure text.
    return read.ok() ? QString::fromUtf8(read.output).split(u'\n', Qt::SkipEmptyParts) : QStringList{read.describe()};
}

// Builds what a drag of people carries: a binary property list with an array of the persons'
// description() strings. The caller owns the result, and here each one goes straight into drop(),
// which deletes it.
QMimeData *people(const QList<ZVAbstractPerson *> &persons)
{
    QVariantList identifiers;
    for (ZVAbstractPerson *person : persons)
        identifiers.append(person->description());
    auto *data = new QMimeData;
    data->setData(QStringLiteral("Person Pasteboard"), RBPlist::writeBinary(identifiers));
    return data;
}

// A drag that moves over `point` (viewport) and is let go there; true when
// the table took it.
bool drop(ZVPersonListTableView *table, QMimeData *data, const QPoint &point)
{
    // Ownership is taken before the first event, so the data is also freed when the move is
    // refused. A caller must therefore build new data for each drop and not touch the old pointer
    // afterwards.
    std::unique_ptr<QMimeData> owned(data);
    QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    // The answer to the move decides: after a refusal no drop event is sent, just as Qt delivers
    // no drop to a widget that ignored the last move.
    if (!move.isAccepted())
        return false;
    QDropEvent release(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &release);
    return release.isAccepted();
}

// Points in viewport coordinates for the two kinds of target. The middle of a row means "onto this
// row", while its top edge means "between rows", before this one.
QPoint middleOfRow(QTableView *table, int row) { return table->visualRect(table->model()->index(row, 0)).center(); }
QPoint topOfRow(QTableView *table, int row) { return table->visualRect(table->model()->index(row, 0)).topLeft() + QPoint(20, 0); }

// Finds the row in the view's own order, which need not be the order in which entries were added.
// Gives -1 when no entry has this content, so callers check for that before they use the row.
int rowOf(QTableView *table, const QString &content)
{
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        // The cast gives null when the row's model object is of another type or absent, and such
        // rows are passed over.
        const auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(
            table->model()->index(row, 0).data(RBModelObjectRole).value<QObject *>());
        if (entry && entry->content() == content)
            return row;
    }
    return -1;
}

// Sorted without regard to case, so that a comparison does not depend on the order in which the
// list holds its entries.
QStringList contents(const ZVPersonListControllerUI *list)
{
    QStringList out;
    for (const ZVAbstractPseudoPerson *entry : list->pseudoPersons())
        out << entry->content();
    out.sort(Qt::CaseInsensitive);
    return out;
}

} // namespace

TEST(BuddyAndFilterTablesWithTheAgent, DropsAddDragsOutRemove)
{
    // Set before the scene starts, because a child process gets a copy of the environment as it is
    // at its launch.
    qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
    // Both table classes are installed before the list windows are first asked for; the casts of
    // listView() further down rely on getting these classes.
    ZVBuddyTableView::install();
    ZVFilterTableView::install();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVChannelUI *t = scene.t;

    RawIrcClient pal(QStringLiteral("pal")), mate(QStringLiteral("mate"));
    for (RawIrcClient *client : {&pal, &mate}) {
        ASSERT_TRUE(client->connectAndRegister(scene.server.port()));
        ASSERT_TRUE(client->join(QStringLiteral("#t")));
    }
    // The joins arrive over the network, so both persons must be known to the channel before their
    // pointers are fetched and put into drags.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->personWithName(QStringLiteral("pal")) && t->personWithName(QStringLiteral("mate")); }, 15000));
    ZVAbstractPerson *palPerson = t->personWithName(QStringLiteral("pal"));
    ZVAbstractPerson *matePerson = t->personWithName(QStringLiteral("mate"));

    ZVBuddyListUI *buddies = ZVBuddyListUI::sharedBuddyList();
    buddies->showWindow();
    auto *buddyTable = qobject_cast<ZVBuddyTableView *>(buddies->listView());
    ASSERT_TRUE(buddyTable);
    EXPECT_EQ(ZVBuddyTableView::sharedTableView(), buddyTable);

    // Into the empty table, then between the rows: two buddies.
    ASSERT_TRUE(drop(buddyTable, people({palPerson}), QPoint(20, 20)));
    // An accepted drop does not mean that the row exists already, so the test waits for the row
    // count before it computes a point from row 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buddyTable->model()->rowCount() == 1; }, 15000));
    EXPECT_FALSE(drop(buddyTable, people({matePerson}), middleOfRow(buddyTable, 0))) << "onto a row";
    // One point below the top edge would do for people, so it is the empty data that gets this
    // drop refused.
    EXPECT_FALSE(drop(buddyTable, new QMimeData, QPoint(20, 1))) << "neither people nor files";
    // The same person who was refused on the middle of row 0 is taken at its top edge, which shows
    // that the place made the difference.
    ASSERT_TRUE(drop(buddyTable, people({matePerson}), topOfRow(buddyTable, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return buddyTable->model()->rowCount() == 2; }, 15000));
    EXPECT_EQ(contents(buddies), (QStringList{"mate", "pal"}));
    // Either order in the file is accepted. The file is read again on each poll, since it may be
    // written some time after the row appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("Friends.zvrData", "ZVBuddy") == QStringList{"pal", "mate"}
                                             || stored("Friends.zvrData", "ZVBuddy") == QStringList{"mate", "pal"}; },
                                20000))
        << stored("Friends.zvrData", "ZVBuddy").join(u',').toStdString();

    // A right click on an unselected row selects it alone and shows no menu.
    buddyTable->selectRow(0);
    // Row 0 is selected and the click falls on row 1: the selection has to move to row 1, and the
    // null result means that no menu opens.
    EXPECT_EQ(buddyTable->menuForEvent(middleOfRow(buddyTable, 1)), nullptr);
    EXPECT_EQ(buddyTable->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(buddyTable->selectionModel()->isRowSelected(1, {}));

    // A file dropped onto an online buddy's row is offered to that buddy.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The entry gets its realPerson() some time after it was added. Until then the buddy
            // does not count as online and there would be nobody to offer the file to.
            for (const ZVAbstractPseudoPerson *entry : buddies->pseudoPersons())
                if (entry->content() == QLatin1String("pal"))
                    return entry->realPerson() != nullptr;
            return false;
        },
        30000));
    const int palRow = rowOf(buddyTable, QStringLiteral("pal"));
    ASSERT_GE(palRow, 0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block closes the file, which writes its five buffered bytes to disk before the
        // path is dragged.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(path)});
    EXPECT_FALSE(drop(buddyTable, files, topOfRow(buddyTable, 0))) << "files between rows";
    // The refused drop has already deleted the first data object, so the second attempt needs one
    // of its own.
    files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(drop(buddyTable, files, middleOfRow(buddyTable, palRow)));
    // The offer is a CTCP request inside a PRIVMSG, opened by the byte 001. The pattern ends after
    // the file name and a space, because the address, port and size that follow vary.
    EXPECT_TRUE(pal.waitForLine(QRegularExpression(QStringLiteral("PRIVMSG pal :\001DCC SEND notes\\.txt ")), 15000))
        << pal.recentLines().toStdString();

    // Dragged out: let go 10 points beside the list it stays, 20 points beside it goes.
    const int mateRow = rowOf(buddyTable, QStringLiteral("mate"));
    ASSERT_GE(mateRow, 0);
    // Called to make the table remember the dragged row, which pasteboard() then reports. The
    // returned data belongs to the caller and is not needed, so it is deleted at once.
    delete buddyTable->writeRows({mateRow});
    EXPECT_EQ(buddyTable->pasteboard().size(), 1);
    // The release point is given in global coordinates, so the frame is too. QRect::right() is the
    // last column inside, and the vertical centre is used so that just the sideways distance
    // matters.
    const QRect frame(buddyTable->mapToGlobal(QPoint(0, 0)), buddyTable->size());
    buddyTable->draggedImageEndedAt(QPoint(frame.right() + 10, frame.center().y()));
    // Lets events that are already queued run first, so that a removal posted by the release would
    // show in the count.
    QTest::qWait(0);
    EXPECT_EQ(buddies->pseudoPersons().size(), 2);
    // The dragged row is still remembered after the first release, so a second release farther out
    // can act on it without another writeRows().
    buddyTable->draggedImageEndedAt(QPoint(frame.right() + 20, frame.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents(buddies) == QStringList{"pal"}; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("Friends.zvrData", "ZVBuddy") == QStringList{"pal"}; }, 20000))
        << stored("Friends.zvrData", "ZVBuddy").join(u',').toStdString();

    // The filter table: a person dropped between rows gets a filter on the
    // person's mask that allows nothing; onto a row is refused.
    ZVFilterListUI *filters = ZVFilterListUI::sharedFilterList();
    filters->showWindow();
    auto *filterTable = qobject_cast<ZVFilterTableView *>(filters->listView());
    ASSERT_TRUE(filterTable);
    // The list may already hold filters, so the new one is found as the entry that was not there
    // before, and not by a position or an assumed mask.
    const QList<ZVAbstractPseudoPerson *> before = filters->pseudoPersons();
    // Two points above the viewport's lower edge lies below the rows as long as they do not fill
    // the table, which counts as between rows.
    ASSERT_TRUE(drop(filterTable, people({matePerson}), QPoint(20, filterTable->viewport()->height() - 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return filters->pseudoPersons().size() == before.size() + 1; }, 15000));
    ZVAbstractPseudoPerson *added = nullptr;
    for (ZVAbstractPseudoPerson *entry : filters->pseudoPersons())
        if (!before.contains(entry))
            added = entry;
    ASSERT_TRUE(added) << contents(filters).join(u',').toStdString();
    // The same eight flags, in the same order, as the script prints for a stored filter. Here they
    // are read from the live object by property name.
    for (const char *flag : {"publicAllowed", "privateAllowed", "otherAllowed", "highlightsAllowed", "embeddingAllowed",
                             "dccAllowed", "ctcpAllowed", "jpqAllowed"})
        EXPECT_FALSE(RBBoolValue(added->property(flag))) << flag;
    const int row = rowOf(filterTable, added->content());
    ASSERT_GE(row, 0);
    EXPECT_FALSE(drop(filterTable, people({palPerson}), middleOfRow(filterTable, row)));
    // QStringList::contains compares whole entries, so the stored line must be exactly the
    // content, a space and eight zeros; one allowed flag would turn a digit into 1 and fail the
    // match.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stored("Filters.zvrData", "ZVFilter").contains(added->content() + QStringLiteral(" 00000000")); },
        20000))
        << stored("Filters.zvrData", "ZVFilter").join(u',').toStdString();
}

} // namespace buddy_table_agent_test
