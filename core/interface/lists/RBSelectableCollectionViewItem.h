#pragma once
// A collection item that passes its selection on to its view: a view with a
// writable "selected" property is told when the item's selection differs
// from what the view shows, and repainted. Archiving keeps nothing: a
// decoded item is a plain new one.

#include "core/utilities/storage/RBCoder.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class RBSelectableCollectionViewItem : public QObject, public RBCoding
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)
public:
    explicit RBSelectableCollectionViewItem(QObject *parent = nullptr);

    QWidget *view() const { return m_view; }
    void setView(QWidget *view) { m_view = view; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QString className() const override { return QStringLiteral("RBSelectableCollectionViewItem"); }
    void encodeWithCoder(RBCoder &) const override {}
    void initWithCoder(RBCoder &) override {}

Q_SIGNALS:
    void selectedChanged(bool selected);

private:
    QPointer<QWidget> m_view;
    bool m_selected = false;
};
