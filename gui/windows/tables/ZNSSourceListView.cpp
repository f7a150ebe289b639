/*
 * Shows connections and their chats as a list, and turns pointer events into hover marks, offline
 * sign changes, menus and drags. Mouse moves keep the hovered row and the signs in step through
 * setSign() and resetSigns(), which share m_changedSigns, and start a drag once a press has
 * travelled far enough. startDrag() records the dragged rows in m_pasteboard, and
 * draggedImageEndedAt() reads that record after the drag to decide on deletion. On the receiving
 * side validateDrop() and acceptDrop() both work from dropPlaceAt(), so the place shown while
 * hovering and the place used on release are computed alike.
 */
#include "gui/windows/tables/ZNSSourceListView.h"

#include "core/model/mirroring/ZVDirectory.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/windows/tables/AGNonRespondingTableView.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

using namespace ZVSourceListChoices;

namespace {

// The offline sign's width at the right edge of a connection row.
constexpr int SignWidth = 22;

// The buddy or ignore window, visible, under the pointer.
bool overPersonListWindow(const QPoint &globalPos)
{
    // The casts give both lists one pointer type, which the braced list needs for its element type
    // to be deduced. A list whose window was never made gives null and is passed over.
    for (ZVPersonListControllerUI *list : {static_cast<ZVPersonListControllerUI *>(ZVBuddyListUI::sharedBuddyList()),
                                           static_cast<ZVPersonListControllerUI *>(ZVFilterListUI::sharedFilterList())}) {
        QWidget *window = list ? list->existingWindow() : nullptr;
        if (window && window->isVisible() && window->frameGeometry().contains(globalPos))
            return true;
    }
    return false;
}

} // namespace

