#pragma once
// Column looks for the kit's lists, as item delegates that choose a row's
// cell:
// - RBSourceListColumn: in a source list, a group row whose model object is
//   named RBKitSeparatorCellName (five em dashes) draws as a separator, any
//   other group row as a group header; every other row (also a child with
//   that name) by the data cell, defaultCell(), in the 11 px system font.
// - TSSourceListColumn: the same with TSSourceListCell as data cell.
// - RBImageAndTextColumn: image-and-text rows, highlight mode on in source
//   lists.
// - RBTableListColumn: source-list rows in an ordinary table.

#include "core/interface/lists/RBImageAndTextDelegate.h"


extern const QString RBKitSeparatorCellName; // five U+2014 em dashes

class RBSourceListColumn : public RBImageAndTextDelegate
{
    Q_OBJECT
public:
    explicit RBSourceListColumn(QObject *parent = nullptr);

    // Installs the data, group and separator cells.
    void awakeFromNib();
    // A new data cell (hook).
    virtual std::unique_ptr<RBImageAndTextCell> defaultCell() const;

protected:
    RBImageAndTextCell *cellForIndex(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TSSourceListColumn : public RBSourceListColumn
{
    Q_OBJECT
public:
    using RBSourceListColumn::RBSourceListColumn;
    std::unique_ptr<RBImageAndTextCell> defaultCell() const override;
};

class RBImageAndTextColumn : public RBImageAndTextDelegate
{
    Q_OBJECT
public:
    explicit RBImageAndTextColumn(QObject *parent = nullptr);
    // A new, empty image-and-text cell; highlight mode when `sourceListStyle`.
    void applyCell(bool sourceListStyle);
};

class RBTableListColumn : public RBImageAndTextDelegate
{
    Q_OBJECT
public:
    explicit RBTableListColumn(QObject *parent = nullptr);
    // A new source-list cell with `font`.
    void awakeFromNib(const QFont &font);
};
