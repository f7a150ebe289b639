#pragma once
// The source list's four drag-and-drop decisions, kept free of widgets so
// each can be checked on its own: may these rows be dragged (and with what
// pasteboard), may a drag be dropped here, what a drop does, and whether
// rows dragged out of the list are deleted.

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <Qt>

class QMimeData;

namespace ZVSourceListChoices {

// Drag pasteboard types.
inline const QString ReorderingType = QStringLiteral("ZVProxyReorderingType");
inline const QString ClassType = QStringLiteral("ZVProxyClassType");
inline const QString ConnectionType = QStringLiteral("ZVConnectionType");
inline const QString PersonType = QStringLiteral("Person Pasteboard");

// What a dragged row or a drop target row holds.
struct Row
{
    QString className;    // "ZVChannelUI", "ZVQueryUI", "ZVConnectionUI", or another class
    QString identifier;   // the object's UUID
    QString connectionId; // a chat's connection (a connection row: its own UUID)
    QString partyId;      // a query's other person, when known
    QString name;         // the chat's name
    QString ownNickname;  // the nickname of the row's connection
};

bool isChat(const QString &className);

// The pasteboard of a drag: empty `classType` means no drag.
struct DragPayload
{
    QStringList identifiers;
    QString classType;
    QString connectionId; // empty for connection rows
    QStringList persons;  // the queries' parties, when every row is a query with one
    bool allowed() const { return !classType.isEmpty(); }
};

// Connections only, or chats (channels and queries) of one connection;
// the class type is the rows' common class ("ZVChannelUI" for a mix).
DragPayload dragFor(const QList<Row> &rows);
// The payload as mime data (null for a refused drag), and back.
QMimeData *mimeDataFor(const DragPayload &payload);
DragPayload payloadFrom(const QMimeData *data);
// The local files a drop carries, in order.
QStringList droppedFiles(const QMimeData *data);

// A drop's place: onto a row (`target` set) or between rows at the root.
struct DropPlace
{
    bool onRow = false;
    Row target;
};

// Files: only onto a query that is not the user's own (exact nickname).
// Reordering: chats onto their own connection's row, connections at the
// root. Anything else is refused (Qt::IgnoreAction).
Qt::DropAction validateDrop(bool carriesFiles, const DragPayload &payload, const DropPlace &place);

// What an accepted drop does.
enum class DropEffect { Refused, SendFiles, MoveChats, MoveConnections };
DropEffect acceptDrop(bool carriesFiles, const DragPayload &payload, const DropPlace &place);

// After a drag that started here ended with the pointer at `pointer`: the
// rows are deleted unless the pointer is within the list's area grown by 15
// to each side and 50 above and below, or the drag carried people and the
// pointer is over a visible buddy or ignore-filter window.
QRect grownArea(const QRect &listArea);
bool deleteAfterDragOut(const QPoint &pointer, const QRect &listArea, bool carriesPersons, bool overPersonListWindow);

} // namespace ZVSourceListChoices