ZNSSourceListView::ZNSSourceListView(QWidget *parent) : RBSourceListView(parent)
{
    // A click in the list must not take the keyboard away from the input line.
    setFocusPolicy(Qt::NoFocus);
    setIndentation(15);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

ZNSSourceListView::~ZNSSourceListView()
{
    // The connections can outlive the view, so signs it changed are put back before it goes.
    resetSigns();
}

bool ZNSSourceListView::isGroupObject(const QObject *object) const
{
    return qobject_cast<const ZVConnectionUI *>(object) != nullptr;
}

QString ZNSSourceListView::placeholder() const
{
    // The line break splits the text into two lines, which drawPlaceholder() shortens separately
    // when the view is narrow.
    return QStringLiteral("No\nChannels");
}

// Reduces an object to plain strings that the drag and drop choices can work on without the object
// itself. A connection carries its own identifier as connectionId too, a chat that of its
// connection, and partyId is filled for a query with a known party. A null object gives an empty
// row.
Row ZNSSourceListView::rowFor(const QObject *object)
{
    Row row;
    if (!object)
        return row;
    row.className = QString::fromLatin1(object->metaObject()->className());
    if (const auto *connection = qobject_cast<const ZVAbstractConnection *>(object)) {
        row.identifier = connection->description();
        row.connectionId = row.identifier;
        row.ownNickname = connection->nickname();
    } else if (const auto *chat = qobject_cast<const ZVAbstractChannel *>(object)) {
        row.identifier = chat->description();
        row.name = chat->name();
        if (ZVAbstractConnection *connection = chat->connection()) {
            row.connectionId = connection->description();
            row.ownNickname = connection->nickname();
        }
        if (chat->isQuery())
            if (ZVAbstractPerson *party = chat->party())
                row.partyId = party->description();
    }
    return row;
}

// --- keys and menu -----------------------------------------------------------------------

void ZNSSourceListView::keyPressEvent(QKeyEvent *event)
{
    // The main window gets the key first; the list handles it itself when there is no main window
    // or it does not take the key.
    if (TQAllInOneController *main = TQAllInOneController::existing())
        if (main->forwardEvent(this, event)) {
            event->accept();
            return;
        }
    RBSourceListView::keyPressEvent(event);
}

QMenu *ZNSSourceListView::menuForEvent(const QPoint &pos)
{
    // Probes the middle of the view at the pointer's height, so a click in the indentation still
    // finds its row.
    const QModelIndex index = indexAt(QPoint(viewport()->width() / 2, pos.y()));
    if (!index.isValid() || !selectionModel())
        return nullptr;
    // Done before the menu is built, since the menu follows the selection. A click inside an
    // existing selection leaves it alone, so several rows can share one menu.
    if (!selectionModel()->isRowSelected(index.row(), index.parent()))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The menus build the menu for the whole selection (a query's row gets
    // the channel items too, several rows the items for several).
    if (RBSourceListDelegate *delegate = sourceListDelegate())
        return delegate->contextualMenuForSourceList(this);
    QObject *object = observedObjectForIndex(index);
    auto *chat = qobject_cast<ZVChannelUI *>(object);
    // A connection's row has no chat of its own, so its console supplies the menu.
    if (auto *connection = qobject_cast<ZVAbstractConnection *>(object))
        chat = qobject_cast<ZVChannelUI *>(connection->console());
    if (!chat)
        return nullptr;
    // Kept in the member because the caller receives a bare pointer, and the menu has to live on
    // after this method returns.
    m_menu = chat->contextualMenu();
    return m_menu.get();
}

// --- offline sign ---------------------------------------------------------------------------

ZVConnectionUI *ZNSSourceListView::signedConnectionAt(const QPoint &pos) const
{
    // The sign takes the last 22 pixels: in a view 200 wide, x from 178 on counts as over it.
    if (pos.x() < viewport()->width() - SignWidth)
        return nullptr;
    auto *connection = qobject_cast<ZVConnectionUI *>(observedObjectForIndex(indexAt(pos)));
    return connection && !connection->offlineImage().isNull() ? connection : nullptr;
}

qint64 ZNSSourceListView::visualRowAt(int y) const
{
    const QModelIndex index = indexAt(QPoint(viewport()->width() / 2, y));
    if (!index.isValid())
        return -1;
    // Rows of one height (the kit's list): the row follows from the offset,
    // without walking the rows above.
    const int height = uniformRowHeights() ? visualRect(index).height() : 0;
    // With rows 20 high, the list scrolled by 30 and y at 45, the row is (45 + 30) / 20 = 3. The
    // result counts rows from the top of the list, not from the top of the visible part.
    if (height > 0)
        return (y + verticalOffset()) / height;
    return rowOfIndex(index);
}

void ZNSSourceListView::updateRow(qint64 row)
{
    if (row < 0)
        return;
    const QModelIndex first = model() ? model()->index(0, 0, rootIndex()) : QModelIndex();
    const int height = uniformRowHeights() && first.isValid() ? visualRect(first).height() : 0;
    QRect rect;
    if (height > 0) {
        // The reverse of visualRowAt(): row 3 of height 20 with the list scrolled by 30 starts at
        // 3 * 20 - 30 = 30.
        rect = QRect(0, int(row) * height - verticalOffset(), viewport()->width(), height);
    } else {
        const QModelIndexList rows = visibleRows();
        if (row < rows.size())
            rect = visualRect(rows.at(int(row)));
    }
    // The full width is redrawn, because the sign sits at the right edge and the row's own
    // rectangle may begin after the indentation.
    if (rect.isValid())
        viewport()->update(QRect(0, rect.top(), viewport()->width(), rect.height()));
}

void ZNSSourceListView::setSign(ZVConnectionUI *connection, const QImage &image, qint64 row)
{
    // Pointer moves come in quickly; comparing cache keys avoids a redraw when the same image is
    // already set.
    if (connection->offlineImage().cacheKey() == image.cacheKey())
        return;
    connection->setOfflineImage(image);
    bool known = false;
    // Each connection has one entry, so going from rollover to pressed updates the row rather than
    // adding a second entry to reset.
    for (ChangedSign &changed : m_changedSigns)
        if (changed.connection == connection) {
            changed.row = row;
            known = true;
        }
    if (!known)
        m_changedSigns.append({connection, row});
    updateRow(row);
}

void ZNSSourceListView::resetSigns(ZVConnectionUI *except)
{
    // Runs backwards because removeAt() shifts the later entries down; those have already been
    // visited.
    for (qsizetype i = m_changedSigns.size() - 1; i >= 0; --i) {
        const ChangedSign changed = m_changedSigns.at(i);
        // The first test matters when except is null: without it an entry whose connection is gone
        // would equal null and stay in the list for good.
        if (changed.connection && changed.connection == except)
            continue;
        m_changedSigns.removeAt(i);
        if (!changed.connection)
            continue;
        changed.connection->resetOfflineImage();
        updateRow(changed.row);
    }
}

void ZNSSourceListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The rows' model marks no row draggable, so the list starts its own
    // drags once a press on a row has moved far enough.
    if ((event->buttons() & Qt::LeftButton) && m_pressedRow.isValid()
        && (pos - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, since exec() runs its own event loop and a further move
        // with the button held would otherwise begin another drag.
        m_pressedRow = QPersistentModelIndex();
        startDrag(Qt::MoveAction);
        event->accept();
        return;
    }
    if (!viewport()->rect().contains(pos)) {
        resetSigns();
        setHoveredRow(-1);
        RBExpansionAwareOutlineView::mouseMoveEvent(event);
        return;
    }
    // Only the rows whose hover or sign changes are drawn again.
    const qint64 before = hoveredRow();
    const qint64 row = visualRowAt(pos.y());
    if (row != before) {
        setHoveredRow(row);
        updateRow(before);
        updateRow(row);
    }
    ZVConnectionUI *signed_ = signedConnectionAt(pos);
    if (signed_)
        setSign(signed_, ZVConnectionUI::offlineSignRollover(), row);
    // Runs after setSign() and spares the sign under the pointer, so sliding from one sign to
    // another restores the first. Away from the signs signed_ is null and all of them are
    // restored.
    resetSigns(signed_);
    RBExpansionAwareOutlineView::mouseMoveEvent(event);
}

bool ZNSSourceListView::viewportEvent(QEvent *event)
{
    // Once the pointer is outside, ordinary moves no longer arrive, so a rollover sign would
    // remain lit without this.
    if (event->type() == QEvent::Leave)
        resetSigns();
    return RBSourceListView::viewportEvent(event);
}

void ZNSSourceListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A persistent index follows its row when rows above it come or go, and turns invalid if the
    // row is removed, which stops mouseMoveEvent() from dragging a row that no longer exists.
    m_pressedRow = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(pos)) : QPersistentModelIndex();
    m_pressPosition = pos;
    // In a view narrower than 44 pixels the sign's area reaches into the leftmost 22 pixels;
    // presses there select the row and do not connect.
    if (event->button() == Qt::LeftButton && pos.x() >= SignWidth)
        if (ZVConnectionUI *connection = signedConnectionAt(pos)) {
            setSign(connection, ZVConnectionUI::offlineSignPressed(), visualRowAt(pos.y()));
            connection->connect();
        }
    RBSourceListView::mousePressEvent(event);
}

void ZNSSourceListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressedRow = QPersistentModelIndex();
    RBSourceListView::mouseReleaseEvent(event);
}

// --- drawing ------------------------------------------------------------------------------------

void ZNSSourceListView::setIsEmpty(bool empty)
{
    // paintEvent() calls this on repaints, so the signal must be held back unless the value really
    // changes.
    if (m_isEmpty == empty)
        return;
    m_isEmpty = empty;
    Q_EMIT isEmptyChanged(empty);
}

void ZNSSourceListView::paintEvent(QPaintEvent *event)
{
    RBSourceListView::paintEvent(event);
    const bool hasRows = model() && model()->rowCount(rootIndex()) > 0;
    if (hasRows) {
        setIsEmpty(false);
        return;
    }
    const QString text = placeholder();
    if (text.isEmpty()) {
        setIsEmpty(true);
        return;
    }
    QPainter painter(viewport());
    AGNonResponding::drawPlaceholder(&painter, font(), viewport()->rect(), text);
}

// --- dragging -------------------------------------------------------------------------------------

QMimeData *ZNSSourceListView::writeItems(const QModelIndexList &rows)
{
    QList<Row> facts;
    for (const QModelIndex &index : rows)
        facts.append(rowFor(observedObjectForIndex(index)));
    // Kept after the mime data is made, because draggedImageEndedAt() needs the identifiers once
    // the drag is over and the mime data belongs to the drag.
    m_pasteboard = dragFor(facts);
    return mimeDataFor(m_pasteboard);
}

// Replaces the drag of QAbstractItemView, which removes the selected rows from the model after a
// move. Here the drop handler does the moving, and a drag out of the list goes through
// deleteRowsInPasteboard().
void ZNSSourceListView::startDrag(Qt::DropActions)
{
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    QMimeData *data = writeItems(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    QPixmap image = viewport()->grab(visualRect(currentIndex()));
    if (!image.isNull())
        drag->setPixmap(image);
    // Dropped nowhere, the rows go: judged where the pointer is once the
    // drag is over (Qt reports no drop position to the source).
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    draggedImageEndedAt(QCursor::pos());
}

// Splits a row into three bands: the top means before it, the bottom after it, the middle into it.
// A child index is the gap to insert at, so for row 2 the top gives 2 and the bottom 3 under the
// same parent, while the middle gives the row itself as parent and its child count as the end.
// Below the last row the place is the end of the top level, with no parent.
DropPlace ZNSSourceListView::dropPlaceAt(const QPoint &pos, QModelIndex *parentOut, int *childIndex) const
{
    DropPlace place;
    QModelIndex parent;
    int child = -1;
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        const QRect rect = visualRect(index);
        // A quarter of the height, held between 2 and 12: a row of 20 has edges of 5, so offsets 0
        // to 4 are before, 5 to 14 into and 15 to 19 after.
        const int margin = qBound(2, rect.height() / 4, 12);
        if (pos.y() - rect.top() < margin) {
            parent = index.parent();
            // Under an expanded row with children comes its first child, not its next sibling, so
            // its bottom edge counts as into the row.
            child = index.row();
        } else if (rect.bottom() - pos.y() < margin && !(isExpanded(index) && model()->rowCount(index) > 0)) {
            parent = index.parent();
            child = index.row() + 1;
        } else {
            parent = index;
            child = model()->rowCount(index);
        }
    } else if (model()) {
        child = model()->rowCount();
    }
    if (parent.isValid()) {
        place.onRow = true;
        place.target = rowFor(observedObjectForIndex(parent));
    }
    if (parentOut)
        *parentOut = parent;
    if (childIndex)
        *childIndex = child;
    return place;
}

