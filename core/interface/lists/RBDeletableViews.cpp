/*
 * Turns key presses and double clicks into notifications that carry the view, and lets a
 * collection view take dropped URLs. Both key handlers translate the event through actionForKey(),
 * post and accept, or leave the event to the Qt base class. For drags, the enter and move handlers
 * only check for URLs; the delegate decides at the drop.
 */
#include "core/interface/lists/RBDeletableViews.h"

#include "core/utilities/observing/RBNotificationCenter.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>

const QString RBTableViewDeleteNotification = QStringLiteral("RBTableViewDeleteNotification");
const QString RBTableViewQuickLookNotification = QStringLiteral("RBTableViewQuickLookNotification");
const QString RBCollectionViewDeleteNotification = QStringLiteral("RBCollectionViewDeleteNotification");
const QString RBCollectionViewValidateNotification = QStringLiteral("RBCollectionViewValidateNotification");
const QString RBCollectionViewQuickLookNotification = QStringLiteral("RBCollectionViewQuickLookNotification");

namespace {

enum class KeyAction { None, Delete, Validate, QuickLook };

// Looks at the key alone, so modifiers change nothing, and one table serves both views.
KeyAction actionForKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return KeyAction::Delete;
    case Qt::Key_Enter: // the keypad's Enter; Return is not one
        return KeyAction::Validate;
    case Qt::Key_Space:
        return KeyAction::QuickLook;
    default:
        return KeyAction::None;
    }
}

void post(const QString &name, QObject *view)
{
    // The parameter's type makes the QVariant hold a QObject pointer, not the subclass, so
    // observers must extract it as one.
    RBNotificationCenter::defaultCenter().post(name, QVariant::fromValue(view));
}

} // namespace

RBDeletableTableView::RBDeletableTableView(QWidget *parent) : QTableView(parent) {}

void RBDeletableTableView::keyPressEvent(QKeyEvent *event)
{
    switch (actionForKey(event)) {
    case KeyAction::Delete:
        post(RBTableViewDeleteNotification, this);
        event->accept();
        return;
    case KeyAction::QuickLook:
        post(RBTableViewQuickLookNotification, this);
        event->accept();
        return;
    // Validate lands here as well: the table posts nothing for the keypad's Enter and leaves it to
    // Qt.
    default:
        QTableView::keyPressEvent(event);
    }
}

RBDeletableCollectionView::RBDeletableCollectionView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
}

void RBDeletableCollectionView::keyPressEvent(QKeyEvent *event)
{
    switch (actionForKey(event)) {
    case KeyAction::Delete:
        post(RBCollectionViewDeleteNotification, this);
        event->accept();
        return;
    case KeyAction::Validate:
        post(RBCollectionViewValidateNotification, this);
        event->accept();
        return;
    case KeyAction::QuickLook:
        post(RBCollectionViewQuickLookNotification, this);
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void RBDeletableCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt reports a click count of exactly two this way; a third click comes
    // as an ordinary press.
    post(RBCollectionViewValidateNotification, this);
    // The base class is not called, so its own double-click handling, such as the doubleClicked
    // signal, does not take place.
    event->accept();
}

RBDraggableCollectionView::RBDraggableCollectionView(QWidget *parent) : RBDeletableCollectionView(parent)
{
    setAcceptDrops(true);
    // In a scroll area, drags arrive at the viewport, so it has to accept drops as well as the
    // view.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void RBDraggableCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RBDraggableCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    // The check is repeated because Qt asks again on each move. The base class is bypassed, so the
    // model's own drop rules have no say.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RBDraggableCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void RBDraggableCollectionView::dropEvent(QDropEvent *event)
{
    // The delegate is asked last, and only for URLs. It is a plain pointer the view does not own,
    // so it must outlive the view or be reset to null.
    if (m_delegate && event->mimeData()->hasUrls() && m_delegate->performCollectionViewDragOperation(this, event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}
