/*
 * Keeps the height of a text line equal to what its wrapped text needs. Text changes, width
 * changes and collapsing pass through forceAutosize() to autosizeHeight(), which cuts growth that
 * exceeds the room, fixes the new height and hands the growth to the enclosing frames. m_sizing
 * marks the time the height is being set, so that a resize it causes does not start another pass.
 */
#include "gui/windows/input/HMVerticallyExpandingField.h"

#include "gui/windows/input/HMVerticallyExpandingView.h"

#include <QLoggingCategory>
#include <QResizeEvent>
#include <QTextBlock>

#include <limits>

Q_LOGGING_CATEGORY(lcExpanding, "zerovan.gui.input")

HMVerticallyExpandingField::HMVerticallyExpandingField(QWidget *parent) : AGInputView(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(m_minHeight));
}

QString HMVerticallyExpandingField::flexibleHeightWarning()
{
    return QStringLiteral(
        "Warning: IFVerticallyExpandingTextField: Vertical autosizing option in Interface Builder interferes with "
        "this class's functionality and has been temporarily disabled.  Turn off this option for all "
        "IFVerticallyExpandingTextFields in Interface Builder to prevent this warning.");
}

void HMVerticallyExpandingField::awakeFromNib()
{
    AGInputView::awakeFromNib();
    dropFlexibleHeight();
    m_minHeight = height();
    m_superviewsExpandOnGrowth = true;
    m_collapsed = false;
}

void HMVerticallyExpandingField::dropFlexibleHeight()
{
    // The constructor already sets a fixed vertical policy, so the warning appears only if the
    // policy was changed before awakeFromNib().
    QSizePolicy policy = sizePolicy();
    if (policy.verticalPolicy() == QSizePolicy::Fixed)
        return;
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    qCWarning(lcExpanding).noquote() << flexibleHeightWarning();
}

void HMVerticallyExpandingField::setMinHeight(double height)
{
    m_minHeight = height;
}

void HMVerticallyExpandingField::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    // Set before forceAutosize(), which reads the flag to choose between height 0 and the measured
    // height.
    m_collapsed = collapsed;
    setVisible(!collapsed);
    forceAutosize();
}

double HMVerticallyExpandingField::layoutHeight() const
{
    double total = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        total += blockBoundingRect(block).height();
    return total;
}

void HMVerticallyExpandingField::forceAutosize()
{
    autosizeHeight(layoutHeight());
}

void HMVerticallyExpandingField::autosizeHeight(double layoutHeight)
{
    if (m_sizing)
        return;
    const double h0 = height();
    // With a minimum of 22, a text height of 15 gives 22 and one of 34 gives 39.
    double h = m_collapsed ? 0 : qMax(layoutHeight + 5, m_minHeight);
    double growth = h - h0;
    if (growth == 0)
        return;
    // The room left above the limit; the 5 points the frames took at the
    // limit do not count against it.
    double room = m_room ? m_room() : std::numeric_limits<double>::infinity();
    // If one frame took 5 points after the field used 16 of 20, the provider would give -1. Adding
    // the 5 back gives 4, so the next pass arrives at the same height instead of a smaller one.
    for (QWidget *up = parentWidget(); auto *frame = qobject_cast<HMVerticallyExpandingView *>(up);
         up = up->parentWidget())
        if (frame->isOffsetForBottom())
            room += HMVerticallyExpandingView::BottomOffset;
    bool touched = false;
    if (!m_collapsed && growth > room) {
        touched = true;
        // From 39 to a wanted 76 the growth is 37; with room for 20, h becomes 76 - (37 - 20 + 4)
        // = 55, a growth of 16. Negative room shrinks the field, but not below m_minHeight.
        h = qMax(h - (growth - room + LimitMargin), m_minHeight);
        growth = h - h0;
    }
    m_sizing = true;
    setFixedHeight(int(h));
    m_sizing = false;
    if (m_superviewsExpandOnGrowth)
        autosizeSuperviewOfView(this, growth, touched);
}

void HMVerticallyExpandingField::autosizeSuperviewOfView(QWidget *view, double growth, bool touchedBottom)
{
    // Layouts keep the other views in place; each frame on the way up takes
    // the growth (and its 5 points at the limit).
    for (QWidget *up = view->parentWidget(); auto *frame = qobject_cast<HMVerticallyExpandingView *>(up);
         up = up->parentWidget())
        frame->frameWithGrowth(growth, touchedBottom);
}

void HMVerticallyExpandingField::textDidChange()
{
    // The height is settled before the base class handles the change.
    forceAutosize();
    AGInputView::textDidChange();
}

void HMVerticallyExpandingField::resizeEvent(QResizeEvent *event)
{
    AGInputView::resizeEvent(event);
    // A new width wraps the text again.
    if (event->oldSize().width() != event->size().width() && !m_sizing)
        forceAutosize();
}
