// The source list over a tree of kit groups and leaves, offscreen: keys,
// selection rules, menus, hover, column width, collapse refusal, and the
// expansion and selection kept in the user defaults.
#include "core/interface/lists/RBRepresentedObject.h"
#include "core/interface/lists/RBRepresentedObjectModel.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/interface/lists/RBTreeSelection.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace source_list_view_test {

namespace {

// A row with children that is no group ("Server").
class Folder : public RBTreeRepresentedObject
{
};

// Rows once expanded: 0 Networks, 1 Libera, 2 OFTC, 3 Server, 4 #chan,
// 5 Other, 6 x.
struct Tree
{
    // The two groups are held here, and the plain pointers further down merely name rows for the
    // tests. The roots must outlive a model that was given them.
    std::unique_ptr<RBGroup> networks{RBRepresentedObject::create<RBGroup>()};
    std::unique_ptr<RBGroup> other{RBRepresentedObject::create<RBGroup>()};
    RBLeaf *libera = nullptr;
    RBLeaf *oftc = nullptr;
    Folder *server = nullptr;
    RBLeaf *chan = nullptr;
    RBLeaf *x = nullptr;

    // The order of these calls fixes the row numbers used throughout the tests. Server joins
    // Networks after Libera and OFTC, which makes it row 3 and its child row 4.
    Tree()
    {
        networks->setName(QStringLiteral("Networks"));
        other->setName(QStringLiteral("Other"));
        libera = networks->addLeafWithName(QStringLiteral("Libera"));
        oftc = networks->addLeafWithName(QStringLiteral("OFTC"));
        // Built by hand because addLeafWithName() makes leaves, and this row has to be something
        // with children that is not a group.
        server = RBRepresentedObject::create<Folder>();
        server->setName(QStringLiteral("Server"));
        networks->addChild(server);
        chan = RBRepresentedObject::create<RBLeaf>();
        chan->setName(QStringLiteral("#chan"));
        server->addChild(chan);
        x = other->addLeafWithName(QStringLiteral("x"));
    }
    QList<RBTreeRepresentedObject *> roots() const { return {networks.get(), other.get()}; }
};

// Counts how often the list asks for a menu and returns its own one, so a test can compare
// addresses and see that exactly this menu came back.
class MenuSource : public RBSourceListDelegate
{
public:
    int asked = 0;
    QMenu menu;
    QMenu *contextualMenuForSourceList(RBSourceListView *) override
    {
        ++asked;
        return &menu;
    }
};

class SourceListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        model.setRootObjects(tree.roots());
        view.setModel(&model);
        view.resize(240, 300);
        view.show();
        view.expandAll();
        // Two groups, three children of Networks, one of Server and one of Other make 7. A failure
        // here is fatal and keeps the test body from running with row numbers that no longer fit.
        ASSERT_EQ(view.numberOfRows(), 7);
    }

    QPoint rowCenter(int row) const { return view.visualRect(view.indexOfRow(row)).center(); }
    // Goes through the rows the view currently shows, from the list visibleRows() returns, so a
    // selected item below a collapsed parent would not be reported.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : view.visibleRows()) {
            if (view.selectionModel()->isSelected(index))
                rows << view.rowOfIndex(index);
        }
        return rows;
    }
    void sendMouse(QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
    {
        // A mouse event names the button that caused it separately from the buttons held down. A
        // move is caused by none, so a drag is a move with the left button in `buttons`, and a
        // hover is one with nothing held.
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Declaration order matters: members are destroyed in reverse, so the view goes first, then
    // the model, and the tree they show last.
    Tree tree;
    RBRepresentedObjectModel model;
    RBSourceListView view;
};

TEST_F(SourceListTest, DeleteAndBackspacePostOnceEach)
{
    QList<RBNotification> posted;
    auto token = RBNotificationCenter::defaultCenter().addObserver(
        RBSourceListDeleteNotification, [&](const RBNotification &note) { posted << note; });
    view.selectRow(1);
    QTest::keyClick(&view, Qt::Key_Delete);
    // The count is read right after the key press without running an event loop, so the
    // notification must be posted while the key is handled.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].object.value<QObject *>(), &view);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(selectedRows(), QList<int>{1}) << "the keys do nothing else";
    // Networks still has its three children: the list announces the wish to delete and leaves the
    // deletion to observers.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 3);
}

TEST_F(SourceListTest, SelectionKeepsTheFirstRowAndRefusesGroups)
{
    sendMouse(QEvent::MouseButtonPress, rowCenter(1), Qt::LeftButton);
    sendMouse(QEvent::MouseMove, rowCenter(2), Qt::LeftButton);
    sendMouse(QEvent::MouseMove, rowCenter(3), Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, rowCenter(3), Qt::NoButton);
    EXPECT_EQ(selectedRows(), QList<int>{1}) << "a drag over three rows keeps the first";

    // Row 5 is the group Other. Besides not being selected itself, it clears the row kept from the
    // drag before.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCenter(5));
    EXPECT_TRUE(selectedRows().isEmpty()) << "a click on a group selects nothing";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCenter(6));
    EXPECT_EQ(selectedRows(), QList<int>{6});

    // The first proposed row decides. Rows 2 and 5 give 2, but rows 0 and 1 give nothing, even
    // though row 1 is a leaf that could be selected: the group in front of it is not skipped.
    const QModelIndexList proposal{view.indexOfRow(2), view.indexOfRow(5)};
    EXPECT_EQ(view.selectionForProposedSelection(proposal), QModelIndexList{view.indexOfRow(2)});
    EXPECT_TRUE(view.selectionForProposedSelection({view.indexOfRow(0), view.indexOfRow(1)}).isEmpty());
}

