// Lists of the kit: which cell draws a source-list row, keys and clicks
// that post notifications, browsing a selection, the single selected
// object, dropped files, and stacking item views of varying height.
#include "core/interface/lists/MyArrayController.h"
#include "core/interface/lists/RBDeletableViews.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBLinearCollectionView.h"
#include "core/interface/lists/RBRepresentedObject.h"
#include "core/interface/lists/RBRepresentedObjectModel.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/interface/lists/RBTableColumns.h"
#include "core/utilities/observing/RBNotificationCenter.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>
#include <gtest/gtest.h>

namespace tables_test {

namespace {

// Shows which cell the column picks for an index without painting anything, so the tests can
// compare the returned pointer with cell(), groupCell() and separatorCell().
class ExposedColumn : public RBSourceListColumn
{
public:
    RBImageAndTextCell *cellFor(QWidget *view, const QModelIndex &index) const
    {
        // Only the widget is filled in; the rectangle, state and font stay at the defaults of a
        // fresh option.
        QStyleOptionViewItem option;
        option.widget = view;
        return cellForIndex(option, index);
    }
};

// Every notification of the kit's lists, as (name, object) pairs.
struct Posted
{
    QList<std::pair<QString, QObject *>> seen;
    // The handler captures this, so a Posted has to stay where it was built. Names outside the two
    // list prefixes are dropped, which keeps the exact counts below independent of other
    // notifications.
    std::unique_ptr<RBNotificationCenter::Token> token =
        RBNotificationCenter::defaultCenter().addObserver(QString(), [this](const RBNotification &n) {
            if (n.name.startsWith(QLatin1String("RBTableView")) || n.name.startsWith(QLatin1String("RBCollectionView")))
                seen.append({n.name, n.object.value<QObject *>()});
        });
};

} // namespace

TEST(SourceListColumn, GroupsSeparatorsAndRows)
{
    // The test owns both groups and hands the model plain pointers. Declared before the model and
    // view, they are destroyed after them.
    std::unique_ptr<RBGroup> networks{RBRepresentedObject::create<RBGroup>()};
    std::unique_ptr<RBGroup> separator{RBRepresentedObject::create<RBGroup>()};
    networks->setName(QStringLiteral("Networks"));
    separator->setName(RBKitSeparatorCellName);
    // A leaf carrying the separator's name, one level down: it shows that the name alone does not
    // make a row a separator, the row must also be at the top level.
    RBLeaf *namedLikeSeparator = separator->addLeafWithName(RBKitSeparatorCellName);
    networks->addLeafWithName(QStringLiteral("Libera"));
    Q_UNUSED(namedLikeSeparator)
    RBRepresentedObjectModel model;
    model.setRootObjects({networks.get(), separator.get()});
    RBSourceListView view;
    view.setModel(&model);
    auto *column = new ExposedColumn;
    // A view does not take ownership of its item delegate, so the parent is what deletes the
    // column.
    column->setParent(&view);
    // Called by hand here, before any cell is asked for.
    column->awakeFromNib();
    view.setItemDelegate(column);
    view.expandAll();
    view.resize(200, 200);

    EXPECT_EQ(RBKitSeparatorCellName, QString(5, QChar(0x2014)));
    const QModelIndex networksRow = model.index(0, 0);
    const QModelIndex liberaRow = model.index(0, 0, networksRow);
    const QModelIndex separatorRow = model.index(1, 0);
    const QModelIndex childRow = model.index(0, 0, separatorRow);
    // An invalid index also yields the ordinary cell, as checked below, so without this stop the
    // child row's check could pass for the wrong reason.
    ASSERT_TRUE(childRow.isValid());
    EXPECT_EQ(column->cellFor(&view, networksRow), column->groupCell());
    EXPECT_EQ(column->cellFor(&view, separatorRow), column->separatorCell());
    EXPECT_EQ(column->cellFor(&view, childRow), column->cell()) << "a child so named is an ordinary row";
    EXPECT_EQ(column->cellFor(&view, liberaRow), column->cell());
    EXPECT_EQ(column->cellFor(&view, QModelIndex()), column->cell());
    EXPECT_NE(dynamic_cast<RBSourceListSeparatorCell *>(column->separatorCell()), nullptr);
    EXPECT_EQ(column->cell()->font().pixelSize(), 11);

    // Painted through the view, the separator row draws its lines only.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Grabbing renders the viewport at once, which sends the expanded rows through the column's
    // painting.
    const QImage image = view.viewport()->grab().toImage();
    EXPECT_FALSE(image.isNull());

    TSSourceListColumn ts;
    ts.awakeFromNib();
    EXPECT_NE(dynamic_cast<TSSourceListCell *>(ts.cell()), nullptr);
}

TEST(DeletableViews, KeysAndClicksPostTheRightNotifications)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    RBDeletableTableView table;
    RBDeletableCollectionView collection;
    table.setModel(&model);
    collection.setModel(&model);
    // The casts give the braced list one element type; without them the two view classes would
    // leave the loop's type undeducible.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(&table), static_cast<QAbstractItemView *>(&collection)}) {
        view->resize(200, 150);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    struct Case
    {
        QAbstractItemView *view;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString posted; // empty: none, handled as usual
    };
    // Modifiers do not suppress a notification: Shift+Delete and Ctrl+Space still post. Return and
    // keypad Enter are separate keys, and only Enter on the collection validates; the table posts
    // for neither.
    const Case cases[] = {
        {&table, Qt::Key_Backspace, {}, RBTableViewDeleteNotification},
        {&table, Qt::Key_Delete, {}, RBTableViewDeleteNotification},
        {&table, Qt::Key_Space, {}, RBTableViewQuickLookNotification},
        {&table, Qt::Key_Delete, Qt::ShiftModifier, RBTableViewDeleteNotification},
        {&table, Qt::Key_Return, {}, QString()},
        {&table, Qt::Key_Enter, Qt::KeypadModifier, QString()},
        {&collection, Qt::Key_Backspace, {}, RBCollectionViewDeleteNotification},
        {&collection, Qt::Key_Delete, {}, RBCollectionViewDeleteNotification},
        {&collection, Qt::Key_Enter, Qt::KeypadModifier, RBCollectionViewValidateNotification},
        {&collection, Qt::Key_Space, Qt::ControlModifier, RBCollectionViewQuickLookNotification},
        {&collection, Qt::Key_Return, {}, QString()},
        {&collection, Qt::Key_A, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.view->metaObject()->className() << " key " << c.key);
        // The middle row of three leaves room to move either way, so a key that also reached the
        // view's own navigation could show up as a changed current row.
        c.view->setCurrentIndex(model.index(1, 0));
        // A fresh recorder for each case, made after the current index is set, so it holds only
        // what this key press posted.
        Posted posted;
        QTest::keyClick(c.view, c.key, c.modifiers);
        if (c.posted.isEmpty()) {
            EXPECT_TRUE(posted.seen.isEmpty());
        } else {
            // Has to stop the test on failure, since the next lines read the first element.
            ASSERT_EQ(posted.seen.size(), 1);
            EXPECT_EQ(posted.seen[0].first, c.posted);
            EXPECT_EQ(posted.seen[0].second, c.view);
            EXPECT_EQ(c.view->currentIndex().row(), 1) << "the key is not handled further";
        }
    }

