/*
 * Builds one item per content object and stacks the items' views in a document widget inside the
 * scroll area. layoutCollectionView throws away the old items, asks newItemForRepresentedObject
 * for new ones and ends in doLayout, which only arranges the views of the items at hand. Size
 * changes take the shorter path: noteSizeForItemsChanged queues a single doLayout, with
 * m_needsLayout marking that one is due. Setting the content alone changes nothing on screen until
 * a layout runs. Separately, the view follows the application's focus changes to repaint when it
 * gains or loses focus.
 */
#include "core/interface/lists/RBLinearCollectionView.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

RBLinearCollectionViewItem::RBLinearCollectionViewItem(const QVariant &representedObject, QObject *parent)
    : QObject(parent), m_representedObject(representedObject)
{
}

RBLinearCollectionViewItem *RBLinearCollectionViewItem::copy() const
{
    // Both items then point at the same widget, so removing either from the collection view hides
    // it for both. The new item has no parent; the caller must delete it.
    auto *item = new RBLinearCollectionViewItem(m_representedObject);
    item->setView(m_view);
    item->setSelected(m_selected);
    return item;
}

void RBLinearCollectionViewItem::removeFromCollectionView()
{
    if (m_view) {
        m_view->hide();
        // The view is detached, not deleted: without a parent it lives on until its owner deletes
        // it.
        m_view->setParent(nullptr);
    }
    m_representedObject = QVariant();
}

bool RBLinearCollectionViewItem::isFirstResponder() const
{
    const QWidget *focus = QApplication::focusWidget();
    return m_view && focus && (focus == m_view || m_view->isAncestorOf(focus));
}

RBLinearCollectionView::RBLinearCollectionView(QWidget *parent) : QScrollArea(parent)
{
    setWidget(new QWidget);
    // doLayout sizes the document itself; a resizable one would be stretched by the scroll area.
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, &RBLinearCollectionView::focusMoved);
}

RBLinearCollectionView::~RBLinearCollectionView()
{
    // Only the items are deleted here. Views still stacked in the document are its children and
    // are destroyed along with it.
    qDeleteAll(m_items);
}

RBLinearCollectionViewItem *RBLinearCollectionView::newItemForRepresentedObject(const QVariant &)
{
    return nullptr;
}

void RBLinearCollectionView::layoutCollectionView()
{
    // Painting is held back so that the emptied document never shows between removal and the new
    // stack.
    setUpdatesEnabled(false);
    // Views come off while their items still exist, since deleting an item leaves its view where
    // it is.
    for (RBLinearCollectionViewItem *item : std::as_const(m_items))
        item->removeFromCollectionView();
    qDeleteAll(m_items);
    m_items.clear();
    for (const QVariant &object : std::as_const(m_content))
        if (RBLinearCollectionViewItem *item = newItemForRepresentedObject(object))
            m_items.append(item);
    doLayout();
    setUpdatesEnabled(true);
    update();
}

void RBLinearCollectionView::doLayout()
{
    // Cleared first, so a layout still waiting in the event queue finds nothing to do.
    m_needsLayout = false;
    QWidget *document = widget();
    // Everything in the document is detached, including views whose objects have left the content;
    // those still wanted are put back at the end.
    const QList<QWidget *> children = document->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        (*it)->hide();
        (*it)->setParent(nullptr);
    }
    const int width = viewport()->width();
    int y = 0;
    QList<QWidget *> stacked;
    for (const QVariant &object : std::as_const(m_content)) {
        RBLinearCollectionViewItem *item = itemForObject(object);
        QWidget *view = item ? item->view() : nullptr;
        if (!view)
            continue;
        // The item is offered the viewport's width and its view's present height, and its answer
        // is used as it is. Views 40 and 25 high start at y 0 and 40 and make the document 65
        // high.
        const QSize size = item->sizeForViewWithProposedSize(QSize(width, view->height()));
        view->setGeometry(0, y, size.width(), size.height());
        y += size.height();
        stacked.append(view);
    }
    document->resize(width, y);
    for (QWidget *view : std::as_const(stacked)) {
        view->setParent(document);
        // Changing a widget's parent hides it, so it must be shown again.
        view->show();
    }
}

void RBLinearCollectionView::noteSizeForItemsChanged()
{
    // Calls made before the queued layout runs collapse into one: ten size changes in a row cause
    // one doLayout.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_needsLayout)
                doLayout();
        },
        Qt::QueuedConnection);
}

// Searches by QVariant equality and returns the first match, so content objects must differ from
// each other for each to reach its own item.
RBLinearCollectionViewItem *RBLinearCollectionView::itemForObject(const QVariant &object) const
{
    for (RBLinearCollectionViewItem *item : m_items)
        if (item->representedObject() == object)
            return item;
    return nullptr;
}

RBLinearCollectionViewItem *RBLinearCollectionView::itemAtPoint(const QPoint &point) const
{
    for (const QVariant &object : m_content) {
        RBLinearCollectionViewItem *item = itemForObject(object);
        if (item && item->view() && item->view()->geometry().contains(point))
            return item;
    }
    return nullptr;
}

void RBLinearCollectionView::scrollObjectToVisible(const QVariant &object)
{
    RBLinearCollectionViewItem *item = itemForObject(object);
    if (!item || !item->view())
        return;
    const QRect r = item->view()->geometry();
    const int visibleTop = verticalScrollBar()->value();
    const int visibleHeight = viewport()->height();
    // -1 means the view is already in sight and nothing moves. With 200 visible from 100, a view
    // at 280 that is 50 high scrolls to 280 + 50 - 200 = 130, which brings its bottom edge just
    // into view.
    int target = -1;
    if (visibleTop > r.y())
        target = r.y();
    else if (r.y() + r.height() > visibleTop + visibleHeight)
        target = r.y() + r.height() - visibleHeight;
    if (target >= 0)
        verticalScrollBar()->setValue(target); // the scroll bar keeps it in range
}

void RBLinearCollectionView::setNeedsDisplayForItems(const QList<RBLinearCollectionViewItem *> &items)
{
    for (RBLinearCollectionViewItem *item : items)
        if (item->view())
            item->view()->update();
}

void RBLinearCollectionView::setNeedsDisplayForSelectedItems()
{
    QList<RBLinearCollectionViewItem *> selected;
    for (RBLinearCollectionViewItem *item : std::as_const(m_items))
        if (item->isSelected())
            selected.append(item);
    setNeedsDisplayForItems(selected);
}

bool RBLinearCollectionView::isFirstResponder() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Unlike the item's own test, this also requires the window to be active.
    return focus && isActiveWindow() && (focus == this || isAncestorOf(focus));
}

void RBLinearCollectionView::focusMoved()
{
    const bool now = isFirstResponder();
    // The signal comes for focus moves anywhere in the application; only a change for this view
    // causes a repaint.
    if (now == m_firstResponder)
        return;
    m_firstResponder = now;
    viewport()->update();
    widget()->update();
}

bool RBLinearCollectionView::event(QEvent *event)
{
    // The base class handles the resize first, so the queued layout reads the viewport's new
    // width.
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Resize && !m_items.isEmpty())
        noteSizeForItemsChanged();
    return handled;
}