TEST_F(SourceListTest, ContextMenuOnlyOnRows)
{
    MenuSource source;
    view.setSourceListDelegate(&source);
    view.selectRow(2);
    // Ten pixels under the last row, a point inside the viewport that belongs to no row.
    const QPoint below(10, view.visualRect(view.indexOfRow(6)).bottom() + 10);
    QContextMenuEvent outside(QContextMenuEvent::Mouse, below, view.viewport()->mapToGlobal(below));
    QApplication::sendEvent(view.viewport(), &outside);
    EXPECT_EQ(source.asked, 0) << "no menu below the last row";
    EXPECT_EQ(selectedRows(), QList<int>{2});

    // Row 2 is selected beforehand, so ending up with just row 4 shows that the selection is
    // replaced and not extended.
    EXPECT_EQ(view.menuForEvent(rowCenter(4)), &source.menu);
    EXPECT_EQ(source.asked, 1);
    EXPECT_EQ(selectedRows(), QList<int>{4}) << "the row is selected alone first";
}

TEST_F(SourceListTest, HoveredRowFollowsTheMouse)
{
    // Before the first mouse event the value is 0, not the -1 that later stands for no row.
    EXPECT_EQ(view.hoveredRow(), 0);
    sendMouse(QEvent::MouseMove, rowCenter(3), Qt::NoButton);
    EXPECT_EQ(view.hoveredRow(), 3);
    sendMouse(QEvent::MouseMove, QPoint(10, view.viewport()->height() - 2), Qt::NoButton);
    EXPECT_EQ(view.hoveredRow(), -1) << "below the rows";
    sendMouse(QEvent::MouseMove, rowCenter(1), Qt::NoButton);
    EXPECT_EQ(view.hoveredRow(), 1);
    // Leaving the viewport is tested with the mouse last over row 1, so the -1 cannot be left over
    // from the position below the rows.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(view.hoveredRow(), -1);
}

TEST_F(SourceListTest, FirstColumnFollowsTheViewportAndRowsWithoutIndicatorStayOpen)
{
    // The list starts 240 wide, so the first pass widens it and the second narrows it. The column
    // has to follow both ways, staying 3 px short of the viewport.
    for (int width : {260, 180}) {
        view.resize(width, 300);
        QApplication::processEvents();
        EXPECT_EQ(view.header()->sectionSize(0), view.viewport()->width() - 3) << width;
    }

    const QModelIndex server = view.indexOfRow(3);
    view.collapse(server);
    EXPECT_TRUE(view.isExpanded(server)) << "a row that is no group does not collapse";
    // Collapsing the group hides Libera, OFTC, Server and #chan, which leaves Networks, Other and
    // x: 3 rows.
    view.collapse(view.indexOfRow(0));
    EXPECT_FALSE(view.isExpanded(model.index(0, 0)));
    EXPECT_EQ(view.numberOfRows(), 3);
}

