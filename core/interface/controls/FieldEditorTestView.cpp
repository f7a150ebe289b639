/*
 * Fits a line edit to its text on each text change and whenever editing finishes. The fitted width
 * is applied first and then checked against the designed limit, which is either a width or a right
 * margin. The margin comes from the geometry at construction, on awakeFromNib() or after a change
 * of parent.
 */
#include "core/interface/controls/FieldEditorTestView.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

FieldEditorTestView::FieldEditorTestView(QWidget *parent) : FieldEditorTestView(QRect(0, 0, 100, 22), parent) {}

FieldEditorTestView::FieldEditorTestView(const QRect &frame, QWidget *parent)
    : QLineEdit(parent), m_defaultFrame(frame)
{
    setGeometry(frame);
    connect(this, &QLineEdit::textChanged, this, &FieldEditorTestView::sizeToFit);
    connect(this, &QLineEdit::editingFinished, this, &FieldEditorTestView::sizeToFit);
    updateDefaultMargins();
}

void FieldEditorTestView::awakeFromNib()
{
    updateDefaultMargins();
}

void FieldEditorTestView::updateDefaultMargins()
{
    // A field at x 20, 100 wide, in a parent 300 wide has a margin of 180.
    if (const QWidget *parent = parentWidget())
        m_defaultRightMargin = parent->width() - (x() + width());
}

void FieldEditorTestView::resetFrameToDefault()
{
    int newWidth = m_defaultFrame.width();
    // If that parent grows to 400, the width becomes 400 - (20 + 180) = 200.
    if (m_widthSizable && parentWidget())
        newWidth = int(parentWidget()->width() - (x() + m_defaultRightMargin));
    setGeometry(x(), y(), std::max(0, newWidth), height());
}

int FieldEditorTestView::fittingWidth() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins() + contentsMargins();
    const int textWidth = fontMetrics().horizontalAdvance(displayText()) + 4 + margins.left() + margins.right();
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, height()), this).width();
}

void FieldEditorTestView::sizeToFit()
{
    // An empty field that still has focus skips this branch and shrinks instead.
    if (text().isEmpty() && !hasFocus()) {
        resetFrameToDefault();
        return;
    }
    setGeometry(x(), y(), fittingWidth(), height());
    if (m_widthSizable) {
        if (parentWidget() && parentWidget()->width() - (x() + width()) < m_defaultRightMargin)
            resetFrameToDefault();
    } else if (width() > m_defaultFrame.width()) {
        resetFrameToDefault();
    }
}

bool FieldEditorTestView::event(QEvent *event)
{
    const bool handled = QLineEdit::event(event);
    if (event->type() == QEvent::ParentChange)
        updateDefaultMargins();
    return handled;
}