    // Double click validates; a single click and a third click do not.
    const QPoint item = collection.visualRect(model.index(0, 0)).center();
    // One recorder spans all three clicks, so the counts add up: 0 after the single click, 1 after
    // the double click, still 1 after the third.
    Posted posted;
    QTest::mouseClick(collection.viewport(), Qt::LeftButton, {}, item);
    EXPECT_TRUE(posted.seen.isEmpty());
    QTest::mouseDClick(collection.viewport(), Qt::LeftButton, {}, item);
    ASSERT_EQ(posted.seen.size(), 1);
    EXPECT_EQ(posted.seen[0].first, RBCollectionViewValidateNotification);
    QTest::mouseClick(collection.viewport(), Qt::LeftButton, {}, item);
    EXPECT_EQ(posted.seen.size(), 1) << "a triple click is an ordinary click";
    EXPECT_EQ(collection.viewMode(), QListView::IconMode);
}

TEST(DraggableCollectionView, DroppedFilesGoToTheDelegateOrAreRefused)
{
    class Taker : public RBDraggableCollectionViewDelegate
    {
    public:
        QList<QUrl> urls;
        bool performCollectionViewDragOperation(RBDraggableCollectionView *, const QMimeData *data) override
        {
            urls = data->urls();
            return true;
        }
    };
    RBDraggableCollectionView view;
    view.resize(100, 100);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    QMimeData text;
    text.setText(QStringLiteral("hello"));

    // Plays a drag by sending the enter and the drop straight to the viewport. The first result is
    // true only if the enter was accepted with copy chosen out of the offered copy and move; the
    // second tells whether the drop was accepted.
    auto drop = [&view](const QMimeData *data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &enter);
        const bool entered = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        // sendEvent delivers synchronously, so the event can live on the stack and its accepted
        // flag is final on return.
        QApplication::sendEvent(view.viewport(), &dropEvent);
        return std::pair{entered, dropEvent.isAccepted()};
    };
    // The enter is accepted even without a delegate; the refusal comes only at the drop.
    EXPECT_EQ(drop(&files), std::pair(true, false)) << "no delegate: refused";
    Taker taker;
    view.setDragDelegate(&taker);
    EXPECT_EQ(drop(&files), std::pair(true, true));
    EXPECT_EQ(taker.urls, files.urls());
    EXPECT_EQ(drop(&text).first, false) << "only files";
}

