#pragma once
// Paints list rows with the kit's image-and-text cells: each row's
// RBRepresentation (RBRepresentationRole; else its display text) is given to
// the cell with the row's selected state on every paint, so a representation
// changed in place and set again always shows. In an RBSourceListView, group
// and separator rows take the group and separator cells when set, and rows
// are the view's rowHeight + 2 high. A representation without an icon image
// shows the resource image named by its iconName.

#include "core/interface/cells/RBImageAndTextCell.h"

#include <QStyledItemDelegate>
#include <memory>

class RBImageAndTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Without a cell, an RBSourceListCell.
    explicit RBImageAndTextDelegate(std::unique_ptr<RBImageAndTextCell> cell = nullptr, QObject *parent = nullptr);
    ~RBImageAndTextDelegate() override;

    // The cells of a source list: ordinary, group and separator rows.
    static RBImageAndTextDelegate *sourceListDelegate(QObject *parent = nullptr);

    RBImageAndTextCell *cell() const { return m_cell.get(); }
    void setCell(std::unique_ptr<RBImageAndTextCell> cell);
    RBImageAndTextCell *groupCell() const { return m_groupCell.get(); }
    void setGroupCell(std::unique_ptr<RBImageAndTextCell> cell);
    RBImageAndTextCell *separatorCell() const { return m_separatorCell.get(); }
    void setSeparatorCell(std::unique_ptr<RBImageAndTextCell> cell);

    // The cell that paints the row, given its value and state.
    RBImageAndTextCell *preparedCell(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A resource image by file name (cached; null when missing).
    static QImage imageNamed(const QString &name);

protected:
    // The cell that paints the row: in an RBSourceListView the separator and
    // group cells for such rows (when set), else the data cell.
    virtual RBImageAndTextCell *cellForIndex(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    std::unique_ptr<RBImageAndTextCell> m_cell;
    std::unique_ptr<RBImageAndTextCell> m_groupCell;
    std::unique_ptr<RBImageAndTextCell> m_separatorCell;
};
