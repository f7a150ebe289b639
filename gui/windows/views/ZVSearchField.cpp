/*
 * Remembers the newest field in a pointer that clears itself, and lets the base class edit the
 * text before listeners hear of a key.
 */
#include "gui/windows/views/ZVSearchField.h"

#include <QKeyEvent>

namespace {
QPointer<ZVSearchField> s_sharedSearchField;
} // namespace

ZVSearchField::ZVSearchField(QWidget *parent) : QLineEdit(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    s_sharedSearchField = this;
}

ZVSearchField::~ZVSearchField() = default;

ZVSearchField *ZVSearchField::sharedField() { return s_sharedSearchField; }

void ZVSearchField::keyPressEvent(QKeyEvent *event)
{
    // Also drops a selection, which the key would otherwise replace.
    if (!hasFocus())
        end(false);
    QLineEdit::keyPressEvent(event);
    emit find(this);
}
