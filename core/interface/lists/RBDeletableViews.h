#pragma once
// A table and a collection view (a list in icon mode) that turn keys and
// double clicks into notifications on the default RBNotificationCenter
// (object: the view, as a QObject*), for the editors that observe them:
//
//   table:       Delete or Backspace -> RBTableViewDeleteNotification
//                Space               -> RBTableViewQuickLookNotification
//   collection:  Delete or Backspace -> RBCollectionViewDeleteNotification
//                Enter (keypad)      -> RBCollectionViewValidateNotification
//                double click        -> RBCollectionViewValidateNotification
//                Space               -> RBCollectionViewQuickLookNotification
//
// Modifiers do not matter. A key that posts gets no other handling; every
// other key (Return included) and every other click are handled as usual.
//
// RBDraggableCollectionView also takes dropped files and hands them to its
// delegate; a drop no delegate takes is refused.

#include <QListView>
#include <QPointer>
#include <QTableView>

extern const QString RBTableViewDeleteNotification;
extern const QString RBTableViewQuickLookNotification;
extern const QString RBCollectionViewDeleteNotification;
extern const QString RBCollectionViewValidateNotification;
extern const QString RBCollectionViewQuickLookNotification;

class RBDeletableTableView : public QTableView
{
    Q_OBJECT
public:
    explicit RBDeletableTableView(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class RBDeletableCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit RBDeletableCollectionView(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class RBDraggableCollectionView;

class RBDraggableCollectionViewDelegate
{
public:
    virtual ~RBDraggableCollectionViewDelegate() = default;
    // Takes the dropped data; false refuses the drop.
    virtual bool performCollectionViewDragOperation(RBDraggableCollectionView *view, const QMimeData *data) = 0;
};

class RBDraggableCollectionView : public RBDeletableCollectionView
{
    Q_OBJECT
public:
    explicit RBDraggableCollectionView(QWidget *parent = nullptr);

    RBDraggableCollectionViewDelegate *dragDelegate() const { return m_delegate; }
    void setDragDelegate(RBDraggableCollectionViewDelegate *delegate) { m_delegate = delegate; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    RBDraggableCollectionViewDelegate *m_delegate = nullptr;
};
