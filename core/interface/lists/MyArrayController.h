#pragma once
// Browsing and the single selected object of a list, on a
// QItemSelectionModel over the rows of a model's top level.
//
// selectNext / selectPrevious: with exactly one row selected, the next
// (previous) row, wrapping at the ends; otherwise the first (last) row;
// with no rows, nothing.
//
// MyArrayController keeps `selectedObject`: the row's object (its
// objectRole data) while exactly one row is selected, else none; read while
// none is kept, it answers the last selected row's object.

#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace RBBrowsing {
void selectNext(QItemSelectionModel *selection);
void selectPrevious(QItemSelectionModel *selection);
} // namespace RBBrowsing

class MyArrayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant selectedObject READ selectedObject WRITE setSelectedObject NOTIFY selectedObjectChanged)
public:
    explicit MyArrayController(QItemSelectionModel *selection, QObject *parent = nullptr);

    QItemSelectionModel *selectionModel() const { return m_selection; }
    // The role that holds a row's object (RBModelObjectRole unless set).
    int objectRole() const { return m_objectRole; }
    void setObjectRole(int role) { m_objectRole = role; }

    QVariant selectedObject() const;
    void setSelectedObject(const QVariant &object);

    void selectNext() { RBBrowsing::selectNext(m_selection); }
    void selectPrevious() { RBBrowsing::selectPrevious(m_selection); }

Q_SIGNALS:
    void selectedObjectChanged();

private:
    void selectionIndexesChanged();
    QVariant objectForRow(int row) const;

    QPointer<QItemSelectionModel> m_selection;
    int m_objectRole;
    QVariant m_selectedObject;
};
