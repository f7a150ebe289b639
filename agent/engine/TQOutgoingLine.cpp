/*
 * Sets the line's person to the user's own, the last one found under the connection's nickname, if
 * any.
 */
#include "agent/engine/TQOutgoingLine.h"

#include "core/model/ZVAbstractConnection.h"

TQOutgoingLine::TQOutgoingLine() = default;

void TQOutgoingLine::identify()
{
    ZVAbstractConnection *conn = connection();
    if (!conn)
        return;
    const QList<ZVAbstractPerson *> me = conn->personsWithName(conn->nickname());
    if (!me.isEmpty())
        setPerson(me.last());
}
