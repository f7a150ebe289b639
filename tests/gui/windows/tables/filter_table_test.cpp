// The drop choices of the buddy and filter tables, the area in which
// dragged entries stay, and how a drop point maps to "onto a row" or
// "between rows" in a filter table; malformed drags carry no identifiers.

#include "core/utilities/storage/RBPlist.h"
#include "gui/windows/tables/ZVFilterTableView.h"

#include <QMimeData>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace filter_table_test {

using ZVListDrops::Place;

TEST(ListTables, DropChoices)
{
    // The tables differ when a drag holds both files and people between rows: the buddy table
    // refuses it, while the filter table copies, since filterDrop() is not told about files at
    // all.
    const struct
    {
        bool files, people;
        Place place;
        Qt::DropAction buddy, filter;
    } cases[] = {
        {true, false, Place::OntoRow, Qt::CopyAction, Qt::IgnoreAction},
        {true, false, Place::BetweenRows, Qt::IgnoreAction, Qt::IgnoreAction},
        {false, true, Place::OntoRow, Qt::IgnoreAction, Qt::IgnoreAction},
        {false, true, Place::BetweenRows, Qt::CopyAction, Qt::CopyAction},
        {true, true, Place::BetweenRows, Qt::IgnoreAction, Qt::CopyAction},
        {false, false, Place::BetweenRows, Qt::IgnoreAction, Qt::IgnoreAction},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << c.people << int(c.place));
        EXPECT_EQ(ZVListDrops::buddyDrop(c.files, c.people, c.place), c.buddy);
        EXPECT_EQ(ZVListDrops::filterDrop(c.people, c.place), c.filter);
    }
}

// The tolerance is wider above and below than at the sides: 45 points off vertically still keeps
// the entries, while 20 points off sideways already removes them.
TEST(ListTables, DraggedEntriesStayNearTheList)
{
    const QRect list(100, 200, 300, 400); // right edge 399, bottom 599
    const struct
    {
        QPoint at;
        bool removes;
    } cases[] = {
        {{399 + 10, 300}, false}, {{399 + 20, 300}, true}, {{100 - 10, 300}, false}, {{100 - 20, 300}, true},
        {{200, 200 - 45}, false}, {{200, 200 - 55}, true}, {{200, 599 + 45}, false}, {{200, 599 + 55}, true},
        {{250, 400}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZVListDrops::removesOnRelease(list, c.at), c.removes) << c.at.x() << "," << c.at.y();
}

TEST(ListTables, IdentifiersOfADragAndWhereADropGoes)
{
    QMimeData data;
    EXPECT_TRUE(ZVListDrops::identifiers(&data, ZVListDrops::PersonType).isEmpty());
    // The bytes start with the binary property list signature, so a check of the header alone
    // would not be enough to reject them.
    data.setData(ZVListDrops::PersonType, QByteArray("bplist00 not really"));
    EXPECT_TRUE(ZVListDrops::identifiers(&data, ZVListDrops::PersonType).isEmpty());
    // The number 7 is left out and the two strings keep their order; one odd element does not
    // spoil the whole list.
    data.setData(ZVListDrops::PersonType, RBPlist::writeBinary(QVariantList{QStringLiteral("a"), 7, QStringLiteral("b")}));
    EXPECT_EQ(ZVListDrops::identifiers(&data, ZVListDrops::PersonType), (QStringList{"a", "b"}));

    QStandardItemModel model;
    for (const char *name : {"one", "two"})
        model.appendRow(new QStandardItem(QLatin1String(name)));
    ZVFilterTableView table(nullptr, nullptr);
    table.setModel(&model);
    table.verticalHeader()->setDefaultSectionSize(24);
    table.resize(200, 200);
    table.show();
    // The points below are derived from the real rectangle of the first row, so they hold whatever
    // the header height or grid takes away.
    const QRect first = table.visualRect(model.index(0, 0));
    // For "between rows" the row is the one before which the entry would go: just under the top of
    // row 0 gives 0, just above its bottom gives 1, and the empty area under both rows gives 2,
    // the row count, which means at the end.
    const struct
    {
        int y;
        Place place;
        int row;
    } cases[] = {
        {first.center().y(), Place::OntoRow, 0},
        {first.top() + 1, Place::BetweenRows, 0},
        {first.bottom() - 1, Place::BetweenRows, 1},
        {first.bottom() + 1 + first.height() / 2, Place::OntoRow, 1},
        {first.bottom() + 2 * first.height() + 5, Place::BetweenRows, 2},
    };
    for (const auto &c : cases) {
        const ZVPersonListTableView::Target target = table.targetAt(QPoint(20, c.y));
        EXPECT_EQ(target.place, c.place) << c.y;
        EXPECT_EQ(target.row, c.row) << c.y;
    }
}

} // namespace filter_table_test
