#pragma once
// Tables that never take the keyboard: typed keys go on to the input line,
// the row under the pointer is tracked (only the rows it leaves and enters
// are drawn again), a right click selects the row under it (alone, unless it
// was selected) and opens the user menu, and an empty table shows its
// model's "placeholderString" property centred. The behaviour is a template
// so that tables with other bases (the user list) share it.

#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/people/ZVUserInfoController.h"

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QTreeView>

#include <type_traits>

namespace AGNonResponding {
// Draws `text` bold 24 pixels, light grey, centred in `frame`, each line
// truncated in the middle when too wide.
void drawPlaceholder(QPainter *painter, const QFont &base, const QRect &frame, const QString &text);
// The model's "placeholderString", when it has rows none.
QString placeholderFor(const QAbstractItemModel *model);
} // namespace AGNonResponding

template<class Base>
class AGNonRespondingBehaviour : public Base
{
public:
    explicit AGNonRespondingBehaviour(QWidget *parent = nullptr) : Base(parent)
    {
        Base::setFocusPolicy(Qt::NoFocus);
        Base::setMouseTracking(true);
        Base::viewport()->setMouseTracking(true);
    }

    bool mouseOverView() const { return m_mouseOverView; }
    void setMouseOverView(bool over) { m_mouseOverView = over; }
    int mouseOverRow() const { return m_mouseOverRow; }
    void setMouseOverRow(int row) { m_mouseOverRow = row; }
    int lastOverRow() const { return m_lastOverRow; }
    void setLastOverRow(int row) { m_lastOverRow = row; }
    int trackingTag() const { return m_trackingTag; }
    void setTrackingTag(int tag) { m_trackingTag = tag; }
    // The rows being dragged, only while a drag starts.
    QModelIndexList draggedRows() const { return m_draggedRows; }

    // The menu for a right click at `pos` (viewport): none below the rows.
    virtual QMenu *menuForEvent(const QPoint &pos)
    {
        const QModelIndex index = rowIndexAt(pos);
        if (!index.isValid() || !Base::selectionModel())
            return nullptr;
        if (!Base::selectionModel()->isRowSelected(index.row(), index.parent()))
            Base::selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
        if (ZVUserInfoController *card = ZVUserInfoController::existing())
            card->hide();
        return ZCController::shared()->userMenu();
    }

protected:
    // The first cell of the row at the point's height (whatever the column).
    QModelIndex rowIndexAt(const QPoint &pos) const
    {
        if constexpr (std::is_base_of_v<QTableView, Base>) {
            const int row = Base::rowAt(pos.y());
            return row < 0 || !Base::model() ? QModelIndex() : Base::model()->index(row, 0, Base::rootIndex());
        } else {
            const QModelIndex index = Base::indexAt(QPoint(qMax(0, Base::viewport()->width() / 2), pos.y()));
            return index.isValid() ? index.siblingAtColumn(0) : index;
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (TQAllInOneController *main = TQAllInOneController::existing())
            if (main->forwardEvent(this, event)) {
                event->accept();
                return;
            }
        Base::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (QMenu *menu = menuForEvent(event->pos()))
            menu->popup(event->globalPos());
        event->accept();
    }

    void enterEvent(QEnterEvent *event) override
    {
        m_mouseOverView = true;
        Base::enterEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_mouseOverView || Base::viewport()->rect().contains(event->position().toPoint())) {
            m_mouseOverView = true;
            m_mouseOverRow = rowIndexAt(event->position().toPoint()).row();
            if (m_mouseOverRow != m_lastOverRow) {
                updateRow(m_lastOverRow);
                updateRow(m_mouseOverRow);
                m_lastOverRow = m_mouseOverRow;
            }
        }
        Base::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        m_mouseOverView = false;
        updateRow(m_lastOverRow);
        m_mouseOverRow = -1;
        m_lastOverRow = -1;
        Base::leaveEvent(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        Base::paintEvent(event);
        const QString text = AGNonResponding::placeholderFor(Base::model());
        if (text.isEmpty())
            return;
        QPainter painter(Base::viewport());
        AGNonResponding::drawPlaceholder(&painter, Base::font(), Base::viewport()->rect(), text);
    }

    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override
    {
        Base::selectionChanged(selected, deselected);
        // Cells draw their own selection: the whole view follows.
        Base::viewport()->update();
    }

    void startDrag(Qt::DropActions actions) override
    {
        if (Base::selectionModel())
            m_draggedRows = Base::selectionModel()->selectedRows();
        Base::startDrag(actions);
        m_draggedRows.clear();
    }

    void updateRow(int row)
    {
        if (row < 0 || !Base::model())
            return;
        const QRect rect = Base::visualRect(Base::model()->index(row, 0, Base::rootIndex()));
        Base::viewport()->update(QRect(0, rect.top(), Base::viewport()->width(), rect.height()));
    }

private:
    QModelIndexList m_draggedRows;
    int m_trackingTag = 0;
    bool m_mouseOverView = false;
    int m_mouseOverRow = -1;
    int m_lastOverRow = -1;
};

class AGNonRespondingTableView : public AGNonRespondingBehaviour<QTableView>
{
    Q_OBJECT
public:
    explicit AGNonRespondingTableView(QWidget *parent = nullptr);
    // Sets the flag as the pointer entering does.
    void setMouseOver(bool over);
};
