#pragma once
// Find in the chat page in front: the main window goes into its search mode
// and the page looks for the field's text, forward, ignoring case, wrapping
// around at the end.

#include "core/utilities/observing/RBSharedObject.h"

#include <QPointer>

class ZVFindController : public RBSharedObject
{
    Q_OBJECT
public:
    ZVFindController() = default;
    static ZVFindController *shared();

    // The search field (its "text" is searched when find() gets no field).
    QObject *searchField() const { return m_searchField; }
    void setSearchField(QObject *field) { m_searchField = field; }

    // Searches the active chat page for the text of `field` (a widget with a
    // "text" property, e.g. a QLineEdit).
    void find(QObject *field);

private:
    QPointer<QObject> m_searchField;
};
