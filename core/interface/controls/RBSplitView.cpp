/*
 * Keeps the divider of a two-pane view within limits, whichever way it is moved. The custom handle
 * and the grab view's event filter both turn the pointer into a divider position and call
 * dragDivider(), which asks the delegate for the limits before moving the splitter. A resize goes
 * to the delegate too, which sets both pane sizes. The delegate holds no state of its own and
 * checks on each call whether its rules apply.
 */
#include "core/interface/controls/RBSplitView.h"

#include <QMouseEvent>
#include <QSplitterHandle>

RB_SHARED_CLASS(RBSplitViewDelegate);

namespace {

// Drags through the view's own rules.
class RBSplitViewHandle : public QSplitterHandle
{
public:
    RBSplitViewHandle(Qt::Orientation orientation, RBSplitView *parent) : QSplitterHandle(orientation, parent) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            auto *view = static_cast<RBSplitView *>(splitter());
            // Remembers how far from the divider the press landed, so that it does not jump to the
            // pointer. A press at 152 on a divider at 150 gives 2, and a move to 180 then asks for
            // 178.
            m_offset = int(view->mapFromGlobal(event->globalPosition()).x()) - view->dividerPosition(view->indexOf(this));
            m_dragging = true;
        }
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton))
            return;
        auto *view = static_cast<RBSplitView *>(splitter());
        const int position = int(view->mapFromGlobal(event->globalPosition()).x()) - m_offset;
        // QSplitterHandle's own move handler is not called, because it would move the divider
        // without the delegate's limits.
        view->dragDivider(position, view->indexOf(this));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_dragging = false;
        QSplitterHandle::mouseReleaseEvent(event);
    }

private:
    int m_offset = 0;
    bool m_dragging = false;
};

} // namespace

bool RBSplitViewDelegate::applies(const QSplitter *splitter)
{
    return splitter && splitter->orientation() == Qt::Horizontal && splitter->count() == 2;
}

int RBSplitViewDelegate::constrainMaxCoordinate(const QSplitter *splitter, int proposed, int dividerIndex) const
{
    if (!applies(splitter) || dividerIndex != 0)
        return proposed;
    return std::min(proposed, kMaximum);
}

int RBSplitViewDelegate::constrainMinCoordinate(const QSplitter *splitter, int proposed, int dividerIndex) const
{
    int value = proposed;
    if (applies(splitter) && dividerIndex == 0)
        value = std::max(proposed, kMinimum);
    // The lower bound of 0 holds even where the pane rules do not apply.
    return std::max(value, 0);
}

void RBSplitViewDelegate::resizeSubviews(QSplitter *splitter) const
{
    if (!applies(splitter))
        return;
    // At a width of 500 with a left pane of 300 and a divider of 1, the left pane becomes 220 and
    // the right one 279. In a very narrow view the right size stops at 0 instead of going
    // negative.
    const int left = std::clamp(splitter->widget(0)->width(), kMinimum, kMaximum);
    const int right = std::max(0, splitter->width() - left - splitter->handleWidth());
    splitter->setSizes({left, right});
}

QRect RBSplitViewDelegate::additionalEffectiveRectOfDivider(const RBSplitView *splitter, int) const
{
    const QWidget *grab = splitter ? splitter->grabView() : nullptr;
    if (!grab)
        return QRect();
    return QRect(grab->mapTo(splitter, QPoint(0, 0)), grab->size());
}

RBSplitView::RBSplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(1);
    // Stops a drag from folding a pane away to nothing.
    setChildrenCollapsible(false);
}

void RBSplitView::awakeFromNib()
{
    if (RBSplitViewDelegate::applies(this))
        m_delegate = sharedInstance<RBSplitViewDelegate>();
}

void RBSplitView::setGrabView(QWidget *view)
{
    // Without this the former grab view would go on sending its events through this filter.
    if (m_grabView)
        m_grabView->removeEventFilter(this);
    m_grabView = view;
    if (view) {
        view->installEventFilter(this);
        view->setCursor(Qt::SplitHCursor);
    }
}

void RBSplitView::dragDivider(int position, int index)
{
    // The delegate numbers dividers from 0; the splitter's handles from 1.
    if (m_delegate) {
        // The minimum is applied last, so it would win if the two limits ever conflicted.
        position = m_delegate->constrainMaxCoordinate(this, position, index - 1);
        position = m_delegate->constrainMinCoordinate(this, position, index - 1);
    }
    moveSplitter(position, index);
}

int RBSplitView::dividerPosition(int index) const
{
    const QList<int> widths = sizes();
    int position = contentsRect().x();
    // Adds up the panes before the divider and the handles between them, but not the divider's own
    // handle. Three panes of 100 with a handle of 1 put divider 2 at 100 + 100 + 1 = 201. Panes of
    // zero width add no handle.
    for (int i = 0; i < index && i < widths.size(); ++i)
        position += widths[i] + (i > 0 && widths[i] > 0 ? handleWidth() : 0);
    return position;
}

QSplitterHandle *RBSplitView::createHandle()
{
    return new RBSplitViewHandle(orientation(), this);
}

void RBSplitView::resizeEvent(QResizeEvent *event)
{
    // The base class must lay out the panes first, since the delegate starts from the left pane's
    // new width.
    QSplitter::resizeEvent(event);
    if (m_delegate)
        m_delegate->resizeSubviews(this);
}

bool RBSplitView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grabView && m_delegate && RBSplitViewDelegate::applies(this)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_grabbing = true;
            m_grabOffset = int(mapFromGlobal(mouse->globalPosition()).x()) - dividerPosition(1);
            // Returning true keeps the press from the grab view itself; moves and the release are
            // held back in the same way while the grab lasts.
            return true;
        }
        case QEvent::MouseMove:
            if (m_grabbing) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                dragDivider(int(mapFromGlobal(mouse->globalPosition()).x()) - m_grabOffset, 1);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_grabbing) {
                m_grabbing = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QSplitter::eventFilter(watched, event);
}
