#pragma once
// The user list's table: the non-responding table over the user list's
// view (which the hover card follows). The pointer leaving does not clear
// the hovered row at once: 0.1 s later, and again every 0.1 s while the
// pointer is still over the list, a check clears it once the pointer is
// gone, so moving onto the hover card and back keeps it. Scrolling under a
// still pointer moves the hovered row.

#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/tables/AGNonRespondingTableView.h"

class ZVUserlistTableView : public AGNonRespondingBehaviour<ZVUserListView>
{
    Q_OBJECT
public:
    explicit ZVUserlistTableView(QWidget *parent = nullptr);

    bool inside() const { return m_inside; }
    bool scheduled() const { return m_scheduled; }
    // Where the pointer is (global); tests replace it.
    static void setPointerProbe(std::function<QPoint()> probe);

    // The exit check.
    void outCallBack();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void pointerMovedTo(const QPoint &global);
    bool pointerInside(const QPoint &global) const;

    bool m_inside = false;
    bool m_scheduled = false;
};
