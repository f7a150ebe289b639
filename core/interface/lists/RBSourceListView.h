#pragma once
// The kit's source list: group rows (disclosure indicators only on groups,
// unselectable unless canSelectGroups), separator rows, Delete and Backspace
// posting RBSourceListDeleteNotification (object: the view), a contextual
// menu from the source-list delegate, rows rowHeight + 2 high, the first
// column kept at the viewport width - 3, and the row under the mouse
// (`hoveredRow`) for hover drawing.
//
// Rows are painted by an RBImageAndTextDelegate with the source-list cells.
// The hooks isGroupObject, isSeparatorObject, canSelectGroups,
// shouldShowDisclosureIndicator, frameOfCell and menuForEvent are for
// subclasses.

#include "core/interface/lists/RBExpansionAwareOutlineView.h"

class QMenu;
class RBSourceListView;

extern const QString RBSourceListDeleteNotification; // "RBSourceListDeleteNotification"; object: the view

class RBSourceListDelegate
{
public:
    virtual ~RBSourceListDelegate() = default;
    // The menu for a contextual click on a row (the row is then selected
    // alone); null for none.
    virtual QMenu *contextualMenuForSourceList(RBSourceListView *sourceList) = 0;
};

class RBSourceListView : public RBExpansionAwareOutlineView
{
    Q_OBJECT
    Q_PROPERTY(qint64 hoveredRow READ hoveredRow WRITE setHoveredRow NOTIFY hoveredRowChanged)
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
public:
    explicit RBSourceListView(QWidget *parent = nullptr);
    ~RBSourceListView() override;

    // The row under the mouse: -1 after the mouse left, 0 before it first
    // moved or left.
    qint64 hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(qint64 row);

    // Rows are this + 2 high.
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    RBSourceListDelegate *sourceListDelegate() const { return m_sourceListDelegate; }
    void setSourceListDelegate(RBSourceListDelegate *delegate) { m_sourceListDelegate = delegate; }

    // A row's object is a group (an RBGroup by default) / a separator (none
    // by default).
    virtual bool isGroupObject(const QObject *object) const;
    virtual bool isSeparatorObject(const QObject *object) const;
    bool isGroupIndex(const QModelIndex &index) const;
    bool isSeparatorIndex(const QModelIndex &index) const;
    // Groups may be selected; the base answers false.
    virtual bool canSelectGroups() const { return false; }
    // Rows without an indicator cannot be collapsed; the base shows it on
    // groups only.
    virtual bool shouldShowDisclosureIndicator(const QModelIndex &index) const;
    // The selection made from a proposal: unchanged when groups may be
    // selected, else its first row when that is no group, else nothing.
    QModelIndexList selectionForProposedSelection(const QModelIndexList &proposal) const;

    // Where a row's cell is drawn: a group row without an indicator moves
    // one indentation step left (same width).
    virtual QRect frameOfCell(const QModelIndex &index, const QRect &rect) const;

    // The menu for a contextual click at `pos` (viewport coordinates): none
    // below the rows (the selection stays); on a row, that row is selected
    // alone and the delegate gives the menu.
    virtual QMenu *menuForEvent(const QPoint &pos);

    // Expands the first row's item, selects row 1 when there are two rows,
    // then expands everything.
    void initSelection();
    // Expands every row shown now.
    void initSelection2();

Q_SIGNALS:
    void hoveredRowChanged(qint64 row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // The first column's width after a resize (also resets the count-pill
    // caches).
    virtual void columnDidResize();

private:
    void mouseExited();
    void refuseCollapse(const QModelIndex &index);
    QModelIndex rowIndexAtY(int y) const;

    qint64 m_hoveredRow = 0;
    int m_rowHeight = 17;
    RBSourceListDelegate *m_sourceListDelegate = nullptr;
};
