/*
 * Tracks which user row is under the pointer and delays forgetting it. Mouse moves and scrolling
 * both go through pointerMovedTo(), which sets the hovered row or, outside the viewport, starts
 * the exit check. That check loops between mouseExited() and outCallBack() until the pointer is
 * found outside, with m_scheduled keeping a single one pending.
 */
#include "gui/windows/tables/ZVUserlistTableView.h"

#include "gui/core/base/ZVDelayScheduler.h"

#include <QCursor>
#include <QScrollBar>

namespace {
std::function<QPoint()> &pointerProbe()
{
    static std::function<QPoint()> probe;
    return probe;
}

QPoint pointer()
{
    return pointerProbe() ? pointerProbe()() : QCursor::pos();
}
} // namespace

ZVUserlistTableView::ZVUserlistTableView(QWidget *parent) : AGNonRespondingBehaviour<ZVUserListView>(parent)
{
    // Scrolling under a still pointer changes the row under it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The flag stays set from entry until the exit check clears it, so scrolling with the
        // pointer elsewhere starts no checks.
        if (m_inside)
            pointerMovedTo(pointer());
    });
}

void ZVUserlistTableView::setPointerProbe(std::function<QPoint()> probe)
{
    pointerProbe() = std::move(probe);
}

bool ZVUserlistTableView::pointerInside(const QPoint &global) const
{
    return viewport()->rect().contains(viewport()->mapFromGlobal(global));
}

void ZVUserlistTableView::pointerMovedTo(const QPoint &global)
{
    if (!pointerInside(global)) {
        mouseExited();
        return;
    }
    setLastPointer(global);
    setHoveredRow(rowAt(viewport()->mapFromGlobal(global).y()));
}

void ZVUserlistTableView::enterEvent(QEnterEvent *event)
{
    m_inside = true;
    viewport()->update();
    AGNonRespondingBehaviour<ZVUserListView>::enterEvent(event);
}

void ZVUserlistTableView::mouseMoveEvent(QMouseEvent *event)
{
    m_inside = true;
    pointerMovedTo(event->globalPosition().toPoint());
    // The row tracking of the non-responding table, then the table itself
    // (the user-list view's own hover handling is replaced above).
    setMouseOverView(true);
    const int row = rowIndexAt(event->position().toPoint()).row();
    setMouseOverRow(row);
    if (row != lastOverRow()) {
        updateRow(lastOverRow());
        updateRow(row);
        setLastOverRow(row);
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void ZVUserlistTableView::leaveEvent(QEvent *event)
{
    setMouseOverView(false);
    // Needs the old row number, so it comes before the reset below.
    updateRow(lastOverRow());
    setMouseOverRow(-1);
    setLastOverRow(-1);
    mouseExited();
    QAbstractItemView::leaveEvent(event);
}

void ZVUserlistTableView::mouseExited()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    ZVDelayScheduler::shared()->schedule(this, 0.1, QStringLiteral("outCallBack"), [this] { outCallBack(); });
}

void ZVUserlistTableView::outCallBack()
{
    m_scheduled = false;
    if (pointerInside(pointer())) {
        // Still here (or back): look again later.
        m_scheduled = true;
        // Each wait is 0.1 s: a pointer leaving at 0 is checked at 0.1, and if it is back,
        // mouseExited() runs at 0.2 and the next check at 0.3. The flag is cleared first, or
        // mouseExited() would return at once and the loop would end.
        ZVDelayScheduler::shared()->schedule(this, 0.1, QStringLiteral("mouseExited"), [this] {
            m_scheduled = false;
            mouseExited();
        });
        return;
    }
    m_inside = false;
    setHoveredRow(-1);
    viewport()->update();
}
