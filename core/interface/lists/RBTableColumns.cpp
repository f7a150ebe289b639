/*
 * Item delegates for list columns that differ in the cells they install. RBSourceListColumn and
 * RBTableListColumn pass no cell to the base class and install theirs in awakeFromNib.
 * RBSourceListColumn also picks a cell for each row, by asking the view whether it is a group.
 */
#include "core/interface/lists/RBTableColumns.h"

#include "core/interface/lists/RBSourceListView.h"

const QString RBKitSeparatorCellName = QStringLiteral("\u2014\u2014\u2014\u2014\u2014");

RBSourceListColumn::RBSourceListColumn(QObject *parent) : RBImageAndTextDelegate(nullptr, parent) {}

void RBSourceListColumn::awakeFromNib()
{
    // defaultCell is virtual, so TSSourceListColumn gets its own cell from this same setup. Called
    // from the constructor, it would not reach the subclass.
    std::unique_ptr<RBImageAndTextCell> data = defaultCell();
    data->setFont(RBTextCell::systemFont(11));
    setCell(std::move(data));
    auto group = std::make_unique<RBSourceListGroupCell>();
    group->setFont(RBTextCell::systemFont(11));
    setGroupCell(std::move(group));
    setSeparatorCell(std::make_unique<RBSourceListSeparatorCell>());
}

std::unique_ptr<RBImageAndTextCell> RBSourceListColumn::defaultCell() const
{
    return std::make_unique<RBSourceListCell>();
}

RBImageAndTextCell *RBSourceListColumn::cellForIndex(const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    const auto *view = qobject_cast<const RBSourceListView *>(option.widget);
    if (!index.isValid() || !view || !view->isGroupIndex(index))
        return cell();
    const QObject *object = RBSourceListView::observedObjectForIndex(index);
    const QVariant name = object ? object->property("name") : QVariant();
    // A separator is a group whose name equals RBKitSeparatorCellName. A leaf of that name has
    // already returned with the plain cell.
    if (separatorCell() && name.isValid() && name.toString() == RBKitSeparatorCellName)
        return separatorCell();
    return groupCell() ? groupCell() : cell();
}

std::unique_ptr<RBImageAndTextCell> TSSourceListColumn::defaultCell() const
{
    return std::make_unique<TSSourceListCell>();
}

RBImageAndTextColumn::RBImageAndTextColumn(QObject *parent)
    : RBImageAndTextDelegate(std::make_unique<RBImageAndTextCell>(), parent)
{
}

// Installs a new cell, so settings made on the former one do not carry over.
void RBImageAndTextColumn::applyCell(bool sourceListStyle)
{
    auto cell = std::make_unique<RBImageAndTextCell>();
    cell->setStringValue(QString());
    cell->setHighlightMode(sourceListStyle);
    setCell(std::move(cell));
}

RBTableListColumn::RBTableListColumn(QObject *parent) : RBImageAndTextDelegate(nullptr, parent) {}

// Unlike in RBSourceListColumn, the caller chooses the font, and there is no group or separator
// cell.
void RBTableListColumn::awakeFromNib(const QFont &font)
{
    auto cell = std::make_unique<RBSourceListCell>();
    cell->setFont(font);
    setCell(std::move(cell));
}