TEST_F(SourceListTest, ASelectedRowIsHighlightedAcrossItsWidthAndItsNameStandsOut)
{
    // Leaf rows at two depths: OFTC (under a group) and #chan (one deeper).
    for (int row : {2, 4}) {
        view.selectRow(row);
        QApplication::processEvents();
        const QImage shot = view.viewport()->grab().toImage();
        const QRect rect = view.visualRect(view.indexOfRow(row));
        // One pixel below the row's top edge, where the highlight is expected without letters over
        // it, so the samples compare pure background.
        const int y = rect.top() + 1;
        // Column 2 lies in the indentation left of the cell. Equal colours here and near the right
        // edge mean that the highlight is not limited to the cell's own rectangle.
        const QRgb indent = shot.pixel(2, y);
        const QRgb end = shot.pixel(view.viewport()->width() - 6, y);
        // Row 1 is selected in neither pass and so supplies the normal background.
        const QRgb unselected = shot.pixel(view.viewport()->width() - 6, view.visualRect(view.indexOfRow(1)).top() + 1);
        EXPECT_EQ(end, indent) << "row " << row << ": the highlight reaches the end of the row";
        EXPECT_NE(end, unselected) << "row " << row;
        // The name's strokes differ clearly from the highlight under them.
        int strongest = 0;
        // Looks for the pixel of the row whose grey value is furthest from the highlight, on a
        // scale of 0 to 255. A name drawn in a colour close to the highlight stays under the limit
        // of 90.
        for (int x = rect.left(); x < rect.right(); ++x)
            for (int line = rect.top(); line <= rect.bottom(); ++line)
                strongest = std::max(strongest, std::abs(qGray(shot.pixel(x, line)) - qGray(end)));
        EXPECT_GT(strongest, 90) << "row " << row << ": the name is drawn pale";
    }
}

// --- state kept in the user defaults ------------------------------------------

// The fixture tree in a source list, collapsed, nothing selected.
struct TreeInView
{
    // As in the fixture, the tree comes first so that it is destroyed after the model and the view
    // that use it.
    Tree tree;
    RBRepresentedObjectModel model;
    RBSourceListView view;
    TreeInView()
    {
        model.setRootObjects(tree.roots());
        view.setModel(&model);
    }
};

QStringList storedList(const QString &key)
{
    QStringList list;
    for (const QVariant &value : RBUserDefaults::standardUserDefaults()->listValue(key))
        list << value.toString();
    return list;
}

TEST(SourceListState, QuittingWritesExpansionAndSelection)
{
    TreeInView shown;
    auto &[tree, model, view] = shown;
    // The autosave name is the key for the expanded rows; the selection goes under the same name
    // with "Selection" appended.
    view.setAutosaveName(QStringLiteral("QuitList"));
    view.expand(model.index(0, 0));
    // With just Networks expanded the rows are Networks, Libera, OFTC, Server, Other, so row 2 is
    // OFTC.
    view.selectRow(2);
    // Emits the signal without ending the application. The direct connection makes the call finish
    // before the stored lists are read below.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(storedList(QStringLiteral("QuitList")), QStringList{tree.networks->uniqueIdentifier()});
    EXPECT_EQ(storedList(QStringLiteral("QuitListSelection")), QStringList{tree.oftc->uniqueIdentifier()});
}

TEST(SourceListState, TheNotificationRestoresStoredState)
{
    TreeInView shown;
    auto &[tree, model, view] = shown;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Three kinds of identifier: Server, hidden under the collapsed Networks; Other, a visible
    // root; and one that belongs to no object and must be ignored.
    defaults->setValue(QStringLiteral("RestoreList"),
                       QStringList{tree.server->uniqueIdentifier(), tree.other->uniqueIdentifier(),
                                   QStringLiteral("gone")});
    defaults->setValue(QStringLiteral("RestoreListSelection"), QStringList{tree.x->uniqueIdentifier()});
    view.setAutosaveName(QStringLiteral("RestoreList"));
    RBNotificationCenter::defaultCenter().post(RBApplicationDidFinishLaunchingNotification);
    EXPECT_TRUE(view.isExpanded(model.indexForObject(tree.other.get())));
    EXPECT_FALSE(view.isExpanded(model.indexForObject(tree.server)))
        << "only rows shown when the restore starts take part";
    // The object x lies below Other, which this same restore has just expanded.
    EXPECT_EQ(view.selectedState(), QStringList{tree.x->uniqueIdentifier()});

    // Identifiers that match nothing empty the selection.
    view.restoreSelectedStateWithArray({QStringLiteral("gone")});
    EXPECT_TRUE(view.selectedState().isEmpty());
}