Qt::DropAction ZNSSourceListView::validateDrop(const QMimeData *data, const QPoint &pos) const
{
    const bool files = !droppedFiles(data).isEmpty();
    return ZVSourceListChoices::validateDrop(files, payloadFrom(data), dropPlaceAt(pos, nullptr, nullptr));
}

bool ZNSSourceListView::acceptDrop(const QMimeData *data, const QPoint &pos)
{
    const QStringList files = droppedFiles(data);
    const DragPayload payload = payloadFrom(data);
    QModelIndex parent;
    int child = -1;
    const DropPlace place = dropPlaceAt(pos, &parent, &child);
    switch (ZVSourceListChoices::acceptDrop(!files.isEmpty(), payload, place)) {
    case DropEffect::Refused:
        return false;
    case DropEffect::SendFiles: {
        auto *chat = qobject_cast<ZVAbstractChannel *>(observedObjectForIndex(parent));
        // The recipient is the person bearing the chat's own name, as in a query. A chat without
        // such a person refuses the files.
        ZVAbstractPerson *person = chat ? chat->personWithName(chat->name()) : nullptr;
        if (!person)
            return false;
        for (const QString &path : files)
            person->sendFileAtPath(path);
        return true;
    }
    case DropEffect::MoveChats:
        if (auto *connection = qobject_cast<ZVConnectionUI *>(observedObjectForIndex(parent)))
            connection->moveObjectsWithIDs(payload.identifiers, child);
        return true;
    case DropEffect::MoveConnections:
        if (ZCConnectionController *connections = ZVUIGlobals::connectionController())
            connections->moveObjectsWithIDs(payload.identifiers, child);
        return true;
    }
    return false;
}

void ZNSSourceListView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Looks just at the kind of data; the position is judged on each move. Ignoring the event here
    // means Qt sends this view no moves or drop for the drag.
    if (data && (data->hasFormat(ReorderingType) || data->hasUrls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZNSSourceListView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = validateDrop(event->mimeData(), event->position().toPoint());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Sets the action chosen for this place before accept(), as acceptProposedAction() would keep
    // the one proposed by the source.
    event->setDropAction(action);
    event->accept();
}

void ZNSSourceListView::dropEvent(QDropEvent *event)
{
    if (acceptDrop(event->mimeData(), event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

void ZNSSourceListView::draggedImageEndedAt(const QPoint &globalPos)
{
    // The pointer's position is global, so the view's rectangle is moved into the same coordinates
    // before the two are compared.
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    if (!deleteAfterDragOut(globalPos, area, !m_pasteboard.persons.isEmpty(), overPersonListWindow(globalPos)))
        return;
    deleteRowsInPasteboard();
}

bool ZNSSourceListView::deleteRowsInPasteboard()
{
    QList<QObject *> objects;
    const bool connections = m_pasteboard.classType == QLatin1String("ZVConnectionUI");
    for (const QString &identifier : m_pasteboard.identifiers) {
        if (connections) {
            // Objects are looked up again by identifier, since they may have gone while the drag
            // ran; missing ones are skipped. A connection is represented by its console, because
            // deleteChannels() is given chats.
            if (ZVConnectionUI *connection = ZVConnectionUI::proxyWithConnectionID(identifier))
                if (QObject *console = connection->console())
                    objects.append(console);
        } else if (QObject *chat = ZVDirectory::sharedInstance()->objectWithID(identifier)) {
            objects.append(chat);
        }
    }
    if (objects.isEmpty())
        return false;
    return ZCChannelController::shared()->deleteChannels(objects);
}
