/*
 * Holds the source list's drag rules as plain functions that keep no state between calls.
 * dragFor() checks the dragged rows and fills a payload, mimeDataFor() writes it as pasteboard
 * data, and payloadFrom() reads it back on the receiving side. validateDrop() and acceptDrop()
 * then judge that payload, or the presence of files, against the place of the drop. A refused drag
 * is marked by an empty class type, which is why mimeDataFor() and validateDrop() test allowed().
 */
#include "gui/windows/tables/ZVSourceListChoices.h"

#include "core/utilities/storage/RBPlist.h"

#include <QMimeData>
#include <QUrl>

namespace ZVSourceListChoices {

namespace {
// These names both classify rows and travel as the pasteboard's class type, so dragFor(),
// payloadFrom() and the drop checks must agree on them.
const QString ChannelClass = QStringLiteral("ZVChannelUI");
const QString QueryClass = QStringLiteral("ZVQueryUI");
const QString ConsoleClass = QStringLiteral("ZVConsoleUI");
const QString ConnectionClass = QStringLiteral("ZVConnectionUI");

QVariantList variantList(const QStringList &strings)
{
    QVariantList out;
    for (const QString &string : strings)
        out.append(string);
    return out;
}

QStringList stringList(const QVariant &value)
{
    QStringList out;
    // A value that is no list gives no items, and items that are not strings are skipped, so odd
    // drag data yields a shorter or empty list.
    for (const QVariant &item : value.toList())
        if (item.typeId() == QMetaType::QString)
            out.append(item.toString());
    return out;
}
} // namespace

bool isChat(const QString &className)
{
    return className == ChannelClass || className == QueryClass || className == ConsoleClass;
}

// An early return leaves the class type empty, which refuses the drag even if some identifiers
// were already collected. A channel and a query of one connection give "ZVChannelUI" and no
// persons; two queries with known parties give "ZVQueryUI" and both parties.
DragPayload dragFor(const QList<Row> &rows)
{
    DragPayload payload;
    if (rows.isEmpty())
        return payload;
    if (rows.first().className == ConnectionClass) {
        for (const Row &row : rows) {
            if (row.className != ConnectionClass)
                return payload;
            payload.identifiers.append(row.identifier);
        }
        payload.classType = ConnectionClass;
        return payload;
    }
    // Channels and queries are both chats (a query is a kind of channel
    // counterpart): they go together when they share one connection.
    const QString connection = rows.first().connectionId;
    bool allQueries = true;
    bool everyQueryHasParty = true;
    for (const Row &row : rows) {
        if ((row.className != ChannelClass && row.className != QueryClass) || row.connectionId != connection)
            return payload;
        payload.identifiers.append(row.identifier);
        allQueries = allQueries && row.className == QueryClass;
        everyQueryHasParty = everyQueryHasParty && !row.partyId.isEmpty();
    }
    // One query without a party leaves the persons empty, so a drag never carries the parties of
    // only some of its rows.
    if (allQueries && everyQueryHasParty)
        for (const Row &row : rows)
            payload.persons.append(row.partyId);
    payload.classType = allQueries ? QueryClass : ChannelClass;
    payload.connectionId = connection;
    return payload;
}

QMimeData *mimeDataFor(const DragPayload &payload)
{
    if (!payload.allowed())
        return nullptr;
    auto *data = new QMimeData;
    // ZVListDrops uses the same string for its person type, so the buddy and filter tables can
    // recognise these people.
    if (!payload.persons.isEmpty())
        data->setData(PersonType, RBPlist::writeBinary(variantList(payload.persons)));
    data->setData(ReorderingType, RBPlist::writeBinary(variantList(payload.identifiers)));
    data->setData(ClassType, payload.classType.toUtf8());
    if (!payload.connectionId.isEmpty())
        data->setData(ConnectionType, payload.connectionId.toUtf8());
    return data;
}

DragPayload payloadFrom(const QMimeData *data)
{
    DragPayload payload;
    if (!data || !data->hasFormat(ReorderingType))
        return payload;
    payload.identifiers = stringList(RBPlist::read(data->data(ReorderingType)));
    payload.classType = QString::fromUtf8(data->data(ClassType));
    // A drag of connections has no such entry, and the missing data reads as an empty string.
    payload.connectionId = QString::fromUtf8(data->data(ConnectionType));
    if (data->hasFormat(PersonType))
        payload.persons = stringList(RBPlist::read(data->data(PersonType)));
    // A class this list never writes is no drag of ours.
    if (payload.classType != ConnectionClass && payload.classType != ChannelClass && payload.classType != QueryClass)
        payload.classType.clear();
    return payload;
}

QStringList droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

Qt::DropAction validateDrop(bool carriesFiles, const DragPayload &payload, const DropPlace &place)
{
    if (carriesFiles) {
        const Row &target = place.target;
        if (place.onRow && target.className == QueryClass && target.name != target.ownNickname)
            return Qt::CopyAction;
        return Qt::IgnoreAction;
    }
    if (!payload.allowed())
        return Qt::IgnoreAction;
    if (place.onRow) {
        const bool chats = payload.classType == ChannelClass || payload.classType == QueryClass;
        // Chats cannot change connection: the payload's connection must be the identifier of the
        // row they are dropped on.
        if (chats && place.target.className == ConnectionClass && payload.connectionId == place.target.identifier)
            return Qt::MoveAction;
        return Qt::IgnoreAction;
    }
    return payload.classType == ConnectionClass ? Qt::MoveAction : Qt::IgnoreAction;
}

DropEffect acceptDrop(bool carriesFiles, const DragPayload &payload, const DropPlace &place)
{
    if (carriesFiles)
        return place.onRow && isChat(place.target.className) ? DropEffect::SendFiles : DropEffect::Refused;
    if (validateDrop(false, payload, place) == Qt::IgnoreAction)
        return DropEffect::Refused;
    return payload.classType == ConnectionClass ? DropEffect::MoveConnections : DropEffect::MoveChats;
}

QRect grownArea(const QRect &listArea)
{
    // A list at (100, 100) sized 200 x 300 grows to (85, 50) sized 230 x 400, so x = 314 is still
    // inside and x = 315 is outside.
    return listArea.adjusted(-15, -50, 15, 50);
}

bool deleteAfterDragOut(const QPoint &pointer, const QRect &listArea, bool carriesPersons, bool overPersonListWindow)
{
    if (grownArea(listArea).contains(pointer))
        return false;
    return !(carriesPersons && overPersonListWindow);
}

} // namespace ZVSourceListChoices