TEST(SourceListState, EmptyStateExpandsEverythingAndSelectsRowOneOrZero)
{
    TreeInView shown;
    auto &[tree, model, view] = shown;
    // An empty list means that nothing was stored, so it opens the whole tree and does not
    // collapse it. Row 1 is then selected, here Libera, since row 0 is a group.
    view.restoreExpandedStateWithArray({});
    EXPECT_EQ(view.numberOfRows(), 7);
    EXPECT_EQ(view.selectedState(), QStringList{tree.libera->uniqueIdentifier()});

    std::unique_ptr<RBGroup> lone(RBRepresentedObject::create<RBGroup>());
    RBRepresentedObjectModel single;
    single.setRootObjects({lone.get()});
    RBSourceListView one;
    one.setModel(&single);
    one.restoreExpandedStateWithArray({});
    // With a single row there is no row 1, so row 0 is selected, although it is a group and a
    // click on one selects nothing.
    EXPECT_EQ(one.selectedState(), QStringList{lone->uniqueIdentifier()});
}

TEST(SourceListState, InitialExpansionWaitsForRows)
{
    Tree tree;
    RBRepresentedObjectModel model;
    RBSourceListView view;
    view.setModel(&model);
    // The model is still empty, so there is nothing to expand yet. The request has to stay pending
    // until rows arrive.
    view.initExpansion();
    EXPECT_EQ(view.numberOfRows(), 0);
    // The roots arrive 250 ms later. The timer fires because qWaitFor() below keeps processing
    // events; it returns as soon as all 7 rows are there and gives up after 20 seconds.
    QTimer::singleShot(250, &model, [&] { model.setRootObjects(tree.roots()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.numberOfRows() == 7; }, 20000));
    EXPECT_EQ(view.selectedState(), QStringList{tree.libera->uniqueIdentifier()});
}

TEST(TreeSelection, FindsObjectsInTheModelsOrder)
{
    Tree tree;
    RBRepresentedObjectModel model;
    model.setRootObjects(tree.roots());
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.sort(0, Qt::DescendingOrder);

    // The path lists the row at each level from the root down: Networks is 0, Server is 2 within
    // it, #chan is 0 within Server.
    EXPECT_EQ(RBTreeSelection::indexPathToObject(&model, tree.chan), (QList<int>{0, 2, 0}));
    // Descending: Other, Networks; under Networks: Server, OFTC, Libera.
    EXPECT_EQ(RBTreeSelection::indexPathToObject(&sorted, tree.chan), (QList<int>{1, 0, 0}));
    // In the sorted model Networks is the second root, 1, and Libera the last of its three
    // children, 2. The path depends on the model asked, not on the order in the tree.
    EXPECT_EQ(RBTreeSelection::indexPathToObject(&sorted, tree.libera), (QList<int>{1, 2}));
    EXPECT_TRUE(RBTreeSelection::indexPathToObject(&sorted, nullptr).isEmpty());

    RBSourceListView view;
    view.setModel(&sorted);
    view.expandAll();
    // Two rows under different parents are selected together here. The selection model is set
    // directly, so the one-row limit that applies to a mouse drag does not come into play.
    RBTreeSelection::setSelectedObjects(view.selectionModel(), {tree.x, tree.oftc});
    EXPECT_EQ(view.selectedState(), (QStringList{tree.x->uniqueIdentifier(), tree.oftc->uniqueIdentifier()}));
    QObject stranger;
    RBTreeSelection::setSelectedObjects(view.selectionModel(), {&stranger});
    EXPECT_TRUE(view.selectedState().isEmpty()) << "unknown objects empty the selection";
    // Goes from object to index and back through the sorting proxy, so the lookup must work for
    // indexes that are not the source model's own.
    EXPECT_EQ(RBTreeSelection::objectForIndex(RBTreeSelection::indexForObject(&sorted, tree.oftc)), tree.oftc);
}

} // namespace

} // namespace source_list_view_test