TEST(Browsing, NextAndPreviousWrapAndStartFromTheEnds)
{
    QStandardItemModel model;
    for (int i = 0; i < 5; ++i) {
        auto *item = new QStandardItem(QString::number(i));
        // Objects are ten times the row, so row 3 holds 30 and a row number returned by mistake
        // would not match.
        item->setData(i * 10, RBModelObjectRole);
        model.appendRow(item);
    }
    QItemSelectionModel selection(&model);
    auto selectedRows = [&selection] {
        QList<int> rows;
        for (const QModelIndex &index : selection.selectedRows())
            rows.append(index.row());
        // The selection model promises no order for its rows, so they are sorted before comparing.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto select = [&](QList<int> rows) {
        selection.clearSelection();
        for (int row : rows)
            selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    struct Case
    {
        QList<int> before;
        bool next;
        int after;
    };
    // With five rows, next from 4 wraps to 0 and previous from 0 wraps to 4. A selection of
    // several rows counts like none: {1, 3} goes to 0 or 4, not to a neighbour of either row.
    const Case cases[] = {
        {{2}, true, 3},  {{4}, true, 0},  {{}, true, 0},     {{1, 3}, true, 0},
        {{2}, false, 1}, {{0}, false, 4}, {{}, false, 4},    {{1, 3}, false, 4},
    };
    for (const Case &c : cases) {
        select(c.before);
        c.next ? RBBrowsing::selectNext(&selection) : RBBrowsing::selectPrevious(&selection);
        EXPECT_EQ(selectedRows(), QList<int>{c.after}) << (c.next ? "next" : "previous");
    }
    // Without rows there is nothing to wrap to, and the selection must stay empty.
    QStandardItemModel empty;
    QItemSelectionModel none(&empty);
    RBBrowsing::selectNext(&none);
    EXPECT_TRUE(none.selectedRows().isEmpty());

    // The controller's selected object.
    MyArrayController controller(&selection);
    select({3});
    EXPECT_EQ(controller.selectedObject(), QVariant(30));
    select({1, 3});
    EXPECT_EQ(controller.selectedObject(), QVariant(30)) << "several: the last selected row's object";
    controller.selectPrevious();
    // Rows 1 and 3 were selected, so previous starts from the end: row 4, whose object is 40.
    EXPECT_EQ(controller.selectedObject(), QVariant(40));
    // The string belongs to no row of the model, yet the controller must report it back.
    controller.setSelectedObject(QStringLiteral("kept"));
    EXPECT_EQ(controller.selectedObject(), QVariant(QStringLiteral("kept")));
}

namespace {

// An item that accepts whatever width it is offered and answers with its own height, which a test
// can change later.
class HeightItem : public RBLinearCollectionViewItem
{
public:
    using RBLinearCollectionViewItem::RBLinearCollectionViewItem;
    int height = 0;
    QSize sizeForViewWithProposedSize(const QSize &proposed) const override { return QSize(proposed.width(), height); }
};

// Builds one item per content object and reads the object's number as the item's height, so the
// content {20, 40, 10} describes the whole layout.
class Stack : public RBLinearCollectionView
{
public:
    QList<QWidget *> views;
    RBLinearCollectionViewItem *newItemForRepresentedObject(const QVariant &object) override
    {
        auto *item = new HeightItem(object);
        item->height = object.toInt();
        auto *view = new QWidget;
        views.append(view);
        item->setView(view);
        return item;
    }
    // Deletes every view ever made, including those a new layout has detached and left without a
    // parent. It runs before the base destructor, and a deleted child widget removes itself from
    // its parent, so none is deleted twice.
    ~Stack() override { qDeleteAll(views); }
};

} // namespace

TEST(LinearCollectionView, StacksItemsByTheirHeights)
{
    Stack stack;
    stack.resize(200, 50);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    stack.setContent({20, 40, 10});
    // Lays out directly, so the items and positions can be read on the next line without running
    // the event loop.
    stack.layoutCollectionView();
    ASSERT_EQ(stack.items().size(), 3);
    QList<int> ys;
    for (const QVariant &object : stack.content())
        ys.append(stack.itemForObject(object)->view()->y());
    // Each item starts where the previous one ends: 0, then 0 + 20 = 20, then 20 + 40 = 60. The
    // last height of 10 brings the document to 70.
    EXPECT_EQ(ys, (QList<int>{0, 20, 60}));
    EXPECT_EQ(stack.documentView()->height(), 70);
    EXPECT_EQ(stack.itemForObject(40)->view()->height(), 40);
    // 25 lies between 20 and 60, the second item's span; 75 is below the document's end at 70.
    EXPECT_EQ(stack.itemAtPoint(QPoint(5, 25)), stack.itemForObject(40));
    EXPECT_EQ(stack.itemAtPoint(QPoint(5, 75)), nullptr);

    // Scrolling: down to show the last item's bottom, up to show the first.
    stack.scrollObjectToVisible(10);
    const int visible = stack.viewport()->height();
    // The last item ends at 70, so the offset is 70 less the visible height, or 0 if everything
    // fits.
    EXPECT_EQ(stack.verticalScrollBar()->value(), std::max(0, 70 - visible));
    stack.scrollObjectToVisible(20);
    EXPECT_EQ(stack.verticalScrollBar()->value(), 0);

    // A changed height shows after the next pass.
    static_cast<HeightItem *>(stack.itemForObject(20))->height = 30;
    // This only marks the layout as outdated; the pass itself runs from the event loop, hence the
    // wait.
    stack.noteSizeForItemsChanged();
    EXPECT_TRUE(stack.needsLayout());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.needsLayout(); }, 10000));
    // The first item grew from 20 to 30 and pushes the second down by 10, making the total 80.
    // Items are still looked up by their content value, not by their height.
    EXPECT_EQ(stack.itemForObject(40)->view()->y(), 30);
    EXPECT_EQ(stack.documentView()->height(), 80);

    // A new layout replaces the items; the old views leave the stack.
    QWidget *oldView = stack.itemForObject(10)->view();
    stack.setContent({5});
    stack.layoutCollectionView();
    EXPECT_EQ(stack.items().size(), 1);
    // The pointer is still valid because Stack keeps its views until its own destruction; the
    // layout only takes them out of the widget tree.
    EXPECT_EQ(oldView->parentWidget(), nullptr);
    EXPECT_EQ(stack.documentView()->height(), 5);

    RBLinearCollectionView plain;
    plain.setContent({1, 2});
    plain.layoutCollectionView();
    EXPECT_TRUE(plain.items().isEmpty()) << "the base makes no items";
}

} // namespace tables_test
