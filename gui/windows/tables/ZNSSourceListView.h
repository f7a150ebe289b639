#pragma once
// The main window's source list: connections as group rows (selectable)
// with their chats below. It never takes the keyboard (typed keys go to the
// input line), asks the menus for its context menu, shows "No\nChannels"
// when empty, lets a disconnected connection's offline sign (the rightmost
// 22 points of its row) reconnect it, and drags rows: to reorder them within
// their level, files onto a query to send them, queries to the buddy and
// ignore windows, and out of the list to delete them.

#include "core/interface/lists/RBSourceListView.h"
#include "gui/windows/tables/ZVSourceListChoices.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>

#include <memory>

class QMenu;
class ZVConnectionUI;

class ZNSSourceListView : public RBSourceListView
{
    Q_OBJECT
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
public:
    explicit ZNSSourceListView(QWidget *parent = nullptr);
    ~ZNSSourceListView() override;

    bool isGroupObject(const QObject *object) const override;
    bool canSelectGroups() const override { return true; }
    bool shouldShowDisclosureIndicator(const QModelIndex &) const override { return true; }

    // Set when the list has no rows and no placeholder to show.
    bool isEmpty() const { return m_isEmpty; }
    // Shown centred while the list has no rows ("" for none).
    virtual QString placeholder() const;

    // The menu for the selection, from the list's delegate; without one the
    // row's chat menu (a connection row: its console's). No row, no menu.
    // An unselected row becomes the only selected one first.
    QMenu *menuForEvent(const QPoint &pos) override;

    // --- dragging ----------------------------------------------------------------------
    // The pasteboard for dragging these rows (null: no drag); remembered
    // for the end of the drag.
    QMimeData *writeItems(const QModelIndexList &rows);
    const ZVSourceListChoices::DragPayload &pasteboard() const { return m_pasteboard; }
    // Where a drop at a viewport point goes, with the child index it asks for.
    ZVSourceListChoices::DropPlace dropPlaceAt(const QPoint &pos, QModelIndex *parent, int *childIndex) const;
    Qt::DropAction validateDrop(const QMimeData *data, const QPoint &pos) const;
    bool acceptDrop(const QMimeData *data, const QPoint &pos);
    // A drag from here ended with the pointer at `globalPos`: outside the
    // list's grown area the dragged rows are deleted.
    void draggedImageEndedAt(const QPoint &globalPos);
    // Deletes the remembered pasteboard's rows after the warning; false
    // when the user cancelled or nothing was found.
    bool deleteRowsInPasteboard();

    // The row facts the choices work on.
    static ZVSourceListChoices::Row rowFor(const QObject *object);

Q_SIGNALS:
    void isEmptyChanged(bool empty);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ZVConnectionUI *signedConnectionAt(const QPoint &pos) const;
    // The row shown at a viewport height (-1 for none).
    qint64 visualRowAt(int y) const;
    void setSign(ZVConnectionUI *connection, const QImage &image, qint64 row);
    void resetSigns(ZVConnectionUI *except = nullptr);
    void setIsEmpty(bool empty);
    void updateRow(qint64 row);

    ZVSourceListChoices::DragPayload m_pasteboard;
    std::unique_ptr<QMenu> m_menu;
    // Connections whose sign shows rollover or pressed now, with their row.
    struct ChangedSign
    {
        QPointer<ZVConnectionUI> connection;
        qint64 row = -1;
    };
    QList<ChangedSign> m_changedSigns;
    bool m_isEmpty = false;
    // The row a left press landed on, until the press ends or drags.
    QPersistentModelIndex m_pressedRow;
    QPoint m_pressPosition;
};
