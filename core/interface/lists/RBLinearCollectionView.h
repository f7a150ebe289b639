#pragma once
// A vertical collection view that stacks one item view per object of its
// content, each as high as its item asks, in a scroll area. Subclasses
// supply the items (newItemForRepresentedObject); items size their views
// (sizeForViewWithProposedSize).

#include <QPointer>
#include <QScrollArea>
#include <QVariant>

class RBLinearCollectionView;

class RBLinearCollectionViewItem : public QObject
{
    Q_OBJECT
public:
    explicit RBLinearCollectionViewItem(const QVariant &representedObject, QObject *parent = nullptr);

    QWidget *view() const { return m_view; }
    // The view is the item's to show, not to own.
    void setView(QWidget *view) { m_view = view; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    // A new item with the same view, object and selection.
    virtual RBLinearCollectionViewItem *copy() const;
    // Takes the view off the collection view; forgets the object.
    void removeFromCollectionView();
    // Whether the focus is on the item's view or inside it.
    bool isFirstResponder() const;

    // The size the view needs; the base takes the proposal.
    virtual QSize sizeForViewWithProposedSize(const QSize &proposed) const { return proposed; }

private:
    QPointer<QWidget> m_view;
    QVariant m_representedObject;
    bool m_selected = false;
};

class RBLinearCollectionView : public QScrollArea
{
    Q_OBJECT
public:
    explicit RBLinearCollectionView(QWidget *parent = nullptr);
    ~RBLinearCollectionView() override;

    QVariantList content() const { return m_content; }
    void setContent(const QVariantList &content) { m_content = content; }
    QList<RBLinearCollectionViewItem *> items() const { return m_items; }
    bool needsLayout() const { return m_needsLayout; }
    void setNeedsLayout(bool needsLayout) { m_needsLayout = needsLayout; }
    // The widget the item views stack in.
    QWidget *documentView() const { return widget(); }

    // New items for the content, then stacked.
    void layoutCollectionView();
    // Stacks the items' views top to bottom.
    void doLayout();
    // Lays out again on the next pass of the event loop.
    void noteSizeForItemsChanged();

    // The caller owns the item; the base makes none.
    virtual RBLinearCollectionViewItem *newItemForRepresentedObject(const QVariant &object);

    RBLinearCollectionViewItem *itemForObject(const QVariant &object) const;
    // The first item, in content order, whose view holds `point` (document
    // coordinates).
    RBLinearCollectionViewItem *itemAtPoint(const QPoint &point) const;
    // Scrolls just enough to show the object's item view.
    void scrollObjectToVisible(const QVariant &object);
    void setNeedsDisplayForItems(const QList<RBLinearCollectionViewItem *> &items);
    void setNeedsDisplayForSelectedItems();
    // Whether the focus is in the view (tracked: the view repaints when it
    // changes).
    bool isFirstResponder() const;

protected:
    bool event(QEvent *event) override;

private:
    void focusMoved();

    QVariantList m_content;
    QList<RBLinearCollectionViewItem *> m_items;
    bool m_needsLayout = false;
    bool m_firstResponder = false;
};
