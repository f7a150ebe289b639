/*
 * Keeps an item's selected flag and hands it to the view through Qt's property system, so the view
 * needs no special base class.
 */
#include "core/interface/lists/RBSelectableCollectionViewItem.h"

#include "core/utilities/observing/RBNumberValue.h"

#include <QMetaProperty>

RB_CODING_CLASS(RBSelectableCollectionViewItem);

RBSelectableCollectionViewItem::RBSelectableCollectionViewItem(QObject *parent) : QObject(parent) {}

void RBSelectableCollectionViewItem::setSelected(bool selected)
{
    // Runs before the check for an unchanged flag, so a repeated call still updates a view that
    // was set later, without emitting the signal.
    if (QWidget *view = m_view.data()) {
        const QMetaObject *meta = view->metaObject();
        const int index = meta->indexOfProperty("selected");
        if (index >= 0 && meta->property(index).isWritable()) {
            if (RBBoolValue(view->property("selected")) != selected) {
                view->setProperty("selected", selected);
                view->update();
            }
        }
    }
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit selectedChanged(selected);
}
